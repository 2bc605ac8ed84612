// sync_wait: runs a coroutine to completion on a private io_context and returns its value, for
// tests of code that awaits nothing outside the process (stubs, default bodies).
//
//   auto r = qx::testing::sync_wait(stub.list_uploads("t", 1, {}));
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <utility>

#include "common/task.hpp"

namespace qx::testing {

template <class T>
T sync_wait(Task<T> task) {
  boost::asio::io_context io;
  auto done = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
  io.run();
  return done.get();
}

}  // namespace qx::testing
