/*
 * Keeps a side table of remembered Busy values, one entry per runtime, next to a few values that
 * live in the runtime itself. Statuses and counts are stored only after current() has compared the
 * caller's generation with the runtime's, so the caller must read busy_generation before the work
 * that makes the value. Table access goes through with_caches or, for forgetting, a direct lookup,
 * in both cases under table_mu. Readers get copies, so nothing they hold points into the table.
 */
#include "application/busy_sync/busy_caches.hpp"

#include <map>
#include <memory>
#include <mutex>

namespace qx::app {
namespace {

struct Caches {
  // Weak, so an entry does not keep its runtime alive, and so a new runtime at a reused address
  // can be told from the old one.
  std::weak_ptr<Guarded<BusyRuntime>> owner;
  std::map<std::int64_t, BusyStatus> statuses;
  std::map<std::int64_t, BusyRememberedFacts> facts;
  struct Detection {
    std::chrono::steady_clock::time_point at;
    std::optional<std::string> company_key;
    ports::BusyDetection detection;
  };
  // One slot for all companies; the key inside tells which company it was made for, if one was
  // given.
  std::optional<Detection> detection;
};

// One table for every runtime, under its own lock: it is never held while the runtime's lock
// is taken, nor the other way round. An entry whose runtime is gone is dropped when met, so a
// runtime made later at the same address starts empty.
std::mutex table_mu;
std::map<const void*, Caches> table;

// Runs f on the runtime's entry with table_mu held. f must not call another function that locks
// the table, as std::mutex can't be locked twice by one thread. The plain auto return type makes
// the result a copy, which outlives the lock.
template <class F>
auto with_caches(const BusyRuntimePtr& runtime, F&& f) {
  std::lock_guard lk(table_mu);
  auto& c = table[runtime.get()];
  // A just created entry has an empty owner, so it takes this path too and gets its owner set.
  if (c.owner.lock() != runtime) c = Caches{runtime};
  return f(c);
}

// current: no sign-out since `generation` was read, and no work that claimed the link before
// one still holds it.
bool current(const BusyRuntimePtr& runtime, std::uint64_t generation) {
  // With 5 noted and the runtime now at 6, the value is refused. It is also refused when both are
  // 5 but work that claimed the link at 4 is still active.
  return runtime->with([&](const BusyRuntime& r) {
    return r.generation == generation && (!r.activity || r.claimed_generation == r.generation);
  });
}

// A time stored later than now (read from the clock after the reader's) counts as young.
bool young(std::chrono::steady_clock::time_point at, std::chrono::steady_clock::time_point now,
           std::chrono::seconds limit) {
  // The limit itself is too old: with 30 seconds, an age of 29 is young and 30 is not. Testing at
  // > now first keeps the negative difference out of the reasoning.
  return at > now || now - at < limit;
}

}  // namespace

std::uint64_t busy_generation(const Guarded<BusyRuntime>& runtime) {
  return runtime.with([](const BusyRuntime& r) { return r.generation; });
}

void remember_busy_status(const BusyRuntimePtr& runtime, std::int64_t company_id,
                          const BusyStatus& status, std::uint64_t generation) {
  if (!current(runtime, generation)) return;
  with_caches(runtime, [&](Caches& c) { c.statuses[company_id] = status; });
}

std::optional<BusyStatus> remembered_busy_status(const BusyRuntimePtr& runtime,
                                                 std::int64_t company_id) {
  // A status has no age limit here; it stays until it is replaced or forgotten.
  return with_caches(runtime, [&](Caches& c) -> std::optional<BusyStatus> {
    auto it = c.statuses.find(company_id);
    if (it == c.statuses.end()) return std::nullopt;
    return it->second;
  });
}

void remember_busy_facts(const BusyRuntimePtr& runtime, std::int64_t company_id,
                         BusyRememberedFacts facts, std::uint64_t generation) {
  if (!current(runtime, generation)) return;
  with_caches(runtime, [&](Caches& c) { c.facts[company_id] = std::move(facts); });
}

std::optional<BusyBookCounts> remembered_busy_facts(const BusyRuntimePtr& runtime,
                                                    std::int64_t company_id, std::uint16_t port,
                                                    const std::string& user,
                                                    const std::string& company_key,
                                                    std::chrono::steady_clock::time_point now) {
  return with_caches(runtime, [&](Caches& c) -> std::optional<BusyBookCounts> {
    auto it = c.facts.find(company_id);
    if (it == c.facts.end()) return std::nullopt;
    const auto& f = it->second;
    if (!young(f.at, now, std::chrono::seconds(30))) return std::nullopt;
    // Counts made with another login or company file would describe other books, so one difference
    // is enough to answer none.
    if (f.port != port || f.user != user || f.company_key != company_key) return std::nullopt;
    return f.counts;
  });
}

void remember_busy_detection(const BusyRuntimePtr& runtime, std::optional<std::string> company_key,
                             ports::BusyDetection detection,
                             std::chrono::steady_clock::time_point now) {
  with_caches(runtime, [&](Caches& c) {
    // The newest detection replaces the one before it, whichever company that was for.
    c.detection = Caches::Detection{now, std::move(company_key), std::move(detection)};
  });
}

std::optional<ports::BusyDetection> remembered_busy_detection(
    const BusyRuntimePtr& runtime, const std::optional<std::string>& company_key,
    std::chrono::steady_clock::time_point now) {
  return with_caches(runtime, [&](Caches& c) -> std::optional<ports::BusyDetection> {
    if (!c.detection || !young(c.detection->at, now, std::chrono::seconds(20))) return std::nullopt;
    // Without a key any young detection will do. With one, a detection remembered without a key
    // does not match either.
    if (company_key && c.detection->company_key != company_key) return std::nullopt;
    return c.detection->detection;
  });
}

void forget_busy_caches(const Guarded<BusyRuntime>& runtime,
                        std::optional<std::int64_t> company_id) {
  std::lock_guard lk(table_mu);
  // Uses find, not with_caches, so forgetting never creates an entry for a runtime that has none.
  auto it = table.find(&runtime);
  if (it == table.end()) return;
  if (!company_id) {
    table.erase(it);
    return;
  }
  it->second.statuses.erase(*company_id);
  it->second.facts.erase(*company_id);
  // The slot is shared, so it is emptied even if the detection was made for another company.
  it->second.detection.reset();
}

void forget_busy_status(const Guarded<BusyRuntime>& runtime, std::int64_t company_id) {
  std::lock_guard lk(table_mu);
  if (auto it = table.find(&runtime); it != table.end()) it->second.statuses.erase(company_id);
}

void remember_tally_use(Guarded<BusyRuntime>& runtime, std::int64_t company_id, bool uses,
                        std::uint64_t generation) {
  // Makes the same test as current(), but inside the lock hold that also stores the verdict, since
  // the verdict lives in the runtime.
  runtime.with([&](BusyRuntime& r) {
    if (r.generation == generation && (!r.activity || r.claimed_generation == r.generation))
      r.tally_linked[company_id] = {std::chrono::steady_clock::now(), uses};
  });
}

bool remembered_tally_use(const Guarded<BusyRuntime>& runtime, std::int64_t company_id) {
  return runtime.with([&](const BusyRuntime& r) {
    auto it = r.tally_linked.find(company_id);
    // False means "not known" as well as "said no". The time stored with the verdict is not looked
    // at here.
    return it != r.tally_linked.end() && it->second.second == true;
  });
}

void forget_refused_busy_login(Guarded<BusyRuntime>& runtime, std::int64_t company_id) {
  // Erasing a company that has no refused login does nothing.
  runtime.with([&](BusyRuntime& r) { r.refused_logins.erase(company_id); });
}

std::optional<ports::BusySyncRunRecord> running_busy_sync_row(const Guarded<BusyRuntime>& runtime,
                                                              std::int64_t company_id) {
  return runtime.with([&](const BusyRuntime& r) -> std::optional<ports::BusySyncRunRecord> {
    if (!r.running || r.running->company_id != company_id) return std::nullopt;
    // A copy, so writing the live state into it leaves the running sync's own row as it was.
    auto row = r.running->row;
    row.state = std::string(busy_sync_state_name(r.running->snapshot.state));
    return row;
  });
}

}  // namespace qx::app
