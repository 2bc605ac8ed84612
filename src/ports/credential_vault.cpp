/*
 * Supplies the base vault's fallback for listing names and the bodies of a stub that keeps
 * nothing.
 */
#include "ports/credential_vault.hpp"

namespace qx::ports {

Task<Result<std::vector<std::string>, VaultError>> CredentialVault::names_with_prefix(std::string) {
  // Fails rather than answering an empty list, which a caller would read as "no such names".
  co_return fail(VaultError::backend("names_with_prefix is not supported by this vault"));
}

Task<Result<void, VaultError>> StubCredentialVault::set(std::string, SecretBytes) {
  co_return Result<void, VaultError>{};
}

Task<Result<SecretBytes, VaultError>> StubCredentialVault::get(std::string) {
  // Holds even straight after a successful set of the same name, because set discards the value.
  co_return fail(VaultError::not_found());
}

Task<Result<void, VaultError>> StubCredentialVault::remove(std::string) {
  co_return Result<void, VaultError>{};
}

Task<Result<bool, VaultError>> StubCredentialVault::contains(std::string) { co_return false; }

Task<Result<std::vector<std::string>, VaultError>> StubCredentialVault::names_with_prefix(
    std::string) {
  co_return std::vector<std::string>{};
}

}  // namespace qx::ports
