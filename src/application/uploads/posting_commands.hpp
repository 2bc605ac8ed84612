// Posting reviewed documents and recorded payments into Tally, and taking them out again:
//
// - `uploads_push_to_tally`: a bill, sales invoice, credit note or debit note becomes one
//   voucher in the company open in Tally: the note checks, the Tally gate, the document and its
//   party, the voucher with the reviewed figures (in paise, checked to balance), the posting
//   slot, the Day Book pre-flight (a voucher already there is linked, not posted twice), the
//   ledger check, the cloud's claim, the import, and the registration queued in the outbox.
// - `uploads_push_payment` / `uploads_remove_payment_from_tally`: a payment or receipt voucher.
// - `uploads_delete_posted` / `uploads_tally_unlink`: a posted document's voucher out of
//   Tally (deleted and verified gone), or only out of the records.
// - `uploads_push_session_reset`, `uploads_tally_present`, `uploads_tally_present_remote`,
//   `uploads_pushed`: a new push session; which pushed vouchers Tally still holds.
//
//   auto timings = co_await uploads_push_to_tally(state, push);  // {"outcome": "imported", ...}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/uploads/posting_vouchers.hpp"
#include "application/uploads/upload_commands.hpp"
#include "ports/tally_records.hpp"
#include "ports/tally_requests.hpp"

namespace qx::app::commands {

// VoucherAmounts: the reviewed figures, in rupees.
struct VoucherAmounts {
  double taxable = 0;
  double cgst = 0;
  double sgst = 0;
  double igst = 0;
  double total = 0;
  std::optional<double> document_total;
};

// DocumentPush: the arguments of `uploads_push_to_tally`.
struct DocumentPush {
  std::string kind;
  std::string id;
  std::string expense_ledger;
  std::optional<VoucherAmounts> amounts;
  std::optional<std::vector<ports::ExpenseLeg>> legs;
  std::optional<std::vector<ports::InventoryLine>> inventory;
  std::optional<std::string> party_ledger_override;
  bool keep_party_gstin = false;
  std::optional<std::vector<ports::VoucherExtraLeg>> extra_legs;
  std::optional<std::string> round_off_ledger;
  std::optional<ports::TaxLedgerChoice> tax_ledgers;
};

// PushTimings: the answer of a push, with where its time went (whole milliseconds).
struct PushTimings {
  std::uint64_t gate_ms = 0;
  std::uint64_t fetch_ms = 0;
  std::uint64_t preflight_ms = 0;
  std::uint64_t import_ms = 0;
  std::uint64_t verify_ms = 0;
  std::uint64_t book_ms = 0;
  std::uint64_t total_ms = 0;
  bool already_in_tally = false;
  std::string outcome;  // "imported", "linked" or "already_recorded"
  // notice: what the user must know of a post that is in Tally but not yet saved on this
  // computer (its registration with the cloud, or the record of it); none when all was saved.
  std::optional<std::string> notice;
};

struct PaymentPushOutcome {
  std::string outcome;                // "imported" or "already_recorded"
  std::optional<std::string> notice;  // as for a document's push
};

Outcome<PushTimings> uploads_push_to_tally(AppStatePtr state, DocumentPush push);
Outcome<PaymentPushOutcome> uploads_push_payment(AppStatePtr state, uploads::PaymentPush payment);
// delete_tally_voucher: true when Tally deleted the voucher, false when it matched none; an
// unreachable Tally is said as such, any other failure as "QX-UPLOAD-TALLY-DELETE".
Task<Result<bool, AppError>> delete_tally_voucher(const AppState& state, std::string company,
                                                  ports::VoucherDeletion request);
// uploads_remove_payment_from_tally: true when Tally deleted the voucher, false when Tally
// holds none (read back to be sure).
Outcome<bool> uploads_remove_payment_from_tally(AppStatePtr state, std::string kind,
                                                std::int64_t payment_id, std::string date);

struct DeletePosted {
  std::string kind;
  std::string id;
  std::optional<bool> revert_cloud;
  std::optional<std::string> hint_number;
  std::optional<std::string> hint_date;
};
Outcome<Json> uploads_delete_posted(AppStatePtr state, DeletePosted request);
Outcome<Json> uploads_tally_unlink(const AppState& state, std::string kind, std::string record_id,
                                   std::vector<std::string> keys, std::string reason);

Outcome<Json> uploads_push_session_reset(const AppState& state);
// uploads_tally_present: the invoice ids whose "QX-SI-" or "QX-PI-" marker Tally still holds.
Outcome<Json> uploads_tally_present(const AppState& state, std::vector<std::int64_t> ids);
// uploads_tally_present_remote: the remote ids (as given) Tally still holds.
Outcome<Json> uploads_tally_present_remote(const AppState& state,
                                           std::vector<std::string> remote_ids);
Outcome<Json> uploads_pushed(const AppState& state);
// uploads_reconcile_pushed: whether a document still counts as pushed; false (and forgotten)
// only once its voucher is verifiably gone from Tally and the cloud was told.
Outcome<bool> uploads_reconcile_pushed(const AppState& state, std::string kind, std::string id);
// uploads_tally_voucher: the voucher of that date with the MasterID, else with the marker, as
// the open company holds it now; none when no voucher of the day matches.
Outcome<std::optional<ports::TallyVoucher>> uploads_tally_voucher(
    const AppState& state, std::string voucher_date, std::optional<std::int64_t> master_id,
    std::optional<std::string> marker);
// uploads_device_id: this computer's id, as its posts name it.
Outcome<std::string> uploads_device_id(const AppState& state);

}  // namespace qx::app::commands
