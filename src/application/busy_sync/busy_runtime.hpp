// BusyRuntime: the in-memory state of Busy sync (who holds the Busy link, the running sync
// with its live record and cancel signal, the last record of each company's sync, the rate
// limits of the status tasks, refused logins, and a generation that a reset increases). The
// application state holds one behind one lock (Guarded<BusyRuntime>); the operations below
// each take that lock once and never wait inside it.
//
//   auto claim = claim_busy_activity(*state->busy_runtime, BusyActivity::Kind::Sync, 7);
//   if (!claim) return claim.error();                     // "QX-BUSY-SYNC-RUNNING" ...
//   auto cancel = begin_busy_sync(*state->busy_runtime, 7, snapshot, row);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "application/app_error.hpp"
#include "application/busy_sync/busy_outcomes.hpp"
#include "common/async_mutex.hpp"
#include "common/guarded.hpp"
#include "common/result.hpp"
#include "common/thread_safety.hpp"
#include "ports/busy_sync_store.hpp"

namespace qx::app {

// BusyCancelSignal: a cancelled flag and the wake-ups of everyone waiting on it. Firing sets
// the flag first, then wakes the waiters, so a waiter that registered before reading the flag
// never misses a cancel.
class BusyCancelSignal {
 public:
  bool cancelled() const { return flag_.load(); }
  void fire();
  // on_fire: runs `wake` when the signal fires (at once when it already has); the answer
  // removes the registration.
  std::function<void()> on_fire(std::function<void()> wake);

 private:
  std::atomic<bool> flag_{false};
  Mutex mu_;
  std::uint64_t next_ QX_GUARDED_BY(mu_) = 0;
  std::map<std::uint64_t, std::function<void()>> waiters_ QX_GUARDED_BY(mu_);
};
using BusyCancelPtr = std::shared_ptr<BusyCancelSignal>;

struct BusyActivity {
  enum class Kind { Sync, LinkChange } kind = Kind::Sync;
  std::int64_t company_id = 0;
  // A stop asked while a sync's start still makes its checks, raised on the run it registers.
  bool stop_asked = false;
};

struct BusyRunningSync {
  std::int64_t company_id = 0;
  BusySyncSnapshot snapshot;
  ports::BusySyncRunRecord row;
  BusyCancelPtr cancel;
};

struct BusyRefusedLogin {
  std::uint16_t port = 0;
  std::string user;
  std::string password_fingerprint;
};

struct BusyRuntime {
  // generation: increased by every reset (sign-out), so a command can tell that the runtime
  // it claimed was reset while it ran.
  std::uint64_t generation = 0;
  std::optional<BusyActivity> activity;
  std::uint64_t claimed_generation = 0;
  std::optional<BusyRunningSync> running;
  std::map<std::int64_t, BusySyncSnapshot> finished;
  std::map<std::int64_t, std::chrono::steady_clock::time_point> heartbeat_times;
  std::map<std::int64_t, std::pair<std::chrono::steady_clock::time_point, std::optional<bool>>>
      tally_linked;
  std::map<std::int64_t, BusyRefusedLogin> refused_logins;
  std::uint64_t run_counter = 0;
};

using BusyRuntimePtr = std::shared_ptr<Guarded<BusyRuntime>>;

// busy_request_permit: the one lock every request to Busy's web server holds, program-wide,
// from sending until the answer is in hand. Taken last, never held while taking another.
AsyncMutex& busy_request_permit();
// busy_records_held_at_most: the most records that waited to be sent in any run since start.
std::atomic<std::uint64_t>& busy_records_held_at_most();
void raise_busy_records_held(std::uint64_t n);

// BusyActivityGuard: the claim of the Busy link; gives it back when destroyed.
class BusyActivityGuard {
 public:
  BusyActivityGuard(BusyRuntimePtr runtime, std::uint64_t generation)
      : runtime_(std::move(runtime)), generation_(generation) {}
  BusyActivityGuard(BusyActivityGuard&& o) noexcept
      : runtime_(std::move(o.runtime_)), generation_(o.generation_) {}
  BusyActivityGuard& operator=(BusyActivityGuard&&) = delete;
  ~BusyActivityGuard() { release(); }
  void release();
  std::uint64_t generation() const { return generation_; }
  bool current() const;

 private:
  BusyRuntimePtr runtime_;
  std::uint64_t generation_;
};

Result<BusyActivityGuard, AppError> claim_busy_activity(const BusyRuntimePtr& runtime,
                                                        BusyActivity::Kind kind,
                                                        std::int64_t company_id);
BusyCancelPtr begin_busy_sync(Guarded<BusyRuntime>& runtime, std::int64_t company_id,
                              BusySyncSnapshot snapshot, ports::BusySyncRunRecord row);
void finish_busy_sync(Guarded<BusyRuntime>& runtime, BusySyncSnapshot final_snapshot);
bool cancel_busy_sync(Guarded<BusyRuntime>& runtime, std::int64_t company_id);
std::optional<BusySyncSnapshot> busy_sync_snapshot_of(const Guarded<BusyRuntime>& runtime,
                                                      std::int64_t company_id);
// swap_live_message: sets the running sync's message; answers the one it replaced.
std::optional<std::optional<std::string>> swap_live_message(Guarded<BusyRuntime>& runtime,
                                                            std::optional<std::string> message);
void note_refused_busy_login(Guarded<BusyRuntime>& runtime, std::int64_t company_id,
                             std::uint16_t port, const std::string& user,
                             const std::string& password);
bool is_refused_busy_login(const Guarded<BusyRuntime>& runtime, std::int64_t company_id,
                           std::uint16_t port, const std::string& user,
                           const std::string& password);
void forget_busy_company(Guarded<BusyRuntime>& runtime, std::int64_t company_id);
// request_busy_sync_cancel: raises the running sync's cancel signal for the company (with
// the telemetry event when one was raised); never fails.
void request_busy_sync_cancel(Guarded<BusyRuntime>& runtime, std::int64_t company_id);

}  // namespace qx::app
