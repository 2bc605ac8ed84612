// What the posting of reviewed documents takes from memory and from the company's records:
// documents fetched in bulk before a run of pushes (with the parties they lack), the
// remembered party ledgers by GSTIN (an older copy kept on this computer moved to the cloud on
// the way), and a party ledger made in the open Tally company.
//
//   auto kept = co_await uploads_prefetch_invoices(*state, "sales", {"11", "12"});   // 2
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "application/agent/party_ledgers.hpp"
#include "application/uploads/upload_commands.hpp"

namespace qx::app::commands {

// The most party fetches of one prefetch in flight at once.
inline constexpr std::size_t kPartyFetchesInFlight = 6;

// uploads_prefetch_invoices: how many documents were kept in the posting state under
// "{kind}:{id}"; credit and debit notes and an empty list keep none and ask nothing.
Outcome<std::uint64_t> uploads_prefetch_invoices(const AppState& state, std::string kind,
                                                 std::vector<std::string> ids);
// uploads_vendor_ledgers: the cloud's map of GSTIN to ledger, with the old local memory
// ("uploads.vendor_ledger.{company}") moved into it; the old entry goes once all of it moved.
Outcome<Json> uploads_vendor_ledgers(const AppState& state);
// uploads_create_vendor_ledger: a vendor ledger under "Sundry Creditors", or with `party`
// exactly "client" a client ledger under "Sundry Debtors"; Tally only.
Outcome<std::monostate> uploads_create_vendor_ledger(const AppState& state,
                                                     agent::PartyLedgerDraft draft,
                                                     std::optional<std::string> party);

}  // namespace qx::app::commands
