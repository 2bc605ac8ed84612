// Party ledgers from agent records: the client or vendor that an approved draft created in the
// cloud books becomes a party ledger in the Tally company, under "Sundry Debtors" or "Sundry
// Creditors". `agent_party_preview` shows the ledger as it would be made; `agent_push_party`
// creates it unless Tally already has a ledger of that name. Nothing is registered with the
// cloud: the ledger lives in Tally only.
//
//   auto preview = co_await agent::agent_party_preview(*state, company_id, "client", 42);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/agent/agent_helpers.hpp"
#include "application/agent/company_guard.hpp"
#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"

namespace qx::app::agent {

// PartyLedgerDraft: the ledger as it would be made in Tally.
struct PartyLedgerDraft {
  std::string name;
  std::string group;  // replaced by the kind's group before anything is created
  std::optional<std::string> gstin;
  std::optional<std::string> pan;
  std::optional<std::string> address;  // the address parts joined with ", "
  std::optional<std::string> state;
  std::optional<std::string> pincode;
  std::optional<std::string> country;
  std::optional<std::string> phone;
  std::optional<std::string> email;
};

struct PartyPreview {
  std::string kind;  // "vendor" or "client"
  std::int64_t id = 0;
  PartyLedgerDraft draft;
  bool exists_in_tally = false;
  std::vector<std::string> gaps;  // of "address", "state", "gstin", "pan", in that order
};

struct PartyPushResult {
  std::string outcome;      // "created" or "already_there"
  std::string ledger_name;  // as sent, or as Tally writes it
  std::string group;
};

// party_draft_from_record: the ledger a cloud client or vendor record becomes.
PartyLedgerDraft party_draft_from_record(PartyKind kind, const Json& record);
// new_party_ledger: the draft as the ledger Tally is asked to import.
ports::NewPartyLedger new_party_ledger(const PartyLedgerDraft& draft);
// party_ledger_gaps: the fields Tally would want that the draft lacks.
std::vector<std::string> party_ledger_gaps(const PartyLedgerDraft& draft);

// fetch_party_record: the cloud's client or vendor record.
Task<Result<Json, AppError>> fetch_party_record(const AppState& state, const AgentCompany& guard,
                                                PartyKind kind, std::int64_t id);
// open_company_ledger_names: the ledger names of the company open in Tally; none when Tally
// cannot say (closed, no company open, a failed read). Never fails.
Task<std::optional<std::vector<std::string>>> open_company_ledger_names(const AppState& state);

Task<Result<PartyPreview, AppError>> agent_party_preview(const AppState& state,
                                                         std::int64_t company_id, std::string kind,
                                                         std::int64_t id);
Task<Result<PartyPushResult, AppError>> agent_push_party(const AppState& state,
                                                         std::int64_t company_id, std::string kind,
                                                         std::int64_t id,
                                                         std::optional<PartyLedgerDraft> draft);

}  // namespace qx::app::agent
