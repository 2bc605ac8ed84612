/*
 * Gives the roles of the uploads gateway their fallback behaviour, so an implementation can leave
 * those operations as they are and override only what it handles itself. A default answers in one
 * of three ways: it builds on another operation of the gateway, it succeeds quietly with an empty
 * or fixed value, or it refuses with a rejected error. The signed-out stub adds a fourth answer,
 * Unauthenticated, for the operations it overrides. Defaults that build on others call them
 * virtually, so overriding the smaller operation also changes the larger one. Nothing here keeps
 * state between calls.
 */
#include "ports/uploads_gateway.hpp"

#include <utility>

#include "common/json.hpp"

namespace qx::ports {
namespace {

// One text shared by the BulkImports defaults below, so a caller sees the same refusal whichever
// import step it tried first.
constexpr std::string_view kBulkImport = "bulk import is not supported by this gateway";

// Wraps a complete message as a rejected error. The result carries only the error type, so the
// same helper serves operations returning Json, Nothing, a string or a claim. The text is copied
// into the error, which therefore does not depend on the view staying alive.
std::unexpected<CloudError> rejected(std::string_view text) {
  return qx::fail(CloudError::rejected(std::string(text)));
}

// Takes an operation's name, not a sentence: `unsupported_text` makes the message from it. Use
// `rejected` when the wording is already complete.
std::unexpected<CloudError> unsupported(std::string_view operation) {
  return qx::fail(CloudError::rejected(unsupported_text(operation)));
}

}  // namespace

// Maps a kind to its collection name, for example CreditNote to "credit_notes". The views point at
// string literals, so they stay valid for the whole run and callers may keep them.
std::string_view review_kind_collection(ReviewKind kind) {
  // There is no default label, which lets compilers that check enum switches warn when a new
  // ReviewKind has no case here.
  switch (kind) {
    case ReviewKind::Purchase:
      return "purchase_invoices";
    case ReviewKind::Sales:
      return "sales_invoices";
    case ReviewKind::Bank:
      return "bank_details";
    case ReviewKind::CreditNote:
      return "credit_notes";
    case ReviewKind::DebitNote:
      return "debit_notes";
  }
  // Reached only when `kind` holds a value outside the cases above, such as a bad cast; it then
  // counts as a purchase. Without this return, control would run off the end of a non-void
  // function.
  return "purchase_invoices";
}

// Default bodies of the roles

auto UploadDocuments::upload_file(PresignedPost post, std::string file_name, FileBytes bytes,
                                  std::string content_type, ProgressCallback) -> R<Nothing> {
  // The progress callback is dropped, so it is not called even once at the end; an override has to
  // supply the reporting. The arguments are moved because they are not used again here, which
  // avoids a second copy of the file's bytes. A failure of `upload_bytes` is handed on unchanged.
  co_return co_await upload_bytes(std::move(post), std::move(file_name), std::move(bytes),
                                  std::move(content_type));
}

// Registers a single record by sending a batch of one through `register_pushes`, so a gateway that
// overrides only the batch form gets this one too. With the default batch form, which refuses
// nothing, this reports success although nothing was registered.
auto PushRegistrations::register_push(std::string token, std::int64_t company_id,
                                      std::int64_t integration_id, std::string resource_type,
                                      std::string record_id, std::string remote_id,
                                      std::optional<std::string> tally_guid) -> R<Nothing> {
  std::vector<PushRegistration> one;
  one.push_back(PushRegistration{.resource_type = std::move(resource_type),
                                 .record_id = std::move(record_id),
                                 .remote_id = std::move(remote_id),
                                 .tally_guid = std::move(tally_guid)});
  // Two kinds of failure are kept apart: the batch call itself may fail, which ends this operation
  // with that error, or it may succeed and return a list of refused records, which is checked
  // next.
  QX_CO_TRY(auto refusals,
            co_await register_pushes(std::move(token), company_id, integration_id, std::move(one)));
  // The emptiness check must come first, since `front()` on an empty vector is undefined. One
  // record was sent, so the first refusal is the one that concerns it, and its text becomes the
  // error.
  if (!refusals.empty()) co_return qx::fail(CloudError::rejected(refusals.front().error));
  co_return Nothing{};
}

// Defined on the joined gateway because it needs `delete_upload` from the documents role. The
// outer result is a value even when deletions fail, so callers must read `success` and the counts.
// On the signed-out stub, a delete of two ids gives success false and failed_count 2, not
// Unauthenticated.
auto UploadsGateway::bulk_operation(std::string token, std::int64_t company_id,
                                    std::string operation, std::vector<std::int64_t> ids)
    -> R<Json> {
  // Checked before the loop, so a refused operation touches no upload. "approve", for instance,
  // yields "Bulk approve is not supported by this client."
  if (operation != "delete") {
    co_return qx::fail(
        CloudError::rejected("Bulk " + operation + " is not supported by this client."));
  }
  Json processed = Json::array();
  std::size_t failed = 0;
  for (std::int64_t id : ids) {
    // The token is copied on each pass; moving it would leave the later ids with an emptied one.
    // Deletions run one after another, each awaited before the next, and a numeric id such as 42
    // goes as the text "42". An id listed twice is tried twice.
    auto deleted = co_await delete_upload(token, company_id, std::to_string(id));
    if (deleted) {
      processed.push_back(id);
    } else {
      // Only the count survives: neither the failing id nor its error is reported. A caller can
      // find the id by comparing its own list with `processed_ids`.
      ++failed;
    }
  }
  // For ids 5, 6 and 7 where 6 fails, the answer has success false, processed_count 2,
  // failed_count 1 and processed_ids [5, 7]. An empty list gives success true with zero counts.
  // `skipped_ids` stays empty because this loop tries each id.
  co_return Json{{"success", failed == 0},
                 {"processed_count", processed.size()},
                 {"failed_count", failed},
                 {"processed_ids", processed},
                 {"skipped_ids", Json::array()}};
}

// An empty list means that no record was refused, not that any was stored. `register_push` relies
// on this meaning.
auto PushRegistrations::register_pushes(std::string, std::int64_t, std::int64_t,
                                        std::vector<PushRegistration>)
    -> R<std::vector<RegistrationRefusal>> {
  co_return std::vector<RegistrationRefusal>{};
}

// Grants the claim without consulting anything, so two callers asking for the same record are both
// told they hold it. A gateway that must keep posts exclusive has to override this.
auto PushRegistrations::claim_push(std::string, std::int64_t, PushClaimRequest)
    -> R<PushClaimOutcome> {
  co_return PushClaimOutcome{PushClaimed{}};
}

// Succeeds without removing anything, so the caller's own flow carries on where no links are kept.
auto PushRegistrations::unlink_push(std::string, std::int64_t, std::string, std::string,
                                    std::string) -> R<Nothing> {
  co_return Nothing{};
}

auto PushRegistrations::save_ledger_links(std::string, std::int64_t, std::vector<LedgerLink>)
    -> R<Nothing> {
  co_return Nothing{};
}

// The map is empty even after `save_party_ledger` has reported success, because that default
// stores nothing. Callers must be ready to find no ledger for a party.
auto PushRegistrations::party_ledgers(std::string, std::int64_t)
    -> R<std::map<std::string, std::string>> {
  co_return std::map<std::string, std::string>{};
}

auto PushRegistrations::save_party_ledger(std::string, std::int64_t, std::string, std::string)
    -> R<Nothing> {
  co_return Nothing{};
}

// The report is discarded and success returned, so reporting a failed push does not itself become
// a second error.
auto PushRegistrations::report_push_failure(std::string, std::int64_t, PushFailureReport)
    -> R<Nothing> {
  co_return Nothing{};
}

auto PushRegistrations::record_link_event(std::string, std::int64_t, LinkEvent) -> R<Nothing> {
  co_return Nothing{};
}

// Unlike the quiet push defaults, manifest operations refuse, so a sender cannot take an
// undelivered manifest for a delivered one.
auto ReconRequests::send_recon_manifest(std::string, std::int64_t, ManifestHeader) -> R<Nothing> {
  co_return rejected("the reconciliation manifest is not supported by this gateway");
}

auto ReconRequests::send_recon_chunk(std::string, std::int64_t, ManifestChunk) -> R<Nothing> {
  co_return rejected("the reconciliation manifest is not supported by this gateway");
}

// Answers with an empty queue instead of an error, so a caller that polls simply finds no work.
// Claiming or reporting on a request, below, is refused.
auto ReconRequests::queued_push_requests(std::string, std::int64_t, std::int64_t)
    -> R<std::vector<PushRequest>> {
  co_return std::vector<PushRequest>{};
}

auto ReconRequests::claim_push_request(std::string, std::int64_t, std::int64_t, std::string,
                                       std::string) -> R<PushRequestClaim> {
  co_return rejected("push requests is not supported by this gateway");
}

auto ReconRequests::push_request_result(std::string, std::int64_t, std::int64_t, std::string,
                                        std::string, PushRequestResult) -> R<Nothing> {
  co_return rejected("push requests is not supported by this gateway");
}

// The three reconciliation operations that return Json share one refusal text, so the message does
// not tell which of them was called.
auto ReconRequests::recon_runs(std::string, std::int64_t, std::int64_t, QueryPairs) -> R<Json> {
  co_return rejected("reconciliation is not supported by this gateway");
}

auto ReconRequests::recon_run(std::string, std::int64_t, std::string, QueryPairs) -> R<Json> {
  co_return rejected("reconciliation is not supported by this gateway");
}

auto ReconRequests::recon_item_action(std::string, std::int64_t, std::string, std::string,
                                      std::optional<std::string>, std::optional<Json>) -> R<Json> {
  co_return rejected("reconciliation is not supported by this gateway");
}

auto UploadReviews::hand_to_auditor(std::string, std::int64_t, std::string) -> R<Json> {
  co_return unsupported("hand_to_auditor");
}

// Answers null data with success, meaning no operation is in progress. That agrees with the
// default `bulk_operation`, which finishes its loop before it answers and leaves nothing running.
auto UploadBooks::active_bulk_operation(std::string, std::int64_t) -> R<Json> {
  co_return Json{{"data", nullptr}, {"success", true}};
}

auto UploadReviews::set_invoice_client(std::string, std::int64_t, std::string, std::string,
                                       std::optional<std::string>) -> R<Json> {
  co_return unsupported("set_invoice_client");
}

// Reading, updating and reviewing a staged document have separate defaults, so overriding one
// leaves the other two refusing.
auto UploadReviews::get_staged_document(std::string, std::int64_t, std::string) -> R<Json> {
  co_return unsupported("get_staged_document");
}

auto UploadReviews::update_staged_document(std::string, std::int64_t, std::string, Json)
    -> R<Json> {
  co_return unsupported("update_staged_document");
}

auto UploadReviews::review_staged_document(std::string, std::int64_t, std::string, std::string,
                                           std::optional<std::string>) -> R<Json> {
  co_return unsupported("review_staged_document");
}

auto UploadReviews::review_queue(std::string, std::int64_t, QueryPairs) -> R<Json> {
  co_return unsupported("review_queue");
}

// No loop stands in here as it does in `bulk_operation`: the call is refused without looking at
// the query or the ids, so nothing is changed.
auto UploadBooks::bulk_operation_matching(std::string, std::int64_t, std::string, QueryPairs,
                                          std::vector<std::int64_t>) -> R<Json> {
  co_return unsupported("bulk_operation_matching");
}

auto UploadReviews::duplicate_decision(std::string, std::int64_t, std::string, std::string,
                                       std::optional<std::string>) -> R<Json> {
  co_return unsupported("duplicate_decision");
}

auto UploadReviews::attach_to_existing(std::string, std::int64_t, std::string, bool) -> R<Json> {
  co_return unsupported("attach_to_existing");
}

auto UploadReviews::adopt_party_gstin(std::string, std::int64_t, std::string, std::string,
                                      std::string, bool, bool) -> R<Json> {
  co_return unsupported("adopt_party_gstin");
}

auto UploadReviews::classification_answer(std::string, std::int64_t, std::string, std::string)
    -> R<Json> {
  co_return unsupported("classification_answer");
}

auto UploadReviews::unlock_document(std::string, std::int64_t, std::string, std::string, bool)
    -> R<Json> {
  co_return unsupported("unlock_document");
}

// The rules about blank `read_level` and `note` values are not applied here, since the arguments
// are ignored; an override has to apply them.
auto UploadReviews::reread_document(std::string, std::int64_t, std::string,
                                    std::optional<std::string>, std::optional<std::string>)
    -> R<Json> {
  co_return unsupported("reread_document");
}

auto UploadParties::set_stock_from_bills(std::string, std::int64_t, std::string) -> R<Json> {
  co_return unsupported("set_stock_from_bills");
}

auto UploadReviews::undo_preview(std::string, std::int64_t, std::string) -> R<Json> {
  co_return unsupported("undo_preview");
}

auto UploadReviews::undo_review(std::string, std::int64_t, std::string, std::optional<std::string>)
    -> R<Json> {
  co_return unsupported("undo_review");
}

auto UploadReviews::correction_eligibility(std::string, std::int64_t, std::string) -> R<Json> {
  co_return unsupported("correction_eligibility");
}

auto UploadReviews::correct_booking(std::string, std::int64_t, std::string, Json) -> R<Json> {
  co_return unsupported("correct_booking");
}

auto UploadBooks::journal_preview(std::string, std::int64_t, std::vector<std::int64_t>) -> R<Json> {
  co_return unsupported("journal_preview");
}

auto UploadReviews::set_account_override(std::string, std::int64_t, std::string, std::string,
                                         std::string) -> R<Json> {
  co_return unsupported("set_account_override");
}

auto UploadBooks::journal_lines(std::string, std::int64_t, std::string) -> R<Json> {
  co_return unsupported("journal_lines");
}

auto UploadBooks::journal_voucher(std::string, std::int64_t, std::string) -> R<Json> {
  co_return unsupported("journal_voucher");
}

auto UploadBooks::replace_journal_lines(std::string, std::int64_t, std::string, Json,
                                        std::optional<std::string>) -> R<Json> {
  co_return unsupported("replace_journal_lines");
}

auto UploadReviews::create_invoice_payment(std::string, std::int64_t, ReviewKind, std::string, Json)
    -> R<Json> {
  co_return unsupported("create_invoice_payment");
}

auto UploadBooks::settlement_accounts(std::string, std::int64_t) -> R<Json> {
  co_return unsupported("settlement_accounts");
}

auto UploadBooks::set_book_prefix(std::string, std::int64_t, std::string, std::string) -> R<Json> {
  co_return unsupported("set_book_prefix");
}

auto BulkImports::get_import_batch(std::string, std::int64_t, std::string) -> R<Json> {
  co_return rejected(kBulkImport);
}

auto BulkImports::ai_match_sheet(std::string, std::int64_t, std::string, Json) -> R<Json> {
  co_return rejected(kBulkImport);
}

auto BulkImports::evaluate_sheet_model(std::string, std::int64_t, std::string, Json) -> R<Json> {
  co_return rejected(kBulkImport);
}

auto BulkImports::update_import_sheet(std::string, std::int64_t, std::string, Json) -> R<Json> {
  co_return rejected(kBulkImport);
}

// The masters defaults refuse even for listings, so a caller can tell "not supported" from a
// company that has no entries.
auto UploadMasters::list_party_aliases(std::string, std::int64_t) -> R<Json> {
  co_return rejected("party aliases are not supported by this gateway");
}

auto UploadMasters::upsert_party_aliases(std::string, std::int64_t, Json) -> R<Json> {
  co_return rejected("party aliases are not supported by this gateway");
}

auto UploadMasters::list_accounts(std::string, std::int64_t, std::uint32_t, std::uint32_t)
    -> R<Json> {
  co_return rejected("accounts are not supported by this gateway");
}

auto UploadMasters::create_account(std::string, std::int64_t, Json) -> R<Json> {
  co_return rejected("accounts are not supported by this gateway");
}

auto UploadMasters::add_cost_centre(std::string, std::int64_t, Json) -> R<Json> {
  co_return rejected("cost centres are not supported by this gateway");
}

auto UploadMasters::list_inventories(std::string, std::int64_t, std::uint32_t, std::uint32_t)
    -> R<Json> {
  co_return rejected("the item register is not supported by this gateway");
}

auto BulkImports::preview_import_batch(std::string, std::int64_t, std::string, Json) -> R<Json> {
  co_return rejected(kBulkImport);
}

auto BulkImports::delete_import_batch(std::string, std::int64_t, std::string) -> R<Json> {
  co_return rejected(kBulkImport);
}

auto BulkImports::process_import_batch(std::string, std::int64_t, std::string, Json) -> R<Json> {
  co_return rejected(kBulkImport);
}

auto BulkImports::list_created_invoices(std::string, std::int64_t, std::string, std::uint32_t,
                                        std::uint32_t, std::optional<std::string>,
                                        std::optional<std::string>) -> R<Json> {
  co_return rejected(kBulkImport);
}

auto BulkImports::undo_import_batch(std::string, std::int64_t, std::string,
                                    std::optional<std::vector<std::int64_t>>, bool) -> R<Json> {
  co_return rejected(kBulkImport);
}

auto BulkImports::reopen_import_batch(std::string, std::int64_t, std::string) -> R<Json> {
  co_return rejected(kBulkImport);
}

auto BulkImports::pause_import_batch(std::string, std::int64_t, std::string) -> R<Json> {
  co_return rejected(kBulkImport);
}

auto BulkImports::resume_import_batch(std::string, std::int64_t, std::string) -> R<Json> {
  co_return rejected(kBulkImport);
}

auto BulkImports::cancel_import_batch(std::string, std::int64_t, std::string) -> R<Json> {
  co_return rejected(kBulkImport);
}

// Returns text instead of Json, yet uses the same refusal; a failure cannot be mistaken for an
// empty CSV.
auto BulkImports::failed_rows_csv(std::string, std::int64_t, std::string) -> R<std::string> {
  co_return rejected(kBulkImport);
}

// StubUploadsGateway

auto StubUploadsGateway::get_presigned_url(std::string, std::int64_t, std::string)
    -> R<PresignedPost> {
  co_return qx::fail(CloudError::unauthenticated());
}

// The default `upload_file` comes through here, so on the stub it fails with Unauthenticated as
// well.
auto StubUploadsGateway::upload_bytes(PresignedPost, std::string, FileBytes, std::string)
    -> R<Nothing> {
  co_return qx::fail(CloudError::unauthenticated());
}

auto StubUploadsGateway::create_uploads(std::string, std::int64_t, std::vector<VaspUploadItem>)
    -> R<Json> {
  co_return qx::fail(CloudError::unauthenticated());
}

auto StubUploadsGateway::list_uploads(std::string, std::int64_t, QueryPairs) -> R<Json> {
  co_return qx::fail(CloudError::unauthenticated());
}

auto StubUploadsGateway::retry_parsing(std::string, std::int64_t, std::string,
                                       std::optional<std::string>) -> R<Json> {
  co_return qx::fail(CloudError::unauthenticated());
}

auto StubUploadsGateway::replace_existing(std::string, std::int64_t, std::string) -> R<Json> {
  co_return qx::fail(CloudError::unauthenticated());
}

// The inherited `bulk_operation` calls this for each id and turns the Unauthenticated error into a
// failed count.
auto StubUploadsGateway::delete_upload(std::string, std::int64_t, std::string) -> R<Json> {
  co_return qx::fail(CloudError::unauthenticated());
}

auto StubUploadsGateway::delete_invoice(std::string, std::int64_t, ReviewKind, std::string)
    -> R<Json> {
  co_return qx::fail(CloudError::unauthenticated());
}

auto StubUploadsGateway::get_invoice(std::string, std::int64_t, ReviewKind, std::string)
    -> R<Json> {
  co_return qx::fail(CloudError::unauthenticated());
}

// Fails even for an empty id list, a case where the port otherwise asks nothing of the cloud.
auto StubUploadsGateway::prefetch_invoices(std::string, std::int64_t, ReviewKind,
                                           std::vector<std::string>) -> R<std::vector<Json>> {
  co_return qx::fail(CloudError::unauthenticated());
}

auto StubUploadsGateway::save_invoice(std::string, std::int64_t, ReviewKind, std::string, Json)
    -> R<Json> {
  co_return qx::fail(CloudError::unauthenticated());
}

auto StubUploadsGateway::change_approval_status(std::string, std::int64_t, ReviewKind, std::string,
                                                std::string) -> R<Json> {
  co_return qx::fail(CloudError::unauthenticated());
}

// Refused like the others although this operation takes no token, so a signed file address cannot
// be fetched through the stub.
auto StubUploadsGateway::fetch_document(std::string) -> R<DownloadedDocument> {
  co_return qx::fail(CloudError::unauthenticated());
}

auto StubUploadsGateway::get_vendor(std::string, std::int64_t, std::string) -> R<Json> {
  co_return qx::fail(CloudError::unauthenticated());
}

auto StubUploadsGateway::get_client(std::string, std::int64_t, std::string) -> R<Json> {
  co_return qx::fail(CloudError::unauthenticated());
}

// An error instead of an empty result keeps "signed out" distinct from "no vendor matches".
auto StubUploadsGateway::search_vendors(std::string, std::int64_t, std::string) -> R<Json> {
  co_return qx::fail(CloudError::unauthenticated());
}

}  // namespace qx::ports
