#include "adapters/sqlite/wal_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>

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

// Every way a log can end is read as SQLite reads it: what it keeps, and what of this log it
// drops; nothing is damage.
TEST(WalLog, ReadsAsSqliteRecoveryDoes) {
  TempDir dir;
  const std::string log = live_log(dir, 6);
  const LogReading whole = read_log(log);
  ASSERT_FALSE(whole.drops());
  ASSERT_EQ(whole.page_size, 4096u);
  const std::size_t frame = 24 + whole.page_size;
  ASSERT_EQ((log.size() - 32) % frame, 0u);
  ASSERT_GE(whole.commits, 7u);  // the migrations, the table and the six rows
  ASSERT_EQ(whole.frames * frame + 32, log.size()) << "the log ends at its last commit";
  const std::uint64_t last = whole.frames;  // the last commit's frame, from 1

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
    bool header_reads;
    std::uint64_t commits;  // kept
    std::uint64_t frames_dropped;
    std::uint64_t commits_dropped;
  };
  const std::vector<Case> cases = {
      {"empty", "", false, 0, 0, 0},
      {"whole", log, true, whole.commits, 0, 0},
      {"frames of an earlier use after it", stale, true, whole.commits, 0, 0},
      {"header alone", log.substr(0, 32), false, 0, 0, 0},
      {"header checksum", flipped(25), false, 0, 0, 0},
      {"magic", flipped(0), false, 0, 0, 0},
      {"last commit's page", flipped(32 + (last - 1) * frame + 24 + 7), true, whole.commits - 1, 1,
       1},
      {"first frame's page number", flipped(32 + 3), true, 0, last, whole.commits},
      {"cut in the last frame", log.substr(0, log.size() - 10), true, whole.commits - 1, 1, 1},
      {"cut in the last frame's header", log.substr(0, log.size() - frame + 10), true,
       whole.commits - 1, 1, 0},
      {"cut short after frames of an earlier use", stale + log.substr(32, 10), true, whole.commits,
       0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LogReading r = read_log(c.bytes);
    EXPECT_EQ(r.header_reads(), c.header_reads);
    EXPECT_EQ(r.commits, c.commits);
    EXPECT_EQ(r.frames_dropped, c.frames_dropped);
    EXPECT_EQ(r.commits_dropped, c.commits_dropped);
    EXPECT_EQ(r.drops(), c.frames_dropped > 0 || (!c.header_reads && c.bytes.size() > 32));
  }
}

}  // namespace
}  // namespace qx::adapters::sqlite
