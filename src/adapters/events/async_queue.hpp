// AsyncQueue: an unbounded first-in-first-out queue; any thread pushes, one coroutine pops.
// Popping waits for an item or for the queue to close, and can be cancelled (it is raced
// against other waits with the awaitable operators).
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
