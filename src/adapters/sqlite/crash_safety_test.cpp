// Kills a writer process with SIGKILL in the middle of multi-row writes, many times, and
// checks that the database never holds part of one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "adapters/sqlite/busy_sync_repository.hpp"
#include "adapters/sqlite/tally_push_repository.hpp"
#include "adapters/sqlite/test_db.hpp"
#include "testing/child_process.hpp"

namespace qx::adapters::sqlite {
namespace {

using namespace testing;
// Used by both the writer and the checks: each transaction writes this many rows, so any other
// count found after a kill means a partial write.
constexpr int kRows = 20;

// The writer: one transaction after another until it is killed.
TEST(DbCrashChild, WritesUntilKilled) {
  // The loop below has no end of its own, so an ordinary run of the test binary, without this
  // variable, must skip it.
  const char* path = std::getenv("QX_DB_CRASH_PATH");
  if (!path) GTEST_SKIP() << "runs only as the child of the crash test";
  auto h = db::open(path, kKey);
  ASSERT_TRUE(h) << h.error().display();
  Runtime rt(1, 1);
  TallyPushRepository push(*h, rt.blocking());
  BusySyncRepository busy(*h, rt.blocking());
  const ports::BusySyncScope scope{1, "o", 1, "2025-04-01"};
  // Starting from the clock puts a child launched a second later 1000 versions higher. The upsert
  // keeps the higher version, so rounds that began low would leave the stored versions unchanged
  // and hide a partial write.
  for (std::int64_t round = std::time(nullptr) * 1000;; ++round) {
    std::vector<ports::PushBatch> batches(kRows);
    // A fresh session each round ties one session to one insert call, which lets the parent count
    // rows by session.
    auto session = Uuid::new_v7();
    for (int i = 0; i < kRows; ++i) {
      batches[i].id = Uuid::new_v7();
      batches[i].session_id = session;
      batches[i].resource_type = "account";
      batches[i].batch_key = "k" + std::to_string(i);
      batches[i].seq = i;
      batches[i].records_json = std::string(2000, 'r');
    }
    ASSERT_TRUE(wait(rt, push.insert_batches(std::move(batches), "1", "")));
    std::vector<ports::BusyManifestEntry> entries(kRows);
    for (int i = 0; i < kRows; ++i) {
      entries[i].kind = ports::BusyRecordKind::Voucher;
      // The same codes come back each round, so upserts overwrite the same rows and the table
      // stays at kRows.
      entries[i].code = i;
      entries[i].content_hash = std::string(500, 'h');
      entries[i].version = round;
      entries[i].resource_type = "sales";
    }
    ASSERT_TRUE(wait(rt, busy.upsert_manifest(scope, std::move(entries))));
    // Printed only after both writes have finished, so the parent knows a full manifest exists.
    // The flush matters because piped output is buffered.
    if (round % 4 == 0) {
      std::printf("READY\n");
      std::fflush(stdout);
    }
  }
}

TEST(DbCrashSafety, KilledWritersNeverLeaveAPartialWrite) {
  TempDir dir;
  auto path = dir.file("quorvane.db");
  ASSERT_TRUE(db::open(path, kKey));  // migrations done before the first kill
  // The child is this same test binary, filtered down to the writer test.
  auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::mt19937 rng(std::random_device{}());
  for (int round = 0, rounds = qx::testing::crash_kill_rounds(); round < rounds; ++round) {
    {
      qx::testing::ChildProcess child(self, {"--gtest_filter=DbCrashChild.WritesUntilKilled"},
                                      {{"QX_DB_CRASH_PATH", path}});
      ASSERT_TRUE(child.started());
      ASSERT_TRUE(child.read_line_starting("READY", std::chrono::seconds(20))) << child.output();
      // A random wait of 0 to 39 ms makes the kill land at different points of the write loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 40));
    }  // SIGKILL
    auto h = db::open(path, kKey);
    ASSERT_TRUE(h) << "round " << round << ": " << h.error().display();
    EXPECT_EQ(scalar(*h, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(scalar(*h,
                     "SELECT count(*) FROM (SELECT session_id FROM tally_push_batch GROUP BY "
                     "session_id HAVING count(*) <> " +
                         std::to_string(kRows) + ")"),
              "0")
        << "round " << round << ": a run holds part of its batches";
    EXPECT_EQ(scalar(*h, "SELECT count(*) FROM busy_sync_manifest"), std::to_string(kRows));
    // Rows of one upsert share the round as version; a torn one would leave two, say some rows at
    // round 8 and the rest at 7.
    EXPECT_EQ(scalar(*h, "SELECT count(DISTINCT version) FROM busy_sync_manifest"), "1")
        << "round " << round << ": an upsert was applied to only some rows";
  }
}

}  // namespace
}  // namespace qx::adapters::sqlite
