// The agent commands: the drafts lane (lane, drafts, their save, approval, discard and undo,
// the records an upload became), the reference lists of the draft forms, party ledgers and
// journal entries to Tally, and the Tally states of agent records. Each reads its arguments by
// their camelCase keys, runs its handler and answers the record, or the handler's AppError.
#include "application/agent/draft_commands.hpp"
#include "application/agent/journal_push.hpp"
#include "application/agent/party_ledgers.hpp"
#include "application/agent/tally_states.hpp"
#include "desktop/ipc/agent_records_json.hpp"
#include "desktop/ipc/app_state_call.hpp"
#include "desktop/ipc/dispatcher.hpp"

namespace qx::desktop::ipc {

namespace agent = app::agent;

namespace {

// Each command runs inside the span its row of commands.def declares.

void answer_outcome(CommandCall& call, Result<ports::DraftUpdateOutcome, app::AppError> outcome) {
  if (!outcome) return reject_app_error(call, std::move(outcome).error());
  call.resolve(ports::draft_update_outcome_json(*outcome));
}

// The reference searches by a typed term (clients, vendors, categories) share one shape.
template <auto Search>
Task<void> ref_search(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(std::string term, call.string("term"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await Search(*state, company_id, std::move(term)));
}

}  // namespace

Task<void> cmd_agent_lane(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(const std::int64_t upload_id, call.i64("vaspUploadId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_lane(*state, company_id, upload_id));
}

Task<void> cmd_agent_drafts(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(agent::DraftFilter filter, call.args().required<agent::DraftFilter>("filter"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_drafts(*state, company_id, std::move(filter)));
}

Task<void> cmd_agent_drafts_by_ids(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(auto ids, call.args().required<std::vector<std::int64_t>>("ids"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_drafts_by_ids(*state, company_id, std::move(ids)));
}

Task<void> cmd_agent_draft_get(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(const std::int64_t id, call.i64("id"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_draft_get(*state, company_id, id));
}

Task<void> cmd_agent_created_records(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(const std::int64_t upload_id, call.i64("vaspUploadId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_created_records(*state, company_id, upload_id));
}

Task<void> cmd_agent_draft_update(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(const std::int64_t id, call.i64("id"));
  QX_ARG(Json patch, call.any("patch"));
  QX_ARG(auto line_ops, call.args().optional<ports::LineOps>("lineOps"));
  QX_ARG(auto version, call.optional_i64("version"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer_outcome(call, co_await agent::agent_draft_update(*state, company_id, id, std::move(patch),
                                                          std::move(line_ops), version));
}

Task<void> cmd_agent_draft_undo(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(const std::int64_t id, call.i64("id"));
  QX_ARG(auto leave, call.args().optional<bool>("leaveInTally"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_draft_undo(*state, company_id, id, leave.value_or(false)));
}

Task<void> cmd_agent_drafts_approve(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(auto ids, call.args().required<std::vector<std::int64_t>>("ids"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_drafts_approve(*state, company_id, std::move(ids)));
}

Task<void> cmd_agent_drafts_discard(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(auto ids, call.args().required<std::vector<std::int64_t>>("ids"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_drafts_discard(*state, company_id, std::move(ids)));
}

Task<void> cmd_agent_card_ledger(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(auto account_id, call.optional_i64("accountId"));
  QX_ARG(auto name, call.optional_string("name"));
  QX_ARG(std::string card_name, call.string("cardName"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_card_ledger(*state, company_id, account_id, std::move(name),
                                                 std::move(card_name)));
}

Task<void> cmd_agent_tds_estimate(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(const std::int64_t section_id, call.i64("sectionId"));
  QX_ARG(std::string amount, call.string("amount"));
  QX_ARG(std::string date, call.string("date"));
  QX_ARG(auto vendor_id, call.optional_i64("vendorId"));
  QX_ARG(auto gstin, call.optional_string("gstin"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_tds_estimate(*state, company_id, section_id, std::move(amount),
                                                  std::move(date), vendor_id, std::move(gstin)));
}

Task<void> cmd_agent_ref_clients(CommandCall& call) {
  co_await ref_search<&agent::agent_ref_clients>(call);
}

Task<void> cmd_agent_ref_vendors(CommandCall& call) {
  co_await ref_search<&agent::agent_ref_vendors>(call);
}

Task<void> cmd_agent_ref_categories(CommandCall& call) {
  co_await ref_search<&agent::agent_ref_categories>(call);
}

Task<void> cmd_agent_ref_tds_sections(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_ref_tds_sections(*state, company_id));
}

Task<void> cmd_agent_ref_luts(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_ref_luts(*state, company_id));
}

Task<void> cmd_agent_ref_accounts(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(std::string role, call.string("role"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_ref_accounts(*state, company_id, std::move(role)));
}

Task<void> cmd_agent_ref_open_documents(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(std::string party, call.string("party"));
  QX_ARG(const std::int64_t party_id, call.i64("partyId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call,
         co_await agent::agent_ref_open_documents(*state, company_id, std::move(party), party_id));
}

Task<void> cmd_agent_payment_voucher(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(const std::int64_t id, call.i64("id"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_payment_voucher(*state, company_id, id));
}

Task<void> cmd_agent_ref_tax_profile(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  auto enabled = co_await agent::agent_ref_tax_profile(*state, company_id);
  if (!enabled) co_return reject_app_error(call, std::move(enabled).error());
  call.resolve(Json{{"tds_enabled", *enabled}});
}

Task<void> cmd_agent_party_preview(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(std::string kind, call.string("kind"));
  QX_ARG(const std::int64_t id, call.i64("id"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_party_preview(*state, company_id, std::move(kind), id));
}

Task<void> cmd_agent_push_party(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(std::string kind, call.string("kind"));
  QX_ARG(const std::int64_t id, call.i64("id"));
  QX_ARG(auto draft, call.args().optional<agent::PartyLedgerDraft>("draft"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_push_party(*state, company_id, std::move(kind), id,
                                                std::move(draft)));
}

Task<void> cmd_agent_journal_plan(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(const std::int64_t id, call.i64("journalEntryId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_journal_plan(*state, company_id, id));
}

Task<void> cmd_agent_journal_post(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(const std::int64_t id, call.i64("journalEntryId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_journal_post(*state, company_id, id));
}

Task<void> cmd_agent_push_journal(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(agent::JournalPushRequest request,
         call.args().required<agent::JournalPushRequest>("request"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_push_journal(state, company_id, std::move(request)));
}

Task<void> cmd_agent_remove_journal_from_tally(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(const std::int64_t id, call.i64("journalEntryId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  auto removed = co_await agent::agent_remove_journal_from_tally(state, company_id, id);
  if (!removed) co_return reject_app_error(call, std::move(removed).error());
  call.resolve(Json(*removed));
}

Task<void> cmd_agent_tally_states(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(auto records, call.args().required<std::vector<agent::AgentRecordRef>>("records"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await agent::agent_tally_states(*state, company_id, std::move(records)));
}

}  // namespace qx::desktop::ipc
