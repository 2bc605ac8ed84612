// app_state_of: the application state a command works on, or the rejection when the set-up
// hook has not handed it to the host yet or the program runs without its local store. Shared by
// the wrappers of the application commands.
//
//   auto state = app_state_of(call);
//   if (!state) co_return;
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <variant>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/named_errors.hpp"
#include "common/json.hpp"
#include "common/json/record.hpp"
#include "common/result.hpp"
#include "desktop/ipc/command_call.hpp"
#include "desktop/store_status.hpp"

namespace qx::desktop::ipc {

// While the program runs without its local store, the state is made of stand-ins that keep
// nothing and know nothing (no link, no session, a run that never runs): every command on it
// answers why the store could not be opened instead.
inline std::shared_ptr<const app::AppState> app_state_of(CommandCall& call) {
  auto state = call.state<const app::AppState>();
  if (!state) {
    call.reject_text("state not managed for field `state` on command `" + call.name() +
                     "`. You must call `.manage()` before using this command");
    return state;
  }
  if (auto store = call.state<const StoreStatus>(); store && !store->opened) {
    call.reject(app::app_error_into_invoke_error(app::store_not_open_error(store->reason)));
    return nullptr;
  }
  return state;
}

// reject_app_error: the command's failure in the IPC error form.
inline void reject_app_error(CommandCall& call, app::AppError error) {
  call.reject(app::app_error_into_invoke_error(std::move(error)));
}

// reply_record: a record of the JSON kit as the command's answer, its keys in the record's
// order (nlohmann's parser keeps it; the kit's parser sorts them). Json goes out as it is.
template <class T>
void reply_record(CommandCall& call, const T& value) {
  if constexpr (std::is_same_v<T, Json>) {
    call.resolve(value);
  } else {
    call.resolve(Json::parse(json::write(value), nullptr, false));
  }
}

// answer: the outcome's record, null for an outcome that carries nothing, or the AppError.
template <class T>
void answer(CommandCall& call, Result<T, app::AppError> outcome) {
  if (!outcome) return reject_app_error(call, std::move(outcome).error());
  if constexpr (std::is_same_v<T, std::monostate>) {
    call.resolve(nullptr);
  } else {
    reply_record(call, *outcome);
  }
}

}  // namespace qx::desktop::ipc
