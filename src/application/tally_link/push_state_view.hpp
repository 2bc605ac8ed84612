// What the Tally link reads of the push engine's state for one company: the push snapshot of
// its latest run (the engine's own), as the link status and the link guards read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "application/app_state.hpp"
#include "application/tally_link/link_records.hpp"
#include "common/json.hpp"
#include "common/task.hpp"
#include "ports/push_store.hpp"

namespace qx::app {

// company_push_state: the push snapshot of the company's latest run for this computer's API
// origin (the empty GUID when none is given). Never fails.
Task<Json> company_push_state(const AppState& state, std::int64_t company_id,
                              std::optional<std::string> tally_company_guid);

// linked_company_sync: the link status's view of a push snapshot; `first_sync_pending` is
// left false for the caller.
LinkedCompanySync linked_company_sync(const Json& snapshot);

// is_push_running: the company's latest run (for this computer's API origin) still sends.
Task<bool> is_push_running(const AppState& state, std::int64_t company_id,
                           std::optional<std::string> tally_company_guid);

}  // namespace qx::app
