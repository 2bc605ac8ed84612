// The uploads commands: the handlers behind the VaspUploads list and review screens, the bulk
// bar, the journal side of a review, booked documents, parties, two company settings and the
// document files. Each one runs the same frame:
//
//   1. its own argument checks, which need neither the vault nor the cloud;
//   2. `require_upload_token`, then `require_upload_company` (a signed-out user with no company
//      gets "QX-UPLOAD-NO-TOKEN");
//   3. the checks made after the guards (the kind of `uploads_invoice`, the in-Tally guard);
//   4. exactly one uploads-port operation, with the token and the company id first;
//   5. the cloud's JSON handed on unchanged (null for an operation that answers nothing), or
//      its CloudError mapped by `app_error_from_uploads` (`app_error_from_bulk_uploads` for
//      the two bulk actions, where a not-found answer means a server without bulk actions).
//
//   auto page = co_await uploads_list(*state, query);
//
// The handlers keep nothing between calls and write nothing on this computer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/uploads/upload_queries.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/cloud_common.hpp"
#include "ports/uploads_records.hpp"

namespace qx::app::commands {

template <class T>
using Outcome = Task<Result<T, AppError>>;

// The guards. The token is passed on exactly as stored; the company is the active company,
// else a stored "auth.company_id" that reads as an i64.
Outcome<std::string> require_upload_token(const AppState& state);
Outcome<std::int64_t> require_upload_company(const AppState& state);
// UploadAccess: what the two guards yield, the first two arguments of every operation.
struct UploadAccess {
  std::string token;
  std::int64_t company_id = 0;
};
// require_upload_access: the token guard, then the company guard.
Outcome<UploadAccess> require_upload_access(const AppState& state);

// QX_UPLOAD_GUARDS(g): inside a handler with `state` in scope, declares `g` (UploadAccess) or
// ends the handler with the guards' error.
#define QX_UPLOAD_GUARDS(g)                                                      \
  auto g##_guarded = co_await ::qx::app::commands::require_upload_access(state); \
  if (!g##_guarded) co_return ::qx::fail(std::move(g##_guarded).error());        \
  ::qx::app::commands::UploadAccess g = std::move(*g##_guarded)

// require_not_in_tally: refuses ("QX-UPLOAD-IN-TALLY") when the staged document says it is in
// Tally, unless the user says its voucher was removed (then nothing is read).
Outcome<std::monostate> require_not_in_tally(const AppState& state, const std::string& token,
                                             std::int64_t company_id, const std::string& upload_id,
                                             std::string_view action, bool voucher_removed);
// require_document_kind: "purchase" or "purchase_invoices" and so on; else "QX-UPLOAD-KIND".
Result<ports::ReviewKind, AppError> require_document_kind(std::string_view kind);

// The list, registration and the upload's own actions.
Outcome<Json> uploads_list(const AppState& state, uploads::UploadsQuery query);
Outcome<Json> uploads_review_queue(const AppState& state, uploads::UploadsQuery query);
Outcome<Json> uploads_create(const AppState& state, std::vector<ports::VaspUploadItem> items);
Outcome<Json> uploads_retry(const AppState& state, std::string id,
                            std::optional<std::string> force_type);
Outcome<Json> uploads_reread(const AppState& state, std::string upload_id,
                             std::optional<std::string> read_level,
                             std::optional<std::string> note);
Outcome<Json> uploads_unlock(const AppState& state, std::string upload_id, std::string password,
                             bool remember_password);
Outcome<Json> uploads_delete(const AppState& state, std::string id);
Outcome<Json> uploads_replace_existing(const AppState& state, std::string id);
Outcome<Json> uploads_hand_to_auditor(const AppState& state, std::string id);

// The staged document and its side questions.
Outcome<Json> uploads_staged_document(const AppState& state, std::string upload_id);
Outcome<Json> uploads_staged_review(const AppState& state, std::string upload_id,
                                    std::string status,
                                    std::optional<std::string> expected_version);
Outcome<Json> uploads_duplicate_decision(const AppState& state, std::string upload_id,
                                         std::string decision, std::optional<std::string> reason);
Outcome<Json> uploads_attach_to_existing(const AppState& state, std::string upload_id,
                                         bool replace_file);
Outcome<Json> uploads_adopt_party_gstin(const AppState& state, std::string upload_id,
                                        std::string party_id, std::string gstin, bool retype,
                                        bool typed);
Outcome<Json> uploads_classification_answer(const AppState& state, std::string upload_id,
                                            std::string answer);

// Booked documents and parties.
Outcome<Json> uploads_invoice(const AppState& state, std::string kind, std::string id);
Outcome<Json> uploads_approve(const AppState& state, std::string kind, std::string id,
                              std::string status);
Outcome<Json> uploads_delete_invoice(const AppState& state, std::string kind, std::string id);
Outcome<Json> uploads_set_client(const AppState& state, std::string id, std::string client_name,
                                 std::optional<std::string> client_gst);
Outcome<Json> uploads_vendor(const AppState& state, std::string id);
Outcome<Json> uploads_vendors(const AppState& state, std::string term);
Outcome<Json> uploads_client(const AppState& state, std::string id);

// Taking a booking back or correcting it.
Outcome<Json> uploads_undo_preview(const AppState& state, std::string upload_id);
Outcome<Json> uploads_undo(const AppState& state, std::string upload_id,
                           std::optional<std::string> note, bool voucher_removed);
Outcome<Json> uploads_correction_eligibility(const AppState& state, std::string upload_id);
// correction_body: the payload's members (null is an empty object), "reason" as received and
// "lines" when given and not null; "QX-UPLOAD-CORRECTION-BODY" for any other payload.
Result<Json, AppError> correction_body(const Json& payload, const std::string& reason,
                                       const std::optional<Json>& lines);
Outcome<Json> uploads_correct(const AppState& state, std::string upload_id, Json payload,
                              std::string reason, std::optional<Json> lines, bool voucher_removed);

// Bulk actions, journals, payments and settings.
Outcome<Json> uploads_bulk_operation(const AppState& state, uploads::BulkOperationRequest request);
Outcome<Json> uploads_bulk_destroy(const AppState& state, std::vector<std::int64_t> ids);
Outcome<Json> uploads_active_bulk_operation(const AppState& state);
Outcome<Json> uploads_journal_preview(const AppState& state, std::vector<std::int64_t> upload_ids);
Outcome<Json> uploads_journal_lines(const AppState& state, std::string upload_id);
Outcome<Json> uploads_save_journal_lines(const AppState& state, std::string upload_id, Json lines,
                                         std::optional<std::string> expected_version);
Outcome<Json> uploads_journal_voucher(const AppState& state, std::string voucher_id);
Outcome<Json> uploads_set_account_override(const AppState& state, std::string upload_id,
                                           std::string line_role, std::string account_id);
Outcome<Json> uploads_settlement_accounts(const AppState& state);
Outcome<Json> uploads_record_payment(const AppState& state, std::string kind,
                                     std::string invoice_id, Json payment);
Outcome<Json> uploads_set_book_prefix(const AppState& state, std::string book_id,
                                      std::string prefix);
Outcome<Json> uploads_set_stock_from_bills(const AppState& state, std::string mode);

// uploads_upload_file: a file the user picked, stored through a presigned form with byte
// progress, answered as the item `uploads_create` registers. Its kind and size are checked
// before the guards; the file is read only when `path_allowed` says the open dialog gave it.
Outcome<ports::VaspUploadItem> uploads_upload_file(
    const AppState& state, std::filesystem::path path,
    std::function<bool(const std::filesystem::path&)> path_allowed,
    ports::ProgressCallback progress);

// uploads_document: a stored file fetched by its URL (no credentials), as
// {content_type, data_url} with the bytes in base64.
Outcome<Json> uploads_document(const AppState& state, std::string url);

}  // namespace qx::app::commands
