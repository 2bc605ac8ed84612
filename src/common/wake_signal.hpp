// WakeSignal: lets one task cut short another's idle wait.
//
//   signal.ring();                                    // there is work now
//   bool rung = co_await signal.wait_for(2s);         // the waiter: up to 2 s, or until rung
//
// A ring with no one waiting is kept for the next wait (rings in between count as one), so a
// ring that comes just before the wait begins is not lost. Safe to use from any thread and
// from tasks on different executors; one waiter at a time.
#pragma once

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <mutex>

#include "common/race.hpp"
#include "common/task.hpp"

namespace qx {

class WakeSignal {
 public:
  WakeSignal() = default;
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void ring() {
    std::lock_guard lock(mu_);
    rung_ = true;
    if (auto waiting = waiter_.lock()) waiting->try_send(boost::system::error_code{});
  }

  // wait_for: true when rung (now or since the last wait), false once `limit` has passed.
  Task<bool> wait_for(std::chrono::steady_clock::duration limit) {
    // The wait is a channel made on the waiter's own executor, so a wait still open when its
    // runtime stops goes with that runtime; the signal only knows it while it lasts.
    const auto ex = co_await boost::asio::this_coro::executor;
    auto channel = std::make_shared<Channel>(ex, 1);
    {
      std::lock_guard lock(mu_);
      if (std::exchange(rung_, false)) co_return true;
      waiter_ = channel;
    }
    bool rung = co_await ends_within(channel->async_receive(boost::asio::use_awaitable), limit);
    std::lock_guard lock(mu_);
    waiter_.reset();
    rung = std::exchange(rung_, false) || rung;
    co_return rung;
  }

 private:
  using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  std::mutex mu_;
  bool rung_ = false;
  std::weak_ptr<Channel> waiter_;
};

}  // namespace qx
