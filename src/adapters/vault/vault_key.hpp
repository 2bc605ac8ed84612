// The vault key: 32 random bytes held for this user by the Secret Service (libsecret) where
// one answers, else in a key file beside the vault that only the user can read (mode 0600).
//
// A key is made only when none is found and the vault file holds no protected value: a vault
// whose key has gone missing (say, the Secret Service does not answer this session) must not
// get a new key, or every stored value would become unreadable for good once written over.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "adapters/vault/sealer.hpp"
#include "common/result.hpp"

namespace qx::adapters::vault {

// KeyOptions: where the key may live. Tests turn the Secret Service off.
struct KeyOptions {
  bool use_secret_service = true;
};

// key_file_path: "vault.key" beside "vault.json".
std::filesystem::path key_file_path(const std::filesystem::path& vault_path);

// KeyOutcome: the key, or why there is none.
struct KeyOutcome {
  std::optional<VaultKey> key;
  std::string problem;  // set when key is empty
};

// obtain_vault_key: finds the key (key file first, then the Secret Service); when none is found
// and `may_create` is set, makes one and stores it (Secret Service first, else the key file,
// with a warning in the log).
KeyOutcome obtain_vault_key(const std::filesystem::path& vault_path, bool may_create,
                            const KeyOptions& options);

// write_private_file: writes `bytes` to `path` whole (temporary file, fsync, rename, fsync of
// the folder), readable and writable by the user only.
Result<void, std::string> write_private_file(const std::filesystem::path& path,
                                             const std::string& bytes);

}  // namespace qx::adapters::vault
