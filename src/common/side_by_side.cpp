#include "common/side_by_side.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qx {

namespace {

// Asio's group launches its operations in a loop and, after the loop, still reads its range and
// the awaiter's cancellation slot. Were the last operation to finish inside that loop (one that
// never suspends), or on another thread before the loop is over, the awaiter would resume and free
// the range while the launch still reads it. So every task first gives up the strand, which the
// launching coroutine holds until the launch is over and it waits.
Task<void> after_the_launch(Task<void> task) {
  const auto ex = co_await boost::asio::this_coro::executor;
  co_await boost::asio::post(ex, boost::asio::use_awaitable);
  co_await std::move(task);
}

Task<std::vector<std::exception_ptr>> launch_on_strand(std::vector<Task<void>> tasks) {
  const auto ex = co_await boost::asio::this_coro::executor;
  using Op =
      decltype(boost::asio::co_spawn(ex, after_the_launch(Task<void>()), boost::asio::deferred));
  std::vector<Op> ops;
  ops.reserve(tasks.size());
  for (auto& task : tasks)
    ops.push_back(
        boost::asio::co_spawn(ex, after_the_launch(std::move(task)), boost::asio::deferred));
  auto group = boost::asio::experimental::make_parallel_group(std::move(ops));
  auto wait =
      group.async_wait(boost::asio::experimental::wait_for_all(), boost::asio::use_awaitable);
  auto [order, errors] = co_await std::move(wait);
  (void)order;
  co_return std::move(errors);
}

}  // namespace

Task<std::vector<std::exception_ptr>> side_by_side(std::vector<Task<void>> tasks) {
  if (tasks.empty()) co_return std::vector<std::exception_ptr>{};
  const auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
  auto run =
      boost::asio::co_spawn(strand, launch_on_strand(std::move(tasks)), boost::asio::use_awaitable);
  co_return co_await std::move(run);
}

}  // namespace qx
