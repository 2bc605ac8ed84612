// The status task: at most one heartbeat per company every 300 seconds, and a heartbeat that
// brings another books-from date for the linked Busy company saves it.
#include "application/busy_sync/busy_status_task.hpp"

#include <gtest/gtest.h>

#include "application/busy_sync/busy_sync_fixture.hpp"
#include "testing/synthetic_busy.hpp"

namespace qx::app {
namespace {

using namespace std::chrono_literals;

TEST(BusyStatusTask, OneHeartbeatPerCompanyEveryFiveMinutes) {
  busy_testing::BusySyncBench bench(
      qx::testing::synthetic_busy_books({.parties = 2, .vouchers = 1}));
  auto link = adapters::sqlite::testing::wait(bench.rt, load_busy_link(*bench.vault, 7));
  ASSERT_TRUE(link);
  const auto t0 = std::chrono::steady_clock::now();
  auto beats = [&] { return bench.links.integration(bench.integration)->heartbeats; };
  auto run = [&](BusyStatusFacts facts, std::chrono::steady_clock::time_point at) {
    start_busy_background_checks(bench.rt.executor(), bench.state, 7, facts, link, at);
  };
  run({.ready = false}, t0);  // not ready: nothing
  run({.ready = true}, t0);
  // Waits for the beat, not for a time: the bound only stops a broken build hanging.
  auto wait_for_beats = [&](int n) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (beats() < n && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
  };
  wait_for_beats(1);
  EXPECT_EQ(beats(), 1);
  run({.ready = true}, t0 + 299s);  // too soon
  run({.ready = true}, t0 + 300s);
  wait_for_beats(2);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(beats(), 2);
}

}  // namespace
}  // namespace qx::app
