// Builders of Tally's import messages: master creation, ledger entries with their bill and
// cost allocations, and the voucher envelopes of documents, payments, receipts, journals
// and deletions.
//
// Every name, narration and reference put into a message comes from documents, the cloud or
// the AI agent, so each goes through `xml_text` (control characters flattened or dropped,
// then the five-character escape), in elements and attributes alike. Amounts are rupees;
// an AMOUNT is written with two decimals, a debit (deemed positive) one negated.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ports/tally_records.hpp"
#include "ports/tally_requests.hpp"

namespace qx::adapters::tally {

inline constexpr std::string_view kDefaultCostCategory = "Primary Cost Category";

// ledger_master_xml: one LEDGER Create message.
std::string ledger_master_xml(std::string_view name, std::string_view parent, bool bill_wise,
                              bool cost_centres);
// party_ledger_message: a bill-wise LEDGER Create message with the party's details.
std::string party_ledger_message(const ports::NewPartyLedger& ledger);
// cost_centre_message: one COSTCENTRE Create message (name and category as given, trimmed).
std::string cost_centre_message(std::string_view name, std::optional<std::string_view> category);
// ledger_alter_cost_centres_message: switches cost centres on for an existing ledger.
std::string ledger_alter_cost_centres_message(std::string_view name);

// all_masters_envelope / vouchers_head: the Import Data envelopes' opening text.
std::string all_masters_envelope(std::string_view company, std::string_view messages);
std::string vouchers_head(std::string_view company);
inline constexpr std::string_view kVouchersTail =
    "</VOUCHER></TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";

// counts: a cost-centre tag that names a centre and carries at least 0.005 rupees.
bool tag_counts(const ports::CostCentreTag& tag);
// voucher_has_cost_centres: any counting tag on the voucher's legs or inventory lines.
bool voucher_has_cost_centres(const ports::DocumentVoucher& voucher);
// build_cost_centre_masters: one message per cost centre the voucher names and Tally lacks.
std::string build_cost_centre_masters(const ports::DocumentVoucher& voucher,
                                      const std::vector<ports::TallyCostCentre>& known);
// ledgers_with_cost_centres: the ledgers of legs, then lines, carrying a tag of 0.005 or more.
std::vector<std::string> ledgers_with_cost_centres(const ports::DocumentVoucher& voucher);

// InventoryIndex: the units and stock items Tally has (keys trimmed and lower-cased), with
// each stock item's base unit.
struct InventoryIndex {
  std::unordered_set<std::string> units;
  std::unordered_map<std::string, std::string> stock_item_units;
};
InventoryIndex index_inventory(const std::vector<ports::TallyInventoryMaster>& masters);
// adopt_tally_units: each line whose stock item Tally keeps with a base unit takes that unit.
std::vector<ports::InventoryLine> adopt_tally_units(const std::vector<ports::InventoryLine>& lines,
                                                    const InventoryIndex& index);
// build_inventory_masters: UNIT messages, then STOCKITEM messages, for what Tally lacks.
std::string build_inventory_masters(const std::vector<ports::InventoryLine>& lines,
                                    const InventoryIndex& index);

// normalize_state_name: the state table's spelling of an Indian state, else the text as given.
std::string normalize_state_name(std::string_view text);

struct BillAllocation {
  std::string name;
  std::string type;  // "New Ref", "Agst Ref" or "Advance"
};
// write_ledger_entry: one ledger entry under `tag` with its bill and cost allocations.
std::string write_ledger_entry(std::string_view tag, std::string_view ledger, bool deemed_positive,
                               double amount, const std::optional<BillAllocation>& bill,
                               const std::vector<ports::CostCentreTag>& tags);
// write_payment_entry: an ALLLEDGERENTRIES.LIST entry without cost allocations.
std::string write_payment_entry(std::string_view ledger, bool deemed_positive, double amount,
                                const std::optional<BillAllocation>& bill);
// write_cost_allocations: the category and cost-centre allocations of one entry.
std::string write_cost_allocations(const std::vector<ports::CostCentreTag>& tags,
                                   bool deemed_positive, double entry_amount);

std::string build_journal_envelope(const ports::TallyJournalVoucher& voucher);
std::string payment_voucher_envelope(const ports::PaymentVoucher& voucher);
// document_voucher_envelope: the ledgers the voucher names that are not in `existing` (names
// lower-cased and trimmed), then the voucher itself; the lines must already carry Tally's units.
std::string document_voucher_envelope(const ports::DocumentVoucher& voucher,
                                      const std::set<std::string>& existing = {});
std::string voucher_delete_envelope(std::string_view company,
                                    const ports::VoucherDeletion& deletion);

// direction_voucher_type: "Purchase", "Sales", "Credit Note" or "Debit Note".
std::string_view direction_voucher_type(ports::VoucherDirection d);
std::string_view direction_name(ports::VoucherDirection d);  // "Purchase", ..., "CreditNote"

}  // namespace qx::adapters::tally
