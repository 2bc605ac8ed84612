// What the Busy status remembers of each company between polls (the last status, the counts
// of the last counting, one detection for all), kept per Busy runtime and lost with it. Each
// value is kept only while the runtime's generation is the one noted before it was made, so
// nothing made across a sign-out stays. The Tally verdict and the refused logins live in the
// runtime itself.
//
//   const auto generation = busy_generation(*state->busy_runtime);
//   auto status = co_await assemble(...);
//   remember_busy_status(state->busy_runtime, 7, status, generation);
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "application/busy_sync/busy_runtime.hpp"
#include "application/busy_sync/busy_status_records.hpp"
#include "ports/busy_client.hpp"

namespace qx::app {

// BusyRememberedFacts: the counts and the login and company they were made with.
struct BusyRememberedFacts {
  std::chrono::steady_clock::time_point at;
  std::uint16_t port = 0;
  std::string user;
  std::string company_key;
  BusyBookCounts counts;
};

std::uint64_t busy_generation(const Guarded<BusyRuntime>& runtime);

void remember_busy_status(const BusyRuntimePtr& runtime, std::int64_t company_id,
                          const BusyStatus& status, std::uint64_t generation);
std::optional<BusyStatus> remembered_busy_status(const BusyRuntimePtr& runtime,
                                                 std::int64_t company_id);
void remember_busy_facts(const BusyRuntimePtr& runtime, std::int64_t company_id,
                         BusyRememberedFacts facts, std::uint64_t generation);
// remembered_busy_facts: the counts when younger than 30 seconds and made with the same
// port, user and company key.
std::optional<BusyBookCounts> remembered_busy_facts(
    const BusyRuntimePtr& runtime, std::int64_t company_id, std::uint16_t port,
    const std::string& user, const std::string& company_key,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
void remember_busy_detection(
    const BusyRuntimePtr& runtime, std::optional<std::string> company_key,
    ports::BusyDetection detection,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// remembered_busy_detection: the detection when younger than 20 seconds and, when a key is
// given, remembered with that key.
std::optional<ports::BusyDetection> remembered_busy_detection(
    const BusyRuntimePtr& runtime, const std::optional<std::string>& company_key,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// forget_busy_caches: the company's status and counts and the detection; every company's
// without one.
void forget_busy_caches(const Guarded<BusyRuntime>& runtime,
                        std::optional<std::int64_t> company_id = std::nullopt);

// forget_busy_status: the company's last status only (a sync of it ended).
void forget_busy_status(const Guarded<BusyRuntime>& runtime, std::int64_t company_id);

// remember_tally_use / remembered_tally_use: whether the server said the company takes its
// books from Tally.
void remember_tally_use(Guarded<BusyRuntime>& runtime, std::int64_t company_id, bool uses,
                        std::uint64_t generation);
bool remembered_tally_use(const Guarded<BusyRuntime>& runtime, std::int64_t company_id);
void forget_refused_busy_login(Guarded<BusyRuntime>& runtime, std::int64_t company_id);
// running_busy_sync_row: the company's running sync as a history row, with its live state.
std::optional<ports::BusySyncRunRecord> running_busy_sync_row(const Guarded<BusyRuntime>& runtime,
                                                              std::int64_t company_id);

}  // namespace qx::app
