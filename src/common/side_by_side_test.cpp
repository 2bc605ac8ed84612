#include "common/side_by_side.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <stdexcept>

#include "common/runtime.hpp"
#include "testing/block_on.hpp"

namespace qx {
namespace {

Task<void> count_up(std::atomic<int>* done, bool suspends, bool throws) {
  if (suspends) {
    const auto ex = co_await boost::asio::this_coro::executor;
    co_await boost::asio::post(ex, boost::asio::use_awaitable);
  }
  if (throws) throw std::runtime_error("no");
  done->fetch_add(1);
}

// Tasks that end without ever suspending are the ones that used to finish the group while it was
// still launching them; on a runtime of several threads, many rounds of them.
TEST(SideBySide, EveryTaskRunsAndEachFailureComesBackInItsPlace) {
  Runtime rt{4, 1};
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> done{0};
    std::vector<Task<void>> tasks;
    for (int i = 0; i < 6; ++i) tasks.push_back(count_up(&done, i % 2 == 1, i == 4));
    auto errors = testing::block_on(rt.executor(), side_by_side(std::move(tasks)));
    ASSERT_EQ(errors.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(errors[i] != nullptr, i == 4) << round << " " << i;
    EXPECT_EQ(done.load(), 5);
  }
  auto none = testing::block_on(rt.executor(), side_by_side({}));
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace qx
