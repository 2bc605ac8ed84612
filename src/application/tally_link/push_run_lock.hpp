// PushRunLock: the one asynchronous lock that keeps push runs, the single-voucher re-import
// and Tally link changes from overlapping. A push start waits for it; link changes and unlinks
// only try it and refuse at once while someone holds it.
//
//   if (auto guard = lock.try_lock()) { ... }       // link change: never waits
//   auto guard = co_await lock.lock();              // push start: waits its turn
//
// The guard releases the lock when it is destroyed; it may be moved across awaits and threads.
#pragma once

#include <atomic>
#include <optional>
#include <utility>

#include "common/task.hpp"

namespace qx::app {

class PushRunLock {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(PushRunLock* lock) : lock_(lock) {}
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        lock_ = std::exchange(other.lock_, nullptr);
      }
      return *this;
    }
    ~Guard() { release(); }
    bool owns_lock() const { return lock_ != nullptr; }
    void release();

   private:
    PushRunLock* lock_ = nullptr;
  };

  std::optional<Guard> try_lock();
  Task<Guard> lock();
  bool is_locked() const;

 private:
  void unlock();

  std::atomic<bool> locked_{false};
};

}  // namespace qx::app
