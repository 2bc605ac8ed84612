// The store's open at start, as the set-up hook runs it, over the write-ahead logs a power cut
// leaves. A cut loses or tears (in 512-byte blocks) only what was not yet synced, and a sync
// covers the whole log, so whatever SQLite drops from the first frame that does not read on
// was never synced: the store opens with what SQLite keeps, says nothing to the user and keeps
// no copy; one log line says what was dropped. A main file whose pages do not all read is
// another matter: the store stays closed, says so and keeps a copy.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "adapters/sqlite/db.hpp"
#include "adapters/sqlite/db_key.hpp"
#include "adapters/sqlite/migrations.hpp"
#include "adapters/sqlite/read_only_folder.hpp"
#include "adapters/sqlite/test_db.hpp"
#include "adapters/vault/file_vault.hpp"
#include "desktop/composition.hpp"
#include "desktop/ipc/dispatcher_test_host.hpp"
#include "desktop/paths.hpp"
#include "telemetry/capture.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::desktop {
namespace {

namespace fs = std::filesystem;
using adapters::sqlite::testing::read_file;
using adapters::sqlite::testing::scalar;
using adapters::sqlite::testing::sql;

constexpr std::size_t kBlock = 512;  // a cut leaves each block of a write whole or unwritten

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::uint32_t be32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Layout: the frames of a log as SQLite wrote them: whether each carries the header's salts
// (is of this log, not left from an earlier use of the file) and whether it ends a commit.
struct Layout {
  struct Frame {
    bool own;
    bool commit;
    std::uint32_t page;
  };
  std::size_t frame_size = 0;
  std::vector<Frame> frames;

  explicit Layout(const std::string& log) : frame_size(24 + be32(log, 8)) {
    for (std::size_t at = 32; at + frame_size <= log.size(); at += frame_size)
      frames.push_back(
          {log.compare(at + 8, 8, log, 16, 8) == 0, be32(log, at + 4) != 0, be32(log, at)});
  }
  // start: where frame `i` (from 1) begins.
  std::size_t start(std::size_t i) const { return 32 + (i - 1) * frame_size; }
  // inside: a place in frame `i`'s page whose block holds nothing of the frame's header.
  std::size_t inside(std::size_t i) const { return start(i) + 24 + 2 * kBlock; }
  // commit: the frame number of the log's `n`th commit (from 1).
  std::size_t commit(std::size_t n) const {
    for (std::size_t i = 0; i < frames.size(); ++i)
      if (frames[i].own && frames[i].commit && --n == 0) return i + 1;
    return 0;
  }
  std::uint64_t own_frames() const {
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < frames.size(); ++i)
      if (frames[i].own) last = i + 1;
    return last;
  }
  // holds: whether a frame of this log carries page `page`.
  bool holds(std::uint32_t page) const {
    return std::ranges::any_of(frames, [&](const Frame& f) { return f.own && f.page == page; });
  }
  std::uint64_t own_commits(std::size_t from = 1) const {
    std::uint64_t n = 0;
    for (std::size_t i = from - 1; i < frames.size(); ++i) n += frames[i].own && frames[i].commit;
    return n;
  }
};

// The cuts, each of the log's bytes: cut short at the block holding `at`; the blocks from the
// one holding `from` to the one holding `to` never written (they read as zeros).
std::string cut_at(std::string log, std::size_t at) {
  log.resize(at / kBlock * kBlock);
  return log;
}
std::string unwritten(std::string log, std::size_t from, std::size_t to) {
  const std::size_t end = std::min(log.size(), (to / kBlock + 1) * kBlock);
  for (std::size_t i = from / kBlock * kBlock; i < end; ++i) log[i] = '\0';
  return log;
}

// Files: the store's file and its log as a killed run left them.
struct Files {
  std::string db;
  std::string wal;
};

Files snapshot(const std::string& db) { return {read_file(db), read_file(db + "-wal")}; }

// rows_to: "1,2,...,n".
std::string rows_to(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += (i > 1 ? "," : "") + std::to_string(i);
  return out;
}

class StoreOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUORVANE_API_URL", (cloud_.base_url() + "/").c_str(), 1);
    ::setenv("QUORVANE_INTEGRATIONS_URL", (cloud_.base_url() + "/").c_str(), 1);
    paths_.data = dir_.path() / "data";
    // A first start makes the vault and the store's key.
    ASSERT_EQ(start().status["state"], "open");
    auto key = adapters::vault::FileVault::open(*paths_.data / "vault.json")
                   ->get_now(std::string(adapters::sqlite::kDbKeyEntry));
    ASSERT_TRUE(key);
    key_ = *key;
  }
  void TearDown() override {
    ::unsetenv("QUORVANE_API_URL");
    ::unsetenv("QUORVANE_INTEGRATIONS_URL");
  }

  std::string db() const { return (*paths_.data / "quorvane.db").string(); }

  struct Started {
    Json status;
    std::vector<Json> drop_lines;  // what the open logged of what SQLite dropped
    std::vector<fs::path> copies;  // the data folder's "*.damaged-*" files
  };
  // start: one start of the program's store over the data folder, as the set-up hook builds it.
  Started start() {
    Started out;
    telemetry::LogCapture log;
    {
      ipc::DispatcherTestHost app;
      app.start_built(
          [&](host::Host& host) { return compose_app_state(paths_, app.runtime, host); });
      out.status = app.call("app_store_status").body;
      app.stop();
    }
    for (const Json& r : log.records_for("qx_adapter_sqlite::db"))
      if (r["fields"].value("message", "").find("SQLite dropped") != std::string::npos)
        out.drop_lines.push_back(r["fields"]);
    for (const auto& e : fs::directory_iterator(*paths_.data))
      if (e.path().filename().string().find(".damaged-") != std::string::npos)
        out.copies.push_back(e.path());
    return out;
  }
  // place: the store's files as a cut left them, and nothing else of the store.
  void place(const std::string& main, const std::string& wal) {
    for (const auto& e : fs::directory_iterator(*paths_.data)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("quorvane.db") && name != "quorvane.db.lock") fs::remove(e.path());
    }
    write_file(db(), main);
    if (!wal.empty()) write_file(db() + "-wal", wal);
  }

  // closed_then_grown: a store at `path` whose file holds rows 1 to 40 of cut_rows (each near a
  // page), as its close left it; then, as a run killed before its close left it, with rows 41 to
  // 45 in the log. `then` runs on that run's connection last.
  void closed_then_grown(
      const std::string& path, Files& closed, Files& grown,
      const std::function<void(const adapters::sqlite::DbHandle&)>& then = nullptr) {
    {
      auto h = adapters::sqlite::db::open(path, key_);
      ASSERT_TRUE(h) << h.error().display();
      sql(*h, "CREATE TABLE cut_rows(n INTEGER PRIMARY KEY, body BLOB)");
      for (int n = 1; n <= 40; ++n)
        sql(*h, "INSERT INTO cut_rows VALUES (" + std::to_string(n) + ", randomblob(3000))");
      ASSERT_TRUE(h->close());
      closed = snapshot(path);
    }
    auto h = adapters::sqlite::db::open(path, key_);
    ASSERT_TRUE(h) << h.error().display();
    sql(*h, "PRAGMA wal_autocheckpoint = 0");
    for (int n = 41; n <= 45; ++n)
      sql(*h, "INSERT INTO cut_rows VALUES (" + std::to_string(n) + ", randomblob(3000))");
    grown = snapshot(path);
    if (then) then(*h);
  }

  testing::FakeCloud cloud_;
  adapters::sqlite::testing::TempDir dir_;
  AppPaths paths_;
  std::string key_;
};

// Every log a cut leaves opens the store with what SQLite keeps of it: no notice, no copy, one
// log line for what was dropped. The logs are SQLite's own, written through the store and then
// torn as a cut tears them.
TEST_F(StoreOpen, ALogACutLeftOpensWithWhatSqliteKeepsAndNothingToSay) {
  const fs::path scratch = dir_.path() / "scratch";
  fs::create_directories(scratch);
  // A first start killed after its migrations: all of them in the log.
  Files first_start;
  {
    const std::string path = (scratch / "first.db").string();
    auto h = adapters::sqlite::db::open(path, key_);
    ASSERT_TRUE(h) << h.error().display();
    first_start = snapshot(path);
  }
  // A store whose file holds rows 1 to 3 and its log the commits of rows 4 to 8, one each; and
  // then one whose file holds rows 1 to 20 and whose log began again with rows 21 to 23 over
  // the frames of its earlier use.
  Files fresh;
  Files restarted;
  {
    const std::string path = (scratch / "store.db").string();
    auto h = adapters::sqlite::db::open(path, key_);
    ASSERT_TRUE(h) << h.error().display();
    sql(*h, "PRAGMA wal_autocheckpoint = 0");
    sql(*h, "CREATE TABLE cut_rows(n INTEGER PRIMARY KEY, body BLOB)");
    auto add = [&](int from, int to) {
      for (int n = from; n <= to; ++n)  // a row over a page: each commit is several frames
        sql(*h, "INSERT INTO cut_rows VALUES (" + std::to_string(n) + ", randomblob(6000))");
    };
    add(1, 3);
    sql(*h, "PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_EQ(fs::file_size(path + "-wal"), 0u);
    add(4, 8);
    fresh = snapshot(path);
    add(9, 20);
    sql(*h, "PRAGMA wal_checkpoint(RESTART)");
    add(21, 23);
    restarted = snapshot(path);
  }
  const Layout first(first_start.wal);
  const Layout log(fresh.wal);
  const Layout again(restarted.wal);
  ASSERT_EQ(log.own_commits(), 5u);
  ASSERT_EQ(log.own_frames(), log.frames.size());
  ASSERT_FALSE(log.frames[0].commit) << "the first frame is no commit";
  ASSERT_EQ(again.own_commits(), 3u);
  ASSERT_LT(again.own_frames(), again.frames.size()) << "no frames of the earlier use behind";
  ASSERT_GE(first.own_commits(), 2u);
  const std::size_t last = log.commit(5);
  const std::size_t after_two = log.commit(2);

  struct Case {
    const char* name;
    const Files& files;
    std::string wal;   // the log as the cut left it
    std::string rows;  // what the store holds after ("" for no table of rows)
    Json dropped;      // what the one log line says SQLite dropped; null for no line
  };
  const Case cases[] = {
      {"a clean log", fresh, fresh.wal, rows_to(8), nullptr},
      {"a torn last frame after commits",
       fresh,
       cut_at(fresh.wal, log.inside(last)),
       rows_to(7),
       {{"frames_dropped", last - log.commit(4)}, {"commits_dropped", 1}, {"commits_kept", 4}}},
      {"a last frame whose last blocks were never written",
       fresh,
       unwritten(fresh.wal, log.inside(last), fresh.wal.size()),
       rows_to(7),
       {{"frames_dropped", last - log.commit(4)}, {"commits_dropped", 1}, {"commits_kept", 4}}},
      {"a torn first frame, no commit",
       first_start,
       unwritten(first_start.wal, first.inside(1), first.inside(1)),
       "",
       {{"frames_dropped", first.own_frames()},
        {"commits_dropped", first.own_commits()},
        {"commits_kept", 0}}},
      {"a torn header",
       fresh,
       unwritten(fresh.wal, 0, 0),
       rows_to(3),
       {{"bytes_dropped", fresh.wal.size()}}},
      {"frames dropped after a bad one",
       fresh,
       unwritten(fresh.wal, log.inside(after_two + 1), log.inside(after_two + 1)),
       rows_to(5),
       {{"frames_dropped", last - after_two}, {"commits_dropped", 3}, {"commits_kept", 2}}},
      {"a log begun again, frames of its earlier use behind it", restarted, restarted.wal,
       rows_to(23), nullptr},
      {"a log begun again, torn in its first frame",
       restarted,
       unwritten(restarted.wal, again.inside(1), again.inside(1)),
       rows_to(20),
       {{"frames_dropped", again.own_frames()}, {"commits_dropped", 3}, {"commits_kept", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(c.files.db, c.wal);
    const Started started = start();
    EXPECT_EQ(started.status, (Json{{"state", "open"}, {"path", db()}, {"error", nullptr}}));
    EXPECT_TRUE(started.copies.empty()) << started.copies.front();
    if (c.dropped.is_null()) {
      EXPECT_TRUE(started.drop_lines.empty()) << started.drop_lines.front().dump();
    } else {
      ASSERT_EQ(started.drop_lines.size(), 1u);
      for (const auto& [field, value] : c.dropped.items())
        EXPECT_EQ(started.drop_lines[0][field], value) << field;
    }
    // What the store holds now, read as the program reads it.
    auto h = adapters::sqlite::db::open(db(), key_);
    ASSERT_TRUE(h) << h.error().display();
    const bool has_rows =
        scalar(*h, "SELECT count(*) FROM sqlite_master WHERE name = 'cut_rows'") == "1";
    EXPECT_EQ(has_rows
                  ? scalar(*h, "SELECT group_concat(n) FROM (SELECT n FROM cut_rows ORDER BY n)")
                  : "",
              c.rows);
    EXPECT_EQ(scalar(*h, "SELECT count(*) FROM schema_history"),
              std::to_string(adapters::sqlite::embedded_migrations().size()))
        << "the migrations a cut took back are applied again";
    EXPECT_EQ(scalar(*h, "PRAGMA integrity_check"), "ok");
  }

  // Beside them, a file whose pages do not read: the store stays closed, says so and keeps a
  // copy, and the file is left as it was.
  std::string damaged = fresh.db;
  for (std::size_t page = 1; page * 4096 < damaged.size(); ++page)
    damaged[page * 4096 + 200] ^= 0x33;
  place(damaged, "");
  const Started started = start();
  EXPECT_EQ(started.status["state"], "failed") << started.status.dump();
  ASSERT_EQ(started.copies.size(), 1u);
  const std::string error = started.status.value("error", "");
  EXPECT_NE(error.find(adapters::sqlite::db::kDamagedText), std::string::npos) << error;
  EXPECT_NE(error.find("a copy is kept at " + started.copies[0].string()), std::string::npos)
      << error;
  EXPECT_EQ(read_file(started.copies[0].string()), damaged);
  EXPECT_EQ(read_file(db()), damaged) << "the file was changed";
}

constexpr std::size_t kPage = 4096;

// damage: the bytes of a store with page `page` (from 1) no longer reading with the key.
std::string damage(std::string bytes, std::size_t page) {
  bytes.at((page - 1) * kPage + 1000) ^= 0x5a;
  return bytes;
}

// A page that does not read is damage wherever it lies, among the few the open reads or any
// other: the store stays closed, says which page and that a copy is kept, and neither the file
// nor a log beside it is written (no migration, no checkpoint of the log into it). A page the
// log holds newer is no damage: SQLite reads it from the log, and the log's checkpoint writes it
// over the file's.
TEST_F(StoreOpen, APageThatDoesNotReadIsDamageUnlessTheLogHoldsItNewer) {
  const fs::path scratch = dir_.path() / "scratch";
  fs::create_directories(scratch);
  const std::string path = (scratch / "store.db").string();
  Files closed;    // rows 1 to 40 in the file, no log
  Files with_log;  // the same file, and rows 41 to 45 in a log beside it
  ASSERT_NO_FATAL_FAILURE(closed_then_grown(path, closed, with_log));
  ASSERT_TRUE(closed.wal.empty());
  ASSERT_EQ(with_log.db, closed.db) << "an open that finds nothing to do writes nothing";
  const std::size_t pages = closed.db.size() / kPage;
  ASSERT_GE(pages, 40u);
  const Layout log(with_log.wal);
  ASSERT_FALSE(log.holds(2));
  std::size_t newer = 0;  // a page of the file past the first that the log holds newer
  for (std::size_t p = 2; p <= pages && newer == 0; ++p)
    if (log.holds(static_cast<std::uint32_t>(p))) newer = p;
  ASSERT_NE(newer, 0u);

  struct Case {
    std::string name;
    std::string main;
    std::string wal;
    std::size_t bad;  // the page said not to read; 0 when the store opens
    int rows;
  };
  const Case cases[] = {
      {"a good store", closed.db, "", 0, 40},
      {"page 2", damage(closed.db, 2), "", 2, 0},
      {"page 3", damage(closed.db, 3), "", 3, 0},
      {"a middle page", damage(closed.db, pages / 2), "", pages / 2, 0},
      {"the last page", damage(closed.db, pages), "", pages, 0},
      {"page 2 with a log beside the file", damage(with_log.db, 2), with_log.wal, 2, 0},
      {"a good store with a log beside it", with_log.db, with_log.wal, 0, 45},
      {"a page the log holds newer", damage(with_log.db, newer), with_log.wal, 0, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(c.main, c.wal);
    const Started started = start();
    if (c.bad == 0) {
      EXPECT_EQ(started.status, (Json{{"state", "open"}, {"path", db()}, {"error", nullptr}}));
      EXPECT_TRUE(started.copies.empty()) << started.copies.front();
      auto h = adapters::sqlite::db::open(db(), key_);
      ASSERT_TRUE(h) << h.error().display();
      EXPECT_EQ(scalar(*h, "SELECT count(*) FROM cut_rows"), std::to_string(c.rows));
      EXPECT_EQ(scalar(*h, "PRAGMA integrity_check"), "ok");
      // Folded in at the close, the log's page took the damaged one's place.
      EXPECT_EQ(scalar(*h, "PRAGMA cipher_integrity_check"), "NULL") << "a page does not read";
      continue;
    }
    fs::path copy;
    for (const fs::path& p : started.copies)
      if (!p.string().ends_with("-wal")) copy = p;
    ASSERT_EQ(started.copies.size(), c.wal.empty() ? 1u : 2u);
    EXPECT_EQ(started.status,
              (Json{{"state", "failed"},
                    {"path", db()},
                    {"error", "database error: the database file is damaged (page " +
                                  std::to_string(c.bad) +
                                  " does not read); it is left as it is, and a copy is kept at " +
                                  copy.string()}}));
    EXPECT_EQ(read_file(copy.string()), c.main);
    EXPECT_EQ(read_file(db()), c.main) << "the file was written";
    if (c.wal.empty()) {
      EXPECT_EQ(read_file(db() + "-wal"), "");
    } else {
      EXPECT_EQ(read_file(copy.string() + "-wal"), c.wal);
      EXPECT_EQ(read_file(db() + "-wal"), c.wal) << "the log was written or folded in";
    }
  }
}

// pages_said: what a failed start says of `pages` that do not read, one run of pages in a row
// or two.
std::string pages_said(const std::vector<std::size_t>& pages) {
  if (pages.size() == 1) return "page " + std::to_string(pages.front()) + " does not read";
  std::size_t split = 1;
  while (split < pages.size() && pages[split] == pages[split - 1] + 1) ++split;
  auto run = [&](std::size_t from, std::size_t to) {
    return std::to_string(pages[from]) + (to - from > 1 ? "-" + std::to_string(pages[to - 1]) : "");
  };
  EXPECT_TRUE(std::is_sorted(pages.begin() + static_cast<std::ptrdiff_t>(split), pages.end()) &&
              (split == pages.size() || pages.back() - pages[split] + 1 == pages.size() - split))
      << "more than two runs";
  return "pages " + run(0, split) +
         (split < pages.size() ? " and " + run(split, pages.size()) : "") + " do not read";
}

// main_copy: of a start's copies, the one of the file (not of its log).
fs::path main_copy(const std::vector<fs::path>& copies) {
  for (const fs::path& p : copies)
    if (!p.string().ends_with("-wal")) return p;
  return {};
}

// A file cut short beside the log a killed run left: SQLite takes the database's size from the
// log's last commit and reads the pages past the file's end that no kept frame holds as zeros,
// and SQLCipher's check never comes to them. Those pages do not read: the store stays closed,
// says so and keeps a copy, and nothing is folded in, the second start as the first. A file
// short only by pages the log holds is whole: SQLite reads them from the log.
TEST_F(StoreOpen, AFileCutShortIsDamageUnlessTheLogHoldsWhatIsMissing) {
  const fs::path scratch = dir_.path() / "scratch";
  fs::create_directories(scratch);
  const std::string path = (scratch / "store.db").string();
  Files closed;          // rows 1 to 40 in the file, no log
  Files grown;           // the same file, rows 41 to 45 in the log
  Files tail_rewritten;  // and then rows 36 to 40 rewritten in the log too
  ASSERT_NO_FATAL_FAILURE(
      closed_then_grown(path, closed, grown, [&](const adapters::sqlite::DbHandle& h) {
        sql(h, "UPDATE cut_rows SET body = randomblob(3000) WHERE n > 35 AND n <= 40");
        tail_rewritten = snapshot(path);
      }));
  ASSERT_EQ(grown.db, closed.db);
  ASSERT_EQ(tail_rewritten.db, closed.db);
  const std::size_t pages = closed.db.size() / kPage;
  const Layout grown_log(grown.wal);
  const Layout rewritten_log(tail_rewritten.wal);
  ASSERT_TRUE(grown_log.holds(static_cast<std::uint32_t>(pages + 1))) << "the log grew the file";
  // missing: the pages of the file's last `cut` that `log` does not hold.
  auto missing = [&](const Layout& log, std::size_t cut) {
    std::vector<std::size_t> out;
    for (std::size_t p = pages - cut + 1; p <= pages; ++p)
      if (!log.holds(static_cast<std::uint32_t>(p))) out.push_back(p);
    return out;
  };
  ASSERT_FALSE(missing(grown_log, 1).empty()) << "the log holds the file's last page";
  std::size_t held_tail = 0;  // the file's last pages that the rewritten log holds
  while (rewritten_log.holds(static_cast<std::uint32_t>(pages - held_tail))) ++held_tail;
  ASSERT_GE(held_tail, 1u);

  struct Case {
    std::string name;
    std::size_t cut;  // pages cut off the end of the file
    const Files& files;
    std::vector<std::size_t> bad;  // the pages said not to read; none when the store opens
  };
  const Case cases[] = {
      {"cut short by one page", 1, grown, missing(grown_log, 1)},
      {"cut short by ten pages", 10, grown, missing(grown_log, 10)},
      {"cut short where the log holds the missing pages", held_tail, tail_rewritten, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string main = closed.db.substr(0, (pages - c.cut) * kPage);
    place(main, c.files.wal);
    if (c.bad.empty()) {
      const Started started = start();
      EXPECT_EQ(started.status, (Json{{"state", "open"}, {"path", db()}, {"error", nullptr}}));
      EXPECT_TRUE(started.copies.empty()) << started.copies.front();
      auto h = adapters::sqlite::db::open(db(), key_);
      ASSERT_TRUE(h) << h.error().display();
      EXPECT_EQ(scalar(*h, "SELECT count(*) FROM cut_rows"), "45");
      EXPECT_EQ(scalar(*h, "PRAGMA integrity_check"), "ok");
      EXPECT_EQ(scalar(*h, "PRAGMA cipher_integrity_check"), "NULL") << "a page does not read";
      continue;
    }
    // Twice: the second start finds what the first left, the copy it kept among it.
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      const Started started = start();
      ASSERT_EQ(started.copies.size(), 2u) << "the file's copy and its log's";
      const fs::path copy = main_copy(started.copies);
      EXPECT_EQ(
          started.status,
          (Json{{"state", "failed"},
                {"path", db()},
                {"error", "database error: the database file is damaged (" + pages_said(c.bad) +
                              "); it is left as it is, and a copy is kept at " + copy.string()}}));
      EXPECT_EQ(read_file(copy.string()), main);
      EXPECT_EQ(read_file(copy.string() + "-wal"), c.files.wal);
      EXPECT_EQ(read_file(db()), main) << "the file was written";
      EXPECT_EQ(read_file(db() + "-wal"), c.files.wal) << "the log was written or folded in";
    }
  }
}

// Statements: the SQL every connection of this process runs while it lives (an automatic
// extension puts a trace on each connection as it opens).
class Statements {
 public:
  Statements() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&trace_on)); }
  ~Statements() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&trace_on));
    std::lock_guard lock(mutex());
    seen().clear();
  }
  Statements(const Statements&) = delete;
  Statements& operator=(const Statements&) = delete;
  bool ran(const std::string& sql) const {
    std::lock_guard lock(mutex());
    return seen().contains(sql);
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::set<std::string>& seen() {
    static std::set<std::string> s;
    return s;
  }
  static int traced(unsigned, void*, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    std::lock_guard lock(mutex());
    if (sql != nullptr) seen().insert(sql);
    return 0;
  }
  static int trace_on(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &traced, nullptr);
    return SQLITE_OK;
  }
};

// A file that is gone or holds no bytes beside a log whose frames hold the store (a sync or
// backup tool, or a hand, took it) is damage, not a new store: SQLite would drop the log at its
// first read. The store stays closed and says so, the log is copied, and nothing is made or
// removed in the folder, the second start as the first. With no log, or a log that keeps no
// frame, it is a new store.
TEST_F(StoreOpen, AFileGoneOrEmptyBesideAWholeLogIsDamageAndNothingIsMadeOrRemoved) {
  const fs::path scratch = dir_.path() / "scratch";
  fs::create_directories(scratch);
  Files closed, grown;
  ASSERT_NO_FATAL_FAILURE(closed_then_grown((scratch / "store.db").string(), closed, grown));
  const Layout log(grown.wal);
  const std::uint64_t commits = log.own_commits();
  ASSERT_EQ(commits, 5u);
  const std::string torn_first = unwritten(grown.wal, log.inside(1), log.inside(1));

  struct Case {
    const char* name;
    std::optional<std::string> main;  // none: no file
    std::string wal;
    const char* held;  // what the notice says of the file; null when a new store opens
  };
  const Case cases[] = {
      {"a file of no bytes beside a whole log", "", grown.wal, "the file holds no bytes"},
      {"no file beside a whole log", std::nullopt, grown.wal, "the file is missing"},
      {"no file beside a log torn in its first frame", std::nullopt, torn_first, nullptr},
      {"a file of no bytes and no log", "", "", nullptr},
  };
  auto entries = [&] {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(*paths_.data))
      if (e.path().filename().string().starts_with("quorvane.db"))
        out[e.path().filename().string()] = read_file(e.path().string());
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(c.main.value_or(""), c.wal);
    if (!c.main) fs::remove(db());
    if (!c.held) {
      const Started started = start();
      EXPECT_EQ(started.status, (Json{{"state", "open"}, {"path", db()}, {"error", nullptr}}));
      EXPECT_TRUE(started.copies.empty()) << started.copies.front();
      auto h = adapters::sqlite::db::open(db(), key_);
      ASSERT_TRUE(h) << h.error().display();
      EXPECT_EQ(scalar(*h, "SELECT count(*) FROM sqlite_master WHERE name = 'cut_rows'"), "0");
      continue;
    }
    const auto before = entries();
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      const Started started = start();
      ASSERT_EQ(started.copies.size(), c.main ? 2u : 1u) << "the log's copy, and the file's";
      fs::path log_copy;
      for (const fs::path& p : started.copies)
        if (p.string().ends_with("-wal")) log_copy = p;
      const std::string said = c.main ? "it is left as it is, and a copy is kept at " +
                                            main_copy(started.copies).string()
                                      : "its log is left as it is, and a copy of the log is kept "
                                        "at " +
                                            log_copy.string();
      EXPECT_EQ(
          started.status,
          (Json{{"state", "failed"},
                {"path", db()},
                {"error", "database error: the database file is damaged (" + std::string(c.held) +
                              ", but the write-ahead log beside it holds " +
                              std::to_string(commits) + " commits of the store); " + said}}));
      EXPECT_EQ(read_file(log_copy.string()), c.wal);
      auto now = entries();
      for (const fs::path& p : started.copies) now.erase(p.filename().string());
      EXPECT_EQ(now, before) << "a file of the store was made, removed or written";
    }
  }
}

// Pages the file holds past the database's end are never read by SQLite, whatever they hold:
// a page of garbage after the last one (a tool's or a stop's leftover) opens the store with
// what it holds, one log line says the pages it ignores, and SQLCipher's own check of the whole
// file (seconds on a large store, at every start) never runs for them.
TEST_F(StoreOpen, APageOfGarbagePastTheEndIsIgnoredAndSaidWithoutTheWholeFileCheck) {
  const fs::path scratch = dir_.path() / "scratch";
  fs::create_directories(scratch);
  Files closed, grown;
  ASSERT_NO_FATAL_FAILURE(closed_then_grown((scratch / "store.db").string(), closed, grown));
  const std::size_t pages = closed.db.size() / kPage;
  std::string garbage(kPage, '\0');
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 131 + 7);
  struct Case {
    const char* name;
    std::string main;
    std::size_t past;  // pages said past the end
  };
  const Case cases[] = {
      {"a store whose file ends at its last page", closed.db, 0},
      {"a page of garbage past the last", closed.db + garbage, 1},
      {"three pages and a half of garbage past the last",
       closed.db + garbage + garbage + garbage + garbage.substr(0, kPage / 2), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(c.main, "");
    const Statements statements;
    telemetry::LogCapture log;
    const Started started = start();
    EXPECT_EQ(started.status, (Json{{"state", "open"}, {"path", db()}, {"error", nullptr}}));
    EXPECT_TRUE(started.copies.empty()) << started.copies.front();
    EXPECT_FALSE(statements.ran("PRAGMA cipher_integrity_check"))
        << "the whole file was checked page by page";
    std::vector<Json> said;
    for (const Json& r : log.records_for("qx_adapter_sqlite::db"))
      if (r["fields"].value("message", "").find("past the database's end") != std::string::npos)
        said.push_back(r["fields"]);
    if (c.past == 0) {
      EXPECT_TRUE(said.empty()) << said.front().dump();
    } else {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0]["page_count"], pages);
      EXPECT_EQ(said[0]["pages_past_end"], c.past);
      EXPECT_EQ(said[0]["first"], pages + 1);
      EXPECT_EQ(said[0]["last"], pages + c.past);
      EXPECT_NE(said[0].value("message", "").find("ignores them"), std::string::npos);
    }
    auto h = adapters::sqlite::db::open(db(), key_);
    ASSERT_TRUE(h) << h.error().display();
    EXPECT_EQ(scalar(*h, "SELECT count(*) FROM cut_rows"), "40");
    EXPECT_EQ(scalar(*h, "PRAGMA integrity_check"), "ok");
  }
}

// The words of a store that does not open reach the notice as the open says them: a file cut
// inside a page names every page it lacks, a file cut inside its first page that the key opens is
// damage and no question of the key, and a folder this user cannot write is named.
TEST_F(StoreOpen, TheNoticeSaysWhatIsSoOfACutFileAndOfAFolderThatCannotBeWritten) {
  const fs::path scratch = dir_.path() / "scratch";
  fs::create_directories(scratch);
  Files closed, grown;
  ASSERT_NO_FATAL_FAILURE(closed_then_grown((scratch / "store.db").string(), closed, grown));
  const std::size_t pages = closed.db.size() / kPage;
  const std::size_t kept = pages - 10;  // whole pages left by the cut inside the next one
  struct Case {
    const char* name;
    std::string main;
    bool read_only;
    std::string said;  // the error, up to the copy it names when it names one
    bool copy;
  };
  const std::string damaged = "database error: the database file is damaged (";
  const std::string left = "); it is left as it is, and a copy is kept at ";
  const Case cases[] = {
      {"cut inside a page", closed.db.substr(0, kept * kPage + 1500), false,
       damaged + "pages " + std::to_string(kept + 1) + "-" + std::to_string(pages) +
           " do not read" + left,
       true},
      {"cut inside its first page", closed.db.substr(0, 1500), false,
       damaged +
           "it holds only 1500 bytes, less than its first page, and the key opens what it holds "
           "of that page; it has been cut short" +
           left,
       true},
      {"in a folder this user cannot write", closed.db, true,
       "database error: the folder the store is kept in cannot be written (" +
           fs::weakly_canonical(*paths_.data).string() +
           "), and the store needs to write its files there to open. Let your user write to that "
           "folder, then start Quorvane again",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(c.main, "");  // and no copy an earlier case kept
    std::optional<adapters::sqlite::testing::ReadOnlyFolder> read_only;
    if (c.read_only) read_only.emplace(*paths_.data);
    const Started started = start();
    read_only.reset();
    EXPECT_EQ(started.status["state"], "failed");
    EXPECT_EQ(started.copies.size(), c.copy ? 1u : 0u);
    EXPECT_EQ(started.status.value("error", ""),
              c.said + (c.copy ? main_copy(started.copies).string() : ""));
    EXPECT_EQ(read_file(db()), c.main) << "the file was changed";
  }
}

// Each failed start names the copy that holds the store as it is: the one an earlier start kept
// of the same file byte for byte (so failed starts within one second, or one after another, keep
// one copy on the disk), or a new one under a name no copy of that second has taken.
TEST_F(StoreOpen, FailedStartsNameTheCopyThatHoldsTheStoreAndKeepOneOfEach) {
  const fs::path scratch = dir_.path() / "scratch";
  fs::create_directories(scratch);
  const std::string path = (scratch / "store.db").string();
  Files closed, grown;
  ASSERT_NO_FATAL_FAILURE(closed_then_grown(path, closed, grown));
  const std::string first = damage(closed.db, 3), second = damage(closed.db, 5);
  place(first, "");
  auto named = [&](const Started& started) {
    const std::string error = started.status.value("error", "");
    const std::string said = "a copy is kept at ";
    const auto at = error.find(said);
    return at == std::string::npos ? fs::path() : fs::path(error.substr(at + said.size()));
  };
  auto sorted = [](std::vector<fs::path> v) {
    std::ranges::sort(v);
    return v;
  };

  const Started one = start();
  ASSERT_EQ(one.copies.size(), 1u);
  const fs::path kept = one.copies[0];
  EXPECT_EQ(named(one), kept) << one.status.dump();
  EXPECT_EQ(read_file(kept.string()), first);
  const Started again = start();
  EXPECT_EQ(named(again), kept) << again.status.dump();
  EXPECT_EQ(again.copies, one.copies) << "a second copy of the same file";

  // Another damage of the same size: a copy of its own, beside the first, named apart even
  // within the first's second.
  write_file(db(), second);
  const Started other = start();
  ASSERT_EQ(other.copies.size(), 2u);
  const fs::path kept_other = named(other);
  EXPECT_NE(kept_other, kept);
  EXPECT_EQ(sorted(other.copies), sorted({kept, kept_other}));
  EXPECT_EQ(read_file(kept_other.string()), second);
  EXPECT_EQ(read_file(kept.string()), first);
  if (kept_other.string().starts_with(kept.string()))
    EXPECT_EQ(kept_other.string(), kept.string() + ".2");
  // The first file back: the copy kept of it is named again, and nothing more is kept.
  write_file(db(), first);
  const Started back = start();
  EXPECT_EQ(named(back), kept) << back.status.dump();
  EXPECT_EQ(sorted(back.copies), sorted(other.copies));
}

}  // namespace
}  // namespace qx::desktop
