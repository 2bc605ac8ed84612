// The lane commands: a file's VaspAuditor chats (find, open or reuse, list, read one, close a
// waiting card). Each guards the company, calls one lanes operation and maps its error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "common/result.hpp"
#include "common/task.hpp"

namespace qx::app {

// require_lane_file: passes when the chat is bound to the screen's file.
Result<void, AppError> require_lane_file(std::optional<std::int64_t> bound,
                                         std::int64_t vasp_upload_id);

Task<Result<ports::LaneChat, AppError>> auditor_lane_get(AppStatePtr state, std::int64_t company_id,
                                                         std::int64_t vasp_upload_id);
Task<Result<ports::LaneOpened, AppError>> auditor_lane_open(AppStatePtr state,
                                                            std::int64_t company_id,
                                                            std::int64_t vasp_upload_id,
                                                            bool new_chat);
// auditor_conversations: only the chats bound to this file, in the order received.
Task<Result<std::vector<ports::ConversationItem>, AppError>> auditor_conversations(
    AppStatePtr state, std::int64_t company_id, std::int64_t vasp_upload_id,
    std::optional<std::string> query);
// auditor_conversation: the chat, unless it belongs to another file or to none.
Task<Result<ports::ConversationDetail, AppError>> auditor_conversation(AppStatePtr state,
                                                                       std::int64_t company_id,
                                                                       std::int64_t vasp_upload_id,
                                                                       std::string conversation_id);
Task<Result<std::monostate, AppError>> auditor_resolve_card(AppStatePtr state,
                                                            std::int64_t company_id,
                                                            std::string conversation_id,
                                                            std::string card_id, std::string status,
                                                            std::optional<Json> resolved_block);

}  // namespace qx::app
