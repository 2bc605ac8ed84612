// The vouchers a reviewed document or a recorded payment becomes in Tally, built from the
// cloud's record of it. Pure: nothing here reads Tally, the cloud or the vault.
//
// Money: the cloud's amounts arrive as rupees (numbers, or numbers written as text, sometimes
// in a foreign currency). Each is turned into whole paise once, where rupees are converted,
// and every sum and gap is taken in paise; a voucher's rupee figures are its paise / 100. A
// member that holds something that is not an amount ("1,0x", "NaN", "inf") is not taken as 0:
// it is listed in `unreadable`, and the poster refuses the voucher.
//
//   auto built = build_invoice_voucher(PostingKind::Purchase, "Acme", "QX-PI-41", "Purchases",
//                                      "Ravi Traders", std::nullopt, record, "41");
//   if (!built.unreadable.empty()) refuse(...);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/app_error.hpp"
#include "application/uploads/record_marker.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "ports/tally_requests.hpp"
#include "ports/uploads_records.hpp"

namespace qx::app::uploads {

// Money in whole paise.
using Paise = std::int64_t;

// paise_of: rupees to paise, halves away from zero; none for a value that is not finite or
// lies beyond what a voucher can carry (a hundred thousand crore rupees).
std::optional<Paise> paise_of(double rupees);
inline double rupees_of(Paise paise) { return static_cast<double>(paise) / 100.0; }
// rupees_text: "1180.40", "-0.05".
std::string rupees_text(Paise paise);

// read_amount_text: a decimal number, optionally grouped with commas ("1,000", "1,00,000.50");
// none for anything else, NaN and infinities included. Not trimmed.
std::optional<double> read_amount_text(std::string_view text);

// The lenient readers of a cloud record's members.
// json_text_field: a string unchanged; a number as JSON writes it; else "".
std::string json_text_field(const Json& record, std::string_view key);
// json_f64_field: a finite number, or a text that reads as an amount; 0 when absent or null;
// none when the member holds something that is not an amount.
std::optional<double> json_f64_field(const Json& record, std::string_view key);
// issued_date_of: "issued_date", cut to its first ten bytes.
std::string issued_date_of(const Json& record);
// json_numeric_id: the candidate trimmed when all digits, else the record's integer "id", else
// its all-digit text "id".
std::optional<std::string> json_numeric_id(std::string_view candidate, const Json* record);
// party_name_and_gstin: "client" (sales, credit notes) or "vendor" (bills, debit notes) name and
// "gst_number"; none when the name is blank.
std::optional<std::pair<std::string, std::string>> party_name_and_gstin(const Json& record,
                                                                        PostingKind kind);
std::string original_document_number(const Json& record);
// document_number_or: the kind's number field of the record when it is not blank, else the
// fallback.
std::string document_number_or(const Json& record, PostingKind kind, std::string fallback);
// number_field: "bill_number", "invoice_number", "credit_note_number", "debit_note_number".
std::string_view number_field(PostingKind kind);
// remote_id_prefix: "QX-PI-", "QX-SI-", "QX-CN-", "QX-DN-".
std::string_view remote_id_prefix(PostingKind kind);
// tally_voucher_type: "Purchase", "Sales", "Credit Note", "Debit Note".
std::string_view tally_voucher_type(PostingKind kind);
ports::VoucherDirection voucher_direction(PostingKind kind);
// posting_kind_of: the push kind of a review kind; none for a bank document.
std::optional<PostingKind> posting_kind_of(ports::ReviewKind kind);

// BuiltInvoice: the voucher, with its figures in paise and the members whose amounts did not
// read.
struct BuiltInvoice {
  ports::DocumentVoucher voucher;
  Paise taxable = 0;
  Paise cgst = 0;
  Paise sgst = 0;
  Paise igst = 0;
  Paise total = 0;
  Paise round_off = 0;
  std::vector<std::string> unreadable;
};

BuiltInvoice build_invoice_voucher(PostingKind kind, std::string company, std::string remote_id,
                                   std::string expense_ledger, std::string party_ledger,
                                   std::optional<std::string> party_gstin, const Json& document,
                                   std::string fallback_number);

// scale_lines_to_total: the legs' amounts changed so that they add up to the total exactly.
void scale_lines_to_total(std::vector<ports::ExpenseLeg>& legs, double total);

// check_note_postable: the checks a credit or debit note passes before it is built.
Result<std::monostate, AppError> check_note_postable(PostingKind kind, const Json& note,
                                                     bool stock_lines_sent);

// PaymentPush: a payment against a bill, or a receipt against a sales invoice.
struct PaymentChargePush {
  std::string ledger;
  std::optional<std::string> group;
  double amount = 0;
};
struct PaymentPush {
  std::string kind;
  std::int64_t payment_id = 0;
  std::string date;
  double amount = 0;
  std::optional<std::string> payment_number;
  std::string party_ledger;
  std::string bank_ledger;
  std::optional<std::string> bank_group;
  std::string bill_ref;
  bool advance = false;
  std::optional<std::string> mode;
  std::vector<PaymentChargePush> charges;
};

// require_payable_kind: true for a sales invoice (a receipt), false for a bill (a payment).
Result<bool, AppError> require_payable_kind(std::string_view kind);
// payment_remote_id: "QX-PAY-{id}".
std::string payment_remote_id(std::int64_t payment_id);
Result<ports::PaymentVoucher, AppError> build_payment_voucher(std::string company, bool is_receipt,
                                                              const PaymentPush& payment);

}  // namespace qx::app::uploads
