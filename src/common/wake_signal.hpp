// WakeSignal: lets one task cut short another's idle wait.
//
//   signal.ring();                                    // there is work now
//   bool rung = co_await signal.wait_for(2s);         // the waiter: up to 2 s, or until rung
//
// A ring with no one waiting is kept for the next wait (rings in between count as one), so a
// ring that comes just before the wait begins is not lost. Safe to use from any thread and
// from tasks on different executors.
#pragma once

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "common/race.hpp"
#include "common/task.hpp"

namespace qx {

class WakeSignal {
 public:
  // The ring is one token in a channel of capacity one: ringing puts it in (a full channel
  // already holds one), waiting takes it out.
  WakeSignal() : token_(boost::asio::system_executor(), 1) {}
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void ring() { token_.try_send(boost::system::error_code{}); }

  // wait_for: true when rung (now or since the last wait), false once `limit` has passed.
  Task<bool> wait_for(std::chrono::steady_clock::duration limit) {
    bool taken = false;
    token_.try_receive([&](boost::system::error_code) { taken = true; });
    if (taken) co_return true;
    const bool rung = co_await ends_within(token_.async_receive(boost::asio::use_awaitable), limit);
    co_return rung;
  }

 private:
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> token_;
};

}  // namespace qx
