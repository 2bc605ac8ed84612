// within, ends_within, both: two operations awaited together, on a strand of their own;
// on_strand: a task whose own races run on a strand of their own.
//
//   auto answer = co_await qx::within(client.cancel(id), 10s);   // nullopt when 10 s pass first
//   bool all = co_await qx::ends_within(all_stopped(), 4s);
//   auto [a, b] = co_await qx::both(read_a(), read_b());
//   co_await qx::on_strand(loop_that_races_its_queues());
//   auto done = co_await qx::on_strand(group.async_wait(wait_for_all(), use_awaitable));
//
// Asio's awaitable operators run their operations side by side and cancel the loser. The runtime
// is one io_context on several threads, so without a strand the winner's completion and the
// loser's cancellation can run at once on two threads, and the cancellation then reaches an
// operation whose state is being freed (seen as a use-after-free under the sanitizers); and a
// group whose operations all end on other threads before its launch is over resumes its awaiter
// while the launch still writes the awaiter's cancellation slot. Every race here runs on a fresh
// strand of the caller's executor, so its parts take turns.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <optional>
#include <tuple>
#include <utility>

#include "common/task.hpp"

namespace qx {

// on_strand: runs `task` on a fresh strand of the caller's executor; for a task that races
// operations with asio's awaitable operators itself, as a loop over several queues does. Also
// the way to await a parallel group whose operations were made on the caller's executor: they
// still run on its threads side by side, while the group's completion, bound to the strand,
// waits until the launch is over.
template <class T>
Task<T> on_strand(Task<T> task) {
  const auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
  auto run = boost::asio::co_spawn(strand, std::move(task), boost::asio::use_awaitable);
  co_return co_await std::move(run);
}

namespace race_detail {

template <class T>
Task<std::optional<T>> race_limit(Task<T> call, std::chrono::steady_clock::duration limit) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  auto wait = timer.async_wait(boost::asio::use_awaitable);
  auto raced = std::move(call) || std::move(wait);
  auto first = co_await std::move(raced);
  if (first.index() == 0) co_return std::move(std::get<0>(first));
  co_return std::nullopt;
}

inline Task<bool> race_limit_void(Task<void> call, std::chrono::steady_clock::duration limit) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  auto wait = timer.async_wait(boost::asio::use_awaitable);
  auto raced = std::move(call) || std::move(wait);
  auto first = co_await std::move(raced);
  co_return first.index() == 0;
}

template <class A, class B>
Task<std::tuple<A, B>> join(Task<A> a, Task<B> b) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto joined = std::move(a) && std::move(b);
  co_return co_await std::move(joined);
}

}  // namespace race_detail

// within: the call's answer, or nothing when `limit` passes first (the call is then cancelled).
template <class T>
Task<std::optional<T>> within(Task<T> call, std::chrono::steady_clock::duration limit) {
  auto raced = race_detail::race_limit(std::move(call), limit);
  auto run = on_strand(std::move(raced));
  co_return co_await std::move(run);
}

// ends_within: true when the call ended before `limit`, false when it was cancelled at the limit.
inline Task<bool> ends_within(Task<void> call, std::chrono::steady_clock::duration limit) {
  auto raced = race_detail::race_limit_void(std::move(call), limit);
  auto run = on_strand(std::move(raced));
  co_return co_await std::move(run);
}

// both: both answers, the two calls in flight at once.
template <class A, class B>
Task<std::tuple<A, B>> both(Task<A> a, Task<B> b) {
  auto joined = race_detail::join(std::move(a), std::move(b));
  auto run = on_strand(std::move(joined));
  co_return co_await std::move(run);
}

}  // namespace qx
