// app_state_of: the application state a command works on, or the rejection when the set-up
// hook has not handed it to the host yet. Shared by the wrappers of the application commands.
//
//   auto state = app_state_of(call);
//   if (!state) co_return;
#pragma once

#include <memory>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "desktop/ipc/command_call.hpp"

namespace qx::desktop::ipc {

inline std::shared_ptr<const app::AppState> app_state_of(CommandCall& call) {
  auto state = call.state<const app::AppState>();
  if (!state) call.reject_text("the application state is not ready");
  return state;
}

// reject_app_error: the command's failure in the IPC error form.
inline void reject_app_error(CommandCall& call, app::AppError error) {
  call.reject(app::app_error_into_invoke_error(std::move(error)));
}

}  // namespace qx::desktop::ipc
