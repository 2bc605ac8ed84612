// The posting commands of the uploads screens: a reviewed document or a recorded payment into
// Tally, its voucher out again, a new push session, and which pushed vouchers Tally still
// holds. Each wrapper reads its arguments by their camelCase keys (a failed read is the host's
// "invalid args" text and nothing is sent) and answers its handler's record or AppError.
#include "application/uploads/posting_commands.hpp"
#include "desktop/ipc/app_state_call.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "desktop/ipc/posting_records_json.hpp"
#include "desktop/ipc/tally_voucher_json.hpp"

namespace qx::desktop::ipc {

namespace commands = app::commands;

// Eleven arguments are read and only kind, id and expenseLedger are mandatory. The others arrive
// as optionals and, keepPartyGstin aside, go on as optionals, so the handler can still tell an
// argument that was left out from one that was sent empty.
Task<void> cmd_uploads_push_to_tally(CommandCall& call) {
  QX_ARG(std::string kind, call.string("kind"));
  QX_ARG(std::string id, call.string("id"));
  QX_ARG(std::string expense, call.string("expenseLedger"));
  QX_ARG(auto amounts, call.args().optional<commands::VoucherAmounts>("amounts"));
  QX_ARG(auto legs, call.args().optional<std::vector<ports::ExpenseLeg>>("legs"));
  QX_ARG(auto inventory, call.args().optional<std::vector<ports::InventoryLine>>("inventory"));
  QX_ARG(auto party_override, call.optional_string("partyLedgerOverride"));
  QX_ARG(auto keep_gstin, call.args().optional<bool>("keepPartyGstin"));
  QX_ARG(auto extra_legs, call.args().optional<std::vector<ports::VoucherExtraLeg>>("extraLegs"));
  QX_ARG(auto round_off, call.optional_string("roundOffLedger"));
  QX_ARG(auto tax_ledgers, call.args().optional<ports::TaxLedgerChoice>("taxLedgers"));
  // State is looked up after the arguments, so a call with a bad argument ends on that error
  // before the state matters. When there is no state the wrapper just returns and adds no answer
  // of its own.
  auto state = app_state_of(call);
  if (!state) co_return;
  // Designated initialisers must follow the field order of DocumentPush, so a new field goes in at
  // its declared position. An absent keepPartyGstin becomes false here, the same as an explicit
  // false.
  commands::DocumentPush push{.kind = std::move(kind),
                              .id = std::move(id),
                              .expense_ledger = std::move(expense),
                              .amounts = std::move(amounts),
                              .legs = std::move(legs),
                              .inventory = std::move(inventory),
                              .party_ledger_override = std::move(party_override),
                              .keep_party_gstin = keep_gstin.value_or(false),
                              .extra_legs = std::move(extra_legs),
                              .round_off_ledger = std::move(round_off),
                              .tax_ledgers = std::move(tax_ledgers)};
  answer(call, co_await commands::uploads_push_to_tally(state, std::move(push)));
}

// The whole payment comes as one object under a single key, so its fields are checked by the
// PaymentPush reader and not one by one here.
Task<void> cmd_uploads_push_payment(CommandCall& call) {
  QX_ARG(auto payment, call.args().required<app::uploads::PaymentPush>("payment"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await commands::uploads_push_payment(state, std::move(payment)));
}

Task<void> cmd_uploads_remove_payment_from_tally(CommandCall& call) {
  QX_ARG(std::string kind, call.string("kind"));
  QX_ARG(const std::int64_t payment_id, call.i64("paymentId"));
  QX_ARG(std::string date, call.string("date"));
  auto state = app_state_of(call);
  if (!state) co_return;
  // The id is a plain integer and is copied, while the two strings are moved and must not be read
  // after this call.
  auto removed = co_await commands::uploads_remove_payment_from_tally(state, std::move(kind),
                                                                      payment_id, std::move(date));
  if (!removed) co_return reject_app_error(call, std::move(removed).error());
  // The result is wrapped in Json directly instead of going through answer, so the error branch
  // above has to return first; dereferencing a failed result would be invalid.
  call.resolve(Json(*removed));
}

Task<void> cmd_uploads_delete_posted(CommandCall& call) {
  QX_ARG(std::string kind, call.string("kind"));
  QX_ARG(std::string id, call.string("id"));
  // Unlike keepPartyGstin in the document push, this flag stays optional: absent, false and true
  // reach the handler as three different cases.
  QX_ARG(auto revert, call.args().optional<bool>("revertCloud"));
  QX_ARG(auto hint_number, call.optional_string("hintNumber"));
  QX_ARG(auto hint_date, call.optional_string("hintDate"));
  auto state = app_state_of(call);
  if (!state) co_return;
  // The request is filled by position: kind, id, revert, number, date. The two hints have the same
  // type, so swapping them would still compile and send the number as the date.
  answer(call, co_await commands::uploads_delete_posted(
                   state, {std::move(kind), std::move(id), revert, std::move(hint_number),
                           std::move(hint_date)}));
}

// The handler gets a dereferenced state, and the local state stays in this coroutine's frame until
// the awaited call has finished.
Task<void> cmd_uploads_tally_unlink(CommandCall& call) {
  QX_ARG(std::string kind, call.string("kind"));
  QX_ARG(std::string record_id, call.string("recordId"));
  QX_ARG(auto keys, call.args().required<std::vector<std::string>>("keys"));
  QX_ARG(std::string reason, call.string("reason"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call,
         co_await commands::uploads_tally_unlink(*state, std::move(kind), std::move(record_id),
                                                 std::move(keys), std::move(reason)));
}

Task<void> cmd_uploads_push_session_reset(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await commands::uploads_push_session_reset(*state));
}

// Takes integer ids; the remote variant below takes strings under remoteIds. A list that reads as
// empty is passed on, with no check here.
Task<void> cmd_uploads_tally_present(CommandCall& call) {
  QX_ARG(auto ids, call.args().required<std::vector<std::int64_t>>("ids"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await commands::uploads_tally_present(*state, std::move(ids)));
}

Task<void> cmd_uploads_tally_present_remote(CommandCall& call) {
  QX_ARG(auto ids, call.args().required<std::vector<std::string>>("remoteIds"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await commands::uploads_tally_present_remote(*state, std::move(ids)));
}

Task<void> cmd_uploads_pushed(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await commands::uploads_pushed(*state));
}

// Uses the same explicit reject-or-resolve steps as the payment removal, because the bare value is
// turned into Json here.
Task<void> cmd_uploads_reconcile_pushed(CommandCall& call) {
  QX_ARG(std::string kind, call.string("kind"));
  QX_ARG(std::string id, call.string("id"));
  auto state = app_state_of(call);
  if (!state) co_return;
  auto kept = co_await commands::uploads_reconcile_pushed(*state, std::move(kind), std::move(id));
  if (!kept) co_return reject_app_error(call, std::move(kept).error());
  call.resolve(Json(*kept));
}

// Only voucherDate is mandatory. With masterId and marker both absent the call still goes through,
// and the handler receives two empty optionals.
Task<void> cmd_uploads_tally_voucher(CommandCall& call) {
  QX_ARG(std::string date, call.string("voucherDate"));
  QX_ARG(auto master_id, call.optional_i64("masterId"));
  QX_ARG(auto marker, call.optional_string("marker"));
  auto state = app_state_of(call);
  if (!state) co_return;
  auto found = co_await commands::uploads_tally_voucher(*state, std::move(date), master_id,
                                                        std::move(marker));
  if (!found) co_return reject_app_error(call, std::move(found).error());
  // Two layers are unwrapped: the outer one holds success or error, the inner one a voucher or
  // nothing. A lookup that succeeds without a match therefore resolves with null and is not
  // rejected.
  call.resolve(*found ? tally_voucher_json(**found) : Json(nullptr));
}

Task<void> cmd_uploads_device_id(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await commands::uploads_device_id(*state));
}

}  // namespace qx::desktop::ipc
