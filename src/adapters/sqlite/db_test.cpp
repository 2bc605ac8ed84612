#include "adapters/sqlite/db.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "adapters/sqlite/call_frame.hpp"
#include "adapters/sqlite/full_disk.hpp"
#include "adapters/sqlite/read_only_folder.hpp"
#include "adapters/sqlite/test_db.hpp"
#include "telemetry/capture.hpp"

namespace qx::adapters::sqlite {
namespace {

using namespace testing;

const std::string kBadKey = "database error: could not open encrypted database (bad key?)";

TEST(DbOpen, FirstStartCreatesAnEncryptedFileWithEveryMigration) {
  TempDir dir;
  auto path = dir.file("quorvane.db");
  {
    auto h = db::open(path, kKey);
    ASSERT_TRUE(h) << h.error().display();
    EXPECT_EQ(scalar(*h, "SELECT count(*) FROM schema_history"), "22");
    EXPECT_EQ(scalar(*h, "SELECT group_concat(version, ',') FROM schema_history"),
              "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22");
    EXPECT_EQ(scalar(*h, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(scalar(*h, "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(scalar(*h, "PRAGMA cache_size"), "-16384");
  }
  auto bytes = read_file(path);
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_NE(bytes.substr(0, 16), std::string("SQLite format 3\0", 16));
}

TEST(DbOpen, SecondStartAppliesNothingAndSaysSo) {
  TempDir dir;
  auto path = dir.file("quorvane.db");
  ASSERT_TRUE(db::open(path, kKey));
  telemetry::LogCapture cap;
  auto h = db::open(path, kKey);
  ASSERT_TRUE(h);
  auto recs = cap.records_for("qx_adapter_sqlite::migrations");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0]["level"], "INFO");
  EXPECT_EQ(recs[0]["fields"]["message"], "no migrations to apply");
  EXPECT_EQ(scalar(*h, "SELECT count(*) FROM schema_history"), "22");
}

TEST(DbOpen, WrongKeyOrForeignFileFailsAndLeavesTheFileAsItWas) {
  TempDir dir;
  auto keyed = dir.file("keyed.db");
  ASSERT_TRUE(db::open(keyed, kKey));

  auto plain = dir.file("plain.db");
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(plain.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t(a); INSERT INTO t VALUES (1);", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }
  auto junk = dir.file("junk.db");
  std::ofstream(junk) << std::string(8192, 'q');

  for (const auto& [path, key] :
       {std::pair{keyed, kOtherKey}, std::pair{plain, kKey}, std::pair{junk, kKey}}) {
    auto before = read_file(path);
    auto h = db::open(path, key);
    ASSERT_FALSE(h) << path;
    EXPECT_EQ(h.error().display(), kBadKey) << path;
    EXPECT_EQ(read_file(path), before) << path;
    EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << path;
  }
  // The right key still opens the keyed file afterwards.
  EXPECT_TRUE(db::open(keyed, kKey));
}

TEST(DbOpen, RejectsBadPathsAndKeysBeforeTouchingAnything) {
  TempDir dir;
  struct Case {
    std::string path;
    std::string key;
    std::string contains;
  } cases[] = {
      {dir.file("a.db"), "abc", "64 hexadecimal"},
      {dir.file("a.db"), std::string(kKey.substr(0, 63)) + "\"", "64 hexadecimal"},
      {dir.file("a.db") + std::string(1, '\0') + "x", std::string(kKey), "nul"},
      {dir.file("a\xff.db"), std::string(kKey), "UTF-8"},
      {dir.file("missing/dir/a.db"), std::string(kKey), "unable to open"},
  };
  for (const auto& c : cases) {
    auto h = db::open(c.path, c.key);
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().kind(), ports::StoreError::Kind::Database);
    EXPECT_NE(h.error().text().find(c.contains), std::string::npos) << h.error().text();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.db")));
}

// A file whose first page is damaged while its write-ahead log still holds recent pages: the
// failed open writes nothing back and deletes neither the log nor its index.
TEST(DbOpen, ADamagedFirstPageKeepsTheFileAndItsJournalsAsTheyWere) {
  TempDir dir;
  auto live = dir.file("live.db");
  auto path = dir.file("quorvane.db");
  {
    auto h = db::open(live, kKey);
    ASSERT_TRUE(h);
    // Checkpoints off, so the rows stay in the log, then a copy of the three files as a crash
    // would leave them.
    sql(*h, "PRAGMA wal_autocheckpoint = 0");
    sql(*h, "CREATE TABLE filler(x)");
    for (int i = 0; i < 20; ++i) sql(*h, "INSERT INTO filler VALUES (randomblob(4000))");
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::copy_file(live + suffix, path + suffix);
  }
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    const std::string garbage(4096, '\x5a');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  const std::string db_before = read_file(path), wal_before = read_file(path + "-wal"),
                    shm_before = read_file(path + "-shm");
  ASSERT_GT(wal_before.size(), 20u * 4000);
  for (int round = 0; round < 2; ++round) {
    auto h = db::open(path, kKey);
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().display(), kBadKey);
    EXPECT_EQ(read_file(path), db_before) << "round " << round;
    ASSERT_TRUE(std::filesystem::exists(path + "-wal")) << "round " << round;
    EXPECT_EQ(read_file(path + "-wal"), wal_before) << "round " << round;
    ASSERT_TRUE(std::filesystem::exists(path + "-shm")) << "round " << round;
  }
}

// A write-ahead log that cannot be read (here a folder where the log belongs) is not a wrong
// key: the open says the file cannot be read, and the database is left as it was.
TEST(DbOpen, AnUnreadableWriteAheadLogIsNotTakenForABadKey) {
  TempDir dir;
  auto live = dir.file("live.db");
  auto path = dir.file("quorvane.db");
  {
    auto h = db::open(live, kKey);
    ASSERT_TRUE(h);
    sql(*h, "PRAGMA wal_autocheckpoint = 0");
    sql(*h, "CREATE TABLE filler(x)");
    sql(*h, "INSERT INTO filler VALUES (1)");
    std::filesystem::copy_file(live, path);
  }
  std::filesystem::create_directory(path + "-wal");
  const std::string db_before = read_file(path);
  auto h = db::open(path, kKey);
  ASSERT_FALSE(h);
  EXPECT_TRUE(h.error().display().starts_with(
      "database error: the database file or its write-ahead log cannot be read ("))
      << h.error().display();
  EXPECT_EQ(read_file(path), db_before);
  std::filesystem::remove(path + "-wal");
  EXPECT_TRUE(db::open(path, kKey));  // readable again: it opens with its key
}

// Pages past the first that do not read are damage, whatever their number: the open says the
// file is damaged, leaves it as it was and keeps a copy beside it. With a key that does not
// open the first page it is still a question of the key.
TEST(DbOpen, DamagePastTheFirstPageIsSaidAsDamageAndACopyKept) {
  TempDir dir;
  auto path = dir.file("quorvane.db");
  {
    auto h = db::open(path, kKey);
    ASSERT_TRUE(h);
    sql(*h, "CREATE TABLE filler(x)");
    for (int i = 0; i < 20; ++i) sql(*h, "INSERT INTO filler VALUES (randomblob(3000))");
    ASSERT_TRUE(h->close());
  }
  ASSERT_FALSE(std::filesystem::exists(path + "-wal"));
  std::string bytes = read_file(path);
  ASSERT_GT(bytes.size(), 8u * 4096);
  for (std::size_t page = 1; page * 4096 < bytes.size(); ++page) bytes[page * 4096 + 200] ^= 0x33;
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
  auto copies = [&] {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("quorvane.db.damaged-") &&
          !e.path().filename().string().ends_with("-wal"))
        out.push_back(e.path());
    return out;
  };

  auto h = db::open(path, kKey);
  ASSERT_FALSE(h);
  const std::string text = h.error().display();
  EXPECT_TRUE(text.starts_with("database error: the database file is damaged (")) << text;
  EXPECT_EQ(text.find("bad key"), std::string::npos) << text;
  EXPECT_EQ(read_file(path), bytes) << "the file was changed";
  const auto kept = copies();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(text.find("a copy is kept at " + kept[0].string()), std::string::npos) << text;
  EXPECT_EQ(read_file(kept[0].string()), bytes);
  EXPECT_EQ(std::filesystem::status(kept[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  auto other = db::open(path, kOtherKey);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().display(), kBadKey);
  EXPECT_EQ(copies().size(), 1u) << "a key question keeps no copy";
}

// A store that does not open says why, in words the user can act on: a file cut short is
// damage (a copy kept, the file left as it is) that names every page it lacks, a file cut inside
// its first page is damage when the key opens what is left of it, only a first page that does
// not open with the key asks about the key, a disk with no room and a folder this user cannot
// write name the folder. The file is left as it was each time, and opens with its key once the
// cause is gone.
TEST(DbOpen, AFailedOpenSaysWhyInWordsTheUserCanActOn) {
  enum class Folder { Usable, Full, ReadOnly };
  // Said: what the open says, given the folder and the pages the whole file held.
  using Said = std::function<std::string(const std::string& folder, long long pages)>;
  auto damaged = [](std::string what) {
    return "database error: the database file is damaged (" + what +
           "); it is left as it is, and a copy is kept at ";
  };
  struct Case {
    const char* name;
    std::function<void(const std::string& path, long long pages)> harm;  // done to the closed file
    std::string_view key;
    Folder folder;
    Said says;  // the whole text, or its start when a copy is named after it
    bool names_a_copy;
    bool opens_after;  // with its key, the harm left in place and the folder usable
  };
  auto cut_to = [](long long bytes_of_pages, long long more) {
    return [=](const std::string& path, long long pages) {
      std::filesystem::resize_file(
          path, static_cast<std::uintmax_t>(bytes_of_pages < 0 ? pages / 2 * 4096 + more : more));
    };
  };
  auto half = [&](const std::string&, long long pages) {
    return damaged("pages " + std::to_string(pages / 2 + 1) + "-" + std::to_string(pages) +
                   " do not read");
  };
  const Case cases[] = {
      {"cut to half its pages", cut_to(-1, 0), kKey, Folder::Usable, half, true, false},
      {"cut inside a page past its half", cut_to(-1, 1000), kKey, Folder::Usable, half, true,
       false},
      {"cut inside its first page", cut_to(0, 1000), kKey, Folder::Usable,
       [&](const std::string&, long long) {
         return damaged(
             "it holds only 1000 bytes, less than its first page, and the key opens what it "
             "holds of that page; it has been cut short");
       },
       true, false},
      {"cut inside its first page, with a key not its own", cut_to(0, 1000), kOtherKey,
       Folder::Usable, [&](const std::string&, long long) { return kBadKey; }, false, false},
      {"a key that is not its own", [](const std::string&, long long) {}, kOtherKey, Folder::Usable,
       [](const std::string&, long long) { return kBadKey; }, false, true},
      {"on a disk with no room", [](const std::string&, long long) {}, kKey, Folder::Full,
       [](const std::string& folder, long long) {
         return "database error: the disk is full where the store is kept (" + folder +
                "), and the store needs a little room on it to open. Free some space on that "
                "disk, then start Quorvane again";
       },
       false, true},
      {"in a folder this user cannot write", [](const std::string&, long long) {}, kKey,
       Folder::ReadOnly,
       [](const std::string& folder, long long) {
         return "database error: the folder the store is kept in cannot be written (" + folder +
                "), and the store needs to write its files there to open. Let your user write "
                "to that folder, then start Quorvane again";
       },
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.file("quorvane.db");
    {
      auto h = db::open(path, kKey);
      ASSERT_TRUE(h);
      sql(*h, "CREATE TABLE filler(x)");
      for (int i = 0; i < 40; ++i) sql(*h, "INSERT INTO filler VALUES (randomblob(3000))");
      ASSERT_TRUE(h->close());
    }
    ASSERT_GT(std::filesystem::file_size(path), 32u * 4096);
    const auto pages = static_cast<long long>(std::filesystem::file_size(path) / 4096);
    c.harm(path, pages);
    const std::string before = read_file(path);
    const std::string folder = std::filesystem::weakly_canonical(dir.path()).string();
    {
      std::optional<FullDisk> full;
      std::optional<ReadOnlyFolder> read_only;
      if (c.folder == Folder::Full) full.emplace(dir.path());
      if (c.folder == Folder::ReadOnly) read_only.emplace(dir.path());
      auto h = db::open(path, c.key);
      ASSERT_FALSE(h);
      const std::string text = h.error().display();
      const std::string said = c.says(folder, pages);
      if (c.names_a_copy) {
        EXPECT_TRUE(text.starts_with(said)) << text;
        EXPECT_TRUE(std::filesystem::exists(text.substr(said.size()))) << text;
      } else {
        EXPECT_EQ(text, said);
      }
      EXPECT_EQ(text.find("bad key"), c.key == kKey ? std::string::npos : text.find("bad key"))
          << text;
    }
    EXPECT_EQ(read_file(path), before) << "the file was changed";
    auto again = db::open(path, kKey);
    EXPECT_EQ(again.has_value(), c.opens_after)
        << (again ? std::string("opened") : again.error().display());
    if (again) EXPECT_EQ(scalar(*again, "SELECT count(*) FROM filler"), "40");
  }
}

// Closing folds the write-ahead log into the file and removes it; the rows are in the file
// alone, and an operation after the close fails rather than reach a closed connection.
TEST(DbHandle, CloseFoldsTheLogInAndLaterOperationsFail) {
  TempDir dir;
  auto path = dir.file("quorvane.db");
  Runtime rt(1, 2);
  {
    auto h = db::open(path, kKey);
    ASSERT_TRUE(h);
    sql(*h, "PRAGMA wal_autocheckpoint = 0");
    sql(*h, "CREATE TABLE filler(x)");
    for (int i = 0; i < 50; ++i) sql(*h, "INSERT INTO filler VALUES (randomblob(3000))");
    ASSERT_GT(std::filesystem::file_size(path + "-wal"), 50u * 3000);
    ASSERT_TRUE(h->close());
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    EXPECT_TRUE(h->close()) << "a second close does nothing";
    auto after =
        wait(rt, run_job<int>(*h, rt.blocking(), [](sqlite3*) -> SqlResult<int> { return 1; }));
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().display(), "database error: the store is closed");
  }
  auto h = db::open(path, kKey);
  ASSERT_TRUE(h);
  EXPECT_EQ(scalar(*h, "SELECT count(*) FROM filler"), "50");
}

// The store lock is this process's alone until it lets go; the kernel's lock, so a second
// program (or a second open file in this one) is refused at once, not kept waiting.
TEST(DbLock, OneHolderAtATime) {
  TempDir dir;
  auto path = dir.file("quorvane.db");
  {
    auto first = db::lock(path);
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_TRUE(first->held());
    auto second = db::lock(path);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().display().find("in use by another running program"), std::string::npos)
        << second.error().display();
    // Kept by the connection it is handed to.
    auto h = db::open(path, kKey, std::move(*first));
    ASSERT_TRUE(h);
    EXPECT_FALSE(db::lock(path));
  }
  EXPECT_TRUE(db::lock(path));
}

TEST(DbOpen, FailedMigrationNamesItselfAndKeepsEarlierOnes) {
  TempDir dir;
  auto path = dir.file("quorvane.db");
  auto h = db::open(path, kKey);
  ASSERT_TRUE(h);
  sql(*h, "UPDATE schema_history SET checksum = '1' WHERE version = 3");
  auto again = db::open(path, kKey);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(),
            "database error: migration failed: applied migration V3__tally_push_warnings is "
            "different than filesystem one V3__tally_push_warnings");
}

TEST(Statement, TypedReadsTakeTheirTypeOnlyAndNullAsNoneInTheOptionalForms) {
  TempDir dir;
  auto h = db::open(dir.file("quorvane.db"), kKey);
  ASSERT_TRUE(h);
  Runtime rt(1, 2);
  struct Case {
    const char* name;
    const char* value;  // the SELECT's one column
    std::optional<std::string> view;
    bool opt_ok;
    std::optional<std::string> opt_view;
    std::optional<std::int64_t> integer;
    bool opt_int_ok;
    std::optional<std::int64_t> opt_integer;
  } cases[] = {
      {"text", "'2026-03-01T10:15:30.250+00:00'", "2026-03-01T10:15:30.250+00:00", true,
       "2026-03-01T10:15:30.250+00:00", std::nullopt, false, std::nullopt},
      {"empty text", "''", "", true, "", std::nullopt, false, std::nullopt},
      {"NULL", "NULL", std::nullopt, true, std::nullopt, std::nullopt, true, std::nullopt},
      {"integer", "-42", std::nullopt, false, std::nullopt, -42, true, -42},
      {"real", "1.5", std::nullopt, false, std::nullopt, std::nullopt, false, std::nullopt},
      {"blob", "x'41'", std::nullopt, false, std::nullopt, std::nullopt, false, std::nullopt},
  };
  auto type_error = [](const auto& r) {
    return !r && r.error().text.find("Invalid column type") != std::string::npos;
  };
  auto index_error = [](const auto& r) {
    return !r && r.error().text == "Invalid column index: 1";
  };
  for (const auto& c : cases) {
    auto got = wait(rt, run_job<void>(*h, rt.blocking(), [&](sqlite3* db) -> SqlResult<void> {
                      auto st = QX_TRY(Statement::prepare(db, std::string("SELECT ") + c.value));
                      QX_TRY(st.step());
                      auto view = st.text_view(0);
                      auto text = st.text(0);
                      auto opt = st.opt_text_view(0);
                      auto opt_text = st.opt_text(0);
                      EXPECT_EQ(view.has_value(), c.view.has_value()) << c.name;
                      EXPECT_EQ(text.has_value(), c.view.has_value()) << c.name;
                      if (view && c.view) EXPECT_EQ(*view, *c.view) << c.name;
                      if (text && c.view) EXPECT_EQ(*text, *c.view) << c.name;
                      if (!c.view) EXPECT_TRUE(type_error(view) && type_error(text)) << c.name;
                      EXPECT_EQ(opt.has_value(), c.opt_ok) << c.name;
                      EXPECT_EQ(opt_text.has_value(), c.opt_ok) << c.name;
                      if (opt && opt_text) {
                        EXPECT_EQ(opt->has_value(), c.opt_view.has_value()) << c.name;
                        EXPECT_EQ(opt_text->has_value(), c.opt_view.has_value()) << c.name;
                        if (*opt && c.opt_view) EXPECT_EQ(**opt, *c.opt_view) << c.name;
                        if (*opt_text && c.opt_view) EXPECT_EQ(**opt_text, *c.opt_view) << c.name;
                      }
                      if (!c.opt_ok) EXPECT_TRUE(type_error(opt) && type_error(opt_text)) << c.name;
                      auto integer = st.int64(0);
                      auto opt_integer = st.opt_int64(0);
                      EXPECT_EQ(integer.has_value(), c.integer.has_value()) << c.name;
                      if (integer && c.integer) EXPECT_EQ(*integer, *c.integer) << c.name;
                      if (!c.integer) EXPECT_TRUE(type_error(integer)) << c.name;
                      EXPECT_EQ(opt_integer.has_value(), c.opt_int_ok) << c.name;
                      if (opt_integer) EXPECT_EQ(*opt_integer, c.opt_integer) << c.name;
                      if (!c.opt_int_ok) EXPECT_TRUE(type_error(opt_integer)) << c.name;
                      // A column the row does not have is named as such by every form.
                      EXPECT_TRUE(index_error(st.text_view(1)) && index_error(st.text(1)) &&
                                  index_error(st.opt_text_view(1)) && index_error(st.opt_text(1)) &&
                                  index_error(st.int64(1)) && index_error(st.opt_int64(1)))
                          << c.name;
                      return {};
                    }));
    EXPECT_TRUE(got) << c.name;
  }
}

TEST(CallFrame, AnAbnormalJobPoisonsTheConnectionForGood) {
  TempDir dir;
  auto h = db::open(dir.file("quorvane.db"), kKey);
  ASSERT_TRUE(h);
  Runtime rt(1, 2);
  auto ok = [&] {
    return wait(rt,
                run_job<std::string>(*h, rt.blocking(), [](sqlite3* db) -> SqlResult<std::string> {
                  auto st = QX_TRY(Statement::prepare(db, "SELECT 'fine'"));
                  QX_TRY(st.step());
                  return st.text(0);
                }));
  };
  EXPECT_EQ(ok().value(), "fine");

  auto failed = wait(rt, run_job<void>(*h, rt.blocking(), [](sqlite3* db) -> SqlResult<void> {
                       QX_TRY(Statement::prepare(db, "SELEC nonsense"));
                       return {};
                     }));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text().find("syntax error"), std::string::npos);
  EXPECT_FALSE(h->poisoned());  // an ordinary database error does not poison

  auto thrown = wait(rt, run_job<void>(*h, rt.blocking(), [](sqlite3*) -> SqlResult<void> {
                       throw std::runtime_error("job blew up");
                     }));
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().display(), "database error: job blew up");
  EXPECT_TRUE(h->poisoned());
  for (int i = 0; i < 2; ++i) {
    auto later = ok();
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().display(), "database error: connection mutex poisoned");
  }
}

}  // namespace
}  // namespace qx::adapters::sqlite
