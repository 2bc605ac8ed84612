// Clock: the port that tells the current UTC time, so time-dependent logic can be driven by a
// test clock. SystemClock reads the system clock and holds no state.
//
//   ports::ClockPtr clock = std::make_shared<ports::SystemClock>();
//   auto t = clock->now();
#pragma once

#include <chrono>
#include <memory>

namespace qx::ports {

class Clock {
 public:
  using time_point = std::chrono::system_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() const = 0;
};

using ClockPtr = std::shared_ptr<Clock>;

class SystemClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace qx::ports
