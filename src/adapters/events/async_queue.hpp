// AsyncQueue: an unbounded first-in-first-out queue; any thread pushes, one coroutine pops.
// Popping waits for an item or for the queue to close. To race a queue against other waits
// (awaitable operators), race `ready()` and then `try_pop()` from the winner: a raced `pop()`
// that completes at the same moment as the winner would lose its item with its result.
#pragma once

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <mutex>
#include <optional>

#include "common/task.hpp"

namespace qx::adapters::events {

template <class T>
class AsyncQueue {
 public:
  explicit AsyncQueue(boost::asio::any_io_executor ex) : signal_(ex, 1) {}

  // push: false when the queue is closed (the item is dropped).
  bool push(T item) {
    {
      std::lock_guard lk(mu_);
      if (closed_) return false;
      items_.push_back(std::move(item));
    }
    signal_.try_send(boost::system::error_code{});
    return true;
  }

  void close() {
    {
      std::lock_guard lk(mu_);
      closed_ = true;
    }
    signal_.try_send(boost::system::error_code{});
  }

  // ready: completes once an item waits or the queue is closed. Takes nothing, so it may lose
  // a race safely.
  Task<void> ready() {
    for (;;) {
      {
        std::lock_guard lk(mu_);
        if (!items_.empty() || closed_) co_return;
      }
      boost::system::error_code ec;
      co_await signal_.async_receive(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      if (ec) co_return;  // cancelled
    }
  }

  // try_pop: the next item, or nullopt when none waits (closed and empty after `ready`).
  std::optional<T> try_pop() {
    std::lock_guard lk(mu_);
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  // pop: the next item, or nullopt once the queue is closed and empty.
  Task<std::optional<T>> pop() {
    for (;;) {
      {
        std::lock_guard lk(mu_);
        if (!items_.empty()) {
          T item = std::move(items_.front());
          items_.pop_front();
          co_return item;
        }
        if (closed_) {
          // Leave the signal set so later pops also see the close at once.
          signal_.try_send(boost::system::error_code{});
          co_return std::nullopt;
        }
      }
      boost::system::error_code ec;
      co_await signal_.async_receive(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      if (ec) co_return std::nullopt;  // cancelled: the race that asked is over
    }
  }

 private:
  std::mutex mu_;
  std::deque<T> items_;
  bool closed_ = false;
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> signal_;
};

}  // namespace qx::adapters::events
