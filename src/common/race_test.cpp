#include "common/race.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "common/runtime.hpp"
#include "testing/block_on.hpp"

namespace qx {
namespace {

using namespace std::chrono_literals;

// An answer after `after`, from a timer of its own: its completion and the limit's can land on
// two threads of the runtime at the same moment.
Task<int> answer_after(std::chrono::microseconds after, int value) {
  boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, after);
  co_await t.async_wait(boost::asio::use_awaitable);
  co_return value;
}

Task<void> idle_for(std::chrono::microseconds after) {
  boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, after);
  co_await t.async_wait(boost::asio::use_awaitable);
}

TEST(Race, TheAnswerOrNothingAtTheLimitAndBothAnswersTogether) {
  Runtime rt{4, 1};
  EXPECT_EQ(testing::block_on(rt.executor(), within(answer_after(0us, 7), 5s)), 7);
  EXPECT_EQ(testing::block_on(rt.executor(), within(answer_after(5s, 7), 1ms)), std::nullopt);
  EXPECT_TRUE(testing::block_on(rt.executor(), ends_within(idle_for(0us), 5s)));
  EXPECT_FALSE(testing::block_on(rt.executor(), ends_within(idle_for(5s), 1ms)));
  auto [a, b] =
      testing::block_on(rt.executor(), both(answer_after(200us, 1), answer_after(0us, 2)));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  // Many races whose two sides end at about the same moment on a runtime of several threads: the
  // loser's cancellation must never meet a winner being freed (the sanitizer build watches).
  for (int round = 0; round < 400; ++round) {
    const auto at = std::chrono::microseconds(round % 40);
    auto got = testing::block_on(rt.executor(), within(answer_after(at, round), 20us));
    if (got) {
      EXPECT_EQ(*got, round);
    }
  }
}

}  // namespace
}  // namespace qx
