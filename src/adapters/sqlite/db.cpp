#include "adapters/sqlite/db.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "adapters/sqlite/migrations.hpp"
#include "common/text/utf8.hpp"

namespace qx::adapters::sqlite {
namespace {

using ports::StoreError;

bool is_hex_key(std::string_view key) {
  return key.size() == 64 &&
         key.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// The database and its journals are the user's alone, whatever the umask. A new file is made
// 0600 before SQLite opens it (its journals take the same mode); an existing one loses the
// rights of group and others once it opened, so a file that cannot be opened is left exactly
// as it was found. The user's own rights are never widened.
bool is_plain_path(const std::string& path) {
  return !path.empty() && path != ":memory:" && !path.starts_with("file:");
}

void create_private(const std::string& path) {
  if (!is_plain_path(path)) return;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

void restrict_to_owner(const std::string& path) {
  if (!is_plain_path(path)) return;
  for (const std::string& p : {path, path + "-wal", path + "-shm", path + "-journal"}) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
      ::chmod(p.c_str(), st.st_mode & 07700);
  }
}

// open_connection: steps 1 and 2 of an open; the connection is closed again on failure.
Result<sqlite3*, StoreError> open_connection(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    return fail(StoreError::database("nul byte found in the database path"));
  if (!text::is_valid_utf8(path))
    return fail(StoreError::database("database path is not valid UTF-8"));
  create_private(path);
  sqlite3* db = nullptr;
  // SQLite's own connection mutex is off: the handle's mutex serializes every use.
  int rc = sqlite3_open_v2(
      path.c_str(), &db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return fail(StoreError::database(std::move(text)));
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  return db;
}

Result<DbHandle, StoreError> finish_open(sqlite3* db) {
  auto close_with = [&](StoreError e) -> Result<DbHandle, StoreError> {
    sqlite3_close_v2(db);
    return fail(std::move(e));
  };
  // A wrong key (or a file that is not an encrypted database) shows here: the first page
  // does not decrypt. Nothing has been written to the file yet.
  {
    auto check = [&]() -> SqlResult<bool> {
      auto st = QX_TRY(Statement::prepare(db, "SELECT count(*) FROM sqlite_master"));
      return st.step();
    };
    auto r = check();
    if (!r || !*r) return close_with(StoreError::database(std::string(db::kBadKeyText)));
  }
  if (auto r = exec(db, "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;"); !r)
    return close_with(store_error_from_sqlite(r.error()));
  if (auto r = run_migrations(db); !r)
    return close_with(StoreError::database("migration failed: " + r.error()));
  return DbHandle(std::make_shared<detail::SharedConnection>(db));
}

}  // namespace

detail::SharedConnection::~SharedConnection() { sqlite3_close_v2(db); }

bool DbHandle::poisoned() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->poisoned;
}

StoreError store_error_from_sqlite(const SqlError& e) { return StoreError::database(e.text); }

namespace db {

Result<DbHandle, StoreError> open(const std::string& path, std::string_view key) {
  // The key goes into the key statement's text, so only a key of hexadecimal digits is let in.
  if (!is_hex_key(key))
    return fail(StoreError::database("database key must be 64 hexadecimal characters"));
  auto db = QX_TRY(open_connection(path));
  // The key statement must be the first one on the connection.
  if (auto r = exec(db, "PRAGMA key = \"x'" + std::string(key) + "'\";"); !r) {
    sqlite3_close_v2(db);
    return fail(store_error_from_sqlite(r.error()));
  }
  auto handle = finish_open(db);
  if (handle) restrict_to_owner(path);
  return handle;
}

Result<DbHandle, StoreError> open_unencrypted(const std::string& path) {
  return finish_open(QX_TRY(open_connection(path)));
}

}  // namespace db
}  // namespace qx::adapters::sqlite
