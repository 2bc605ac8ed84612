// Journal entries to Tally. A journal entry the AI agent created in the cloud books reaches
// Tally in three steps the UI calls in turn: `agent_journal_plan` shows which Tally ledger each
// leg would post to (and why the entry cannot go yet), `agent_journal_post` puts a draft entry
// on the cloud books, and `agent_push_journal` imports a posted entry into the company open in
// Tally as a voucher of its own type, with the ledger the user chose for each leg, and queues
// its registration with the cloud.
//
// Money is turned into whole paise once, when the legs are read; every total, every balance
// check and every amount sent to Tally comes from those paise.
//
//   auto plan = co_await agent::agent_journal_plan(*state, company_id, entry_id);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/agent/agent_helpers.hpp"
#include "application/agent/company_guard.hpp"
#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"

namespace qx::app::agent {

// JournalLeg: one side of one line, in whole paise.
struct JournalLeg {
  std::int64_t paise = 0;
  bool debit = false;
  std::size_t line = 0;  // the line it comes from
};

struct JournalPlanParty {
  std::string kind;  // "vendor" or "client"
  std::int64_t id = 0;
  std::string name;
};

struct JournalPlanLine {
  std::uint32_t index = 0;
  std::string side;  // "debit" or "credit"
  double amount = 0;
  std::int64_t amount_paise = 0;
  std::string account_name;
  std::optional<JournalPlanParty> party;
  std::optional<std::string> description;
  std::optional<std::string> suggested_ledger;
  bool remembered = false;
  std::optional<std::string> account_group;
  std::optional<std::string> account_type;
  std::string group_hint;
};

struct JournalPlan {
  std::int64_t journal_entry_id = 0;
  std::optional<std::string> number;
  std::optional<std::string> date;
  std::optional<std::string> narration;
  std::string status;
  bool postable = false;
  std::optional<std::string> refusal;
  std::vector<JournalPlanLine> lines;
  double total_debit = 0;
  double total_credit = 0;
  bool balanced = false;
};

struct JournalPostOutcome {
  std::string status;
};

// JournalLedgerChoice: the ledger the user chose for one plan line, with the line as they saw
// it, so that a push over a changed entry is refused.
struct JournalLedgerChoice {
  std::uint32_t index = 0;
  std::string side;
  std::int64_t amount_paise = 0;
  std::string ledger;
};

struct JournalPushRequest {
  std::int64_t journal_entry_id = 0;
  std::vector<JournalLedgerChoice> lines;
};

struct JournalPushResult {
  std::string outcome;  // "imported", "linked" or "already_recorded"
  // The words of an entry in Tally whose registration this computer could not save yet.
  std::optional<std::string> notice;
};

// ResolvedLeg: a leg with the ledger as Tally writes it.
struct ResolvedLeg {
  std::string ledger;
  std::int64_t paise = 0;
  bool debit = false;
};

// JournalCheck: what a postable entry sends.
struct JournalCheck {
  std::string date;  // "%Y-%m-%d"
  std::vector<JournalLeg> legs;
  std::optional<std::string> number;
  std::optional<std::string> notes;
  std::string voucher_type;
};

// to_paise: rupees to whole paise, halves away from zero; not a number gives 0, beyond the
// 64-bit range saturates.
std::int64_t to_paise(double rupees);
// line_amount: a number, or a text with "," removed read as a number; else 0.
double line_amount(const Json& line, std::string_view key);
// journal_legs: a debit leg, then a credit leg, of each line whose side is at least one paisa.
std::vector<JournalLeg> journal_legs(const Json& entry);
// journal_date_text: "journal_date_iso", else "journal_date" (ISO, or "Aug 21st, 2026").
std::optional<std::string> journal_date_text(const Json& entry);
std::string journal_refusal_text(std::string_view status);
// journal_marker: "QX-JE-{id}", the voucher's remote id in Tally.
std::string journal_marker(std::int64_t id);
std::string journal_narration(std::int64_t id, const std::optional<std::string>& notes);
// journal_status: the entry's "status", lower-cased.
std::string journal_status(const Json& entry);

JournalPlan build_journal_plan(std::int64_t id, const Json& entry,
                               const std::vector<std::string>& tally_names);
Result<JournalCheck, AppError> check_journal_for_push(const Json& entry, std::int64_t id);
Result<std::vector<ResolvedLeg>, AppError> resolve_ledger_choices(
    const std::vector<JournalLeg>& legs, const std::vector<JournalLedgerChoice>& choices,
    const std::vector<std::string>& tally_names);

Task<Result<Json, AppError>> fetch_journal_entry(const AppState& state, const AgentCompany& guard,
                                                 std::int64_t id);
// note_push_began: the posting state's time of the latest push into Tally is now.
void note_push_began(const AppState& state);
// find_marker_in_day_book: the GUID of the voucher carrying the marker in the Day Book of the
// date's financial year (empty when the kept index lists the marker without one); none when
// there is none. The kept index is used unless `fresh`.
Task<Result<std::optional<std::string>, AppError>> find_marker_in_day_book(
    const AppState& state, std::string company, std::string marker, std::string date, bool fresh);

Task<Result<JournalPlan, AppError>> agent_journal_plan(const AppState& state,
                                                       std::int64_t company_id, std::int64_t id);
Task<Result<JournalPostOutcome, AppError>> agent_journal_post(const AppState& state,
                                                              std::int64_t company_id,
                                                              std::int64_t id);
Task<Result<JournalPushResult, AppError>> agent_push_journal(AppStatePtr state,
                                                             std::int64_t company_id,
                                                             JournalPushRequest request);

}  // namespace qx::app::agent
