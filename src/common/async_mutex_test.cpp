/*
 * Stresses the lock with eight coroutines that each take it 50 times and suspend while holding it,
 * then checks that it ends up free.
 */
#include "common/async_mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>
#include <vector>

#include "common/runtime.hpp"

namespace qx {
namespace {

// Each holder yields inside the lock; a second holder at the same time would be seen.
Task<void> hold_and_yield(AsyncMutex& m, std::atomic<int>& inside, std::atomic<int>& overlaps) {
  for (int i = 0; i < 50; ++i) {
    auto held = co_await m.lock();
    // fetch_add returns the earlier count, so anything but 0 means another holder is still inside.
    if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
    boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, std::chrono::seconds(0));
    co_await t.async_wait(boost::asio::use_awaitable);
    // Must come before the guard goes at the end of the iteration, or the next holder could see a
    // stale 1 and count a false overlap.
    inside.fetch_sub(1);
  }
}

TEST(AsyncMutex, OneHolderAtATimeAcrossThreadsAndAwaits) {
  Runtime rt(4);
  AsyncMutex m;
  std::atomic<int> inside{0}, overlaps{0};
  std::vector<std::future<void>> done;
  for (int i = 0; i < 8; ++i)
    done.push_back(boost::asio::co_spawn(rt.executor(), hold_and_yield(m, inside, overlaps),
                                         boost::asio::use_future));
  // Waits for every task, as they use the locals above by reference.
  for (auto& f : done) f.get();
  EXPECT_EQ(overlaps.load(), 0);
  // Kept alive so that the second try_lock finds the token taken.
  auto free = m.try_lock();
  EXPECT_TRUE(free.has_value());
  EXPECT_FALSE(m.try_lock().has_value());
}

}  // namespace
}  // namespace qx
