/*
 * Keeps a map of entry name to stored text in memory and mirrors it to one JSON file. Opening
 * loads the map, obtains the key, builds the sealer and seals plain entries; after that the sealer
 * and the read-only reason no longer change. A set seals the value, changes the map, writes the
 * whole file and undoes the map change if the write fails. Reads use the map alone. The coroutine
 * methods call the _now methods, which reach the map through one locked helper that refuses
 * further work once an operation has thrown.
 */
#include "adapters/vault/file_vault.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "adapters/vault/base64.hpp"
#include "common/json.hpp"
#include "common/json/writer.hpp"
#include "common/text/time_text.hpp"
#include "common/text/utf8.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::vault {
namespace {

using ports::VaultError;

constexpr std::string_view kTarget = "qx_adapter_vault";

// json_string: one JSON string as the record kit writes it.
void json_string(std::string& out, std::string_view s) {
  json::Writer w;
  w.string(s);
  out += w.text();
}

// The ":" in the marker is not a base64 character, so a plain entry that decodes is never taken
// for a sealed one.
bool is_sealed(std::string_view stored) { return stored.starts_with(kSealedMarker); }

std::string_view as_view(const ports::SecretBytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

enum class ReadOutcome { Missing, Loaded, Unreadable };

// load_entries: the file's map, or why it cannot be taken as one.
ReadOutcome load_entries(const std::filesystem::path& path,
                         std::unordered_map<std::string, std::string>& entries,
                         std::string& reason) {
  std::error_code ec;
  // Only a clear answer that the file does not exist counts as Missing. If the check itself fails,
  // the read below is tried, so a file that cannot be reached is not taken for an empty vault.
  if (!std::filesystem::exists(path, ec) && !ec) return ReadOutcome::Missing;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reason = std::strerror(errno);
    return ReadOutcome::Unreadable;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) {
    reason = "read failed";
    return ReadOutcome::Unreadable;
  }
  std::string text = ss.str();
  // Parsed with the plain json type: a member name that occurs twice keeps its last value.
  nlohmann::json doc;
  // An empty or blank file fails to parse too, so it is Unreadable and not an empty vault.
  try {
    doc = nlohmann::json::parse(text);
  } catch (const std::exception& e) {
    reason = e.what();
    return ReadOutcome::Unreadable;
  }
  if (!doc.is_object()) {
    reason = "not a JSON object";
    return ReadOutcome::Unreadable;
  }
  for (auto& [name, value] : doc.items()) {
    if (!value.is_string()) {
      reason = "member " + name + " is not a string";
      return ReadOutcome::Unreadable;
    }
    entries[name] = value.get<std::string>();
  }
  return ReadOutcome::Loaded;
}

}  // namespace

std::string FileVault::serialize(const std::unordered_map<std::string, std::string>& entries) {
  if (entries.empty()) return "{}";
  std::string out = "{\n";
  bool first = true;
  for (const auto& [name, value] : entries) {
    if (!first) out += ",\n";
    first = false;
    out += "  ";
    json_string(out, name);
    out += ": ";
    json_string(out, value);
  }
  out += "\n}";
  return out;
}

std::shared_ptr<FileVault> FileVault::open(const std::filesystem::path& path,
                                           const KeyOptions& key_options) {
  std::shared_ptr<FileVault> v(new FileVault(path));
  std::string reason;
  if (load_entries(path, v->entries_, reason) == ReadOutcome::Unreadable) {
    // Loading may stop part way: {"a": "QQ==", "b": 1} has already stored a when b is refused.
    v->entries_.clear();
    auto aside = path;
    aside += ".unreadable-" + text::basic_utc_stamp(std::chrono::system_clock::now());
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);
    if (ec) {
      v->read_only_reason_ = "the unreadable vault file could not be set aside: " + ec.message();
      QX_ERROR(kTarget,
               "vault file is unreadable and could not be set aside; the vault is read-only",
               {"path", path.string()}, {"reason", reason}, {"err", ec.message()});
    } else {
      QX_ERROR(kTarget, "vault file is unreadable; kept aside and starting empty",
               {"path", path.string()}, {"kept_as", aside.string()}, {"reason", reason});
    }
  }

  bool holds_sealed = false;
  for (const auto& [name, stored] : v->entries_) holds_sealed = holds_sealed || is_sealed(stored);
  // A new key could not open values sealed under the old one, so one may be created only when the
  // file holds no sealed entry.
  auto key = obtain_vault_key(path, /*may_create=*/!holds_sealed, key_options);
  if (key.key) {
    v->sealer_.emplace(*key.key);
  } else {
    if (v->read_only_reason_.empty()) v->read_only_reason_ = key.problem;
    QX_ERROR(kTarget, "vault key unavailable; the vault is read-only for this run",
             {"path", path.string()}, {"reason", key.problem});
  }

  // Plain entries are rewritten protected now, not at the next write.
  if (v->sealer_ && v->read_only_reason_.empty()) {
    bool converted = false;
    for (auto& [name, stored] : v->entries_) {
      if (is_sealed(stored)) continue;
      auto plain = base64_decode(stored);
      if (!plain) continue;  // left as it is; `get` reports the decode error
      auto sealed = v->sealer_->seal(name, *plain);
      if (!sealed) continue;
      stored = std::string(kSealedMarker) + base64_encode(*sealed);
      converted = true;
    }
    if (converted) {
      // No lock is needed, as v has not been handed out yet. If the write fails, the map keeps the
      // sealed text and the next successful write stores it.
      if (auto w = v->persist_locked(); !w)
        QX_WARN(kTarget, "could not rewrite plain vault entries protected", {"path", path.string()},
                {"err", w.error().display()});
    }
  }
  return v;
}

// f must return a Result, because the failures built here become its return type. A failure that f
// returns leaves the vault usable, but an exception sets broken_, which nothing clears, since the
// map may be half changed. mu_ is not recursive, so f must not call read_only or another method
// that locks.
template <class F>
auto FileVault::locked(F&& f) -> decltype(f()) {
  std::lock_guard lock(mu_);
  if (broken_) return fail(VaultError::backend("vault lock poisoned"));
  try {
    return f();
  } catch (const std::exception& e) {
    broken_ = true;
    return fail(VaultError::backend(std::string("vault operation failed: ") + e.what()));
  } catch (...) {
    broken_ = true;
    return fail(VaultError::backend("vault operation failed"));
  }
}

bool FileVault::read_only() const {
  std::lock_guard lock(mu_);
  return !read_only_reason_.empty();
}

// The caller must hold mu_, or be the only user of the vault as in open. A failure leaves the map
// as the caller changed it, which is why set_now and remove_now undo their change.
Result<void, VaultError> FileVault::persist_locked() {
  if (!read_only_reason_.empty())
    return fail(VaultError::backend("vault is read-only for this run: " + read_only_reason_));
  if (auto w = write_private_file(path_, serialize(entries_)); !w)
    return fail(VaultError::backend(w.error()));
  return {};
}

namespace {
// take_back: how to put one entry back as it is now, for a change whose file write failed, so
// the map never holds what the file does not.
auto take_back(const std::unordered_map<std::string, std::string>& entries,
               const std::string& name) {
  auto it = entries.find(name);
  // No value means the name was absent, so undoing erases it; an existing entry with empty text is
  // put back as such.
  std::optional<std::string> was;
  if (it != entries.end()) was = it->second;
  return [name, was = std::move(was)](std::unordered_map<std::string, std::string>& m) {
    if (was)
      m[name] = *was;
    else
      m.erase(name);
  };
}
}  // namespace

Result<void, VaultError> FileVault::set_now(const std::string& name, std::string_view value) {
  return locked([&]() -> Result<void, VaultError> {
    // JSON text has to be UTF-8: one bad name in the file would make the whole file unreadable at
    // the next open.
    if (!text::is_valid_utf8(name))
      return fail(VaultError::backend("entry name is not valid UTF-8"));
    if (!sealer_)
      return fail(VaultError::backend("vault is read-only for this run: " + read_only_reason_));
    // The name goes into the seal, so a value opens only under the name it was set with. Sealing
    // comes before the map change, so a failure here needs no undo.
    auto sealed = sealer_->seal(name, value);
    if (!sealed) return fail(VaultError::backend(sealed.error()));
    auto undo = take_back(entries_, name);
    entries_[name] = std::string(kSealedMarker) + base64_encode(*sealed);
    auto written = persist_locked();
    if (!written) undo(entries_);
    return written;
  });
}

// Copies the stored text under the lock, then decodes and opens the copy after release, so that
// work does not hold up other callers.
Result<std::string, VaultError> FileVault::get_now(const std::string& name) {
  auto stored = locked([&]() -> Result<std::string, VaultError> {
    auto it = entries_.find(name);
    if (it == entries_.end()) return fail(VaultError::not_found());
    return it->second;
  });
  if (!stored) return stored;
  std::string_view text = *stored;
  if (!is_sealed(text)) {
    auto plain = base64_decode(text);
    if (!plain) return fail(VaultError::backend(plain.error()));
    return *plain;
  }
  auto raw = base64_decode(text.substr(kSealedMarker.size()));
  if (!raw) return fail(VaultError::backend("protected value: " + raw.error()));
  if (!sealer_) return fail(VaultError::backend("vault key unavailable: " + read_only_reason_));
  auto plain = sealer_->open(name, *raw);
  if (!plain) return fail(VaultError::backend(plain.error()));
  return *plain;
}

// An absent name is no error: erase does nothing and the file is still written. On a read-only
// vault persist_locked refuses and the entry is put back.
Result<void, VaultError> FileVault::remove_now(const std::string& name) {
  return locked([&]() -> Result<void, VaultError> {
    auto undo = take_back(entries_, name);
    entries_.erase(name);
    auto written = persist_locked();
    if (!written) undo(entries_);
    return written;
  });
}

// True only says that the name is stored; get_now may still fail to decode or open its value.
Result<bool, VaultError> FileVault::contains_now(const std::string& name) {
  return locked([&]() -> Result<bool, VaultError> { return entries_.contains(name); });
}

Result<std::vector<std::string>, VaultError> FileVault::names_with_prefix_now(
    std::string_view prefix) {
  auto names = locked([&]() -> Result<std::vector<std::string>, VaultError> {
    std::vector<std::string> out;
    for (const auto& [name, value] : entries_) {
      (void)value;
      if (name.starts_with(prefix)) out.push_back(name);
    }
    return out;
  });
  if (names) std::sort(names->begin(), names->end());
  return names;
}

// CredentialVault

Task<Result<void, VaultError>> FileVault::set(std::string name, ports::SecretBytes value) {
  // as_view only borrows the bytes; value lives in the coroutine frame until set_now has returned.
  co_return set_now(name, as_view(value));
}

Task<Result<ports::SecretBytes, VaultError>> FileVault::get(std::string name) {
  auto r = get_now(name);
  if (!r) co_return fail(r.error());
  co_return ports::SecretBytes(r->begin(), r->end());
}

Task<Result<void, VaultError>> FileVault::remove(std::string name) { co_return remove_now(name); }

Task<Result<bool, VaultError>> FileVault::contains(std::string name) {
  co_return contains_now(name);
}

Task<Result<std::vector<std::string>, VaultError>> FileVault::names_with_prefix(
    std::string prefix) {
  co_return names_with_prefix_now(prefix);
}

}  // namespace qx::adapters::vault
