// What the Tally link reads and clears of the push engine's state for one company: whether its
// latest run is still sending and when a run last finished.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "application/app_state.hpp"
#include "application/tally_link/link_records.hpp"
#include "common/task.hpp"
#include "ports/push_store.hpp"

namespace qx::app {

// LatestRun: the newest run of one push scope, as the link status and the link guard read it.
// Store failures read as no run.
struct LatestRun {
  bool running = false;
  std::optional<ports::UtcTime> last_finished_at;
};

Task<LatestRun> read_latest_run(ports::PushStore& store, ports::PushScope scope);

// is_push_running: the company's latest run (for this computer's API origin) still sends.
Task<bool> is_push_running(const AppState& state, std::int64_t company_id,
                           std::optional<std::string> tally_company_guid);

}  // namespace qx::app
