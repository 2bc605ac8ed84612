// A run's pauses and cancel: the control record kept with the session row, and the commands
// that write it (pause, resume, cancel).
//
//   auto control = co_await push::read_session_control(*state->push_store, session);
//   if (push::is_paused(control)) wait();
#pragma once

#include <optional>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/push/stored_records.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "common/uuid.hpp"
#include "ports/push_store.hpp"

namespace qx::app::push {

// is_paused: not cancelled and the last pause still open.
bool is_paused(const SessionControl& control);

// read_session_control: the session's record; empty when the session has no row, no record,
// one that does not read, or the store fails. Never fails.
Task<SessionControl> read_session_control(ports::PushStore& store, Uuid session);

// save_session_control: writes the record whole. A session without a row fails: the record
// would be written nowhere and the pause or cancel would do nothing while reporting success.
Task<Result<std::monostate, AppError>> save_session_control(ports::PushStore& store, Uuid session,
                                                            const SessionControl& control);

// control_stamp_now: the current time and the signed-in user.
Task<ControlStamp> control_stamp_now(ports::CredentialVault& vault);

// tally_push_pause / tally_push_resume / tally_push_cancel: the commands' handlers.
Task<Result<std::monostate, AppError>> tally_push_pause(const AppState& state);
Task<Result<std::monostate, AppError>> tally_push_resume(const AppState& state);
// stop_sending: also cancel the batches being sent (a company switch).
Task<Result<std::monostate, AppError>> tally_push_cancel(const AppState& state, bool stop_sending);

}  // namespace qx::app::push
