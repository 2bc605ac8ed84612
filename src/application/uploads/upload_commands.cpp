/*
 * Takes a screen's request through argument checks, the token and company guards and a call on
 * `state.uploads`, then folds the answer into a `Result` with an `AppError` on failure. The
 * handlers are coroutines: arguments taken by value live in the coroutine frame across a
 * `co_await` and are moved into the call that needs them last, while `state` is held by reference
 * and must outlive the task. Where a check stands relative to the guards decides which error a
 * signed-out user with a bad argument gets. Undoing and correcting also ask the cloud for the
 * staged document first, unless told that the voucher is gone.
 */
#include "application/uploads/upload_commands.hpp"

#include <algorithm>
#include <string_view>

#include "application/error_mappings.hpp"
#include "application/named_errors.hpp"
#include "application/session/session_vault.hpp"
#include "application/tally_link/settings.hpp"
#include "application/uploads/upload_file.hpp"
#include "application/uploads/upload_files.hpp"
#include "common/text/base64.hpp"
#include "common/text/white_space.hpp"
#include "ports/vocabularies.hpp"

namespace qx::app::commands {
namespace {

using ports::CloudError;

// reply: the operation's JSON as the result, its failure through the uploads mapper.
Result<Json, AppError> reply(Result<Json, CloudError> got) {
  // The error is moved out of `got`, which is finished with after this line.
  if (!got) return fail(app_error_from_uploads(std::move(got).error()));
  // `*got` is not a plain local name, so without the move the whole JSON document would be copied.
  return std::move(*got);
}

// nothing: the operation's success as JSON null.
template <class T>
Result<Json, AppError> nothing(Result<T, CloudError> got) {
  // Works for whatever value type the port operation has, because the value is dropped and success
  // alone is reported.
  if (!got) return fail(app_error_from_uploads(std::move(got).error()));
  return Json(nullptr);
}

// Differs from `reply` in the mapper alone. A bulk action sent through `reply` would still
// compile, but its not-found answer would get the wording meant for a single upload.
Result<Json, AppError> bulk_reply(Result<Json, CloudError> got) {
  if (!got) return fail(app_error_from_bulk_uploads(std::move(got).error()));
  return std::move(*got);
}

// Folds three cases into none: no text, empty text and white space alone. Other text comes back as
// an owned copy without its outer white space, so "  deep " gives "deep" and "   " gives none.
std::optional<std::string> trimmed_non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto t = text::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Shared by both refusals in `require_document_kind`, so a kind that does not parse and a kind
// with no review counterpart read the same. The kind is quoted as it was received.
AppError kind_error(std::string_view kind) {
  return AppError::invalid_input_with("QX-UPLOAD-KIND",
                                      "Unknown review kind '" + std::string(kind) + "'.");
}

}  // namespace

// The vault is asked at each call and an absent token ends the handler before a cloud request is
// made.
Outcome<std::string> require_upload_token(const AppState& state) {
  auto token = co_await session::read_access_token(*state.vault);
  if (!token) co_return fail(AppError::unauthenticated("QX-UPLOAD-NO-TOKEN"));
  co_return std::move(*token);
}

// The order is part of the contract: without a token the company is not looked up, so the token
// error wins when both are absent. A guard's error is passed on as it is.
Outcome<UploadAccess> require_upload_access(const AppState& state) {
  auto token = co_await require_upload_token(state);
  if (!token) co_return fail(std::move(token).error());
  auto company = co_await require_upload_company(state);
  if (!company) co_return fail(std::move(company).error());
  co_return UploadAccess{.token = std::move(*token), .company_id = *company};
}

// Needs no token itself; it is `require_upload_access` that puts it second.
Outcome<std::int64_t> require_upload_company(const AppState& state) {
  const auto id = co_await uploads::selected_company_id(*state.vault);
  if (!id)
    co_return fail(AppError::invalid_input(
        "QX-UPLOAD-NO-COMPANY", "No company selected. Select a company to use VaspUploads."));
  co_return *id;
}

// Fails closed: when the staged document cannot be read, the caller gets that error and must not
// go on. `token` and `upload_id` are borrowed, so the caller can still move `upload_id` into its
// own call afterwards. Success carries no value, hence the monostate.
Outcome<std::monostate> require_not_in_tally(const AppState& state, const std::string& token,
                                             std::int64_t company_id, const std::string& upload_id,
                                             std::string_view action, bool voucher_removed) {
  // The user's word replaces the cloud's here, so this path costs no request.
  if (voucher_removed) co_return std::monostate{};
  auto doc = co_await state.uploads->get_staged_document(token, company_id, upload_id);
  if (!doc) co_return fail(app_error_from_uploads(std::move(doc).error()));
  // The answer describes the document at the time of this read; the caller's change is a separate,
  // later request. `action` goes into the error, for instance "undo the booking" from
  // `uploads_undo`.
  if (uploads::upload_in_tally(*doc)) co_return fail(already_in_tally_error(action));
  co_return std::monostate{};
}

// Works in two steps: the text is parsed to a `DocumentKind`, then that is mapped to the
// `ReviewKind` the port operations take. Every accepted spelling of a kind therefore ends at the
// same review kind.
Result<ports::ReviewKind, AppError> require_document_kind(std::string_view kind) {
  const auto parsed = ports::parse_document_kind(kind);
  if (!parsed) return fail(kind_error(kind));
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when a kind is added.
  switch (*parsed) {
    case ports::DocumentKind::PurchaseInvoice:
      return ports::ReviewKind::Purchase;
    case ports::DocumentKind::SalesInvoice:
      return ports::ReviewKind::Sales;
    case ports::DocumentKind::BankDetails:
      return ports::ReviewKind::Bank;
    case ports::DocumentKind::CreditNote:
      return ports::ReviewKind::CreditNote;
    case ports::DocumentKind::DebitNote:
      return ports::ReviewKind::DebitNote;
  }
  // Reached when a kind parses but has no case above; it is refused rather than sent on as some
  // other kind.
  return fail(kind_error(kind));
}

// The list, registration and the upload's own actions.

Outcome<Json> uploads_list(const AppState& state, uploads::UploadsQuery query) {
  // The macro declares both `g_guarded` and `g` and may `co_return`, so it stands once in a
  // handler, as a statement of its own at the outer level. Placed under an `if` without braces, it
  // would leave `g` undeclared for the lines below.
  QX_UPLOAD_GUARDS(g);
  auto pairs = uploads::uploads_query_pairs(query);
  auto got = co_await state.uploads->list_uploads(g.token, g.company_id, std::move(pairs));
  co_return reply(std::move(got));
}

// Takes the same query type as `uploads_list` but builds its pairs with another function, so a new
// query field has to be considered for both.
Outcome<Json> uploads_review_queue(const AppState& state, uploads::UploadsQuery query) {
  QX_UPLOAD_GUARDS(g);
  auto pairs = uploads::review_queue_pairs(query);
  auto got = co_await state.uploads->review_queue(g.token, g.company_id, std::move(pairs));
  co_return reply(std::move(got));
}

// The items go on as given, an empty list included; no check is made here.
Outcome<Json> uploads_create(const AppState& state, std::vector<ports::VaspUploadItem> items) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->create_uploads(g.token, g.company_id, std::move(items));
  co_return reply(std::move(got));
}

// `force_type` is neither trimmed nor compared with known types, so an empty string and an absent
// value reach the port as different things.
Outcome<Json> uploads_retry(const AppState& state, std::string id,
                            std::optional<std::string> force_type) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->retry_parsing(g.token, g.company_id, std::move(id),
                                                   std::move(force_type));
  co_return reply(std::move(got));
}

Outcome<Json> uploads_reread(const AppState& state, std::string upload_id,
                             std::optional<std::string> read_level,
                             std::optional<std::string> note) {
  QX_UPLOAD_GUARDS(g);
  auto level = trimmed_non_blank(read_level);
  // A note counts only together with a level. With a level of "  " and a note of "blurred" both
  // are sent as none; with "high" and " blurred " they are sent as "high" and "blurred".
  auto reread_note = level ? trimmed_non_blank(note) : std::nullopt;
  auto got = co_await state.uploads->reread_document(g.token, g.company_id, std::move(upload_id),
                                                     std::move(level), std::move(reread_note));
  co_return reply(std::move(got));
}

// The password is forwarded exactly as typed. Trimming it as other texts are trimmed would break a
// password that begins or ends with a space.
Outcome<Json> uploads_unlock(const AppState& state, std::string upload_id, std::string password,
                             bool remember_password) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->unlock_document(g.token, g.company_id, std::move(upload_id),
                                                     std::move(password), remember_password);
  co_return reply(std::move(got));
}

// The answer goes through `nothing`, so the screen gets null and has to fetch the list again to
// see the change.
Outcome<Json> uploads_delete(const AppState& state, std::string id) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->delete_upload(g.token, g.company_id, std::move(id));
  co_return nothing(std::move(got));
}

Outcome<Json> uploads_replace_existing(const AppState& state, std::string id) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->replace_existing(g.token, g.company_id, std::move(id));
  co_return nothing(std::move(got));
}

Outcome<Json> uploads_hand_to_auditor(const AppState& state, std::string id) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->hand_to_auditor(g.token, g.company_id, std::move(id));
  co_return reply(std::move(got));
}

// The staged document and its side questions.

Outcome<Json> uploads_staged_document(const AppState& state, std::string upload_id) {
  QX_UPLOAD_GUARDS(g);
  auto got =
      co_await state.uploads->get_staged_document(g.token, g.company_id, std::move(upload_id));
  co_return reply(std::move(got));
}

Outcome<Json> uploads_staged_review(const AppState& state, std::string upload_id,
                                    std::string status,
                                    std::optional<std::string> expected_version) {
  QX_UPLOAD_GUARDS(g);
  // An empty version is turned into none, so the port receives either a version with text in it or
  // no version at all.
  if (expected_version && expected_version->empty()) expected_version.reset();
  auto got = co_await state.uploads->review_staged_document(
      g.token, g.company_id, std::move(upload_id), std::move(status), std::move(expected_version));
  co_return reply(std::move(got));
}

// The decision is compared exactly, case included: "Rejected" is refused. As this comes before the
// guards, a wrong word is reported even to a signed-out user, with no vault read.
Outcome<Json> uploads_duplicate_decision(const AppState& state, std::string upload_id,
                                         std::string decision, std::optional<std::string> reason) {
  if (decision != "rejected" && decision != "not_a_copy")
    co_return fail(AppError::invalid_input_with("QX-UPLOAD-DUPLICATE-DECISION",
                                                "Unknown duplicate decision '" + decision + "'."));
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->duplicate_decision(g.token, g.company_id, std::move(upload_id),
                                                        std::move(decision), std::move(reason));
  co_return reply(std::move(got));
}

Outcome<Json> uploads_attach_to_existing(const AppState& state, std::string upload_id,
                                         bool replace_file) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->attach_to_existing(g.token, g.company_id, std::move(upload_id),
                                                        replace_file);
  co_return reply(std::move(got));
}

// Three strings and then two flags stand side by side, and the compiler cannot catch a swap among
// them. Their order here must match the port call below.
Outcome<Json> uploads_adopt_party_gstin(const AppState& state, std::string upload_id,
                                        std::string party_id, std::string gstin, bool retype,
                                        bool typed) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->adopt_party_gstin(g.token, g.company_id, std::move(upload_id),
                                                       std::move(party_id), std::move(gstin),
                                                       retype, typed);
  co_return reply(std::move(got));
}

// The three accepted answers are matched exactly and before the guards, as in
// `uploads_duplicate_decision`. A new answer has to be added to this condition or it will not get
// to the cloud.
Outcome<Json> uploads_classification_answer(const AppState& state, std::string upload_id,
                                            std::string answer) {
  if (answer != "received" && answer != "not_ours" && answer != "issued")
    co_return fail(AppError::invalid_input_with("QX-UPLOAD-CLASSIFICATION-ANSWER",
                                                "Unknown answer '" + answer + "'."));
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->classification_answer(g.token, g.company_id,
                                                           std::move(upload_id), std::move(answer));
  co_return reply(std::move(got));
}

// Booked documents and parties.

Outcome<Json> uploads_invoice(const AppState& state, std::string kind, std::string id) {
  QX_UPLOAD_GUARDS(g);
  // Checked after the guards, so a signed-out user who sends an unknown kind gets the token error,
  // not the kind error. `uploads_delete_invoice` has these two the other way round.
  auto review_kind = require_document_kind(kind);
  if (!review_kind) co_return fail(std::move(review_kind).error());
  auto got =
      co_await state.uploads->get_invoice(g.token, g.company_id, *review_kind, std::move(id));
  co_return reply(std::move(got));
}

// The kind is checked here, but `status` is passed on as received and judged by the cloud.
Outcome<Json> uploads_approve(const AppState& state, std::string kind, std::string id,
                              std::string status) {
  QX_UPLOAD_GUARDS(g);
  auto review_kind = require_document_kind(kind);
  if (!review_kind) co_return fail(std::move(review_kind).error());
  auto got = co_await state.uploads->change_approval_status(g.token, g.company_id, *review_kind,
                                                            std::move(id), std::move(status));
  co_return reply(std::move(got));
}

// An unknown kind is refused before the vault is read, so "QX-UPLOAD-KIND" comes ahead of the
// token error.
Outcome<Json> uploads_delete_invoice(const AppState& state, std::string kind, std::string id) {
  auto review_kind = require_document_kind(kind);
  if (!review_kind) co_return fail(std::move(review_kind).error());
  QX_UPLOAD_GUARDS(g);
  auto got =
      co_await state.uploads->delete_invoice(g.token, g.company_id, *review_kind, std::move(id));
  co_return nothing(std::move(got));
}

Outcome<Json> uploads_set_client(const AppState& state, std::string id, std::string client_name,
                                 std::optional<std::string> client_gst) {
  // The trimmed copy is both what is tested and what is sent, so " A B " is stored as "A B" and a
  // name of spaces is refused. `client_gst` is not touched.
  std::string name(text::trim(client_name));
  if (name.empty())
    co_return fail(AppError::invalid_input("QX-UPLOAD-CLIENT-NAME", "Enter the client's name."));
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->set_invoice_client(g.token, g.company_id, std::move(id),
                                                        std::move(name), std::move(client_gst));
  co_return reply(std::move(got));
}

Outcome<Json> uploads_vendor(const AppState& state, std::string id) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->get_vendor(g.token, g.company_id, std::move(id));
  co_return reply(std::move(got));
}

// An empty term is not refused here; what it matches is up to the cloud.
Outcome<Json> uploads_vendors(const AppState& state, std::string term) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->search_vendors(g.token, g.company_id, std::move(term));
  co_return reply(std::move(got));
}

Outcome<Json> uploads_client(const AppState& state, std::string id) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->get_client(g.token, g.company_id, std::move(id));
  co_return reply(std::move(got));
}

// Taking a booking back or correcting it.

Outcome<Json> uploads_undo_preview(const AppState& state, std::string upload_id) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->undo_preview(g.token, g.company_id, std::move(upload_id));
  co_return reply(std::move(got));
}

Outcome<Json> uploads_undo(const AppState& state, std::string upload_id,
                           std::optional<std::string> note, bool voucher_removed) {
  QX_UPLOAD_GUARDS(g);
  // `upload_id` is lent to this check and moved in the later call. Moving it here, or calling
  // `undo_review` first, would lose the id or let a booking that is in Tally be undone.
  auto clear = co_await require_not_in_tally(state, g.token, g.company_id, upload_id,
                                             "undo the booking", voucher_removed);
  if (!clear) co_return fail(std::move(clear).error());
  // A blank note is dropped, but a note with text keeps its outer spaces, unlike the note of
  // `uploads_reread`.
  if (note && text::is_blank(*note)) note.reset();
  auto got = co_await state.uploads->undo_review(g.token, g.company_id, std::move(upload_id),
                                                 std::move(note));
  co_return reply(std::move(got));
}

Outcome<Json> uploads_correction_eligibility(const AppState& state, std::string upload_id) {
  QX_UPLOAD_GUARDS(g);
  auto got =
      co_await state.uploads->correction_eligibility(g.token, g.company_id, std::move(upload_id));
  co_return reply(std::move(got));
}

// Builds on a copy of the payload and writes the separate arguments last, so they win over members
// of the same name. A payload of {"reason": "x", "date": "d"} with the reason "typo" gives
// {"reason": "typo", "date": "d"}.
Result<Json, AppError> correction_body(const Json& payload, const std::string& reason,
                                       const std::optional<Json>& lines) {
  // Arrays, strings and numbers are refused because the writes below need an object to put named
  // members in.
  if (!payload.is_null() && !payload.is_object())
    return fail(AppError::invalid_input("QX-UPLOAD-CORRECTION-BODY",
                                        "The correction must be the review form's fields."));
  Json body = payload.is_null() ? Json::object() : payload;
  body["reason"] = reason;
  // Absent lines and JSON null both leave the payload's own "lines" in place. An empty array is
  // neither, so it does replace them.
  if (lines && !lines->is_null()) body["lines"] = *lines;
  return body;
}

// The checks run from cheap to costly: the reason, the body's shape, the guards, then the cloud's
// word on Tally. The blank test does not trim, so a reason with text is sent with its spaces.
Outcome<Json> uploads_correct(const AppState& state, std::string upload_id, Json payload,
                              std::string reason, std::optional<Json> lines, bool voucher_removed) {
  if (text::is_blank(reason))
    co_return fail(AppError::invalid_input("QX-UPLOAD-CORRECTION-REASON",
                                           "Say why the booking is being corrected."));
  // Built before the guards so that a malformed payload is refused without a vault read or a
  // request.
  auto body = correction_body(payload, reason, lines);
  if (!body) co_return fail(std::move(body).error());
  QX_UPLOAD_GUARDS(g);
  auto clear =
      co_await require_not_in_tally(state, g.token, g.company_id, upload_id,
                                    "edit the booking and post it to Tally again", voucher_removed);
  if (!clear) co_return fail(std::move(clear).error());
  auto got = co_await state.uploads->correct_booking(g.token, g.company_id, std::move(upload_id),
                                                     std::move(*body));
  co_return reply(std::move(got));
}

// Bulk actions, journals, payments and settings.

Outcome<Json> uploads_bulk_operation(const AppState& state, uploads::BulkOperationRequest request) {
  // The request is judged whole while its fields are still in place; further down they are moved
  // out one by one.
  if (auto ok = uploads::check_bulk_operation(request); !ok) co_return fail(std::move(ok).error());
  QX_UPLOAD_GUARDS(g);
  // Two ways to name the targets: by filters less `except_ids`, or by a list of ids. The `ids` are
  // not sent in the first case, nor `except_ids` in the second.
  if (request.all_matching) {
    // The filters are taken first, since the function reads the request and the call below moves
    // parts out of it.
    auto filters = uploads::bulk_operation_filters(request);
    auto got = co_await state.uploads->bulk_operation_matching(
        g.token, g.company_id, std::move(request.operation), std::move(filters),
        std::move(request.except_ids));
    co_return bulk_reply(std::move(got));
  }
  auto got = co_await state.uploads->bulk_operation(
      g.token, g.company_id, std::move(request.operation), std::move(request.ids));
  co_return bulk_reply(std::move(got));
}

// Same port operation as a bulk request by ids, with the name fixed to "delete". The ids go on as
// given.
Outcome<Json> uploads_bulk_destroy(const AppState& state, std::vector<std::int64_t> ids) {
  QX_UPLOAD_GUARDS(g);
  auto got =
      co_await state.uploads->bulk_operation(g.token, g.company_id, "delete", std::move(ids));
  co_return bulk_reply(std::move(got));
}

Outcome<Json> uploads_active_bulk_operation(const AppState& state) {
  QX_UPLOAD_GUARDS(g);
  // This asks about a running operation rather than starting one, and its failure goes through the
  // ordinary mapper in `reply`, not the bulk one.
  auto got = co_await state.uploads->active_bulk_operation(g.token, g.company_id);
  co_return reply(std::move(got));
}

// An empty list is refused before the guards, so it costs no vault read.
Outcome<Json> uploads_journal_preview(const AppState& state, std::vector<std::int64_t> upload_ids) {
  if (upload_ids.empty())
    co_return fail(
        AppError::invalid_input("QX-UPLOAD-PREVIEW-EMPTY", "Name at least one upload to preview."));
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->journal_preview(g.token, g.company_id, std::move(upload_ids));
  co_return reply(std::move(got));
}

Outcome<Json> uploads_journal_lines(const AppState& state, std::string upload_id) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->journal_lines(g.token, g.company_id, std::move(upload_id));
  co_return reply(std::move(got));
}

Outcome<Json> uploads_save_journal_lines(const AppState& state, std::string upload_id, Json lines,
                                         std::optional<std::string> expected_version) {
  // Only the outer shape is tested. An empty array passes, and the lines inside are left to the
  // cloud.
  if (!lines.is_array())
    co_return fail(
        AppError::invalid_input("QX-UPLOAD-JOURNAL-LINES", "Journal lines must be a list."));
  QX_UPLOAD_GUARDS(g);
  // As in `uploads_staged_review`, an empty version means none.
  if (expected_version && expected_version->empty()) expected_version.reset();
  auto got = co_await state.uploads->replace_journal_lines(
      g.token, g.company_id, std::move(upload_id), std::move(lines), std::move(expected_version));
  co_return reply(std::move(got));
}

Outcome<Json> uploads_journal_voucher(const AppState& state, std::string voucher_id) {
  const std::string id(text::trim(voucher_id));
  // `all_of` is true for an empty range, so emptiness needs its own test. The comparison accepts
  // ASCII digits alone and does not depend on the locale: " 42 " becomes "42", while "-1" and "4a"
  // are refused. The id stays text, so a long run of digits cannot overflow.
  if (id.empty() || !std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; }))
    co_return fail(
        AppError::invalid_input("QX-UPLOAD-NOT-FOUND", "This booking's entry could not be found."));
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->journal_voucher(g.token, g.company_id, id);
  co_return reply(std::move(got));
}

// `upload_id`, `line_role` and `account_id` are all strings, so a swapped pair would compile; keep
// the port's order.
Outcome<Json> uploads_set_account_override(const AppState& state, std::string upload_id,
                                           std::string line_role, std::string account_id) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->set_account_override(
      g.token, g.company_id, std::move(upload_id), std::move(line_role), std::move(account_id));
  co_return reply(std::move(got));
}

Outcome<Json> uploads_settlement_accounts(const AppState& state) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->settlement_accounts(g.token, g.company_id);
  co_return reply(std::move(got));
}

Outcome<Json> uploads_record_payment(const AppState& state, std::string kind,
                                     std::string invoice_id, Json payment) {
  auto review_kind = require_document_kind(kind);
  if (!review_kind) co_return fail(std::move(review_kind).error());
  // A second gate after the kind check: a kind that maps to `Bank` is known, so it passes the
  // first, but is refused here. The `payment` JSON itself is not examined.
  if (*review_kind != ports::ReviewKind::Purchase && *review_kind != ports::ReviewKind::Sales)
    co_return fail(AppError::invalid_input("QX-UPLOAD-PAYMENT-KIND",
                                           "Only a bill or a sales invoice takes a payment here."));
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->create_invoice_payment(
      g.token, g.company_id, *review_kind, std::move(invoice_id), std::move(payment));
  co_return reply(std::move(got));
}

Outcome<Json> uploads_set_book_prefix(const AppState& state, std::string book_id,
                                      std::string prefix) {
  // The trimmed copy is tested and sent, so a prefix of spaces counts as empty and outer spaces do
  // not reach the book.
  std::string trimmed(text::trim(prefix));
  if (trimmed.empty())
    co_return fail(
        AppError::invalid_input("QX-UPLOAD-BOOK-PREFIX", "Enter a prefix for the book."));
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->set_book_prefix(g.token, g.company_id, std::move(book_id),
                                                     std::move(trimmed));
  co_return reply(std::move(got));
}

// `mode` is forwarded without a list of accepted values here, so a new mode needs no change in
// this handler.
Outcome<Json> uploads_set_stock_from_bills(const AppState& state, std::string mode) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->set_stock_from_bills(g.token, g.company_id, std::move(mode));
  co_return reply(std::move(got));
}

Outcome<ports::VaspUploadItem> uploads_upload_file(
    const AppState& state, std::filesystem::path path,
    std::function<bool(const std::filesystem::path&)> path_allowed,
    ports::ProgressCallback progress) {
  // Whether the open dialog gave the path comes first, so a page learns nothing of a file it
  // named itself; then the kind and size, so a file the cloud cannot read is refused signed out
  // too.
  if (auto chosen = uploads::check_chosen_in_dialog(path_allowed, path); !chosen)
    co_return fail(std::move(chosen).error());
  // Taken while `path` is still whole; it is moved into the request further down.
  const std::string name = uploads::upload_display_name(path);
  // With an error code `file_size` reports failure instead of throwing, which would otherwise end
  // the coroutine with an exception.
  std::error_code ec;
  std::uint64_t size = std::filesystem::file_size(path, ec);
  // On failure `file_size` returns the largest value of its type, which would look like an
  // enormous file; the check gets 0 instead.
  if (ec) size = 0;
  if (auto ok = uploads::check_attachment_file(name, size); !ok)
    co_return fail(std::move(ok).error());
  QX_UPLOAD_GUARDS(g);
  // `path` and `path_allowed` can be moved now because the dialog, name and size checks above have
  // finished with them.
  uploads::UploadFileRequest request{.token = std::move(g.token),
                                     .company_id = g.company_id,
                                     .path = std::move(path),
                                     .path_allowed = std::move(path_allowed),
                                     .progress = std::move(progress),
                                     .unique_part = {}};
  // The upload function already answers with an `AppError` on failure, so its result goes out
  // without a mapper.
  co_return co_await uploads::upload_document_file(*state.uploads, *state.vault,
                                                   std::move(request));
}

// Runs without the guards, so neither the token nor the company is looked up and it works signed
// out.
Outcome<Json> uploads_document(const AppState& state, std::string url) {
  auto got = co_await state.uploads->fetch_document(std::move(url));
  if (!got) co_return fail(app_error_from_uploads(std::move(got).error()));
  // A view into `got->bytes`, not a copy; `got` must stay alive and unmoved until the encoding
  // below is done.
  const std::string_view bytes(reinterpret_cast<const char*>(got->bytes.data()), got->bytes.size());
  Json out = Json::object();
  out["content_type"] = got->content_type;
  // `content_type` is copied above because it is needed again here. With "image/png" and the two
  // bytes "Hi" the result is "data:image/png;base64,SGk=". Base64 makes 4 characters of 3 bytes,
  // so a file of 3,000 bytes adds 4,000 characters, all held in memory.
  out["data_url"] = "data:" + got->content_type + ";base64," + text::base64_encode(bytes);
  co_return out;
}

}  // namespace qx::app::commands
