// The drafts lane: the handlers of the agent commands that read, save, approve, discard and undo
// the AI agent's drafts of an upload, look up what the draft forms need (clients, vendors,
// ledgers, TDS sections, open documents, a payment voucher), turn a ledger into a card's account
// and ask what a TDS section would withhold. Each checks its arguments (code
// "QX-UPLOAD-REJECTED"), then the company guard, then calls the agent port; port failures go
// through app_error_from_uploads. The cloud is the only store of drafts: nothing is kept here.
//
//   auto page = co_await agent::agent_drafts(*state, company_id, DraftFilter{.status = "pending"});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/agent_gateway.hpp"

namespace qx::app::agent {

template <class T>
using R = Task<Result<T, AppError>>;

// DraftFilter: which drafts "agent_drafts" lists (the kind filter is never the UI's).
struct DraftFilter {
  std::optional<std::int64_t> vasp_upload_id;
  std::optional<std::string> conversation_id;
  std::optional<std::string> group_key;
  std::optional<std::string> status;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;  // sent clamped to 1..100
};

// The most drafts one "agent_drafts_by_ids" refreshes, and its requests in flight at once.
inline constexpr std::size_t kMaxDraftsByIds = 50;
inline constexpr std::size_t kDraftReadsInFlight = 6;

R<ports::AgentLane> agent_lane(const AppState& state, std::int64_t company_id,
                               std::int64_t vasp_upload_id);
R<ports::AgentDraftPage> agent_drafts(const AppState& state, std::int64_t company_id,
                                      DraftFilter filter);
// agent_drafts_by_ids: the rows of the distinct positive ids, in their order; a draft the cloud
// no longer has is left out; any other failure fails the call.
R<std::vector<ports::DraftRow>> agent_drafts_by_ids(const AppState& state, std::int64_t company_id,
                                                    std::vector<std::int64_t> ids);
R<ports::ApproveResult> agent_drafts_approve(const AppState& state, std::int64_t company_id,
                                             std::vector<std::int64_t> ids);
R<std::vector<ports::DraftRow>> agent_drafts_discard(const AppState& state, std::int64_t company_id,
                                                     std::vector<std::int64_t> ids);
R<ports::DraftDetail> agent_draft_get(const AppState& state, std::int64_t company_id,
                                      std::int64_t id);
R<ports::DraftUpdateOutcome> agent_draft_update(const AppState& state, std::int64_t company_id,
                                                std::int64_t id, Json patch,
                                                std::optional<ports::LineOps> line_ops,
                                                std::optional<std::int64_t> version);
R<ports::DraftRow> agent_draft_undo(const AppState& state, std::int64_t company_id, std::int64_t id,
                                    bool leave_in_tally);
// agent_created_records: the upload's approved drafts that made a record, once each, by id.
R<std::vector<ports::DraftRow>> agent_created_records(const AppState& state,
                                                      std::int64_t company_id,
                                                      std::int64_t vasp_upload_id);

R<Json> agent_card_ledger(const AppState& state, std::int64_t company_id,
                          std::optional<std::int64_t> account_id, std::optional<std::string> name,
                          std::string card_name);
R<Json> agent_tds_estimate(const AppState& state, std::int64_t company_id, std::int64_t section_id,
                           std::string amount, std::string date,
                           std::optional<std::int64_t> vendor_id, std::optional<std::string> gstin);

// The reference lists: {"data": [...]} and whatever else the cloud sent.
R<Json> agent_ref_clients(const AppState& state, std::int64_t company_id, std::string term);
R<Json> agent_ref_vendors(const AppState& state, std::int64_t company_id, std::string term);
R<Json> agent_ref_categories(const AppState& state, std::int64_t company_id, std::string term);
R<Json> agent_ref_tds_sections(const AppState& state, std::int64_t company_id);
R<Json> agent_ref_luts(const AppState& state, std::int64_t company_id);
// agent_ref_accounts: role "sales_line", "bill_line", "sales_discount", "settlement",
// "advance_received" or "advance_made", exactly.
R<Json> agent_ref_accounts(const AppState& state, std::int64_t company_id, std::string role);
R<Json> agent_ref_open_documents(const AppState& state, std::int64_t company_id, std::string party,
                                 std::int64_t party_id);
R<Json> agent_payment_voucher(const AppState& state, std::int64_t company_id, std::int64_t id);
// agent_ref_tax_profile: whether the company has TDS on.
R<bool> agent_ref_tax_profile(const AppState& state, std::int64_t company_id);

}  // namespace qx::app::agent
