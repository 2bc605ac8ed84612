// Guarded<T>: a value behind its own mutex, reached only through a callback that runs under
// the lock. The callback is synchronous, so the lock can never be held across an await.
//
//   qx::Guarded<Counters> counters;
//   counters.with([](Counters& c) { ++c.runs; });
//   int runs = counters.with([](const Counters& c) { return c.runs; });
#pragma once

#include <type_traits>
#include <utility>

#include "common/thread_safety.hpp"

namespace qx {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // with: one read or one update under the lock; returns what the callback returns. Do not
  // return references into the value: they would outlive the lock.
  template <class F>
  decltype(auto) with(F&& f) {
    MutexLock lk(mu_);
    return std::forward<F>(f)(value_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    MutexLock lk(mu_);
    return std::forward<F>(f)(std::as_const(value_));
  }

 private:
  mutable Mutex mu_;
  T value_ QX_GUARDED_BY(mu_){};
};

}  // namespace qx
