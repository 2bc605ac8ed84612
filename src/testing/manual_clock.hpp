// ManualClock: a clock that moves only when a test says so. It is a Clock port, so code
// that takes a ports::ClockPtr can be driven by it.
#pragma once

#include <chrono>
#include <mutex>

#include "ports/clock.hpp"

namespace qx::testing {

class ManualClock final : public ports::Clock {
 public:
  using time_point = std::chrono::system_clock::time_point;

  explicit ManualClock(time_point start = time_point{std::chrono::seconds{1'765'000'000}})
      : now_(start) {}

  time_point now() const override {
    std::lock_guard lk(mu_);
    return now_;
  }
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lk(mu_);
    now_ += std::chrono::duration_cast<time_point::duration>(d);
  }
  void set(time_point t) {
    std::lock_guard lk(mu_);
    now_ = t;
  }

 private:
  mutable std::mutex mu_;
  time_point now_;
};

}  // namespace qx::testing
