#include "adapters/sqlite/page_check.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "adapters/sqlite/db.hpp"
#include "adapters/sqlite/test_db.hpp"

namespace qx::adapters::sqlite {
namespace {

using namespace testing;

// Keyed: a connection keyed with `key` and nothing read yet, as an open has it when it checks.
struct Keyed {
  sqlite3* db = nullptr;
  Keyed(const std::string& path, std::string_view key, const std::string& settings = "") {
    sqlite3_open_v2(path.c_str(), &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    EXPECT_TRUE(exec(db, "PRAGMA key = \"x'" + std::string(key) + "'\";" + settings));
  }
  ~Keyed() { sqlite3_close_v2(db); }
  Keyed(const Keyed&) = delete;
  Keyed& operator=(const Keyed&) = delete;
};

// make_store: a store of about `mb` megabytes made by SQLCipher with `settings` after the key
// (none: the program's own store, with its migrations), closed, with no log beside it.
void make_store(const std::string& path, int mb, const std::string& settings = "") {
  if (settings.empty()) {
    auto h = db::open(path, kKey);
    ASSERT_TRUE(h) << h.error().display();
    sql(*h, "CREATE TABLE filler(x); BEGIN");
    for (int i = 0; i < mb * 256; ++i) sql(*h, "INSERT INTO filler VALUES (randomblob(3900))");
    sql(*h, "COMMIT");
    ASSERT_TRUE(h->close());
    return;
  }
  Keyed k(path, kKey, settings);
  ASSERT_TRUE(exec(k.db, "CREATE TABLE filler(x); BEGIN"));
  for (int i = 0; i < mb * 256; ++i)
    ASSERT_TRUE(exec(k.db, "INSERT INTO filler VALUES (randomblob(3900))"));
  ASSERT_TRUE(exec(k.db, "COMMIT"));
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The verifier and SQLCipher's own check agree on every page of stores SQLCipher wrote, whole
// and damaged every way a disk or a cut damages them, with one reader and with several taking
// the file's runs of pages side by side.
TEST(PageCheck, TheVerifierAndSQLCiphersOwnCheckAgreeOnEveryPage) {
  struct Harm {
    const char* name;
    std::function<void(std::string& bytes, int page_size)> harm;
  };
  auto at = [](std::string& b, int page_size, long long page, long long offset) -> char& {
    return b[static_cast<std::size_t>((page - 1) * page_size + offset)];
  };
  const Harm harms[] = {
      {"whole", [](std::string&, int) {}},
      {"a byte of the first page's ciphertext",
       [&](std::string& b, int ps) { at(b, ps, 1, 40) ^= 1; }},
      {"a byte of a page's ciphertext", [&](std::string& b, int ps) { at(b, ps, 3, 200) ^= 0x80; }},
      {"a byte of a page's IV", [&](std::string& b, int ps) { at(b, ps, 5, ps - 80 + 3) ^= 0x10; }},
      {"a byte of a page's HMAC", [&](std::string& b, int ps) { at(b, ps, 7, ps - 1) ^= 0x01; }},
      {"a page zeroed",
       [](std::string& b, int ps) { std::fill_n(b.begin() + 300LL * ps, ps, '\0'); }},
      {"two pages swapped",
       [](std::string& b, int ps) {
         std::swap_ranges(b.begin() + 10LL * ps, b.begin() + 11LL * ps, b.begin() + 20LL * ps);
       }},
      {"the last page and one in every run of pages",
       [&](std::string& b, int ps) {
         const long long pages = static_cast<long long>(b.size()) / ps;
         for (long long p = 2; p <= pages; p += 97) at(b, ps, p, 1000) ^= 0x5a;
         at(b, ps, pages, 17) ^= 0x5a;
       }},
      {"the salt", [&](std::string& b, int ps) { at(b, ps, 1, 3) ^= 0x01; }},
      {"cut short inside a page",
       [](std::string& b, int ps) { b.resize(b.size() - static_cast<std::size_t>(ps) / 3); }},
      {"cut short to a page's end and inside the page before",
       [](std::string& b, int ps) {
         b.resize(b.size() - static_cast<std::size_t>(ps) * 40 - 5);
         b[b.size() - 100] ^= 0x01;
       }},
  };
  struct Store {
    const char* name;
    std::string settings;  // after the key
    int page_size;
  };
  const Store stores[] = {{"the program's store", "", 4096},
                          {"a store of 8 KB pages", "PRAGMA cipher_page_size = 8192;", 8192}};
  for (const auto& store : stores) {
    SCOPED_TRACE(store.name);
    TempDir dir;
    const auto made = dir.file("made.db");
    make_store(made, 3, store.settings);
    const std::string whole = read_file(made);
    ASSERT_GT(whole.size(), 700u * 4096);
    for (const auto& h : harms) {
      SCOPED_TRACE(h.name);
      const auto path = dir.file("quorvane.db");
      std::string bytes = whole;
      h.harm(bytes, store.page_size);
      write_file(path, bytes);
      Keyed k(path, kKey, store.settings);
      const auto theirs = sqlcipher_unreadable_pages(k.db);
      ASSERT_TRUE(theirs);
      const auto layout = page_layout(k.db, kKey);
      ASSERT_TRUE(layout);
      EXPECT_EQ(layout->page_size, store.page_size);
      for (unsigned readers : {1u, 4u}) {
        const auto ours = pages_failing_hmac(k.db, *layout, readers);
        ASSERT_TRUE(ours) << readers << " readers";
        EXPECT_EQ(*ours, *theirs) << readers << " readers";
      }
      EXPECT_EQ(unreadable_pages(k.db, kKey), theirs);
      if (std::string_view(h.name) == "whole")
        EXPECT_TRUE(theirs->empty());
      else
        EXPECT_FALSE(theirs->empty());
    }
  }
}

// Settings the verifier does not know are left to SQLCipher's own check, which still finds a
// page that does not read; a connection without a key has no layout at all.
TEST(PageCheck, SettingsItDoesNotKnowAreLeftToSQLCiphersOwnCheck) {
  TempDir dir;
  const auto path = dir.file("other.db");
  const std::string settings = "PRAGMA cipher_hmac_algorithm = HMAC_SHA256;";
  make_store(path, 1, settings);
  std::string bytes = read_file(path);
  bytes[9 * 4096 + 100] ^= 0x01;
  write_file(path, bytes);
  {
    Keyed k(path, kKey, settings);
    EXPECT_FALSE(page_layout(k.db, kKey));
    EXPECT_EQ(unreadable_pages(k.db, kKey), (std::vector<long long>{10}));
  }
  sqlite3* plain = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("plain.db").c_str(), &plain), SQLITE_OK);
  ASSERT_TRUE(exec(plain, "CREATE TABLE t(x); INSERT INTO t VALUES (1);"));
  EXPECT_FALSE(page_layout(plain, kKey));
  EXPECT_EQ(unreadable_pages(plain, kKey), std::vector<long long>{});
  sqlite3_close(plain);
}

// A page that does not read stops every write, wherever it lies among the runs the readers
// take: a store a crash left with committed pages in its write-ahead log (which a checkpoint
// would write into the file) and a migration not yet applied (which would write its history
// row) fails to open as damaged, and the file and its log are byte for byte as they were.
TEST(PageCheck, APageThatDoesNotReadStopsEveryWrite) {
  TempDir dir;
  const auto live = dir.file("live.db");
  const auto left = dir.file("left.db");
  {
    make_store(live, 4);
    auto h = db::open(live, kKey);
    ASSERT_TRUE(h);
    sql(*h, "PRAGMA wal_autocheckpoint = 0");
    sql(*h, "DELETE FROM schema_history WHERE version = (SELECT max(version) FROM schema_history)");
    sql(*h, "UPDATE filler SET x = randomblob(3900) WHERE rowid % 50 = 0");
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::copy_file(live + suffix, left + suffix);
  }
  const std::string file = read_file(left), log = read_file(left + "-wal");
  ASSERT_GT(log.size(), 10u * 4096);
  // The pages the log holds newer are no damage (SQLite reads them from the log); the ones
  // damaged here are not among them.
  std::set<long long> in_log;
  for (std::size_t at = 32; at + 24 + 4096 <= log.size(); at += 24 + 4096)
    in_log.insert((std::uint32_t{static_cast<unsigned char>(log[at])} << 24) |
                  (static_cast<unsigned char>(log[at + 1]) << 16) |
                  (static_cast<unsigned char>(log[at + 2]) << 8) |
                  static_cast<unsigned char>(log[at + 3]));
  std::vector<long long> outside;
  for (long long p = 2; p <= static_cast<long long>(file.size()) / 4096; ++p)
    if (!in_log.contains(p)) outside.push_back(p);
  ASSERT_GT(outside.size(), 900u);
  for (const long long page : {outside.front(), outside[outside.size() / 2], outside.back()}) {
    SCOPED_TRACE("page " + std::to_string(page));
    TempDir run;
    const auto path = run.file("quorvane.db");
    std::string bytes = file;
    bytes[static_cast<std::size_t>((page - 1) * 4096 + 2000)] ^= 0x04;
    write_file(path, bytes);
    write_file(path + "-wal", log);
    auto h = db::open(path, kKey);
    ASSERT_FALSE(h);
    EXPECT_TRUE(
        h.error().display().starts_with("database error: the database file is damaged (page " +
                                        std::to_string(page) + " does not read)"))
        << h.error().display();
    EXPECT_EQ(read_file(path), bytes) << "the file was written";
    EXPECT_EQ(read_file(path + "-wal"), log) << "the log was written or folded in";
  }
}

}  // namespace
}  // namespace qx::adapters::sqlite
