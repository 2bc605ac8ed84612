/*
 * Runs a coroutine to its end while the caller blocks, either by driving a private io_context or
 * by waiting on a future.
 */
#include "testing/block_on.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <exception>

namespace qx::testing::detail {

void run_to_end(Task<void> task) {
  boost::asio::io_context io;
  std::exception_ptr failure;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) { failure = e; });
  io.run();
  if (failure) std::rethrow_exception(failure);
}

void run_to_end_on(const boost::asio::any_io_executor& ex, Task<void> task) {
  // Another thread must be running `ex`; called from its only thread, get() would wait forever.
  boost::asio::co_spawn(ex, std::move(task), boost::asio::use_future).get();
}

}  // namespace qx::testing::detail
