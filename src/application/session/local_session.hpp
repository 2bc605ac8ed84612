// clear_local_session: returns this computer to the signed-out state without asking any
// server: the session, the chosen firm, practice view and company, and every saved Busy login
// are forgotten, and a running Busy sync is told to stop first. Tally and Busy links, the
// database key and the machine id stay.
#pragma once

#include "application/app_state.hpp"
#include "common/task.hpp"

namespace qx::app::session {

// Never fails: every deletion is tried, whatever the ones before it gave.
Task<void> clear_local_session(const AppState& state);

}  // namespace qx::app::session
