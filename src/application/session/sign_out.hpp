// auth_sign_out: ends the session on this computer. While a token is stored it first asks the
// auditor service to stop the chat turns still running (waiting at most 4 s for them all) and
// tells the cloud to end the session; whatever the cloud answers, the auditor's streams stop,
// its temporary folder goes and the local session is reset. Never fails, so a user is never
// stuck signed in because a server cannot be reached.
#pragma once

#include <chrono>

#include "application/app_state.hpp"
#include "common/task.hpp"

namespace qx::app::session {

inline constexpr std::chrono::seconds kChatStopWait{4};

Task<void> auth_sign_out(const AppState& state);

}  // namespace qx::app::session
