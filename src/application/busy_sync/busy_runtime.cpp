#include "application/busy_sync/busy_runtime.hpp"

#include "application/busy_sync/busy_text.hpp"
#include "telemetry/log.hpp"

namespace qx::app {

void BusyCancelSignal::fire() {
  flag_.store(true);
  std::map<std::uint64_t, std::function<void()>> waiters;
  {
    std::lock_guard lk(mu_);
    waiters.swap(waiters_);
  }
  for (auto& [_, wake] : waiters) wake();
}

std::function<void()> BusyCancelSignal::on_fire(std::function<void()> wake) {
  std::uint64_t id = 0;
  {
    std::lock_guard lk(mu_);
    id = next_++;
    waiters_.emplace(id, wake);
  }
  if (flag_.load()) {
    bool still = false;
    {
      std::lock_guard lk(mu_);
      still = waiters_.erase(id) > 0;
    }
    if (still) wake();
  }
  return [this, id] {
    std::lock_guard lk(mu_);
    waiters_.erase(id);
  };
}

AsyncMutex& busy_request_lock() {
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
    std::string name = "another company";
    if (r.running && r.running->company_id == r.activity->company_id &&
        r.running->row.company_name && !r.running->row.company_name->empty())
      name = *r.running->row.company_name;
    refused = AppError::invalid_input_with(
        "QX-BUSY-SYNC-RUNNING",
        "A Busy sync is running for " + name +
            ", and only one sync runs at a time. Wait for it to finish, or switch to that "
            "company and stop it, then try again.");
  });
  if (refused) return std::unexpected(std::move(*refused));
  return BusyActivityGuard(runtime, generation);
}

BusyCancelPtr begin_busy_sync(Guarded<BusyRuntime>& runtime, std::int64_t company_id,
                              BusySyncSnapshot snapshot, ports::BusySyncRunRecord row) {
  auto cancel = std::make_shared<BusyCancelSignal>();
  const bool begun = runtime.with([&](BusyRuntime& r) {
    if (r.activity && r.claimed_generation != r.generation) return false;
    r.running = BusyRunningSync{company_id, std::move(snapshot), std::move(row), cancel};
    r.run_counter = 0;
    return true;
  });
  if (!begun) cancel->fire();
  return cancel;
}

void finish_busy_sync(Guarded<BusyRuntime>& runtime, BusySyncSnapshot final_snapshot) {
  runtime.with([&](BusyRuntime& r) {
    if (!r.running) return;
    r.finished[r.running->company_id] = std::move(final_snapshot);
    r.running.reset();
  });
}

bool cancel_busy_sync(Guarded<BusyRuntime>& runtime, std::int64_t company_id) {
  BusyCancelPtr cancel = runtime.with([&](BusyRuntime& r) -> BusyCancelPtr {
    if (r.running && r.running->company_id == company_id) return r.running->cancel;
    return nullptr;
  });
  if (!cancel) return false;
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

std::optional<std::optional<std::string>> swap_busy_live_message(
    Guarded<BusyRuntime>& runtime, std::optional<std::string> message) {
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
    r.statuses.erase(company_id);
    r.facts.erase(company_id);
    r.detection.reset();
  });
}

std::uint64_t busy_generation(const Guarded<BusyRuntime>& runtime) {
  return runtime.with([](const BusyRuntime& r) { return r.generation; });
}

void remember_busy_status(Guarded<BusyRuntime>& runtime, std::int64_t company_id,
                          const BusyStatus& status, std::uint64_t generation) {
  runtime.with([&](BusyRuntime& r) {
    if (r.generation == generation) r.statuses[company_id] = status;
  });
}

std::optional<BusyStatus> remembered_busy_status(const Guarded<BusyRuntime>& runtime,
                                                 std::int64_t company_id) {
  return runtime.with([&](const BusyRuntime& r) -> std::optional<BusyStatus> {
    auto it = r.statuses.find(company_id);
    if (it == r.statuses.end()) return std::nullopt;
    return it->second;
  });
}

void remember_busy_facts(Guarded<BusyRuntime>& runtime, std::int64_t company_id,
                         BusyRememberedFacts facts, std::uint64_t generation) {
  runtime.with([&](BusyRuntime& r) {
    if (r.generation == generation) r.facts[company_id] = std::move(facts);
  });
}

std::optional<BusyBookCounts> remembered_busy_facts(const Guarded<BusyRuntime>& runtime,
                                                    std::int64_t company_id, std::uint16_t port,
                                                    const std::string& user,
                                                    const std::string& company_key,
                                                    std::chrono::steady_clock::time_point now) {
  return runtime.with([&](const BusyRuntime& r) -> std::optional<BusyBookCounts> {
    auto it = r.facts.find(company_id);
    if (it == r.facts.end()) return std::nullopt;
    const auto& f = it->second;
    if (now < f.at || now - f.at >= std::chrono::seconds(30)) return std::nullopt;
    if (f.port != port || f.user != user || f.company_key != company_key) return std::nullopt;
    return f.counts;
  });
}

void remember_busy_detection(Guarded<BusyRuntime>& runtime, std::optional<std::string> company_key,
                             ports::BusyDetection detection,
                             std::chrono::steady_clock::time_point now) {
  runtime.with([&](BusyRuntime& r) {
    r.detection = BusyRememberedDetection{now, std::move(company_key), std::move(detection)};
  });
}

std::optional<ports::BusyDetection> remembered_busy_detection(
    const Guarded<BusyRuntime>& runtime, const std::optional<std::string>& company_key,
    std::chrono::steady_clock::time_point now) {
  return runtime.with([&](const BusyRuntime& r) -> std::optional<ports::BusyDetection> {
    if (!r.detection) return std::nullopt;
    if (now < r.detection->at || now - r.detection->at >= std::chrono::seconds(20))
      return std::nullopt;
    if (company_key && r.detection->company_key != company_key) return std::nullopt;
    return r.detection->detection;
  });
}

void remember_tally_use(Guarded<BusyRuntime>& runtime, std::int64_t company_id, bool uses,
                        std::uint64_t generation) {
  runtime.with([&](BusyRuntime& r) {
    if (r.generation == generation)
      r.tally_linked[company_id] = {std::chrono::steady_clock::now(), uses};
  });
}

bool remembered_tally_use(const Guarded<BusyRuntime>& runtime, std::int64_t company_id) {
  return runtime.with([&](const BusyRuntime& r) {
    auto it = r.tally_linked.find(company_id);
    return it != r.tally_linked.end() && it->second.second == true;
  });
}

void forget_refused_busy_login(Guarded<BusyRuntime>& runtime, std::int64_t company_id) {
  runtime.with([&](BusyRuntime& r) { r.refused_logins.erase(company_id); });
}

std::optional<ports::BusySyncRunRecord> running_busy_sync_row(const Guarded<BusyRuntime>& runtime,
                                                              std::int64_t company_id) {
  return runtime.with([&](const BusyRuntime& r) -> std::optional<ports::BusySyncRunRecord> {
    if (!r.running || r.running->company_id != company_id) return std::nullopt;
    auto row = r.running->row;
    row.state = std::string(busy_sync_state_name(r.running->snapshot.state));
    return row;
  });
}

void request_busy_sync_cancel(Guarded<BusyRuntime>& runtime, std::int64_t company_id) {
  if (cancel_busy_sync(runtime, company_id))
    QX_INFO("qx_telemetry", "Busy sync asked to stop", {"event", "busy_sync_cancel"},
            {"company_id", company_id});
}

}  // namespace qx::app
