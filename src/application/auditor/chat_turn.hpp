// The chat turn commands of the VaspAuditor assistant: `auditor_chat_send` checks the turn,
// remembers it in the running-turn registry, streams it and forwards each frame to the UI's
// channel as it arrives; `auditor_chat_stop` asks the service to stop a turn, also one started
// for a company the user has since left.
//
//   auto r = co_await auditor_chat_send(state, company_id, request, [&](const Json& f) {
//     return channel->send(f), true;
//   });
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"

namespace qx::app {

inline constexpr std::string_view kVaspAuditorTarget = "qx_application::commands::vasp_auditor";

// ChatTurnRequest: the `request` argument: the port's request and the `surface` it names.
struct ChatTurnRequest {
  ports::ChatSendRequest turn;
  std::optional<std::string> surface;
};

// chat_turn_request_from_json: the ten camelCase keys (null counts as absent; others ignored);
// the text of the failure when `turnId` is missing or a value has the wrong type.
Result<ChatTurnRequest, std::string> chat_turn_request_from_json(const Json& value);

// check_chat_request: nothing, or the QX-AUDITOR-REFUSED refusal.
std::optional<AppError> check_chat_request(const ChatTurnRequest& request);

// require_company_label: the label unless it is blank or "no-company" (QX-AGENT-COMPANY).
Result<std::string, AppError> require_company_label(std::string label);

// FrameOut: hands one frame (its JSON text) to the UI; false when the window has gone.
using FrameOut = std::function<bool(const Json& frame)>;

struct ChatTurnSettings {
  std::chrono::milliseconds watch_period = std::chrono::seconds(1);
};

Task<Result<std::monostate, AppError>> auditor_chat_send(AppStatePtr state, std::int64_t company_id,
                                                         ChatTurnRequest request, FrameOut out,
                                                         ChatTurnSettings settings = {});

Task<Result<std::string, AppError>> auditor_chat_stop(AppStatePtr state, std::int64_t company_id,
                                                      std::string turn_id);

}  // namespace qx::app
