/*
 * Turns the vault's answer and the state of the disk into one of three outcomes: the stored key, a
 * refusal, or a fresh random key. The coroutine reads the vault first, then looks for the
 * database, and reaches the creation step only when no usable key came back and no database was
 * found. A fresh key is returned only after the vault has accepted it, so the caller never opens a
 * database with a key that was not stored.
 */
#include "adapters/sqlite/db_key.hpp"

#include <openssl/rand.h>

#include <cerrno>
#include <cstring>

#include "adapters/sqlite/db.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::sqlite {
namespace {

using ports::StoreError;
using ports::VaultError;

constexpr std::string_view kTarget = "qx_adapter_sqlite::db";

// Both the length and the alphabet must match; upper-case digits are refused, so "AB..." fails
// even at 64 characters.
bool is_key_text(std::string_view t) {
  return t.size() == 64 && t.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Each byte gives two digits, high half first: 0xAF becomes "af", so 32 bytes make the 64
// characters is_key_text accepts. Empty when the random source fails.
std::optional<std::string> new_key_text() {
  unsigned char raw[32];
  if (RAND_bytes(raw, sizeof raw) != 1) return std::nullopt;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : raw) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// A missing file sets the error code instead of throwing, and so counts as empty.
bool non_empty_file(const std::filesystem::path& p) {
  std::error_code ec;
  auto size = std::filesystem::file_size(p, ec);
  return !ec && size > 0;
}

}  // namespace

bool database_exists(const std::filesystem::path& db_path) {
  auto wal = db_path;
  // Appends to the file name without a separator: "quorvane.db" becomes "quorvane.db-wal".
  wal += "-wal";
  return non_empty_file(db_path) || non_empty_file(wal);
}

Task<Result<std::string, StoreError>> load_or_create_db_key(ports::CredentialVault& vault,
                                                            std::filesystem::path db_path) {
  auto stored = co_await vault.get(std::string(kDbKeyEntry));
  bool exists = database_exists(db_path);
  if (stored) {
    std::string text(stored->begin(), stored->end());
    if (is_key_text(text)) co_return text;
    // Without a database nothing depends on the malformed key, so control falls through to the
    // creation step, which overwrites it.
    if (exists) {
      QX_ERROR(kTarget, "stored database key is damaged; the database is left untouched",
               {"path", db_path.string()}, {"length", stored->size()});
      co_return fail(StoreError::database(
          "the stored database key is not a 64-character hexadecimal key; the database is left "
          "untouched"));
    }
  } else if (stored.error().kind() != VaultError::Kind::NotFound) {
    // Refuses even when no database was found: an entry that failed to read may still hold a good
    // key, and only NotFound shows that there is none.
    QX_ERROR(kTarget, "database key unreadable; the database is left untouched",
             {"path", db_path.string()}, {"err", stored.error().display()});
    co_return fail(StoreError::database("the database key could not be read (" +
                                        stored.error().display() +
                                        "); the database is left untouched"));
  } else if (exists) {
    QX_ERROR(kTarget,
             "database key missing while the database exists; the database is left "
             "untouched",
             {"path", db_path.string()});
    co_return fail(StoreError::database(
        "the database key is missing from the vault while the database exists; the database is "
        "left untouched"));
  }

  auto key = new_key_text();
  if (!key) co_return fail(StoreError::database("random source unavailable for a database key"));
  auto put =
      co_await vault.set(std::string(kDbKeyEntry), ports::SecretBytes(key->begin(), key->end()));
  // A database must never be created with a key the vault did not keep. A vault that had no
  // room on the disk says so in the system's words; so does the store, with its folder.
  if (!put) {
    // The full disk is recognised by the system's own words inside the error's text; any other
    // failure takes the general message below.
    if (put.error().display().find(std::strerror(ENOSPC)) != std::string::npos)
      co_return fail(StoreError::database(db::disk_full_text(db_path.parent_path().string())));
    co_return fail(
        StoreError::database("could not store a new database key: " + put.error().display()));
  }
  QX_INFO(kTarget, "made a new database key", {"path", db_path.string()});
  co_return *key;
}

}  // namespace qx::adapters::sqlite
