// block_on: runs one coroutine to completion on a private io_context and returns its value.
// For tests of asynchronous code that needs no other executor.
//
//   auto r = qx::testing::block_on(store->latest_session(scope));
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <utility>

#include "common/task.hpp"

namespace qx::testing {

template <class T>
T block_on(Task<T> task) {
  boost::asio::io_context io;
  auto done = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
  io.run();
  return done.get();
}

}  // namespace qx::testing
