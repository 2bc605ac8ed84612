// The uploads, bulk-import and masters commands: each wrapper reads its arguments by their
// camelCase keys with the shared readers (a failed read is the host's "invalid args" text and
// nothing is sent), awaits its handler and answers the cloud's JSON unchanged, or the
// handler's AppError as its IPC payload. The file upload reads only a path the native open
// dialog returned in this run and reports byte progress on its channel.
#include "application/uploads/upload_commands.hpp"

#include "application/uploads/bulk_import_commands.hpp"
#include "application/uploads/line_meta.hpp"
#include "application/uploads/posted_records.hpp"
#include "application/uploads/prefetch_commands.hpp"
#include "application/uploads/workbook_command.hpp"
#include "common/runtime.hpp"
#include "desktop/host/dialog_paths.hpp"
#include "desktop/ipc/agent_records_json.hpp"
#include "desktop/ipc/app_state_call.hpp"
#include "desktop/ipc/dispatcher.hpp"

namespace qx::desktop::ipc {

// Shows the shape the wrappers share. The state comes first: without it the coroutine ends before
// it reads an argument or starts a handler. The state is a local of the coroutine, so it is still
// there while the handler, which works on *state, is awaited. Arguments are then read in the order
// written, so with several bad ones the first is the one reported.
Task<void> cmd_uploads_list(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(auto query, call.args().required<app::uploads::UploadsQuery>("query"));
  answer(call, co_await app::commands::uploads_list(*state, std::move(query)));
}

// Takes the same UploadsQuery as cmd_uploads_list, so one query from the page fits both commands
// and a change to that type reaches both.
Task<void> cmd_uploads_review_queue(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(auto query, call.args().required<app::uploads::UploadsQuery>("query"));
  answer(call, co_await app::commands::uploads_review_queue(*state, std::move(query)));
}

// The whole list is decoded into VaspUploadItem values before the handler starts, so a list that
// fails to decode creates nothing, not even its good items.
Task<void> cmd_uploads_create(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(auto items, call.args().required<std::vector<ports::VaspUploadItem>>("items"));
  answer(call, co_await app::commands::uploads_create(*state, std::move(items)));
}

// An absent forceType is passed on as absent, so the handler can tell a plain retry from one that
// names a type. The text is not checked against any list here.
Task<void> cmd_uploads_retry(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string id, call.string("id"));
  QX_ARG(auto force_type, call.optional_string("forceType"));
  answer(call, co_await app::commands::uploads_retry(*state, std::move(id), std::move(force_type)));
}

// The upload's key is "uploadId" here but "id" in retry and delete. These strings are what the
// page must send, so renaming one here without the page makes the read fail.
Task<void> cmd_uploads_reread(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string upload_id, call.string("uploadId"));
  QX_ARG(auto read_level, call.optional_string("readLevel"));
  QX_ARG(auto note, call.optional_string("note"));
  answer(call, co_await app::commands::uploads_reread(*state, std::move(upload_id),
                                                      std::move(read_level), std::move(note)));
}

// A missing rememberPassword counts as false, so the handler is asked to remember the password
// only on an explicit true. The password itself is required: without it the call stops before the
// handler.
Task<void> cmd_uploads_unlock(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string upload_id, call.string("uploadId"));
  QX_ARG(std::string password, call.string("password"));
  QX_ARG(auto remember_password, call.args().optional<bool>("rememberPassword"));
  answer(call,
         co_await app::commands::uploads_unlock(*state, std::move(upload_id), std::move(password),
                                                remember_password.value_or(false)));
}

// Needs nothing but the id, since it addresses the upload itself; cmd_uploads_delete_invoice
// addresses an invoice and needs its kind as well.
Task<void> cmd_uploads_delete(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string id, call.string("id"));
  answer(call, co_await app::commands::uploads_delete(*state, std::move(id)));
}

Task<void> cmd_uploads_replace_existing(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string id, call.string("id"));
  answer(call, co_await app::commands::uploads_replace_existing(*state, std::move(id)));
}

Task<void> cmd_uploads_hand_to_auditor(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string id, call.string("id"));
  answer(call, co_await app::commands::uploads_hand_to_auditor(*state, std::move(id)));
}

Task<void> cmd_uploads_staged_document(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string upload_id, call.string("uploadId"));
  answer(call, co_await app::commands::uploads_staged_document(*state, std::move(upload_id)));
}

// The status goes on as plain text, whatever the page sent. A missing expectedVersion stays absent
// and does not turn into an empty text, so the handler can tell "no version given" from a version.
Task<void> cmd_uploads_staged_review(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string upload_id, call.string("uploadId"));
  QX_ARG(std::string status, call.string("status"));
  QX_ARG(auto expected_version, call.optional_string("expectedVersion"));
  answer(call, co_await app::commands::uploads_staged_review(
                   *state, std::move(upload_id), std::move(status), std::move(expected_version)));
}

// The decision is required and the reason is not. Neither text is tested here, so no decision is
// refused for lacking a reason at this point.
Task<void> cmd_uploads_duplicate_decision(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string upload_id, call.string("uploadId"));
  QX_ARG(std::string decision, call.string("decision"));
  QX_ARG(auto reason, call.optional_string("reason"));
  answer(call, co_await app::commands::uploads_duplicate_decision(
                   *state, std::move(upload_id), std::move(decision), std::move(reason)));
}

// Replacing the file has to be asked for: with replaceFile left out the handler gets false.
Task<void> cmd_uploads_attach_to_existing(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string upload_id, call.string("uploadId"));
  QX_ARG(auto replace_file, call.args().optional<bool>("replaceFile"));
  answer(call, co_await app::commands::uploads_attach_to_existing(*state, std::move(upload_id),
                                                                  replace_file.value_or(false)));
}

// Three texts and then two flags go to the handler by position. The compiler would accept retype
// and typed, or partyId and gstin, in swapped places, so keep this order in step with the
// handler's parameters. Each flag left out counts as false by itself: a call with only typed set
// to true passes false, true.
Task<void> cmd_uploads_adopt_party_gstin(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string upload_id, call.string("uploadId"));
  QX_ARG(std::string party_id, call.string("partyId"));
  QX_ARG(std::string gstin, call.string("gstin"));
  QX_ARG(auto retype, call.args().optional<bool>("retype"));
  QX_ARG(auto typed, call.args().optional<bool>("typed"));
  answer(call, co_await app::commands::uploads_adopt_party_gstin(
                   *state, std::move(upload_id), std::move(party_id), std::move(gstin),
                   retype.value_or(false), typed.value_or(false)));
}

Task<void> cmd_uploads_classification_answer(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string upload_id, call.string("uploadId"));
  // The key is "answer" but the local is named choice, because a local named answer would hide the
  // answer function called on the next line.
  QX_ARG(std::string choice, call.string("answer"));
  answer(call, co_await app::commands::uploads_classification_answer(*state, std::move(upload_id),
                                                                     std::move(choice)));
}

// An invoice is addressed by kind and id together. The commands that take this pair pass kind
// first; both are texts, so a swap would compile.
Task<void> cmd_uploads_invoice(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string kind, call.string("kind"));
  QX_ARG(std::string id, call.string("id"));
  answer(call, co_await app::commands::uploads_invoice(*state, std::move(kind), std::move(id)));
}

// The status comes from the page and is not fixed by the command's name, so this wrapper passes on
// whichever status it is given.
Task<void> cmd_uploads_approve(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string kind, call.string("kind"));
  QX_ARG(std::string id, call.string("id"));
  QX_ARG(std::string status, call.string("status"));
  answer(call, co_await app::commands::uploads_approve(*state, std::move(kind), std::move(id),
                                                       std::move(status)));
}

Task<void> cmd_uploads_delete_invoice(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string kind, call.string("kind"));
  QX_ARG(std::string id, call.string("id"));
  answer(call,
         co_await app::commands::uploads_delete_invoice(*state, std::move(kind), std::move(id)));
}

// The client's name must be sent, the GST text may be missing. A missing one goes on as absent,
// not as an empty text.
Task<void> cmd_uploads_set_client(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string id, call.string("id"));
  QX_ARG(std::string client_name, call.string("clientName"));
  QX_ARG(auto client_gst, call.optional_string("clientGst"));
  answer(call, co_await app::commands::uploads_set_client(
                   *state, std::move(id), std::move(client_name), std::move(client_gst)));
}

Task<void> cmd_uploads_vendor(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string id, call.string("id"));
  answer(call, co_await app::commands::uploads_vendor(*state, std::move(id)));
}

// One letter away from cmd_uploads_vendor but a different question: this one takes a term, that
// one the id of a single record.
Task<void> cmd_uploads_vendors(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string term, call.string("term"));
  answer(call, co_await app::commands::uploads_vendors(*state, std::move(term)));
}

Task<void> cmd_uploads_client(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string id, call.string("id"));
  answer(call, co_await app::commands::uploads_client(*state, std::move(id)));
}

// Reads only the upload's id. The preview leaves nothing behind in this wrapper, and
// cmd_uploads_undo does not look for one; any order between the two is up to the page.
Task<void> cmd_uploads_undo_preview(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string upload_id, call.string("uploadId"));
  answer(call, co_await app::commands::uploads_undo_preview(*state, std::move(upload_id)));
}

Task<void> cmd_uploads_undo(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string upload_id, call.string("uploadId"));
  QX_ARG(auto note, call.optional_string("note"));
  // The page has to state that the Tally voucher is gone. Left out, the flag becomes false, so
  // silence is not taken as a confirmation.
  QX_ARG(auto tally_voucher_removed, call.args().optional<bool>("tallyVoucherRemoved"));
  answer(call, co_await app::commands::uploads_undo(*state, std::move(upload_id), std::move(note),
                                                    tally_voucher_removed.value_or(false)));
}

Task<void> cmd_uploads_correction_eligibility(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string upload_id, call.string("uploadId"));
  answer(call,
         co_await app::commands::uploads_correction_eligibility(*state, std::move(upload_id)));
}

// The payload is read as raw Json, so its shape is not checked here. The reason is required,
// unlike the note of cmd_uploads_undo. Missing lines reach the handler as an empty optional, which
// keeps "lines not sent" apart from "sent as an empty list"; a default of [] would merge the two.
Task<void> cmd_uploads_correct(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string upload_id, call.string("uploadId"));
  QX_ARG(Json payload, call.any("payload"));
  QX_ARG(std::string reason, call.string("reason"));
  QX_ARG(auto lines, call.args().optional<Json>("lines"));
  QX_ARG(auto tally_voucher_removed, call.args().optional<bool>("tallyVoucherRemoved"));
  answer(call, co_await app::commands::uploads_correct(
                   *state, std::move(upload_id), std::move(payload), std::move(reason),
                   std::move(lines), tally_voucher_removed.value_or(false)));
}

// The request is one typed value under a single key, so its fields are decoded together and a
// failed decode stops the whole operation before it starts.
Task<void> cmd_uploads_bulk_operation(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(auto request, call.args().required<app::uploads::BulkOperationRequest>("request"));
  answer(call, co_await app::commands::uploads_bulk_operation(*state, std::move(request)));
}

// These ids are signed 64-bit numbers, while cmd_uploads_delete reads its id as text: the page
// sends [12, 13] here and "12" there.
Task<void> cmd_uploads_bulk_destroy(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(auto ids, call.args().required<std::vector<std::int64_t>>("ids"));
  answer(call, co_await app::commands::uploads_bulk_destroy(*state, std::move(ids)));
}

// Takes no argument, so the page can ask without knowing the id of any operation.
Task<void> cmd_uploads_active_bulk_operation(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::commands::uploads_active_bulk_operation(*state));
}

// Takes a list of numbers under "uploadIds", where the two journal line commands take one upload
// as text under "uploadId".
Task<void> cmd_uploads_journal_preview(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(auto upload_ids, call.args().required<std::vector<std::int64_t>>("uploadIds"));
  answer(call, co_await app::commands::uploads_journal_preview(*state, std::move(upload_ids)));
}

Task<void> cmd_uploads_journal_lines(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string upload_id, call.string("uploadId"));
  answer(call, co_await app::commands::uploads_journal_lines(*state, std::move(upload_id)));
}

// The lines are required but read as raw Json, so their content is not checked here. The optional
// expectedVersion is passed on the same way as in cmd_uploads_staged_review.
Task<void> cmd_uploads_save_journal_lines(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string upload_id, call.string("uploadId"));
  QX_ARG(Json lines, call.any("lines"));
  QX_ARG(auto expected_version, call.optional_string("expectedVersion"));
  answer(call, co_await app::commands::uploads_save_journal_lines(
                   *state, std::move(upload_id), std::move(lines), std::move(expected_version)));
}

// Addressed by the voucher's own id. The neighbouring journal commands take upload ids, and since
// both are plain texts, nothing here would notice the wrong one.
Task<void> cmd_uploads_journal_voucher(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string voucher_id, call.string("voucherId"));
  answer(call, co_await app::commands::uploads_journal_voucher(*state, std::move(voucher_id)));
}

// All three arguments are required texts passed by position: upload, line role, account. As there
// is no optional among them, leaving accountId out is a failed read and not a way to clear the
// override.
Task<void> cmd_uploads_set_account_override(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string upload_id, call.string("uploadId"));
  QX_ARG(std::string line_role, call.string("lineRole"));
  QX_ARG(std::string account_id, call.string("accountId"));
  answer(call, co_await app::commands::uploads_set_account_override(
                   *state, std::move(upload_id), std::move(line_role), std::move(account_id)));
}

Task<void> cmd_uploads_settlement_accounts(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::commands::uploads_settlement_accounts(*state));
}

// The payment stays raw Json while the invoice is named outside it, by kind and invoiceId. Those
// two decide which invoice the handler is given, whatever the payment itself contains.
Task<void> cmd_uploads_record_payment(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string kind, call.string("kind"));
  QX_ARG(std::string invoice_id, call.string("invoiceId"));
  QX_ARG(Json payment, call.any("payment"));
  answer(call, co_await app::commands::uploads_record_payment(
                   *state, std::move(kind), std::move(invoice_id), std::move(payment)));
}

// The prefix is required, so leaving it out fails the read and does not clear what is set.
Task<void> cmd_uploads_set_book_prefix(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string book_id, call.string("bookId"));
  QX_ARG(std::string prefix, call.string("prefix"));
  answer(call, co_await app::commands::uploads_set_book_prefix(*state, std::move(book_id),
                                                               std::move(prefix)));
}

// The mode is passed on as sent; no list of known modes is kept here, so a new mode needs no
// change in this wrapper.
Task<void> cmd_uploads_set_stock_from_bills(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string mode, call.string("mode"));
  answer(call, co_await app::commands::uploads_set_stock_from_bills(*state, std::move(mode)));
}

Task<void> cmd_uploads_document(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string url, call.string("url"));
  answer(call, co_await app::commands::uploads_document(*state, std::move(url)));
}

// Sheet and index may both be sent, or neither; no choice between them is made here, and the
// handler receives both as they came. The index is unsigned, so the type has no room for a
// negative position.
Task<void> cmd_uploads_workbook(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string url, call.string("url"));
  QX_ARG(auto sheet, call.optional_string("sheet"));
  QX_ARG(auto index, call.args().optional<std::uint64_t>("index"));
  // The handler also gets a pointer to the runtime's blocking() object. The pointer is borrowed,
  // so the runtime has to outlive the awaited call.
  answer(call, co_await app::commands::uploads_workbook(*state, &call.runtime().blocking(),
                                                        std::move(url), std::move(sheet), index));
}

// One kind covers the whole list, so invoices of two kinds need two calls. The ids are texts here,
// unlike the numbers of cmd_uploads_bulk_destroy.
Task<void> cmd_uploads_prefetch_invoices(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string kind, call.string("kind"));
  QX_ARG(auto ids, call.args().required<std::vector<std::string>>("ids"));
  answer(call, co_await app::commands::uploads_prefetch_invoices(*state, std::move(kind),
                                                                 std::move(ids)));
}

Task<void> cmd_uploads_vendor_ledgers(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::commands::uploads_vendor_ledgers(*state));
}

// The draft is decoded into the agent's PartyLedgerDraft, so a change to that type also changes
// what the page must send here. The party is a separate optional text beside the draft, not a
// field read out of it.
Task<void> cmd_uploads_create_vendor_ledger(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(auto draft, call.args().required<app::agent::PartyLedgerDraft>("draft"));
  QX_ARG(auto party, call.optional_string("party"));
  answer(call, co_await app::commands::uploads_create_vendor_ledger(*state, std::move(draft),
                                                                    std::move(party)));
}

// The bulk import commands from here to cmd_bulk_import_created_invoices name a batch by
// "batchId"; those from cmd_bulk_import_ai_match to cmd_bulk_import_failed_rows name one sheet by
// "sheetId". Both are texts, so the compiler will not catch one passed for the other.
Task<void> cmd_bulk_import_get(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string batch_id, call.string("batchId"));
  answer(call, co_await app::commands::bulk_import_get(*state, std::move(batch_id)));
}

Task<void> cmd_bulk_import_preview(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string batch_id, call.string("batchId"));
  QX_ARG(Json body, call.any("body"));
  answer(call,
         co_await app::commands::bulk_import_preview(*state, std::move(batch_id), std::move(body)));
}

// Reads the same two arguments as the preview but keeps nothing from it: the page has to send the
// full body again, and the two bodies are not compared here.
Task<void> cmd_bulk_import_process(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string batch_id, call.string("batchId"));
  QX_ARG(Json body, call.any("body"));
  answer(call,
         co_await app::commands::bulk_import_process(*state, std::move(batch_id), std::move(body)));
}

// The batch's progress is not looked at here. Pause, resume and cancel go to the handler as asked,
// whatever the batch is doing at that moment.
Task<void> cmd_bulk_import_pause(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string batch_id, call.string("batchId"));
  answer(call, co_await app::commands::bulk_import_pause(*state, std::move(batch_id)));
}

Task<void> cmd_bulk_import_resume(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string batch_id, call.string("batchId"));
  answer(call, co_await app::commands::bulk_import_resume(*state, std::move(batch_id)));
}

Task<void> cmd_bulk_import_cancel(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string batch_id, call.string("batchId"));
  answer(call, co_await app::commands::bulk_import_cancel(*state, std::move(batch_id)));
}

Task<void> cmd_bulk_import_undo(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string batch_id, call.string("batchId"));
  // Missing invoiceIds and an empty list stay different: the first arrives as an empty optional,
  // the second as a list with no ids. Do not fold them together with a default, or the handler can
  // no longer tell them apart.
  QX_ARG(auto invoice_ids, call.args().optional<std::vector<std::int64_t>>("invoiceIds"));
  // Removing the copies in Tally has to be asked for; left out, the flag is false.
  QX_ARG(auto remove_tally_copies, call.args().optional<bool>("removeTallyCopies"));
  answer(call, co_await app::commands::bulk_import_undo(*state, std::move(batch_id),
                                                        std::move(invoice_ids),
                                                        remove_tally_copies.value_or(false)));
}

Task<void> cmd_bulk_import_reopen(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string batch_id, call.string("batchId"));
  answer(call, co_await app::commands::bulk_import_reopen(*state, std::move(batch_id)));
}

Task<void> cmd_bulk_import_delete(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string batch_id, call.string("batchId"));
  answer(call, co_await app::commands::bulk_import_delete(*state, std::move(batch_id)));
}

// Page and perPage are required and get no default or range test here, so a 0 is passed on as 0.
// Both are 32-bit numbers handed over by position: page 2 with perPage 50 must arrive as 2, 50,
// and a swap would compile. The type and search filters may each be missing.
Task<void> cmd_bulk_import_created_invoices(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string batch_id, call.string("batchId"));
  QX_ARG(auto page, call.args().required<std::uint32_t>("page"));
  QX_ARG(auto per_page, call.args().required<std::uint32_t>("perPage"));
  QX_ARG(auto invoice_type, call.optional_string("invoiceType"));
  QX_ARG(auto search, call.optional_string("search"));
  answer(call, co_await app::commands::bulk_import_created_invoices(
                   *state, std::move(batch_id), page, per_page, std::move(invoice_type),
                   std::move(search)));
}

Task<void> cmd_bulk_import_ai_match(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string sheet_id, call.string("sheetId"));
  QX_ARG(auto body, call.args().optional<Json>("body"));
  // This handler takes a plain Json, not an optional one, so a missing body is turned into JSON
  // null. A call with only a sheetId therefore still reaches the handler.
  answer(call, co_await app::commands::bulk_import_ai_match(*state, std::move(sheet_id),
                                                            body.value_or(Json(nullptr))));
}

// Unlike in cmd_bulk_import_ai_match, the body is required: leaving it out ends the call before
// the handler, with no null put in its place.
Task<void> cmd_bulk_import_evaluate_model(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string sheet_id, call.string("sheetId"));
  QX_ARG(Json body, call.any("body"));
  answer(call, co_await app::commands::bulk_import_evaluate_model(*state, std::move(sheet_id),
                                                                  std::move(body)));
}

// The patch is raw Json passed on whole. No field is picked out or filled in here, so what the
// page leaves out stays left out.
Task<void> cmd_bulk_import_update_sheet(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string sheet_id, call.string("sheetId"));
  QX_ARG(Json patch, call.any("patch"));
  answer(call, co_await app::commands::bulk_import_update_sheet(*state, std::move(sheet_id),
                                                                std::move(patch)));
}

Task<void> cmd_bulk_import_failed_rows(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string sheet_id, call.string("sheetId"));
  answer(call, co_await app::commands::bulk_import_failed_rows(*state, std::move(sheet_id)));
}

Task<void> cmd_party_aliases_list(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::commands::party_aliases_list(*state));
}

// The body is the only argument, so whatever tells a new alias from an existing one has to be
// inside it.
Task<void> cmd_party_aliases_upsert(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(Json body, call.any("body"));
  answer(call, co_await app::commands::party_aliases_upsert(*state, std::move(body)));
}

// Page and perPage have no default, so a call without them is refused and does not return the
// whole list. cmd_inventories_list keeps the same rule.
Task<void> cmd_accounts_list(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(auto page, call.args().required<std::uint32_t>("page"));
  QX_ARG(auto per_page, call.args().required<std::uint32_t>("perPage"));
  answer(call, co_await app::commands::accounts_list(*state, page, per_page));
}

Task<void> cmd_accounts_create(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(Json body, call.any("body"));
  answer(call, co_await app::commands::accounts_create(*state, std::move(body)));
}

// Like cmd_accounts_create, takes the new record as one raw Json under "body"; its fields are not
// checked at this point.
Task<void> cmd_cost_centres_create(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(Json body, call.any("body"));
  answer(call, co_await app::commands::cost_centres_create(*state, std::move(body)));
}

Task<void> cmd_inventories_list(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(auto page, call.args().required<std::uint32_t>("page"));
  QX_ARG(auto per_page, call.args().required<std::uint32_t>("perPage"));
  answer(call, co_await app::commands::inventories_list(*state, page, per_page));
}

// A staged document is saved by the upload's id alone, while cmd_uploads_save_invoice needs kind
// and id. In both, the body is raw Json and is moved on unchanged.
Task<void> cmd_uploads_staged_save(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string upload_id, call.string("uploadId"));
  QX_ARG(Json body, call.any("body"));
  answer(call, co_await app::commands::uploads_staged_save(*state, std::move(upload_id),
                                                           std::move(body)));
}

Task<void> cmd_uploads_save_invoice(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string kind, call.string("kind"));
  QX_ARG(std::string id, call.string("id"));
  QX_ARG(Json body, call.any("body"));
  answer(call, co_await app::commands::uploads_save_invoice(*state, std::move(kind), std::move(id),
                                                            std::move(body)));
}

Task<void> cmd_uploads_line_meta_map(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::commands::uploads_line_meta_map(*state));
}

// recordIds may be missing, and a missing list goes on as an empty optional, not as a list with no
// ids, so the handler can tell the two apart.
Task<void> cmd_uploads_link_status(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(auto ids, call.args().optional<std::vector<std::string>>("recordIds"));
  answer(call, co_await app::commands::uploads_link_status(*state, std::move(ids)));
}

Task<void> cmd_uploads_link_retry(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  // Passes the state handle itself, where the other wrappers pass *state. Do not add the star to
  // make it look like them: this handler takes the handle.
  answer(call, co_await app::commands::uploads_link_retry(state));
}

// Here recordIds is required, unlike in cmd_uploads_link_status and cmd_uploads_release_unsaved,
// so links are not forgotten on a call that names no list.
Task<void> cmd_uploads_forget_links(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(auto ids, call.args().required<std::vector<std::string>>("recordIds"));
  answer(call, co_await app::commands::uploads_forget_links(*state, std::move(ids)));
}

// With recordIds left out the handler gets an empty optional and decides itself what that covers;
// this wrapper does not put an empty list in its place.
Task<void> cmd_uploads_release_unsaved(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(auto ids, call.args().optional<std::vector<std::string>>("recordIds"));
  answer(call, co_await app::commands::uploads_release_unsaved(*state, std::move(ids)));
}

// Reads the path and the progress channel, wraps the channel in a callback, and gives the handler
// that callback together with a test for allowed paths. The channel is read like any other
// argument, so a call without a usable onProgress stops before the upload begins. Progress goes
// out on the channel while the handler runs; the final result goes through answer as usual.
Task<void> cmd_uploads_upload_file(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(std::string path, call.string("path"));
  QX_ARG(host::ChannelPtr progress, call.channel("onProgress"));
  // A progress frame the page no longer takes is dropped; the upload goes on.
  ports::ProgressCallback report = [progress](std::uint64_t sent, std::uint64_t total) {
    // Each frame is an object with both counts, such as {"sent":512,"total":2048}, so the page can
    // work out the share done from a single frame without keeping earlier ones.
    progress->send(Json{{"sent", sent}, {"total", total}});
  };
  // The test is handed over as a function and not run here, so the set of dialog paths is asked at
  // the moment the handler calls it. It captures nothing and so depends on no local of this
  // coroutine. A handler that opened the file without calling it would drop the limit to paths
  // picked in the dialog.
  auto allowed = [](const std::filesystem::path& p) {
    return host::DialogPaths::instance().contains(p);
  };
  answer(call, co_await app::commands::uploads_upload_file(*state, std::filesystem::path(path),
                                                           allowed, std::move(report)));
}

}  // namespace qx::desktop::ipc
