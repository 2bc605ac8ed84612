// MemoryVault: a CredentialVault held in memory for tests, with failures on demand: a key can
// be made to drop its writes (the write succeeds but nothing is stored), or every read of it
// to fail; it counts the reads of each key. The disk can be made full, so that every write and
// removal fails as the file vault's do then (with the operating system's ENOSPC text) and
// changes nothing.
//
//   auto vault = std::make_shared<qx::testing::MemoryVault>();
//   vault->put("app.active_company_id", "42");
//   vault->drop_writes_to("tally.9.company_name");
#pragma once

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "ports/credential_vault.hpp"

namespace qx::testing {

class MemoryVault final : public ports::CredentialVault {
 public:
  void put(const std::string& name, const std::string& value) {
    std::lock_guard lk(mu_);
    entries_[name] = value;
  }
  std::optional<std::string> peek(const std::string& name) const {
    std::lock_guard lk(mu_);
    auto it = entries_.find(name);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, std::string> entries() const {
    std::lock_guard lk(mu_);
    return entries_;
  }
  // reads_of: how many times the key was read so far.
  int reads_of(const std::string& name) const {
    std::lock_guard lk(mu_);
    auto it = reads_.find(name);
    return it == reads_.end() ? 0 : it->second;
  }
  void drop_writes_to(const std::string& name) {
    std::lock_guard lk(mu_);
    dropped_.insert(name);
  }
  void fail_reads_of(const std::string& name) {
    std::lock_guard lk(mu_);
    unreadable_.insert(name);
  }
  // fail_writes_to: every write of the key fails as a refusing backend would.
  void fail_writes_to(const std::string& name) {
    std::lock_guard lk(mu_);
    unwritable_.insert(name);
  }

  // fill_disk: every write and removal fails from now on (only those of `names`, when given:
  // a disk with room left for small writes), until free_disk.
  void fill_disk(std::set<std::string> names = {}) {
    std::lock_guard lk(mu_);
    disk_full_ = true;
    full_for_ = std::move(names);
  }
  void free_disk() {
    std::lock_guard lk(mu_);
    disk_full_ = false;
    full_for_.clear();
  }

  Task<Result<void, ports::VaultError>> set(std::string name, ports::SecretBytes value) override {
    std::lock_guard lk(mu_);
    if (is_full_for(name)) co_return fail(disk_full());
    if (unwritable_.contains(name)) co_return fail(ports::VaultError::backend("unwritable"));
    if (!dropped_.contains(name)) entries_[name] = std::string(value.begin(), value.end());
    co_return Result<void, ports::VaultError>{};
  }
  Task<Result<ports::SecretBytes, ports::VaultError>> get(std::string name) override {
    std::lock_guard lk(mu_);
    ++reads_[name];
    if (unreadable_.contains(name)) co_return fail(ports::VaultError::backend("unreadable"));
    auto it = entries_.find(name);
    if (it == entries_.end()) co_return fail(ports::VaultError::not_found());
    co_return ports::SecretBytes(it->second.begin(), it->second.end());
  }
  Task<Result<void, ports::VaultError>> remove(std::string name) override {
    std::lock_guard lk(mu_);
    if (is_full_for(name)) co_return fail(disk_full());
    entries_.erase(name);
    co_return Result<void, ports::VaultError>{};
  }
  Task<Result<bool, ports::VaultError>> contains(std::string name) override {
    std::lock_guard lk(mu_);
    co_return entries_.contains(name);
  }

 private:
  bool is_full_for(const std::string& name) const {
    return disk_full_ && (full_for_.empty() || full_for_.contains(name));
  }
  static ports::VaultError disk_full() {
    return ports::VaultError::backend(std::string("write vault.json.tmp: ") +
                                      std::strerror(ENOSPC));
  }

  mutable std::mutex mu_;
  bool disk_full_ = false;
  std::set<std::string> full_for_;
  std::map<std::string, std::string> entries_;
  std::set<std::string> dropped_;
  std::set<std::string> unreadable_;
  std::set<std::string> unwritable_;
  std::map<std::string, int> reads_;
};

}  // namespace qx::testing
