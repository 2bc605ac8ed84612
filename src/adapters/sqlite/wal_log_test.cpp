#include "adapters/sqlite/wal_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "adapters/sqlite/test_db.hpp"

namespace qx::adapters::sqlite {
namespace {

using namespace testing;

// live_log: the log of a keyed database after `commits` one-row transactions, as a killed
// program leaves it (read while the connection is open, so nothing was folded in).
std::string live_log(const TempDir& dir, int commits) {
  const auto path = dir.file("live.db");
  auto h = db::open(path, kKey);
  EXPECT_TRUE(h);
  sql(*h, "PRAGMA wal_autocheckpoint = 0");
  sql(*h, "CREATE TABLE filler(x)");
  for (int i = 0; i < commits; ++i) sql(*h, "INSERT INTO filler VALUES (randomblob(100))");
  return read_file(path + "-wal");
}

TEST(WalLog, ReadsAsSqliteRecoveryDoes) {
  TempDir dir;
  const std::string log = live_log(dir, 6);
  const LogReading whole = read_log(log);
  ASSERT_FALSE(whole.damaged) << whole.why;
  ASSERT_EQ(whole.page_size, 4096u);
  const std::size_t frame = 24 + whole.page_size;
  ASSERT_EQ((log.size() - 32) % frame, 0u);
  ASSERT_GE(whole.commits, 7u);           // the migrations, the table and the six rows
  const std::size_t last = whole.frames;  // the last commit's frame, from 1

  auto flipped = [&](std::size_t at) {
    std::string s = log;
    s[at] ^= 0x01;
    return s;
  };
  // A frame of an earlier use of the file: the same bytes under other salts.
  std::string stale = log + log.substr(32, frame);
  stale[stale.size() - frame + 8] ^= 0x01;

  struct Case {
    std::string name;
    std::string bytes;
    bool damaged;
    std::string why;  // the start of it
    std::uint64_t commits;
  };
  const std::vector<Case> cases = {
      {"empty", "", false, "", 0},
      {"whole", log, false, "", whole.commits},
      {"frames of an earlier use after it", stale, false, "", whole.commits},
      {"header cut short", log.substr(0, 20), true, "the log's header is cut short", 0},
      {"header checksum", flipped(25), true, "the log's header does not read", 0},
      {"magic", flipped(0), true, "the log's header does not read", 0},
      {"last commit's page", flipped(32 + (last - 1) * frame + 24 + 7), true,
       "frame " + std::to_string(last) + " of the log does not read", whole.commits - 1},
      {"first frame's page number", flipped(32 + 3), true, "frame 1 of the log does not read", 0},
      {"cut in the last frame", log.substr(0, log.size() - 10), true,
       "the log is cut short in frame", whole.commits - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LogReading r = read_log(c.bytes);
    EXPECT_EQ(r.damaged, c.damaged) << r.why;
    EXPECT_TRUE(r.why.starts_with(c.why)) << r.why;
    EXPECT_EQ(r.commits, c.commits);
  }
}

// A damaged log is copied aside unchanged (the user's alone) before SQLite reads it, and the
// database then opens with the changes before the damage; a whole log is left alone.
TEST(WalLog, ADamagedLogIsCopiedAsideAndTheChangesBeforeTheDamageOpen) {
  TempDir dir;
  const auto path = dir.file("quorvane.db");
  {
    const auto live = dir.file("live.db");
    auto h = db::open(live, kKey);
    ASSERT_TRUE(h);
    sql(*h, "PRAGMA wal_autocheckpoint = 0");
    sql(*h, "CREATE TABLE filler(x)");
    for (int i = 0; i < 5; ++i) sql(*h, "INSERT INTO filler VALUES (randomblob(100))");
    for (const char* suffix : {"", "-wal"})
      std::filesystem::copy_file(live + suffix, path + suffix);
  }
  EXPECT_FALSE(keep_damaged_log(path)) << "a whole log";
  std::string log = read_file(path + "-wal");
  const LogReading whole = read_log(log);
  log[32 + (whole.frames - 1) * (24 + whole.page_size) + 24 + 7] ^= 0x01;  // the fifth row
  { std::ofstream(path + "-wal", std::ios::binary | std::ios::trunc) << log; }

  const auto kept = keep_damaged_log(path);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->reading.commits, whole.commits - 1);
  EXPECT_TRUE(kept->copy.filename().string().starts_with("quorvane.db-wal.damaged-"));
  EXPECT_EQ(read_file(kept->copy.string()), log);
  EXPECT_EQ(read_file(path + "-wal"), log) << "the log itself is not touched";
  EXPECT_EQ(std::filesystem::status(kept->copy).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_NE(kept->notice.find("the " + std::to_string(whole.commits - 1) +
                              " changes saved before the damage were kept"),
            std::string::npos)
      << kept->notice;
  EXPECT_NE(kept->notice.find(kept->copy.string()), std::string::npos) << kept->notice;

  auto h = db::open(path, kKey);
  ASSERT_TRUE(h);
  EXPECT_EQ(scalar(*h, "SELECT count(*) FROM filler"), "4");
}

}  // namespace
}  // namespace qx::adapters::sqlite
