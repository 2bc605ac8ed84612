/*
 * Serves the agent's draft and lookup commands as thin coroutines over state.agent, whose answers
 * come back as a value or a cloud error. A handler normally settles its arguments first, then asks
 * the company guard for a token, spends that token on one port call and passes the outcome through
 * mapped. Reading drafts by id instead shares one RowReads between several concurrent readers, and
 * listing created records walks pages until the reported total is covered. The reference lookups
 * go through ref_fetch, which differs from call to call only in the kind and one text argument.
 */
#include "application/agent/draft_commands.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <map>

#include "application/agent/agent_helpers.hpp"
#include "application/agent/company_guard.hpp"
#include "application/error_mappings.hpp"
#include "application/named_errors.hpp"
#include "common/side_by_side.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::agent {

using ports::CloudError;
using ports::DraftRow;
using ports::RefKind;

namespace {

constexpr std::string_view kNoSuchDraft = "That draft does not exist.";
// Together these bound the walk in agent_created_records: 30 pages of 100 ask for at most 3000
// rows, and the listing ends with what has been gathered by then.
constexpr std::size_t kCreatedRecordPages = 30;
constexpr std::uint32_t kCreatedRecordsPerPage = 100;

// Moves the value out unchanged or turns the cloud error into the app's error. It takes the
// outcome by value, so the caller gives up its copy.
template <class T>
Result<T, AppError> mapped(Result<T, CloudError> outcome) {
  if (!outcome) return fail(app_error_from_uploads(std::move(outcome).error()));
  return std::move(*outcome);
}

// The one argument is text for every kind: a search term, a party or voucher id written as digits,
// or an empty string where the list takes none. The guard runs here, so callers need only check
// their own arguments.
R<Json> ref_fetch(const AppState& state, std::int64_t company_id, RefKind kind, std::string arg) {
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(state, company_id));
  auto answer =
      co_await state.agent->ref_data(std::move(guard.token), company_id, kind, std::move(arg));
  co_return mapped(std::move(answer));
}

// One slot per kept id, filled by whichever reader took it.
struct RowReads {
  // Set before the first reader starts and not changed while they run. The two vectors below have
  // the same length, and slot i in each belongs to ids[i].
  std::vector<std::int64_t> ids;
  // Empty until the slot's read has ended. The result inside keeps a failed read apart from one
  // that has not happened.
  std::vector<std::optional<Result<DraftRow, CloudError>>> results;
  // The rank in which the slot's read ended, starting at 0, not a time.
  std::vector<std::size_t> finished_at;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
};

// One worker of the pool started by agent_drafts_by_ids. The token is its own copy because it is
// used for many reads, while state and reads are borrowed and must outlive the coroutine.
Task<void> read_rows(const AppState& state, std::string token, std::int64_t company_id,
                     RowReads& reads) {
  // The atomic increment hands each index to one reader only. With 8 ids and 6 readers, indices 0
  // to 5 go first, 6 and 7 go to whichever readers come free, and an index of 8 or more ends the
  // loop.
  for (std::size_t i = reads.next++; i < reads.ids.size(); i = reads.next++) {
    auto row = co_await state.agent->staged_row(token, company_id, reads.ids[i]);
    reads.results[i] = std::move(row);
    reads.finished_at[i] = reads.finished++;
  }
}

}  // namespace

R<ports::AgentLane> agent_lane(const AppState& state, std::int64_t company_id,
                               std::int64_t vasp_upload_id) {
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(state, company_id));
  co_return mapped(
      co_await state.agent->lane_steps(std::move(guard.token), company_id, vasp_upload_id));
}

R<ports::AgentDraftPage> agent_drafts(const AppState& state, std::int64_t company_id,
                                      DraftFilter filter) {
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(state, company_id));
  ports::StagedFilter query;
  query.vasp_upload_id = filter.vasp_upload_id;
  query.conversation_id = std::move(filter.conversation_id);
  query.status = std::move(filter.status);
  query.group_key = std::move(filter.group_key);
  query.page = filter.page;
  // A page size of 0 is sent as 1 and 500 as 100. With none given, the query keeps its own
  // default.
  if (filter.per_page) query.per_page = std::clamp<std::uint32_t>(*filter.per_page, 1, 100);
  co_return mapped(
      co_await state.agent->staged_list(std::move(guard.token), company_id, std::move(query)));
}

R<std::vector<DraftRow>> agent_drafts_by_ids(const AppState& state, std::int64_t company_id,
                                             std::vector<std::int64_t> ids) {
  // Repeats are removed before the limit is tested, so 60 ids of which 15 are repeats count as 45
  // and pass.
  auto kept = distinct_positive_ids(ids);
  if (kept.size() > kMaxDraftsByIds)
    co_return fail(upload_rejected_error("Too many drafts at once. Try fewer."));
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(state, company_id));
  // No usable id is a successful empty answer here, unlike in approve and discard. It comes after
  // the guard, so a refused company still gives an error.
  if (kept.empty()) co_return std::vector<DraftRow>{};

  RowReads reads;
  reads.ids = std::move(kept);
  // Both vectors get their full size before any reader starts, because the readers write by index
  // and do not grow them.
  reads.results.resize(reads.ids.size());
  reads.finished_at.resize(reads.ids.size());
  std::vector<Task<void>> readers;
  // Short lists start fewer readers: 3 ids need 3, while 20 ids share 6.
  const std::size_t count = std::min(kDraftReadsInFlight, reads.ids.size());
  for (std::size_t i = 0; i < count; ++i)
    readers.push_back(read_rows(state, guard.token, company_id, reads));
  // The readers hold a reference to the local reads, so this function has to wait for them before
  // it goes on or returns.
  auto errors = co_await side_by_side(std::move(readers));
  // An exception is rethrown before the results are looked at, since a reader that threw may have
  // left its slot empty, and the loop below dereferences every slot.
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);

  // The failure that finished first is the one reported.
  std::optional<std::size_t> first_failure;
  for (std::size_t i = 0; i < reads.ids.size(); ++i) {
    const auto& r = *reads.results[i];
    if (r || r.error().kind() == CloudError::Kind::NotFound) continue;
    // Ranks decide, not positions: if slots 0 and 2 failed with ranks 2 and 1, slot 2 is reported
    // although it comes later in the list.
    if (!first_failure || reads.finished_at[i] < reads.finished_at[*first_failure])
      first_failure = i;
  }
  if (first_failure)
    co_return fail(app_error_from_uploads(std::move(*reads.results[*first_failure]).error()));
  std::vector<DraftRow> rows;
  // Going by slot puts the rows in the order of the ids, whatever order the reads ended in. The
  // failures still present here are drafts that were not found.
  for (auto& r : reads.results)
    if (*r) rows.push_back(std::move(**r));
  co_return rows;
}

R<ports::ApproveResult> agent_drafts_approve(const AppState& state, std::int64_t company_id,
                                             std::vector<std::int64_t> ids) {
  auto kept = distinct_positive_ids(ids);
  // An empty selection is refused before the guard, so it costs no call. The same holds in
  // agent_drafts_discard.
  if (kept.empty()) co_return fail(upload_rejected_error("Nothing is selected to approve."));
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(state, company_id));
  co_return mapped(co_await state.agent->staged_approve_group(std::move(guard.token), company_id,
                                                              std::move(kept)));
}

R<std::vector<DraftRow>> agent_drafts_discard(const AppState& state, std::int64_t company_id,
                                              std::vector<std::int64_t> ids) {
  auto kept = distinct_positive_ids(ids);
  if (kept.empty()) co_return fail(upload_rejected_error("Nothing is selected to discard."));
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(state, company_id));
  co_return mapped(co_await state.agent->staged_discard_group(std::move(guard.token), company_id,
                                                              std::move(kept)));
}

R<ports::DraftDetail> agent_draft_get(const AppState& state, std::int64_t company_id,
                                      std::int64_t id) {
  // Ids start at 1, so anything lower is answered at once with the same text in get, update and
  // undo.
  if (id < 1) co_return fail(upload_rejected_error(kNoSuchDraft));
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(state, company_id));
  co_return mapped(co_await state.agent->staged_detail(std::move(guard.token), company_id, id));
}

R<ports::DraftUpdateOutcome> agent_draft_update(const AppState& state, std::int64_t company_id,
                                                std::int64_t id, Json patch,
                                                std::optional<ports::LineOps> line_ops,
                                                std::optional<std::int64_t> version) {
  if (id < 1) co_return fail(upload_rejected_error(kNoSuchDraft));
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(state, company_id));
  // The patch, the line operations and the version go on as given; only the id is checked on this
  // side.
  co_return mapped(co_await state.agent->staged_update(
      std::move(guard.token), company_id, id, std::move(patch), std::move(line_ops), version));
}

R<DraftRow> agent_draft_undo(const AppState& state, std::int64_t company_id, std::int64_t id,
                             bool leave_in_tally) {
  if (id < 1) co_return fail(upload_rejected_error(kNoSuchDraft));
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(state, company_id));
  co_return mapped(
      co_await state.agent->staged_undo(std::move(guard.token), company_id, id, leave_in_tally));
}

R<std::vector<DraftRow>> agent_created_records(const AppState& state, std::int64_t company_id,
                                               std::int64_t vasp_upload_id) {
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(state, company_id));
  // Keyed by draft id, which both sorts the answer and removes repeats. A row that shifts to a
  // later page between two reads is seen twice, and the later copy replaces the earlier one.
  std::map<std::int64_t, DraftRow> kept;
  std::uint64_t covered = 0;
  for (std::uint32_t page = 1; page <= kCreatedRecordPages; ++page) {
    ports::StagedFilter filter;
    filter.vasp_upload_id = vasp_upload_id;
    filter.status = "approved";
    filter.page = page;
    filter.per_page = kCreatedRecordsPerPage;
    // The token is copied, not moved, because the next page needs it again.
    auto listed = co_await state.agent->staged_list(guard.token, company_id, std::move(filter));
    // One failed page fails the whole call, so a partial list is not passed off as complete.
    if (!listed) co_return fail(app_error_from_uploads(std::move(listed).error()));
    // Counts the page size the answer reports, not the one requested. With 50 per page and a total
    // of 120, covered goes 50, 100, 150 and the loop ends after page 3. The clamp makes even a
    // reported 0 count as 1.
    covered += std::clamp<std::uint32_t>(listed->per_page, 1, 100);
    const bool empty = listed->rows.empty();
    for (auto& row : listed->rows) {
      // The upload is compared again on each row, so a row of another upload is dropped even if
      // the listing returns it.
      if (!row.created || row.vasp_upload_id != vasp_upload_id) continue;
      const auto id = row.draft_id;
      kept.insert_or_assign(id, std::move(row));
    }
    // A negative total is treated as 0, which ends the loop after the current page.
    if ((empty && listed->total_count == 0) ||
        covered >= static_cast<std::uint64_t>(std::max<std::int64_t>(listed->total_count, 0)))
      break;
  }
  std::vector<DraftRow> rows;
  for (auto& [id, row] : kept) rows.push_back(std::move(row));
  co_return rows;
}

R<Json> agent_card_ledger(const AppState& state, std::int64_t company_id,
                          std::optional<std::int64_t> account_id, std::optional<std::string> name,
                          std::string card_name) {
  std::string card(text::trim(card_name));
  if (card.empty()) co_return fail(upload_rejected_error("Enter the name of the card."));
  std::optional<std::string> ledger;
  // A name of nothing but white space counts as no name, so it cannot satisfy the check below.
  if (name) {
    std::string n(text::trim(*name));
    if (!n.empty()) ledger = std::move(n);
  }
  // Either an account id or a ledger name is enough. When both are given, both are sent.
  if (!account_id && !ledger)
    co_return fail(upload_rejected_error("Name the ledger that is the card."));
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(state, company_id));
  co_return mapped(co_await state.agent->card_ledger(std::move(guard.token), company_id, account_id,
                                                     std::move(ledger), std::move(card)));
}

R<Json> agent_tds_estimate(const AppState& state, std::int64_t company_id, std::int64_t section_id,
                           std::string amount, std::string date,
                           std::optional<std::int64_t> vendor_id,
                           std::optional<std::string> gstin) {
  QX_CO_TRY(AgentCompany guard, co_await require_agent_company(state, company_id));
  ports::QueryPairs query{{"amount", std::move(amount)}, {"date", std::move(date)}};
  // A vendor id of 0 or less is left out of the query, as if no vendor had been chosen.
  if (vendor_id && *vendor_id > 0) query.emplace_back("vendor_id", std::to_string(*vendor_id));
  // A blank GSTIN is left out too, so the query has no empty gstin pair.
  if (gstin) {
    std::string g(text::trim(*gstin));
    if (!g.empty()) query.emplace_back("gstin", std::move(g));
  }
  co_return mapped(co_await state.agent->tds_estimate(std::move(guard.token), company_id,
                                                      section_id, std::move(query)));
}

R<Json> agent_ref_clients(const AppState& state, std::int64_t company_id, std::string term) {
  co_return co_await ref_fetch(state, company_id, RefKind::Clients, std::move(term));
}

R<Json> agent_ref_vendors(const AppState& state, std::int64_t company_id, std::string term) {
  co_return co_await ref_fetch(state, company_id, RefKind::Vendors, std::move(term));
}

R<Json> agent_ref_categories(const AppState& state, std::int64_t company_id, std::string term) {
  co_return co_await ref_fetch(state, company_id, RefKind::Categories, std::move(term));
}

R<Json> agent_ref_tds_sections(const AppState& state, std::int64_t company_id) {
  co_return co_await ref_fetch(state, company_id, RefKind::TdsSections, std::string());
}

R<Json> agent_ref_luts(const AppState& state, std::int64_t company_id) {
  co_return co_await ref_fetch(state, company_id, RefKind::Luts, std::string());
}

R<Json> agent_ref_accounts(const AppState& state, std::int64_t company_id, std::string role) {
  static const std::map<std::string, RefKind, std::less<>> kRoles = {
      {"sales_line", RefKind::SalesLineAccounts},
      {"bill_line", RefKind::BillLineAccounts},
      {"sales_discount", RefKind::SalesDiscountAccounts},
      {"settlement", RefKind::SettlementAccounts},
      {"advance_received", RefKind::AdvanceReceivedAccounts},
      {"advance_made", RefKind::AdvanceMadeAccounts},
  };
  // The lookup is case-sensitive, so "Settlement" is refused where "settlement" is found, and the
  // refusal comes before the guard is asked.
  auto it = kRoles.find(role);
  if (it == kRoles.end()) co_return fail(upload_rejected_error("Unknown ledger list."));
  co_return co_await ref_fetch(state, company_id, it->second, std::string());
}

R<Json> agent_ref_open_documents(const AppState& state, std::int64_t company_id, std::string party,
                                 std::int64_t party_id) {
  if (party_id < 1) co_return fail(upload_rejected_error("Choose the client or vendor first."));
  RefKind kind{};
  // The party text picks the kind of list, and the id alone then travels as the argument.
  if (party == "client") {
    kind = RefKind::ClientOpenDocuments;
  } else if (party == "vendor") {
    kind = RefKind::VendorOpenDocuments;
  } else {
    co_return fail(upload_rejected_error("Unknown party."));
  }
  co_return co_await ref_fetch(state, company_id, kind, std::to_string(party_id));
}

R<Json> agent_payment_voucher(const AppState& state, std::int64_t company_id, std::int64_t id) {
  if (id < 1) co_return fail(upload_rejected_error("That payment does not exist."));
  co_return co_await ref_fetch(state, company_id, RefKind::PaymentVoucherById, std::to_string(id));
}

// Reads the answer instead of passing it on. A failed fetch is returned as an error and not as
// false, so callers can tell "off" from "unknown".
R<bool> agent_ref_tax_profile(const AppState& state, std::int64_t company_id) {
  QX_CO_TRY(Json answer,
            co_await ref_fetch(state, company_id, RefKind::TdsProfiles, std::string()));
  co_return tds_enabled_from_profile(answer);
}

}  // namespace qx::app::agent
