/*
 * Passes chat requests about an uploaded file to the lanes port on behalf of one company. Each
 * command first awaits require_agent_company, returns its error if it fails, and otherwise uses
 * its token for a single port call whose errors are mapped to AppError. The two commands that read
 * conversations also hold the answer to the requested upload: the list drops chats bound
 * elsewhere, and the single chat is refused through require_lane_file.
 */
#include "application/auditor/lane_commands.hpp"

#include "application/agent/company_guard.hpp"
#include "application/error_mappings.hpp"

namespace qx::app {

// A chat bound to no file is refused just like one bound to another file. The refusal is built as
// a service error with status 409 and sent through the same mapping as port errors, so callers
// handle both alike.
Result<void, AppError> require_lane_file(std::optional<std::int64_t> bound,
                                         std::int64_t vasp_upload_id) {
  if (bound && *bound == vasp_upload_id) return {};
  return fail(app_error_from_auditor(ports::AuditorError::service(
      {"lane_other_file",
       "This chat belongs to a different file. Open this file's VaspAuditor chat again.",
       std::nullopt, 409})));
}

Task<Result<ports::LaneChat, AppError>> auditor_lane_get(AppStatePtr state, std::int64_t company_id,
                                                         std::int64_t vasp_upload_id) {
  auto guard = co_await require_agent_company(*state, company_id);
  if (!guard) co_return fail(std::move(guard.error()));
  auto r = co_await state->auditor_lanes->lane_get(guard->token, company_id, vasp_upload_id);
  if (!r) co_return fail(app_error_from_auditor(std::move(r.error())));
  co_return std::move(*r);
}

Task<Result<ports::LaneOpened, AppError>> auditor_lane_open(AppStatePtr state,
                                                            std::int64_t company_id,
                                                            std::int64_t vasp_upload_id,
                                                            bool new_chat) {
  auto guard = co_await require_agent_company(*state, company_id);
  if (!guard) co_return fail(std::move(guard.error()));
  // new_chat is handed on as it came; whether a chat is reused or created is settled behind the
  // port.
  auto r =
      co_await state->auditor_lanes->lane_open(guard->token, company_id, vasp_upload_id, new_chat);
  if (!r) co_return fail(app_error_from_auditor(std::move(r.error())));
  co_return std::move(*r);
}

Task<Result<std::vector<ports::ConversationItem>, AppError>> auditor_conversations(
    AppStatePtr state, std::int64_t company_id, std::int64_t vasp_upload_id,
    std::optional<std::string> query) {
  auto guard = co_await require_agent_company(*state, company_id);
  if (!guard) co_return fail(std::move(guard.error()));
  auto r = co_await state->auditor_lanes->lane_conversations(guard->token, company_id,
                                                             vasp_upload_id, std::move(query));
  if (!r) co_return fail(app_error_from_auditor(std::move(r.error())));
  // Keeps the port's order. For upload 7, items bound to 7, 8 and 7 give the first and third. If
  // none match, the result is an empty list and not an error. Matching items are moved out of the
  // answer, so it must not be read afterwards.
  std::vector<ports::ConversationItem> mine;
  for (auto& c : *r)
    if (c.bound_vasp_upload_id == vasp_upload_id) mine.push_back(std::move(c));
  co_return mine;
}

Task<Result<ports::ConversationDetail, AppError>> auditor_conversation(
    AppStatePtr state, std::int64_t company_id, std::int64_t vasp_upload_id,
    std::string conversation_id) {
  auto guard = co_await require_agent_company(*state, company_id);
  if (!guard) co_return fail(std::move(guard.error()));
  auto r = co_await state->auditor_lanes->lane_conversation(guard->token, company_id,
                                                            std::move(conversation_id));
  if (!r) co_return fail(app_error_from_auditor(std::move(r.error())));
  // The binding is known only from the fetched chat, so this check has to follow the port call. On
  // a mismatch the fetched detail is dropped and only the error is returned.
  if (auto ok = require_lane_file(r->conversation.bound_vasp_upload_id, vasp_upload_id); !ok)
    co_return fail(std::move(ok.error()));
  co_return std::move(*r);
}

Task<Result<std::monostate, AppError>> auditor_resolve_card(AppStatePtr state,
                                                            std::int64_t company_id,
                                                            std::string conversation_id,
                                                            std::string card_id, std::string status,
                                                            std::optional<Json> resolved_block) {
  auto guard = co_await require_agent_company(*state, company_id);
  if (!guard) co_return fail(std::move(guard.error()));
  // status and resolved_block are forwarded without being inspected, and an absent block stays
  // absent. A rule about their values would have to be added before this call.
  auto r = co_await state->auditor_lanes->resolve_card(
      guard->token, company_id, std::move(conversation_id), std::move(card_id), std::move(status),
      std::move(resolved_block));
  if (!r) co_return fail(app_error_from_auditor(std::move(r.error())));
  co_return std::monostate{};
}

}  // namespace qx::app
