#include "application/tally_link/push_run_lock.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

namespace qx::app {

void PushRunLock::Guard::release() {
  if (auto* lock = std::exchange(lock_, nullptr)) lock->unlock();
}

std::optional<PushRunLock::Guard> PushRunLock::try_lock() {
  if (locked_.exchange(true)) return std::nullopt;
  return Guard(this);
}

Task<PushRunLock::Guard> PushRunLock::lock() {
  // Waiting is rare (a push start behind a link change or another start), so the waiter looks
  // again every few milliseconds rather than keeping a queue of timers shared across threads.
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (;;) {
    if (auto guard = try_lock()) co_return std::move(*guard);
    timer.expires_after(std::chrono::milliseconds(20));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

bool PushRunLock::is_locked() const { return locked_.load(); }

void PushRunLock::unlock() { locked_.store(false); }

}  // namespace qx::app
