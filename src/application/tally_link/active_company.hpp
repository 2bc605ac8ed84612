// The active company commands: read the cloud company the program works for, and switch to
// another one (stopping a sync still running for the company being left).
#pragma once

#include <cstdint>
#include <optional>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/tally_link/link_records.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/auth_gateway.hpp"
#include "ports/event_bus.hpp"

namespace qx::app {

// tally_active_company: the active company from the user's list; none while none is active,
// while the firm view is on, or when the list does not hold it.
Task<std::optional<ports::AuthCompany>> tally_active_company(const AppState& state);

// stop_sync_before_switch: true when it stopped a sync of the company being left.
Task<bool> stop_sync_before_switch(const AppState& state, std::int64_t new_company_id);

// tally_set_active_company: `events` carries the progress of the sync it starts when asked.
Task<Result<CompanySwitch, AppError>> tally_set_active_company(const AppState& state,
                                                               ports::EventBus& events,
                                                               std::int64_t company_id,
                                                               bool start_sync);

}  // namespace qx::app
