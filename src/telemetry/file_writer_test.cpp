/*
 * Tests the two halves of the log file: the daily writer, under a clock the test moves by hand,
 * and the queue, in front of a consumer the test can hold still. The queue tests share one order:
 * push a line, wait until the consumer is inside it, overfill the queue, release, then flush
 * before reading results. That makes the number of lost lines exact instead of dependent on thread
 * timing.
 */
#include "telemetry/file_writer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>
#include <vector>

#include "telemetry/pipeline.hpp"

namespace qx::telemetry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

fs::path fresh_dir(const std::string& name) {
  // The pid keeps test processes that run at the same time apart; leftovers are removed first,
  // since old log files would count in the pruning.
  auto d = fs::temp_directory_path() / ("qx_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> names_in(const fs::path& d) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(d)) out.insert(e.path().filename().string());
  return out;
}

TEST(DailyFileWriter, SwitchesAtUtcMidnightAndKeepsSevenFiles) {
  auto dir = fresh_dir("rotation");
  std::ofstream(dir / "other.txt") << "not a log";
  sys_days day = 2026y / 12 / 1;
  // One microsecond before midnight UTC. The clock lambda reads `now` by reference, so the next
  // write sees each change made below.
  auto now =
      sys_time<microseconds>(day) + hours(23) + minutes(59) + seconds(59) + microseconds(999'999);
  auto writer =
      DailyFileWriter::open(dir, [&] { return time_point_cast<system_clock::duration>(now); });
  ASSERT_TRUE(writer) << writer.error();
  (*writer)->write("last of day one\n");
  now += microseconds(1);
  (*writer)->write("first of day two\n");
  EXPECT_EQ(read_all(dir / "quorvane-app.log.2026-12-01"), "last of day one\n");
  EXPECT_EQ(read_all(dir / "quorvane-app.log.2026-12-02"), "first of day two\n");

  for (int d = 0; d < 8; ++d) {  // eight more days of use
    now += hours(24);
    (*writer)->write("a line\n");
  }
  auto names = names_in(dir);
  EXPECT_TRUE(names.contains("other.txt"));
  // Ten log files were started, 12-01 to 12-10; seven remain, 12-04 to 12-10, and other.txt makes
  // eight names.
  EXPECT_EQ(names.size(), 1 + kLogFilesKept);
  EXPECT_FALSE(names.contains("quorvane-app.log.2026-12-01"));  // oldest by creation went first
  EXPECT_FALSE(names.contains("quorvane-app.log.2026-12-02"));
  EXPECT_FALSE(names.contains("quorvane-app.log.2026-12-03"));
  EXPECT_TRUE(names.contains("quorvane-app.log.2026-12-10"));
  fs::remove_all(dir);
}

TEST(NonBlockingWriter, DropsWhenFullAndNeverBlocksTheCaller) {
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::atomic<bool> entered{false};
  std::atomic<int> consumed{0};
  NonBlockingWriter w(
      [&](std::string_view) {
        entered = true;
        gate.wait();  // the disk is stuck
        consumed++;
      },
      /*capacity=*/10);
  w.push("first");
  while (!entered) std::this_thread::sleep_for(milliseconds(1));
  for (int i = 0; i < 100; ++i) w.push("line " + std::to_string(i));  // would hang if push blocked
  EXPECT_EQ(w.dropped(), 90u);
  // flush waits for the consumer, so the gate must open first; the held line and the ten queued
  // ones then make 11.
  release.set_value();
  w.flush();
  EXPECT_EQ(consumed.load(), 11);
}

// Lines lost to a full queue are said in the output, after the lines that were kept, once per
// loss; the buffered consumer is flushed after every batch.
TEST(NonBlockingWriter, ReportsDroppedLinesInItsOutputAndFlushesEachBatch) {
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::atomic<bool> entered{false};
  std::vector<std::string> out;  // writer thread only until flush returns
  int flushes = 0;
  NonBlockingWriter w(
      [&](std::string_view l) {
        entered = true;
        gate.wait();
        out.emplace_back(l);
      },
      /*capacity=*/10,
      {.batch_done = [&] { ++flushes; },
       .dropped = [&](std::uint64_t n) { out.push_back(dropped_lines_line(n)); }});
  w.push("first");
  while (!entered) std::this_thread::sleep_for(milliseconds(1));
  for (int i = 0; i < 25; ++i) w.push("line " + std::to_string(i));
  release.set_value();
  w.flush();
  ASSERT_EQ(out.size(), 12u);
  EXPECT_EQ(out[0], "first");
  EXPECT_EQ(out[10], "line 9");
  EXPECT_NE(out[11].find("\"level\":\"WARN\""), std::string::npos) << out[11];
  EXPECT_NE(out[11].find("\"message\":\"15 lines dropped\""), std::string::npos) << out[11];
  EXPECT_EQ(out[11].back(), '\n');
  // "first" was taken before the others were queued, so there were at least two batches.
  EXPECT_GE(flushes, 2);
  w.push("later");  // no new loss: no second report
  w.flush();
  ASSERT_EQ(out.size(), 13u);
  EXPECT_EQ(out[12], "later");
}

}  // namespace
}  // namespace qx::telemetry
