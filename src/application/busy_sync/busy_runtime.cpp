#include "application/busy_sync/busy_runtime.hpp"

#include "application/busy_sync/busy_caches.hpp"
#include "application/busy_sync/busy_text.hpp"
#include "telemetry/log.hpp"

namespace qx::app {

void BusyCancelSignal::fire() {
  flag_.store(true);
  std::map<std::uint64_t, std::function<void()>> waiters;
  {
    MutexLock lk(mu_);
    waiters.swap(waiters_);
  }
  for (auto& [_, wake] : waiters) wake();
}

std::function<void()> BusyCancelSignal::on_fire(std::function<void()> wake) {
  std::uint64_t id = 0;
  {
    MutexLock lk(mu_);
    id = next_++;
    waiters_.emplace(id, wake);
  }
  if (flag_.load()) {
    bool still = false;
    {
      MutexLock lk(mu_);
      still = waiters_.erase(id) > 0;
    }
    if (still) wake();
  }
  return [this, id] {
    MutexLock lk(mu_);
    waiters_.erase(id);
  };
}

AsyncMutex& busy_request_permit() {
  static AsyncMutex lock;
  return lock;
}

std::atomic<std::uint64_t>& busy_records_held_at_most() {
  static std::atomic<std::uint64_t> n{0};
  return n;
}

void raise_busy_records_held(std::uint64_t n) {
  auto& at_most = busy_records_held_at_most();
  std::uint64_t seen = at_most.load();
  while (seen < n && !at_most.compare_exchange_weak(seen, n)) {
  }
}

void BusyActivityGuard::release() {
  if (!runtime_) return;
  runtime_->with([](BusyRuntime& r) { r.activity.reset(); });
  runtime_.reset();
}

bool BusyActivityGuard::current() const {
  return runtime_ &&
         runtime_->with([&](const BusyRuntime& r) { return r.generation == generation_; });
}

Result<BusyActivityGuard, AppError> claim_busy_activity(const BusyRuntimePtr& runtime,
                                                        BusyActivity::Kind kind,
                                                        std::int64_t company_id) {
  std::optional<AppError> refused;
  std::optional<std::int64_t> holder;  // the company whose sync holds the link
  std::optional<std::string> holder_name;
  std::uint64_t generation = 0;
  runtime->with([&](BusyRuntime& r) {
    if (!r.activity) {
      r.activity = BusyActivity{kind, company_id};
      r.claimed_generation = r.generation;
      generation = r.generation;
      return;
    }
    if (r.activity->kind == BusyActivity::Kind::LinkChange) {
      refused =
          AppError::invalid_input("QX-BUSY-LINK-CHANGING",
                                  "The Busy link is being changed. Wait a moment, then try again.");
      return;
    }
    if (r.activity->company_id == company_id) {
      refused = AppError::invalid_input(
          "QX-BUSY-SYNC-RUNNING",
          "A Busy sync is running. Wait for it to finish, or stop it, then try again.");
      return;
    }
    holder = r.activity->company_id;
    if (r.running && r.running->company_id == r.activity->company_id &&
        r.running->row.company_name && !r.running->row.company_name->empty())
      holder_name = *r.running->row.company_name;
  });
  if (holder) {
    // The caches are read outside the runtime's lock: the two locks are never nested.
    if (!holder_name)
      if (auto status = remembered_busy_status(runtime, *holder);
          status && status->link && !status->link->company_name.empty())
        holder_name = status->link->company_name;
    refused = AppError::invalid_input_with(
        "QX-BUSY-SYNC-RUNNING",
        "A Busy sync is running for " + holder_name.value_or("another company") +
            ", and only one sync runs at a time. Wait for it to finish, or switch to that "
            "company and stop it, then try again.");
  }
  if (refused) return std::unexpected(std::move(*refused));
  return BusyActivityGuard(runtime, generation);
}

BusyCancelPtr begin_busy_sync(Guarded<BusyRuntime>& runtime, std::int64_t company_id,
                              BusySyncSnapshot snapshot, ports::BusySyncRunRecord row) {
  auto cancel = std::make_shared<BusyCancelSignal>();
  bool stop = false;
  const bool begun = runtime.with([&](BusyRuntime& r) {
    if (r.activity && r.claimed_generation != r.generation) return false;
    r.running = BusyRunningSync{company_id, std::move(snapshot), std::move(row), cancel};
    r.run_counter = 0;
    stop = r.activity && r.activity->stop_asked;
    return true;
  });
  if (!begun || stop) cancel->fire();
  return cancel;
}

void finish_busy_sync(Guarded<BusyRuntime>& runtime, BusySyncSnapshot final_snapshot) {
  const auto ended = runtime.with([&](BusyRuntime& r) -> std::optional<std::int64_t> {
    if (!r.running) return std::nullopt;
    const std::int64_t company = r.running->company_id;
    r.finished[company] = std::move(final_snapshot);
    r.running.reset();
    return company;
  });
  // The status kept from before the sync (its counts, its link's last sync) is not served
  // again; the next status view works it out afresh.
  if (ended) forget_busy_status(runtime, *ended);
}

bool cancel_busy_sync(Guarded<BusyRuntime>& runtime, std::int64_t company_id) {
  bool asked = false;
  BusyCancelPtr cancel = runtime.with([&](BusyRuntime& r) -> BusyCancelPtr {
    if (r.running && r.running->company_id == company_id) return r.running->cancel;
    // A start of this company still making its checks: its run is stopped once registered.
    if (r.activity && r.activity->kind == BusyActivity::Kind::Sync &&
        r.activity->company_id == company_id) {
      r.activity->stop_asked = true;
      asked = true;
    }
    return nullptr;
  });
  if (!cancel) return asked;
  cancel->fire();
  return true;
}

std::optional<BusySyncSnapshot> busy_sync_snapshot_of(const Guarded<BusyRuntime>& runtime,
                                                      std::int64_t company_id) {
  return runtime.with([&](const BusyRuntime& r) -> std::optional<BusySyncSnapshot> {
    if (r.running && r.running->company_id == company_id) return r.running->snapshot;
    if (auto it = r.finished.find(company_id); it != r.finished.end()) return it->second;
    return std::nullopt;
  });
}

std::optional<std::optional<std::string>> swap_live_message(Guarded<BusyRuntime>& runtime,
                                                            std::optional<std::string> message) {
  return runtime.with([&](BusyRuntime& r) -> std::optional<std::optional<std::string>> {
    if (!r.running) return std::nullopt;
    auto before = std::move(r.running->snapshot.message);
    r.running->snapshot.message = std::move(message);
    return before;
  });
}

void note_refused_busy_login(Guarded<BusyRuntime>& runtime, std::int64_t company_id,
                             std::uint16_t port, const std::string& user,
                             const std::string& password) {
  runtime.with([&](BusyRuntime& r) {
    if (r.activity && r.claimed_generation != r.generation) return;
    r.refused_logins[company_id] = BusyRefusedLogin{port, user, fnv_hex(password)};
  });
}

bool is_refused_busy_login(const Guarded<BusyRuntime>& runtime, std::int64_t company_id,
                           std::uint16_t port, const std::string& user,
                           const std::string& password) {
  return runtime.with([&](const BusyRuntime& r) {
    auto it = r.refused_logins.find(company_id);
    return it != r.refused_logins.end() && it->second.port == port && it->second.user == user &&
           it->second.password_fingerprint == fnv_hex(password);
  });
}

void forget_busy_company(Guarded<BusyRuntime>& runtime, std::int64_t company_id) {
  runtime.with([&](BusyRuntime& r) {
    r.heartbeat_times.erase(company_id);
    r.tally_linked.erase(company_id);
    r.refused_logins.erase(company_id);
  });
  forget_busy_caches(runtime, company_id);
}

void request_busy_sync_cancel(Guarded<BusyRuntime>& runtime, std::int64_t company_id) {
  if (cancel_busy_sync(runtime, company_id))
    QX_INFO("qx_telemetry", "Busy sync asked to stop", {"event", "busy_sync_cancel"},
            {"company_id", company_id});
}

}  // namespace qx::app
