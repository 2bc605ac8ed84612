#include "adapters/sqlite/wal_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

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
       whole.commits - 1, 1, 1},
      {"cut in the last frame's header after its commit mark",
       log.substr(0, log.size() - frame + 8), true, whole.commits - 1, 1, 1},
      {"cut in the last frame's header before its commit mark",
       log.substr(0, log.size() - frame + 4), true, whole.commits - 1, 1, 0},
      {"cut in the header of a frame of an earlier use", stale.substr(0, stale.size() - frame + 12),
       true, whole.commits, 0, 0},
      {"cut short after frames of an earlier use", stale + log.substr(32, 10), true, whole.commits,
       0, 0},
  };
  const std::string beside = dir.file("case.db");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LogReading r = read_log(c.bytes);
    EXPECT_EQ(r.header_reads(), c.header_reads);
    EXPECT_EQ(r.commits, c.commits);
    EXPECT_EQ(r.frames_dropped, c.frames_dropped);
    EXPECT_EQ(r.commits_dropped, c.commits_dropped);
    EXPECT_EQ(r.drops(), c.frames_dropped > 0 || (!c.header_reads && c.bytes.size() > 32));
    // The log read from its file, a frame at a time, reads the same.
    { std::ofstream(beside + "-wal", std::ios::binary | std::ios::trunc) << c.bytes; }
    const auto f = read_log_beside(beside);
    ASSERT_TRUE(f);
    EXPECT_EQ(
        std::tuple(f->bytes, f->page_size, f->frames, f->commits, f->frames_dropped,
                   f->commits_dropped),
        std::tuple(r.bytes, r.page_size, r.frames, r.commits, r.frames_dropped, r.commits_dropped));
  }
}

// Sum: SQLite's running checksum of a log whose header asks for little-endian words.
struct Sum {
  std::uint32_t s1 = 0;
  std::uint32_t s2 = 0;
  void add(std::string_view bytes) {
    auto word = [&](std::size_t at) {
      std::uint32_t w = 0;
      for (int i = 3; i >= 0; --i) w = (w << 8) | static_cast<unsigned char>(bytes[at + i]);
      return w;
    };
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      s1 += word(i) + s2;
      s2 += word(i + 4) + s1;
    }
  }
  // add_zeros: `pairs` pairs of zero words, each the map (s1, s2) -> (s1 + s2, s1 + 2 s2),
  // taken `pairs` times by squaring its matrix.
  void add_zeros(std::uint64_t pairs) {
    using M = std::array<std::uint32_t, 4>;
    auto mul = [](const M& a, const M& b) {
      return M{a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
               a[2] * b[1] + a[3] * b[3]};
    };
    M acc{1, 0, 0, 1};
    for (M m{1, 1, 1, 2}; pairs != 0; pairs >>= 1, m = mul(m, m))
      if (pairs & 1) acc = mul(acc, m);
    const std::uint32_t s1_ = s1;
    s1 = acc[0] * s1_ + acc[1] * s2;
    s2 = acc[2] * s1_ + acc[3] * s2;
  }
};

void put_be32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// write_zero_log: a log in SQLite's form of `frames` frames of zero pages, each a commit, with
// its pages left as holes in the file: its size on disk is its headers'.
void write_zero_log(const std::string& path, std::uint32_t page_size, std::uint64_t frames) {
  std::string header(32, '\0');
  put_be32(header, 0, 0x377f0682);
  put_be32(header, 4, 3007000);
  put_be32(header, 8, page_size);
  put_be32(header, 16, 0x1234abcd);
  put_be32(header, 20, 0x5678ef01);
  Sum sum;
  sum.add(std::string_view(header).substr(0, 24));
  put_be32(header, 24, sum.s1);
  put_be32(header, 28, sum.s2);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(header.data(), 32);
  const std::uint64_t frame_size = 24 + std::uint64_t{page_size};
  for (std::uint64_t i = 0; i < frames; ++i) {
    std::string head(24, '\0');
    put_be32(head, 0, static_cast<std::uint32_t>(i % 100 + 1));  // the page
    put_be32(head, 4, 100);                                      // the database's size: a commit
    head.replace(8, 8, header, 16, 8);
    sum.add(std::string_view(head).substr(0, 8));
    sum.add_zeros(page_size / 8);
    put_be32(head, 16, sum.s1);
    put_be32(head, 20, sum.s2);
    out.seekp(static_cast<std::streamoff>(32 + i * frame_size));
    out.write(head.data(), 24);
  }
  out.close();
  ASSERT_TRUE(out) << path;
  std::filesystem::resize_file(path, 32 + frames * frame_size);
}

// status_kib: a "VmRSS"-like line of /proc/self/status, in KiB.
std::uint64_t status_kib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stoull(line.substr(field.size() + 1));
  ADD_FAILURE() << field << " not in /proc/self/status";
  return 0;
}

// A log of a few hundred megabytes is read a frame at a time: the process's peak memory over the
// reading grows by about a frame, not by the log.
TEST(WalLog, ReadsALargeLogInTheMemoryOfAFrame) {
  TempDir dir;
  const std::string db = dir.file("large.db");
  constexpr std::uint32_t kPageSize = 65536;
  constexpr std::uint64_t kFrames = 4096;  // 256 MiB of pages
  write_zero_log(db + "-wal", kPageSize, kFrames);
  ASSERT_EQ(std::filesystem::file_size(db + "-wal"), 32 + kFrames * (24 + kPageSize));

  // The peak from here on: reset to what the process holds now where the system allows it.
  const bool reset = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
  const std::uint64_t before = status_kib(reset ? "VmRSS" : "VmHWM");
  const auto r = read_log_beside(db);
  const std::uint64_t peak = status_kib("VmHWM");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->page_size, kPageSize);
  EXPECT_EQ(r->frames, kFrames);
  EXPECT_EQ(r->commits, kFrames);
  EXPECT_FALSE(r->drops());
  EXPECT_LT(peak - std::min(peak, before), 8u * 1024) << "KiB more at the peak of the reading";
}

}  // namespace
}  // namespace qx::adapters::sqlite
