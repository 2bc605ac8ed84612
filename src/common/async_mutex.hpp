// AsyncMutex: a mutual-exclusion lock for coroutines. A task waiting for it yields its thread
// instead of blocking it, so it may be held across an await (a plain mutex never may).
//
//   static qx::AsyncMutex renewal_lock;
//   auto held = co_await renewal_lock.lock();   // released when `held` goes
//   ... co_await refresh(...) ...
//
// Waiters are resumed one at a time in the order they asked. Safe to use from any thread and
// from tasks on different executors.
#pragma once

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>

#include "common/task.hpp"

namespace qx {

class AsyncMutex {
 public:
  // Guard: holds the lock until destroyed (or moved from).
  class Guard {
   public:
    explicit Guard(AsyncMutex* m) : m_(m) {}
    Guard(Guard&& other) noexcept : m_(other.m_) { other.m_ = nullptr; }
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (m_) m_->unlock();
    }

   private:
    AsyncMutex* m_;
  };

  // The lock is one token in a channel of capacity one: taking it locks, putting it back
  // unlocks, and a waiter for the token waits in the channel's queue.
  AsyncMutex() : token_(boost::asio::system_executor(), 1) {
    token_.try_send(boost::system::error_code{});
  }
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  Task<Guard> lock() {
    co_await token_.async_receive(boost::asio::use_awaitable);
    co_return Guard(this);
  }

  // try_lock: the guard when the lock was free, else none; never waits.
  std::optional<Guard> try_lock() {
    bool taken = false;
    token_.try_receive([&](boost::system::error_code) { taken = true; });
    if (!taken) return std::nullopt;
    return std::optional<Guard>(std::in_place, this);
  }

 private:
  void unlock() {
    if (token_.try_send(boost::system::error_code{})) return;
    // Once a waiter's receive is cancelled (its task was given up) and no one else waits, the
    // channel of this Boost release refuses try_send although its buffer is empty; the token
    // would be lost and every later lock() wait for ever. A pending send hands it to the next
    // receiver instead.
    token_.async_send(boost::system::error_code{}, [](boost::system::error_code) {});
  }

  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> token_;
};

}  // namespace qx
