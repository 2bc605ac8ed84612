// block_on: runs one coroutine to completion on a private io_context and returns its value.
// For tests of asynchronous code that needs no other executor; block_on(executor, task) runs it
// on a runtime's executor instead and waits for it from the calling thread.
//
//   auto r = qx::testing::block_on(store->latest_session(scope));
//
// The io_context and co_spawn machinery is compiled once (block_on.cpp): a test file calls
// block_on with dozens of result types, and spawning each of them directly made the test
// programs several times slower to compile.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <optional>
#include <type_traits>
#include <utility>

#include "common/task.hpp"

namespace qx::testing {

namespace detail {
// Runs `task` on a fresh io_context until it ends; rethrows what it threw.
void run_to_end(Task<void> task);
// Spawns `task` on `ex` and waits until it ends; rethrows what it threw.
void run_to_end_on(const boost::asio::any_io_executor& ex, Task<void> task);

template <class T>
Task<void> store_into(Task<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}

template <class T, class Run>
T run_with(Task<T> task, Run run) {
  if constexpr (std::is_void_v<T>) {
    run(std::move(task));
  } else {
    std::optional<T> out;
    run(store_into(std::move(task), out));
    return std::move(*out);
  }
}
}  // namespace detail

template <class T>
T block_on(Task<T> task) {
  return detail::run_with(std::move(task), [](Task<void> t) { detail::run_to_end(std::move(t)); });
}

template <class T>
T block_on(const boost::asio::any_io_executor& ex, Task<T> task) {
  return detail::run_with(std::move(task),
                          [&ex](Task<void> t) { detail::run_to_end_on(ex, std::move(t)); });
}

}  // namespace qx::testing
