#include "adapters/sqlite/db.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unordered_set>
#include <vector>

#include "adapters/sqlite/migrations.hpp"
#include "adapters/sqlite/page_check.hpp"
#include "adapters/sqlite/wal_log.hpp"
#include "common/fs/durable_file.hpp"
#include "common/text/time_text.hpp"
#include "common/text/utf8.hpp"
#include "telemetry/log.hpp"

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
  // Until the key is proven, closing must not checkpoint: a write-ahead log beside a file whose
  // first page does not decrypt would otherwise be copied into the file and then deleted.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  return db;
}

// pragma_number: the one number a pragma answers with; none when it cannot be read.
std::optional<long long> pragma_number(sqlite3* db, const char* pragma) {
  auto read = [&]() -> SqlResult<long long> {
    auto st = QX_TRY(Statement::prepare(db, pragma));
    if (!QX_TRY(st.step())) return fail(SqlError{"no answer"});
    return QX_TRY(st.int64(0));
  };
  auto r = read();
  if (!r) return std::nullopt;
  return *r;
}

// file_size_of: the size of the file at `path`; 0 when it cannot be told.
std::uintmax_t file_size_of(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// pages_past_end: the pages of a database of `count` pages of `page_size` bytes that the file at
// `path` does not hold whole: those after the last whole page it holds, up to `count`. SQLite
// reads such a page as zeros unless the log holds it, and the page check, which walks the
// file, never comes to it. None when the file's size cannot be told.
std::vector<long long> pages_past_end(const std::string& path, long long page_size,
                                      long long count) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || page_size <= 0) return {};
  std::vector<long long> pages;
  for (auto p = static_cast<long long>(size / static_cast<std::uintmax_t>(page_size)) + 1;
       p <= count; ++p)
    pages.push_back(p);
  return pages;
}

// pages_not_read: the pages 1 to `count` of the database (of `page_size` bytes, 0 when not known)
// that do not read, in page order: those of the file that the page check finds unreadable (an
// HMAC that fails, a page cut short) and those past the file's end (a file cut short), less those
// the log beside it holds newer (SQLite reads them from there, and its checkpoint writes them over
// the file's). The log's own frames are vouched for by SQLite's checksums over them, and SQLCipher
// checks their HMAC again as they are read. None when the check could not run and no page is
// missing.
std::optional<std::vector<long long>> pages_not_read(sqlite3* db, std::string_view key,
                                                     const std::string& path,
                                                     const std::optional<LogReading>& log,
                                                     long long count, long long page_size) {
  auto pages = unreadable_pages(db, key, count);
  const auto missing =
      page_size > 0 ? pages_past_end(path, page_size, count) : std::vector<long long>{};
  if ((!pages || pages->empty()) && missing.empty()) return pages;
  const auto newer = log ? pages_in_log(path, *log) : std::unordered_set<long long>{};
  std::vector<long long> out;
  if (pages) out = std::move(*pages);
  out.insert(out.end(), missing.begin(), missing.end());
  std::erase_if(out, [&](long long p) { return newer.contains(p); });
  std::ranges::sort(out);
  out.erase(std::ranges::unique(out).begin(), out.end());
  return out;
}

// log_pages_past_count: the one line an open writes of the pages the file holds past the
// database's count (what a stop or a tool left after the end): SQLite never reads them, so the
// page check leaves them out whatever they hold.
void log_pages_past_count(sqlite3* db, std::string_view key, const std::string& path,
                          long long count) {
  const auto held = file_pages(db, key);
  if (!held || *held <= count) return;
  QX_WARN("qx_adapter_sqlite::db",
          "the file holds pages past the database's end; SQLite never reads them, and the page "
          "check ignores them",
          {"path", path}, {"page_count", count}, {"pages_past_end", *held - count},
          {"first", count + 1}, {"last", *held});
}

// damaged_pages: the pages of the database that do not read (`pages_not_read`), the database's
// count being the one SQLite reads: with a log, its last kept commit's, so a file that is short
// only by pages the log holds is whole. Pages past that count are never read and never checked
// (one log line says them). None when the check could not run and no page is missing.
std::optional<std::vector<long long>> damaged_pages(sqlite3* db, std::string_view key,
                                                    const std::string& path,
                                                    const std::optional<LogReading>& log) {
  const auto count = pragma_number(db, "PRAGMA page_count");
  const auto page_size = pragma_number(db, "PRAGMA page_size");
  if (!count || !page_size) return std::nullopt;
  log_pages_past_count(db, key, path, *count);
  return pages_not_read(db, key, path, log, *count, *page_size);
}

// pages_text: what an open says of pages that do not read: each run of pages as one ("pages
// 917-926"), the first three runs named, the pages of the others counted.
std::string pages_text(const std::vector<long long>& pages) {
  std::vector<std::pair<long long, long long>> runs;
  for (const long long p : pages) {
    if (!runs.empty() && runs.back().second + 1 == p)
      runs.back().second = p;
    else
      runs.emplace_back(p, p);
  }
  constexpr std::size_t kNamed = 3;
  const std::size_t named = std::min(runs.size(), kNamed);
  std::string text = pages.size() == 1 ? "page " : "pages ";
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) text += i + 1 == named ? " and " : ", ";
    const auto [first, last] = runs[i];
    text += std::to_string(first) + (first == last ? "" : "-" + std::to_string(last));
  }
  text += pages.size() == 1 ? " does not read" : " do not read";
  long long rest = 0;
  for (std::size_t i = named; i < runs.size(); ++i) rest += runs[i].second - runs[i].first + 1;
  if (rest == 1) text += ", nor does 1 more";
  if (rest > 1) text += ", nor do " + std::to_string(rest) + " more";
  return text;
}

bool is_damage(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// no_room: whether a failure of the connection with `code` came from a disk with no room left:
// SQLite's own "database or disk is full", or a write of the file layer (the write-ahead log's
// index being made, the log growing) that the system refused for want of space.
bool no_room(sqlite3* db, int code) {
  const int primary = code & 0xff;
  if (primary == SQLITE_FULL) return true;
  const int err = sqlite3_system_errno(db);
  return (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) &&
         (err == ENOSPC || err == EDQUOT);
}

// folder_read_only: whether a failure with `code` came from a folder this user may not write,
// where the open makes the write-ahead log: SQLite's own word for a journal the system refused to
// make there.
bool folder_read_only(int code) { return code == SQLITE_READONLY_DIRECTORY; }

// folder_of: the folder of the connection's main file; empty when unknown.
std::string folder_of(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  return file != nullptr && *file != '\0' ? std::filesystem::path(file).parent_path().string() : "";
}

// disk_full: the error of an open that found no room on the disk of the database's folder.
StoreError disk_full(sqlite3* db) {
  return StoreError::database(db::disk_full_text(folder_of(db)));
}

// Damage: the error of a file whose first page opened with the key and whose other pages did
// not all read; the file is kept aside by the open once the connection is closed.
struct Damage {
  std::string what;
};

Result<DbHandle, StoreError> finish_open(sqlite3* db, std::string_view key, StoreLock lock,
                                         const std::optional<LogReading>& log,
                                         std::optional<Damage>& damage) {
  auto close_with = [&](StoreError e) -> Result<DbHandle, StoreError> {
    sqlite3_close_v2(db);
    return fail(std::move(e));
  };
  auto damaged = [&](std::string what) -> Result<DbHandle, StoreError> {
    damage = Damage{std::move(what)};
    // Nothing of the log goes into a damaged file on the way out.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return close_with(StoreError::database(std::string(db::kDamagedText)));
  };
  // A wrong key (or a file that is not an encrypted database) shows here: the first page
  // does not decrypt. Nothing has been written to the file yet.
  {
    auto check = [&]() -> SqlResult<bool> {
      auto st = QX_TRY(Statement::prepare(db, "SELECT count(*) FROM sqlite_master"));
      return st.step();
    };
    auto r = check();
    const int code = r ? SQLITE_OK : r.error().code;
    const int primary = code & 0xff;
    if (!r) {
      // A disk with no room left says so: opening a file in WAL mode makes the log's index
      // beside it, which needs a little room.
      if (no_room(db, code)) return close_with(disk_full(db));
      if (folder_read_only(code))
        return close_with(StoreError::database(db::folder_read_only_text(folder_of(db))));
      // A file that could not be read at all says so: only a page that was read and did not
      // decrypt is a question of the key.
      if (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR || primary == SQLITE_PERM ||
          primary == SQLITE_READONLY)
        return close_with(StoreError::database(std::string(db::kUnreadableText) + " (" +
                                               sqlite3_errmsg(db) + ")"));
    }
    // Only a first page that does not open is a question of the key; past it, a page that does
    // not read is damage.
    if (!r && is_damage(code)) {
      // SQLite opens no database that ends before the count its header (or the log's last kept
      // commit) gives; the pages it lacks are named with those that do not verify.
      const auto count = log && log->frames > 0
                             ? std::optional<long long>(static_cast<long long>(log->db_pages))
                             : header_pages(db, key);
      const auto page_size = count ? pragma_number(db, "PRAGMA page_size") : std::nullopt;
      const auto pages = count ? pages_not_read(db, key, sqlite3_db_filename(db, "main"), log,
                                                *count, page_size.value_or(0))
                               : unreadable_pages(db, key);
      if (pages && !pages->empty() && pages->front() != 1) return damaged(pages_text(*pages));
      // A first page that does not decrypt reads as "not a database"; "malformed" means it
      // opened with the key and what it says of the file does not hold (a file that ends
      // before its last page says so).
      if (primary == SQLITE_CORRUPT && pages && pages->empty())
        return damaged(
            "its first page opens with the key, but the file does not hold the database that page "
            "describes; it may have been cut short");
    }
    // A file that ends inside its first page opens with no key; when the key opens what it
    // holds of that page, it is the store, cut short.
    if (!r && key_opens_what_is_left(db, key))
      return damaged("it holds only " +
                     std::to_string(file_size_of(sqlite3_db_filename(db, "main"))) +
                     " bytes, less than its first page, and the key opens what it holds of that "
                     "page; it has been cut short");
    if (!r || !*r) return close_with(StoreError::database(std::string(db::kBadKeyText)));
  }
  // The key opened the first page: from here a page that does not read is damage. Every page
  // is checked before anything is written to the file (the migrations, or a checkpoint of the
  // log into it): reading the few pages the open needs shows nothing of the others.
  const auto path = std::string(sqlite3_db_filename(db, "main"));
  if (const auto pages = damaged_pages(db, key, path, log); pages && !pages->empty())
    return damaged(pages_text(*pages));
  // failed_step: a step that failed with `code`, the library's code of the call that failed.
  auto failed_step = [&](std::string text, int code) -> Result<DbHandle, StoreError> {
    if (no_room(db, code) || text.find("database or disk is full") != std::string::npos)
      return close_with(disk_full(db));
    if (folder_read_only(code))
      return close_with(StoreError::database(db::folder_read_only_text(folder_of(db))));
    if (is_damage(code)) return damaged(std::move(text));
    return close_with(StoreError::database(std::move(text)));
  };
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  if (auto r = exec(db, "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;"); !r)
    return failed_step(r.error().text, r.error().code);
  // A run that writes a lot (a whole first push) is folded into the file as it goes, about
  // every megabyte of log, rather than living in the log until the program closes the store.
  if (auto r = exec(db, "PRAGMA wal_autocheckpoint = 256;"); !r)
    return close_with(store_error_from_sqlite(r.error()));
  // Every page that leaves the cache is decrypted and its HMAC checked again when it is read
  // back; with SQLite's 2 MB a push run's claims read most of the queue it had just written.
  // 16 MB holds the rows and indexes of a run of some 20,000 batches.
  if (auto r = exec(db, "PRAGMA cache_size = -16384;"); !r)
    return close_with(store_error_from_sqlite(r.error()));
  // Whether a failed migration met damage is the failing call's own code: the runner's
  // statements on its way out leave the connection's clear.
  if (auto r = run_migrations(db); !r)
    return failed_step("migration failed: " + r.error().text, r.error().code);
  return DbHandle(std::make_shared<detail::SharedConnection>(db, std::move(lock)));
}

// same_content: whether the files at `a` and `b` hold the same bytes: their sizes first, then
// their bytes a megabyte at a time; false when either cannot be read.
bool same_content(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec_a, ec_b;
  const auto size = std::filesystem::file_size(a, ec_a);
  if (ec_a || size != std::filesystem::file_size(b, ec_b) || ec_b) return false;
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  if (!in_a || !in_b) return false;
  constexpr std::size_t kPiece = 1 << 20;
  std::string piece_a(kPiece, '\0'), piece_b(kPiece, '\0');
  for (std::uintmax_t left = size; left > 0;) {
    const auto n = static_cast<std::streamsize>(std::min<std::uintmax_t>(left, kPiece));
    if (!in_a.read(piece_a.data(), n) || !in_b.read(piece_b.data(), n)) return false;
    if (std::memcmp(piece_a.data(), piece_b.data(), static_cast<std::size_t>(n)) != 0) return false;
    left -= static_cast<std::uintmax_t>(n);
  }
  return true;
}

// log_beside: the write-ahead log of the file at `path` when it holds anything; a log of no bytes
// is no part of a copy.
std::optional<std::filesystem::path> log_beside(const std::filesystem::path& path) {
  std::filesystem::path log = path;
  log += "-wal";
  std::error_code ec;
  const auto size = std::filesystem::file_size(log, ec);
  if (ec || size == 0) return std::nullopt;
  return log;
}

// KeptCopy: where a damaged file's copy is, and whether an earlier start kept it.
struct KeptCopy {
  std::filesystem::path path;
  bool earlier = false;
};

// kept_before: a copy an earlier start kept beside `path` ("<db>.damaged-...") of the file and
// log as they are now, byte for byte; none when no copy holds them.
// For a file that is missing, the copy is of its log alone ("<db>.damaged-...-wal", with no copy
// of the file beside it).
std::optional<std::filesystem::path> kept_before(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  const std::string prefix = path.filename().string() + ".damaged-";
  const auto log = log_beside(path);
  std::error_code ec;
  const bool has_file = fs::exists(path, ec);
  if (!has_file && !log) return std::nullopt;
  for (fs::directory_iterator it(path.parent_path().empty() ? "." : path.parent_path(), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || name.ends_with("-wal") != !has_file) continue;
    std::error_code kind;
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    const fs::path copy = path.parent_path() / name;
    if (!has_file) {
      const fs::path its_file = path.parent_path() / name.substr(0, name.size() - 4);
      if (!fs::exists(fs::symlink_status(its_file, kind)) && same_content(*log, copy)) return copy;
      continue;
    }
    const auto copy_log = log_beside(copy);
    if (log.has_value() != copy_log.has_value()) continue;
    if (same_content(path, copy) && (!log || same_content(*log, *copy_log))) return copy;
  }
  return std::nullopt;
}

// keep_damaged_copy: the damaged file (and its log) copied beside it, only the user may read
// the copies, each on the disk under its name before it is said to be kept; the copy, or why
// none could be made. A copy an earlier start kept of the same file and log, byte for byte, is
// that copy, so a store that keeps failing to open takes no more room each start. A new copy is
// "<db>.damaged-<UTC time>", or with ".2", ".3" ... after it when a copy of that second is there
// (its log "-wal" after the name).
Result<KeptCopy, std::string> keep_damaged_copy(const std::string& path) {
  namespace fs = std::filesystem;
  if (auto earlier = kept_before(path)) return KeptCopy{std::move(*earlier), true};
  const durable::Options private_copy{.mode = 0600, .exact_mode = true, .replace = false};
  const std::string stamp =
      path + ".damaged-" + text::basic_utc_stamp(std::chrono::system_clock::now());
  auto taken = [](const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
  };
  fs::path copy = stamp;
  for (int n = 2; taken(copy) || taken(fs::path(copy) += "-wal"); ++n)
    copy = stamp + "." + std::to_string(n);
  std::error_code ec;
  const bool has_file = fs::exists(path, ec);
  if (has_file) {
    if (auto kept = durable::copy_file(path, copy, private_copy); !kept) return fail(kept.error());
  }
  if (const auto wal = log_beside(path)) {
    fs::path wal_copy = copy;
    wal_copy += "-wal";
    if (auto kept = durable::copy_file(*wal, wal_copy, private_copy); !kept)
      return fail("its write-ahead log: " + kept.error());
    if (!has_file) return KeptCopy{std::move(wal_copy)};
  }
  return KeptCopy{std::move(copy)};
}

// lost_file: what an open says of a database file that is missing or holds no bytes beside a
// write-ahead log whose kept frames hold the store: damage, not a new store. The program's own
// writes always leave the file's first page; a sync or backup tool, or a hand, took the rest.
// SQLite drops the log of an empty database at its first read, and the store with it, so this
// is told before SQLite opens the file. None for any other file, or a log that keeps no frame (a
// new store: SQLite drops what never committed).
std::optional<std::string> lost_file(const std::string& path,
                                     const std::optional<LogReading>& log) {
  if (!log || log->frames == 0) return std::nullopt;
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto st = fs::status(path, ec);
  const bool missing = st.type() == fs::file_type::not_found;
  if (!missing && !(fs::is_regular_file(st) && fs::file_size(path, ec) == 0 && !ec))
    return std::nullopt;
  const std::string held = "the write-ahead log beside it holds " + std::to_string(log->commits) +
                           (log->commits == 1 ? " commit" : " commits") + " of the store";
  return (missing ? "the file is missing, but " : "the file holds no bytes, but ") + held;
}

// log_what_sqlite_dropped: the one line an open writes when SQLite left out the end of the
// write-ahead log a stop left (frames that do not read, were cut short or never committed):
// the log's normal end, not damage.
void log_what_sqlite_dropped(const std::string& path, const LogReading& log) {
  if (!log.drops()) return;
  if (!log.header_reads())
    QX_WARN("qx_adapter_sqlite::db",
            "the write-ahead log's header does not read; SQLite dropped the log whole",
            {"path", path + "-wal"}, {"bytes_dropped", log.bytes});
  else
    QX_WARN("qx_adapter_sqlite::db",
            "the write-ahead log ends in frames that do not read or never committed; SQLite "
            "dropped them",
            {"path", path + "-wal"}, {"frames_dropped", log.frames_dropped},
            {"commits_dropped", log.commits_dropped}, {"frames_kept", log.frames},
            {"commits_kept", log.commits});
}

// damage_error: what an open says of a damaged file at `path`, with the copy kept of it (and of
// its log) or why none could be made; one log line says the same.
StoreError damage_error(const std::string& path, const Damage& damage) {
  std::error_code ec;
  const bool has_file = std::filesystem::exists(path, ec);
  auto copy = keep_damaged_copy(path);
  std::string text = std::string(db::kDamagedText) + " (" + damage.what + "); " +
                     (has_file ? "it is left as it is" : "its log is left as it is");
  if (copy) {
    text += has_file ? ", and a copy is kept at " + copy->path.string()
                     : ", and a copy of the log is kept at " + copy->path.string();
    QX_ERROR("qx_adapter_sqlite::db",
             copy->earlier ? "database file is damaged; the copy an earlier start kept holds it "
                             "as it is"
                           : "database file is damaged; a copy is kept beside it",
             {"path", path}, {"kept_as", copy->path.string()}, {"why", damage.what});
  } else {
    text += "; no copy could be made (" + copy.error() + ")";
    QX_ERROR("qx_adapter_sqlite::db", "database file is damaged and could not be copied",
             {"path", path}, {"why", damage.what}, {"error", copy.error()});
  }
  return StoreError::database(std::move(text));
}

}  // namespace

detail::SharedConnection::~SharedConnection() {
  if (db != nullptr) sqlite3_close_v2(db);
}

StoreLock& StoreLock::operator=(StoreLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

StoreLock::~StoreLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool DbHandle::poisoned() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->poisoned;
}

Result<void, std::string> DbHandle::close() {
  std::lock_guard lock(shared_->mutex);
  sqlite3* db = std::exchange(shared_->db, nullptr);
  if (db == nullptr) return {};
  for (auto& finalize : std::exchange(shared_->before_close, {})) finalize();
  // The log is folded in and cut to nothing first, so a close that leaves it (another
  // connection on the file) still leaves it empty.
  int frames = 0;
  int folded = 0;
  const int rc =
      sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &frames, &folded);
  std::string error;
  if (rc != SQLITE_OK) error = std::string("checkpoint: ") + sqlite3_errmsg(db);
  if (const int closed = sqlite3_close(db); closed != SQLITE_OK) {
    if (!error.empty()) error += "; ";
    error += std::string("close: ") + sqlite3_errstr(closed);
    for (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr); st != nullptr;
         st = sqlite3_next_stmt(db, st))
      error += std::string("; open statement: ") + sqlite3_sql(st);
    sqlite3_close_v2(db);  // closes once the last statement is finalized
  }
  if (!error.empty()) return fail(std::move(error));
  return {};
}

StoreError store_error_from_sqlite(const SqlError& e) { return StoreError::database(e.text); }

namespace db {

std::string disk_full_text(const std::string& folder) {
  return std::string(kDiskFullText) + " where the store is kept" +
         (folder.empty() ? std::string() : " (" + folder + ")") +
         ", and the store needs a little room on it to open. Free some space on that disk, then "
         "start Quorvane again";
}

std::string folder_read_only_text(const std::string& folder) {
  return std::string(kFolderReadOnlyText) + (folder.empty() ? std::string() : " (" + folder + ")") +
         ", and the store needs to write its files there to open. Let your user write to that "
         "folder, then start Quorvane again";
}

Result<StoreLock, StoreError> lock(const std::string& path) {
  if (!is_plain_path(path)) return StoreLock{};
  const std::string lock_path = path + ".lock";
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return fail(StoreError::database("cannot open the store lock " + lock_path + ": " +
                                     std::strerror(errno)));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK)
      return fail(
          StoreError::database("the data folder is in use by another running program "
                               "(lock " +
                               lock_path + ")"));
    return fail(StoreError::database("cannot take the store lock " + lock_path + ": " +
                                     std::strerror(err)));
  }
  return StoreLock(fd);
}

Result<DbHandle, StoreError> open(const std::string& path, std::string_view key, StoreLock held) {
  // The key goes into the key statement's text, so only a key of hexadecimal digits is let in.
  if (!is_hex_key(key))
    return fail(StoreError::database("database key must be 64 hexadecimal characters"));
  // The log as the last run left it, before SQLite reads it (and a write after that reuses it).
  const auto log = is_plain_path(path) ? read_log_beside(path) : std::nullopt;
  std::optional<Damage> damage;
  if (const auto lost = is_plain_path(path) ? lost_file(path, log) : std::nullopt)
    return fail(damage_error(path, Damage{*lost}));
  auto db = QX_TRY(open_connection(path));
  // The key statement must be the first one on the connection.
  if (auto r = exec(db, "PRAGMA key = \"x'" + std::string(key) + "'\";"); !r) {
    sqlite3_close_v2(db);
    return fail(store_error_from_sqlite(r.error()));
  }
  auto handle = finish_open(db, key, std::move(held), log, damage);
  if (damage) return fail(damage_error(path, *damage));
  if (handle) {
    restrict_to_owner(path);
    if (log) log_what_sqlite_dropped(path, *log);
  } else if (handle.error().display().ends_with(db::kBadKeyText)) {
    QX_ERROR("qx_adapter_sqlite::db",
             "database does not open with its key; it and its journals are left as they are",
             {"path", path});
  }
  return handle;
}

Result<DbHandle, StoreError> open_unencrypted(const std::string& path) {
  std::optional<Damage> damage;
  return finish_open(QX_TRY(open_connection(path)), {}, StoreLock{}, std::nullopt, damage);
}

}  // namespace db

}  // namespace qx::adapters::sqlite
