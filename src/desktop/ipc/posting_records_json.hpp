// The JSON forms of the posting commands' records: the figures and lines of a document push
// (snake_case keys, as the review screen builds them), the payment push (camelCase keys) and
// the answers. A record in its array form may leave its trailing optional fields off; an
// optional list may be left out (empty) but not sent as null.
#pragma once

#include "application/uploads/posting_commands.hpp"
#include "common/json/record.hpp"
#include "ports/tally_requests.hpp"

namespace qx::ports {

// The argument is unnamed because only its type matters: a const pointer to the record selects the
// overload, and argument-dependent lookup finds it because the function sits in the record's own
// namespace. Each overload below works this way, which is why the file reopens three namespaces.
// The return type is deduced, so the full definition has to be visible wherever it is used.
inline auto json_record(const CostCentreTag*) {
  using namespace qx::json;
  // Field order is part of the format, since the array form has no keys to tell values apart:
  // name, amount, category. Swapping two lines here would change the meaning of arrays while keyed
  // objects went on reading the same.
  return record<CostCentreTag>("CostCentreTag", field("name", &CostCentreTag::name),
                               field("amount", &CostCentreTag::amount),
                               field("category", &CostCentreTag::category))
      .optionals_may_end_array();
}

inline auto json_record(const ExpenseLeg*) {
  using namespace qx::json;
  // In array form amount is the third value and cost_centres the fifth. The defaulted list stays
  // last so that a line without cost centres can simply stop early; a field added after it would
  // take the sixth place and leave the existing positions alone.
  return record<ExpenseLeg>("ExpenseLeg", field("ledger", &ExpenseLeg::ledger),
                            field("group", &ExpenseLeg::group),
                            field("amount", &ExpenseLeg::amount), field("hsn", &ExpenseLeg::hsn),
                            field("cost_centres", &ExpenseLeg::cost_centres).defaulted())
      .optionals_may_end_array();
}

inline auto json_record(const InventoryLine*) {
  using namespace qx::json;
  // Nine positions in array form, with qty fourth, amount fifth and ledger sixth. This differs
  // from ExpenseLeg, where ledger comes first, so arrays of the two kinds are not interchangeable.
  // A missing cost_centres key gives an empty list.
  return record<InventoryLine>(
             "InventoryLine", field("stock_item", &InventoryLine::stock_item),
             field("unit", &InventoryLine::unit), field("hsn", &InventoryLine::hsn),
             field("qty", &InventoryLine::qty), field("amount", &InventoryLine::amount),
             field("ledger", &InventoryLine::ledger), field("godown", &InventoryLine::godown),
             field("gst_rate", &InventoryLine::gst_rate),
             field("cost_centres", &InventoryLine::cost_centres).defaulted())
      .optionals_may_end_array();
}

inline auto json_record(const VoucherExtraLeg*) {
  using namespace qx::json;
  // No optionals_may_end_array here, unlike the neighbouring records, so the shortened array form
  // is not enabled for this one.
  return record<VoucherExtraLeg>("VoucherExtraLeg", field("ledger", &VoucherExtraLeg::ledger),
                                 field("group", &VoucherExtraLeg::group),
                                 field("reduces_party", &VoucherExtraLeg::reduces_party),
                                 field("amount", &VoucherExtraLeg::amount));
}

inline auto json_record(const TaxLedgerChoice*) {
  using namespace qx::json;
  // The record name passed here, TaxLedgerNames, differs from the C++ type, so searching for one
  // does not find the other.
  return record<TaxLedgerChoice>("TaxLedgerNames", field("cgst", &TaxLedgerChoice::cgst),
                                 field("sgst", &TaxLedgerChoice::sgst),
                                 field("igst", &TaxLedgerChoice::igst))
      .optionals_may_end_array();
}

}  // namespace qx::ports

namespace qx::app::commands {

inline auto json_record(const VoucherAmounts*) {
  using namespace qx::json;
  // document_total is a separate sixth value beside total, and nothing here derives one from the
  // other or checks that they agree.
  return record<VoucherAmounts>(
             "VoucherAmounts", field("taxable", &VoucherAmounts::taxable),
             field("cgst", &VoucherAmounts::cgst), field("sgst", &VoucherAmounts::sgst),
             field("igst", &VoucherAmounts::igst), field("total", &VoucherAmounts::total),
             field("document_total", &VoucherAmounts::document_total))
      .optionals_may_end_array();
}

inline auto json_record(const PushTimings*) {
  using namespace qx::json;
  // Keys are camelCase while the members are snake_case, so each pair has to be kept in step by
  // hand. With skip_none an empty notice drops its key instead of writing null, so a reader must
  // test for the key's presence.
  return record<PushTimings>(
      "PushTimings", field("gateMs", &PushTimings::gate_ms),
      field("fetchMs", &PushTimings::fetch_ms), field("preflightMs", &PushTimings::preflight_ms),
      field("importMs", &PushTimings::import_ms), field("verifyMs", &PushTimings::verify_ms),
      field("bookMs", &PushTimings::book_ms), field("totalMs", &PushTimings::total_ms),
      field("alreadyInTally", &PushTimings::already_in_tally),
      field("outcome", &PushTimings::outcome), field("notice", &PushTimings::notice).skip_none());
}

inline auto json_record(const PaymentPushOutcome*) {
  using namespace qx::json;
  // Uses the same outcome and notice keys as PushTimings, including the dropped notice, so both
  // answers can be read alike for those two.
  return record<PaymentPushOutcome>("PushResult", field("outcome", &PaymentPushOutcome::outcome),
                                    field("notice", &PaymentPushOutcome::notice).skip_none());
}

}  // namespace qx::app::commands

namespace qx::app::uploads {

inline auto json_record(const PaymentChargePush*) {
  using namespace qx::json;
  return record<PaymentChargePush>("PaymentChargePush", field("ledger", &PaymentChargePush::ledger),
                                   field("group", &PaymentChargePush::group),
                                   field("amount", &PaymentChargePush::amount))
      .optionals_may_end_array();
}

inline auto json_record(const PaymentPush*) {
  using namespace qx::json;
  // Three keys carry defaults: a payload without billRef, advance and charges reads as empty text,
  // false and an empty list. mode sits between advance and charges with no default set here, so in
  // array form charges can be reached only as the twelfth value, after a place for mode.
  return record<PaymentPush>(
             "PaymentPush", field("kind", &PaymentPush::kind),
             field("paymentId", &PaymentPush::payment_id), field("date", &PaymentPush::date),
             field("amount", &PaymentPush::amount),
             field("paymentNumber", &PaymentPush::payment_number),
             field("partyLedger", &PaymentPush::party_ledger),
             field("bankLedger", &PaymentPush::bank_ledger),
             field("bankGroup", &PaymentPush::bank_group),
             field("billRef", &PaymentPush::bill_ref).defaulted(std::string()),
             field("advance", &PaymentPush::advance).defaulted(false),
             field("mode", &PaymentPush::mode), field("charges", &PaymentPush::charges).defaulted())
      .optionals_may_end_array();
}

}  // namespace qx::app::uploads
