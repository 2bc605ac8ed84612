// FileVault: the program's store of settings and secrets, one file "vault.json" holding one
// JSON object of entry name to stored value text.
//
//   auto vault = qx::adapters::vault::FileVault::open(data_dir / "vault.json");
//   co_await vault->set("app.machine_id", bytes);
//
// Every value this program writes is protected: "qxsealed1:" followed by the base64 of the
// value sealed with AES-256-GCM under the user's vault key (vault_key.hpp). Plain entries
// (the base64 of the value itself) are read, and rewritten protected as soon as the vault is
// opened. Each `set` and `remove` rewrites the whole file through "vault.json.tmp", flushed to
// disk and renamed over the old file, so the file always holds one complete map.
//
// All operations finish on the caller's thread under the vault lock; `get` and `contains`
// never touch the disk.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "adapters/vault/sealer.hpp"
#include "adapters/vault/vault_key.hpp"
#include "ports/credential_vault.hpp"

namespace qx::adapters::vault {

inline constexpr std::string_view kSealedMarker = "qxsealed1:";

class FileVault : public ports::CredentialVault {
 public:
  // open: never fails. A missing file is an empty vault; an unreadable or malformed one is
  // set aside under a new name (never overwritten) and the vault starts empty.
  static std::shared_ptr<FileVault> open(const std::filesystem::path& path,
                                         const KeyOptions& key_options = {});

  // CredentialVault
  Task<Result<void, ports::VaultError>> set(std::string name, ports::SecretBytes value) override;
  Task<Result<ports::SecretBytes, ports::VaultError>> get(std::string name) override;
  Task<Result<void, ports::VaultError>> remove(std::string name) override;
  Task<Result<bool, ports::VaultError>> contains(std::string name) override;
  Task<Result<std::vector<std::string>, ports::VaultError>> names_with_prefix(
      std::string prefix) override;

  // The same operations, synchronous.
  Result<void, ports::VaultError> set_now(const std::string& name, std::string_view value);
  Result<std::string, ports::VaultError> get_now(const std::string& name);
  Result<void, ports::VaultError> remove_now(const std::string& name);
  Result<bool, ports::VaultError> contains_now(const std::string& name);
  Result<std::vector<std::string>, ports::VaultError> names_with_prefix_now(
      std::string_view prefix);

  // read_only: set when the file could not be set aside or the vault key is missing; writes
  // then fail and the file is never replaced.
  bool read_only() const;

  // serialize: the file text of a map (one entry per line, "{}" when empty).
  static std::string serialize(const std::unordered_map<std::string, std::string>& entries);

 private:
  FileVault(std::filesystem::path path) : path_(std::move(path)) {}
  Result<void, ports::VaultError> persist_locked();
  template <class F>
  auto locked(F&& f) -> decltype(f());

  const std::filesystem::path path_;
  mutable std::mutex mu_;
  bool broken_ = false;
  std::optional<Sealer> sealer_;
  std::string read_only_reason_;  // empty unless writes are refused
  std::unordered_map<std::string, std::string> entries_;
};

}  // namespace qx::adapters::vault
