// The small background tasks a Busy status starts for its company, each at most once every
// 300 seconds: while this computer holds no Busy link, whether the company already takes its
// books from Tally; while it holds one, a heartbeat to the integrations service that may bring
// a new books-from date.
//
//   start_busy_background_checks(ex, state, 7, {.ready = true, .tally_linked = false}, link);
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <optional>

#include "application/app_state.hpp"
#include "application/busy_sync/busy_settings.hpp"
#include "common/task.hpp"

namespace qx::app {

// BusyStatusFacts: what the checks need of a freshly worked-out status.
struct BusyStatusFacts {
  bool ready = false;         // the status's state is ready
  bool tally_linked = false;  // the status already says the company takes its books from Tally
};

// start_busy_background_checks: may start one of the two tasks; returns at once.
void start_busy_background_checks(
    const boost::asio::any_io_executor& ex, const AppStatePtr& state, std::int64_t company_id,
    BusyStatusFacts status, std::optional<BusyLinkRecord> link,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

Task<void> check_tally_link_task(AppStatePtr state, std::int64_t company_id);
Task<void> busy_heartbeat_task(AppStatePtr state, std::int64_t company_id, BusyLinkRecord link,
                               std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace qx::app
