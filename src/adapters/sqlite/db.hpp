// The local database: `db::open` (open, key, check, configure, migrate) and `DbHandle`, the one
// connection of the process behind one mutex, shared by the two store adapters.
//
//   auto handle = qx::adapters::sqlite::db::open(data_dir / "quorvane.db", key);
//   if (!handle) log(handle.error().display());   // the program then runs on stubs
//
// Every port operation runs as one job on the blocking pool under the mutex (call_frame.hpp).
// A job that ends by an exception while it holds the mutex poisons it for the rest of the
// process: every later operation fails with "connection mutex poisoned".
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapters/sqlite/statement.hpp"
#include "common/result.hpp"
#include "ports/store_error.hpp"

struct sqlite3;

namespace qx::adapters::sqlite {

// StoreLock: this process's exclusive hold on one database's folder (an flock on "<db>.lock"),
// whatever the single-instance socket does. Taken before the vault and the database key are
// opened or made, so that a second program on the same folder can neither race their creation
// nor write the files; the kernel frees it when the process ends.
class StoreLock {
 public:
  StoreLock() = default;
  explicit StoreLock(int fd) : fd_(fd) {}
  StoreLock(StoreLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  StoreLock& operator=(StoreLock&& o) noexcept;
  ~StoreLock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

namespace detail {
// SharedConnection: the connection and its mutex; closed when the last handle goes.
struct SharedConnection {
  SharedConnection(sqlite3* c, StoreLock l) : db(c), lock(std::move(l)) {}
  ~SharedConnection();
  SharedConnection(const SharedConnection&) = delete;
  SharedConnection& operator=(const SharedConnection&) = delete;

  sqlite3* db;     // null once closed
  StoreLock lock;  // released after the connection is closed
  std::mutex mutex;
  bool poisoned = false;  // guarded by mutex; never cleared
  // before_close: what an owner of statements kept across jobs finalizes them with, run under
  // the mutex when the connection is closed (a kept statement would keep it open). Guarded by
  // mutex.
  std::vector<std::function<void()>> before_close;
};
}  // namespace detail

// DbHandle: a reference-counted handle to the one open connection.
class DbHandle {
 public:
  explicit DbHandle(std::shared_ptr<detail::SharedConnection> shared)
      : shared_(std::move(shared)) {}

  // poisoned: whether a job ended abnormally while it held the mutex.
  bool poisoned() const;
  // close: waits for the job in hand, then closes the connection for every handle; being the
  // last one, the close folds the write-ahead log into the file and removes it. Every later
  // operation fails with kClosedText. The error when the log could not be folded in.
  Result<void, std::string> close();

  const std::shared_ptr<detail::SharedConnection>& shared() const { return shared_; }

 private:
  std::shared_ptr<detail::SharedConnection> shared_;
};

// store_error_from_sqlite: a database library failure as StoreError::Database.
ports::StoreError store_error_from_sqlite(const SqlError& e);

namespace db {

inline constexpr std::string_view kBadKeyText = "could not open encrypted database (bad key?)";
// The start of the text of a file whose first page opens with the key but whose other pages do
// not all read: damage, not a question of the key.
inline constexpr std::string_view kDamagedText = "the database file is damaged";
inline constexpr std::string_view kClosedText = "the store is closed";
// The start of the text of an open that found no room on the disk of the database's folder; the
// text goes on with the folder and what the user can do.
inline constexpr std::string_view kDiskFullText = "the disk is full";

// disk_full_text: the text of a store that found no room on the disk of `folder` (empty when
// unknown) to open: kDiskFullText, the folder and what to do.
std::string disk_full_text(const std::string& folder);
// The start of the text of an open that could not make its files (the write-ahead log, its
// index) in the database's folder because this user may not write there; the text goes on with
// the folder and what the user can do.
inline constexpr std::string_view kFolderReadOnlyText =
    "the folder the store is kept in cannot be written";
// folder_read_only_text: kFolderReadOnlyText, the folder and what to do.
std::string folder_read_only_text(const std::string& folder);
// The start of the text of an open that could not read the file or its write-ahead log (a
// folder, a file this user may not read, a failing disk): no question of the key.
inline constexpr std::string_view kUnreadableText =
    "the database file or its write-ahead log cannot be read";

// lock: the store lock of the database at `path`; a StoreError saying the folder is in use when
// another process holds it (never waits).
Result<StoreLock, ports::StoreError> lock(const std::string& path);

// open: opens (creating when missing) the database at `path` (UTF-8), keys it with `key`
// (64 hexadecimal characters, a raw 256-bit key), checks the key, turns on WAL and foreign
// keys and runs the migrations. Synchronous; the start-up sequence calls it once, with the lock
// it took before the vault, which the connection then keeps. A file that does not open with the
// key is never written, truncated or removed, nor are its journals. Once the first page opens,
// every page of the file is checked (each page's HMAC) before anything is written to it,
// by the migrations or a checkpoint of the log: a file with a page that does not read, wherever
// it lies, is damaged, and so is one that ends before a page the database counts (with a log,
// its last kept commit counts them) that the log does not hold; it and its log are left as they
// are, and a copy of both is kept beside them ("<db>.damaged-<UTC time>", ".2" and on after it
// within one second), or named when an earlier start kept one of the same bytes. A page the
// write-ahead log holds newer is read from the log, so its copy in the file (or its absence) is
// no damage; pages past the database's count are never read, nor checked (one log line says
// them). A file missing or of no bytes beside a log whose frames keep commits is damaged, told
// before SQLite opens it: nothing is made or removed, and the log is copied. What SQLite drops
// of the end of the log a stop left (frames that do not read or never committed) is the log's
// normal end: one log line says it.
Result<DbHandle, ports::StoreError> open(const std::string& path, std::string_view key,
                                         StoreLock held = {});

// open_unencrypted: the same connection settings and migrations on a plain SQLite file. Only
// for measurements against an unkeyed baseline; the program's database is always keyed.
Result<DbHandle, ports::StoreError> open_unencrypted(const std::string& path);

}  // namespace db
}  // namespace qx::adapters::sqlite
