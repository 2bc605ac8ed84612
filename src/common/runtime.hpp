// Runtime: the asynchronous runtime (one io_context on a small thread pool) and the blocking
// pool that runs database calls, exports and CSV parsing.
//
//   qx::Runtime rt(4);
//   auto rows = co_await qx::run_blocking(rt.blocking(), [&] { return db.query(); });
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/task.hpp"

namespace qx {

// limit_malloc_arenas: the allocator keeps at most two arenas for the threads that start
// after this call. With an arena per thread, every runtime thread that a push run's windows
// resume on keeps a window's worth of freed pages of its own, and the run's footprint grows
// with the thread count. Called first thing by the program (and by benches that measure it).
// Where jemalloc is linked (the default build) its own settings, fixed before main, do this.
void limit_malloc_arenas();

// release_freed_memory: the pages of memory the program has let go go back to the system now,
// so that its footprint is what it still holds rather than its largest moment. Called where a
// large amount was just let go (a push's records once stored). jemalloc would otherwise hand
// them back only as later allocations tick its clock, and an idle program never does; glibc's
// allocator would keep them.
void release_freed_memory();

class Runtime {
 public:
  explicit Runtime(unsigned threads = 0, unsigned blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }
  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  boost::asio::thread_pool& blocking() { return blocking_; }

  // Stops the runtime and joins its threads; called by the destructor.
  void shutdown();

 private:
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
};

namespace detail {
// The callable travels as a coroutine parameter (moved into the frame), never as the captures
// of a coroutine lambda: those live in the closure object, a temporary gone before the coroutine
// runs on the pool.
template <class F>
Task<std::invoke_result_t<F>> invoke_as_task(F fn) {
  if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
    fn();
    co_return;
  } else {
    co_return fn();
  }
}
}  // namespace detail

// run_blocking: runs `fn` on the blocking pool and resumes on the caller's executor.
// (A plain post to the pool would not do: an awaitable always resumes on its own executor.)
template <class F>
Task<std::invoke_result_t<F>> run_blocking(boost::asio::thread_pool& pool, F fn) {
  auto op = boost::asio::co_spawn(pool.get_executor(), detail::invoke_as_task(std::move(fn)),
                                  boost::asio::use_awaitable);
  co_return co_await std::move(op);
}

}  // namespace qx
