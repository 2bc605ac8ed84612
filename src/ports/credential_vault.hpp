// CredentialVault: named secret values (tokens, keys, and every setting kept by name).
//
// The file vault implements it; command handlers, the clients and the background tasks use
// it at the same time: implementations must be safe to call from several tasks at once.
// Values are bytes; nothing here ever logs a value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/errors.hpp"

namespace qx::ports {

using SecretBytes = std::vector<std::uint8_t>;

class CredentialVault {
 public:
  virtual ~CredentialVault() = default;

  virtual Task<Result<void, VaultError>> set(std::string name, SecretBytes value) = 0;
  // Fails with `VaultError::NotFound` when no entry has that name.
  virtual Task<Result<SecretBytes, VaultError>> get(std::string name) = 0;
  // Succeeds also when the name was absent.
  virtual Task<Result<void, VaultError>> remove(std::string name) = 0;
  virtual Task<Result<bool, VaultError>> contains(std::string name) = 0;
  // names_with_prefix: the names of every entry that starts with `prefix`, in byte order. The
  // default fails with a backend error naming the operation.
  virtual Task<Result<std::vector<std::string>, VaultError>> names_with_prefix(std::string prefix);
};

using CredentialVaultPtr = std::shared_ptr<CredentialVault>;

// StubCredentialVault: keeps nothing. `set` and `remove` succeed, `get` fails with
// `VaultError::NotFound`, `contains` answers no and `names_with_prefix` answers no names.
class StubCredentialVault : public CredentialVault {
 public:
  Task<Result<void, VaultError>> set(std::string name, SecretBytes value) override;
  Task<Result<SecretBytes, VaultError>> get(std::string name) override;
  Task<Result<void, VaultError>> remove(std::string name) override;
  Task<Result<bool, VaultError>> contains(std::string name) override;
  Task<Result<std::vector<std::string>, VaultError>> names_with_prefix(std::string prefix) override;
};

}  // namespace qx::ports
