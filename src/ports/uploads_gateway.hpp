// UploadsGateway: the port to the cloud's uploaded documents and the book-keeping around them:
// presigned uploads, documents and their review, invoices and notes, Tally push registrations
// and claims, reconciliation runs and push requests, bulk import, and a few masters.
//
// Every operation but the two storage uploads and `fetch_document` takes the signed-in user's
// access token and the cloud company id first; the port keeps no session. Ids (uploads,
// invoices, vendors, clients, books, vouchers, batches, sheets, runs) are opaque text values
// exactly as the UI holds them, never pre-built path fragments: the adapter percent-encodes each
// one as a single path segment.
//
// Most results are the cloud's JSON, handed on unchanged ("JSON"), or its `data` member when
// the answer is an object that has one ("JSON data").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/cloud_common.hpp"
#include "ports/cloud_error.hpp"
#include "ports/recon_manifest.hpp"

namespace qx::ports {

// ReviewKind: which kind of booked record an operation addresses.
enum class ReviewKind { Purchase, Sales, Bank, CreditNote, DebitNote };

// PresignedPost: a form for uploading one file straight to the storage service.
struct PresignedPost {
  std::string url;
  std::map<std::string, std::string> url_fields;  // sorted by field name
};

// VaspUploadItem: one uploaded file to register with the cloud.
struct VaspUploadItem {
  std::string name;
  std::string file_path;
  std::string s3_key;
  std::optional<std::string> document_intent;
  std::optional<std::int64_t> expected_bank_detail_id;
  std::optional<std::uint32_t> page_count;
};

// DownloadedDocument: a fetched file and its content type.
struct DownloadedDocument {
  Bytes bytes;
  std::string content_type;
};

// TallyPushSnapshot: the Tally side of a posted voucher.
struct TallyPushSnapshot {
  std::string tally_company_name;
  std::optional<std::string> tally_company_guid;
  std::optional<std::int64_t> master_id;
  std::string voucher_type;
  std::string voucher_date;
  std::optional<std::string> voucher_number;
  std::string ledger_name;
  std::string device_id;
};

// PushRegistration: one voucher posted to Tally, to be recorded with the cloud. Empty optional
// fields are left out of what is sent.
struct PushRegistration {
  std::string resource_type;
  std::string record_id;
  std::string remote_id;  // the REMOTEID the voucher was created under in Tally
  std::optional<std::string> tally_guid;
  std::optional<TallyPushSnapshot> snapshot;
  std::optional<std::string> pushed_at;
  std::optional<std::string> tally_voucher_number;
};

// RegistrationRefusal: one registration the cloud refused.
struct RegistrationRefusal {
  std::string resource_type;
  std::string record_id;
  std::string error;
};

// PushClaimRequest: a claim on posting one document to Tally from this computer.
struct PushClaimRequest {
  std::optional<std::int64_t> integration_id;
  std::string resource_type;
  std::string record_id;
  std::string device_id;
};

// PushClaimOutcome: the cloud's answer to a claim. Only `Claimed` lets the push go ahead; the
// other three are normal outcomes, not errors.
struct PushClaimed {
  std::optional<std::string> expires_at;
  std::optional<std::string> claimed_at;
  bool taken_over = false;  // this computer took over another's expired claim
};
struct PushClaimedElsewhere {
  std::optional<std::string> device_id;
  std::optional<std::string> expires_at;
};
struct PushOtherCompany {};
struct PushAlreadyInTally {
  Json tally_push;  // the cloud's record of the earlier push; null when absent
};
using PushClaimOutcome =
    std::variant<PushClaimed, PushClaimedElsewhere, PushOtherCompany, PushAlreadyInTally>;

// LedgerLink: the Tally ledger a cloud account was posted to.
struct LedgerLink {
  std::int64_t account_id = 0;
  std::string ledger_name;
};

// PushFailureReport: why posting a document to Tally failed.
struct PushFailureReport {
  std::string resource_type;
  std::string record_id;
  std::string code;
  std::string message;
  std::string device_id;
};

// LinkEvent: one change of the Tally link.
struct LinkEvent {
  std::string event;
  std::string tally_company_name;
  std::string tally_company_guid;
  std::optional<std::int64_t> integration_id;
  std::optional<std::int64_t> previous_qx_company_id;
  std::optional<std::string> previous_tally_company_name;
  std::optional<std::string> previous_tally_guid;
  std::string device_id;
  std::optional<std::string> reason;
  std::optional<std::string> code;
};

// PushRequest: a push the cloud queued for a desktop.
struct PushRequest {
  std::string id;      // a numeric id is written in decimal
  std::string action;  // "push", "re_push", "reimport" or "create_master"
  std::string state;
  std::optional<std::string> document_type;
  std::optional<std::string> document_id;
  std::optional<std::string> external_id;  // the Tally GUID a re-import reads again
  std::optional<std::string> date;
  Json raw;  // the cloud's whole record
};

// PushRequestClaim: claimed (with the claim's expiry) or refused (with the cloud's reason).
struct PushRequestClaimed {
  std::optional<std::string> expires_at;
};
struct PushRequestRefused {
  std::string code;
  std::string message;
};
using PushRequestClaim = std::variant<PushRequestClaimed, PushRequestRefused>;

// PushRequestResult: how the desktop ended a push request.
struct PushRequestResult {
  bool done = false;
  std::optional<std::string> registration_id;
  std::optional<std::string> code;
  std::optional<std::string> message;
};

class UploadsGateway {
 public:
  template <class T>
  using R = Task<Result<T, CloudError>>;
  using Nothing = std::monostate;

  virtual ~UploadsGateway() = default;

  // 1. The presigned storage form for `key`.
  virtual R<PresignedPost> get_presigned_post(std::string token, std::int64_t company_id,
                                              std::string key) = 0;
  // 2. Sends a file to the storage service as a form: every field of `url_fields`, then the file.
  virtual R<Nothing> upload_to_presigned(PresignedPost post, std::string file_name, Bytes bytes,
                                         std::string content_type) = 0;
  // 3. As `upload_to_presigned`, reporting progress and, once accepted, sent == total. The
  // default uploads without progress.
  virtual R<Nothing> upload_to_presigned_with_progress(PresignedPost post, std::string file_name,
                                                       Bytes bytes, std::string content_type,
                                                       ProgressCallback progress);
  // 4. Registers one push; a refusal fails with Rejected carrying the refusal's error.
  virtual R<Nothing> register_push(std::string token, std::int64_t company_id,
                                   std::int64_t integration_id, std::string resource_type,
                                   std::string record_id, std::string remote_id,
                                   std::optional<std::string> tally_guid);
  // 5. Registers pushes in batches of at most 200; answers the refusals of every batch.
  virtual R<std::vector<RegistrationRefusal>> register_pushes(
      std::string token, std::int64_t company_id, std::int64_t integration_id,
      std::vector<PushRegistration> registrations);
  // 6. Claims posting one document; the refusals with a known code are outcomes.
  virtual R<PushClaimOutcome> claim_push(std::string token, std::int64_t company_id,
                                         PushClaimRequest claim);
  // 7.
  virtual R<Nothing> unlink_push(std::string token, std::int64_t company_id,
                                 std::string resource_type, std::string record_id,
                                 std::string reason);
  // 8.
  virtual R<Nothing> save_ledger_links(std::string token, std::int64_t company_id,
                                       std::vector<LedgerLink> links);
  // 9. A party's GSTIN to its Tally ledger name.
  virtual R<std::map<std::string, std::string>> party_ledgers(std::string token,
                                                              std::int64_t company_id);
  // 10.
  virtual R<Nothing> save_party_ledger(std::string token, std::int64_t company_id,
                                       std::string gstin, std::string ledger_name);
  // 11.
  virtual R<Nothing> report_push_failure(std::string token, std::int64_t company_id,
                                         PushFailureReport failure);
  // 12.
  virtual R<Nothing> record_link_event(std::string token, std::int64_t company_id, LinkEvent event);
  // 13.
  virtual R<Nothing> send_recon_manifest(std::string token, std::int64_t company_id,
                                         ManifestHeader header);
  // 14.
  virtual R<Nothing> send_recon_chunk(std::string token, std::int64_t company_id,
                                      ManifestChunk chunk);
  // 15. The push requests in the state "queued".
  virtual R<std::vector<PushRequest>> queued_push_requests(std::string token,
                                                           std::int64_t company_id,
                                                           std::int64_t integration_id);
  // 16.
  virtual R<PushRequestClaim> claim_push_request(std::string token, std::int64_t company_id,
                                                 std::int64_t integration_id,
                                                 std::string request_id, std::string device_id);
  // 17.
  virtual R<Nothing> push_request_result(std::string token, std::int64_t company_id,
                                         std::int64_t integration_id, std::string request_id,
                                         std::string device_id, PushRequestResult result);
  // 18. Always asks for the runs of `integration_id`; the filters "integration_id" and
  // "connection" are dropped.
  virtual R<Json> recon_runs(std::string token, std::int64_t company_id,
                             std::int64_t integration_id, QueryPairs filters);
  // 19.
  virtual R<Json> recon_run(std::string token, std::int64_t company_id, std::string run_id,
                            QueryPairs filters);
  // 20.
  virtual R<Json> recon_item_action(std::string token, std::int64_t company_id, std::string item_id,
                                    std::string action, std::optional<std::string> reason,
                                    std::optional<Json> target);
  // 21.
  virtual R<Json> create_uploads(std::string token, std::int64_t company_id,
                                 std::vector<VaspUploadItem> items) = 0;
  // 22.
  virtual R<Json> list_uploads(std::string token, std::int64_t company_id, QueryPairs query) = 0;
  // 23.
  virtual R<Json> retry_parsing(std::string token, std::int64_t company_id, std::string upload_id,
                                std::optional<std::string> force_type) = 0;
  // 24.
  virtual R<Json> hand_to_auditor(std::string token, std::int64_t company_id,
                                  std::string upload_id);
  // 25.
  virtual R<Json> replace_existing(std::string token, std::int64_t company_id,
                                   std::string upload_id) = 0;
  // 26.
  virtual R<Json> delete_upload(std::string token, std::int64_t company_id,
                                std::string upload_id) = 0;
  // 27.
  virtual R<Json> delete_invoice(std::string token, std::int64_t company_id, ReviewKind kind,
                                 std::string id) = 0;
  // 28. The default deletes each upload in turn for "delete" and refuses anything else.
  virtual R<Json> bulk_operation(std::string token, std::int64_t company_id, std::string operation,
                                 std::vector<std::int64_t> ids);
  // 29.
  virtual R<Json> active_bulk_operation(std::string token, std::int64_t company_id);
  // 30. JSON data.
  virtual R<Json> get_invoice(std::string token, std::int64_t company_id, ReviewKind kind,
                              std::string id) = 0;
  // 31. The items of the answer's data when it is an array; no ids asks nothing.
  virtual R<std::vector<Json>> bulk_show_invoices(std::string token, std::int64_t company_id,
                                                  ReviewKind kind,
                                                  std::vector<std::string> ids) = 0;
  // 32. JSON data.
  virtual R<Json> save_invoice(std::string token, std::int64_t company_id, ReviewKind kind,
                               std::string id, Json body) = 0;
  // 33. JSON data.
  virtual R<Json> set_invoice_client(std::string token, std::int64_t company_id,
                                     std::string invoice_id, std::string client_name,
                                     std::optional<std::string> client_gst);
  // 34. JSON data; `status` is "approved", "denied" or "pending".
  virtual R<Json> set_approval_status(std::string token, std::int64_t company_id, ReviewKind kind,
                                      std::string id, std::string status) = 0;
  // 35. JSON data.
  virtual R<Json> get_staged_document(std::string token, std::int64_t company_id,
                                      std::string upload_id);
  // 36. JSON data.
  virtual R<Json> update_staged_document(std::string token, std::int64_t company_id,
                                         std::string upload_id, Json body);
  // 37. `expected_version` goes only when given and not empty.
  virtual R<Json> review_staged_document(std::string token, std::int64_t company_id,
                                         std::string upload_id, std::string status,
                                         std::optional<std::string> expected_version);
  // 38. A signed file address; no token.
  virtual R<DownloadedDocument> fetch_document(std::string url) = 0;
  // 39. JSON data.
  virtual R<Json> get_vendor(std::string token, std::int64_t company_id, std::string id) = 0;
  // 40. JSON data.
  virtual R<Json> get_client(std::string token, std::int64_t company_id, std::string id) = 0;
  // 41. 20 a page; `term` may be empty.
  virtual R<Json> search_vendors(std::string token, std::int64_t company_id, std::string term) = 0;
  // 42.
  virtual R<Json> review_queue(std::string token, std::int64_t company_id, QueryPairs query);
  // 43.
  virtual R<Json> bulk_operation_matching(std::string token, std::int64_t company_id,
                                          std::string operation, QueryPairs filters,
                                          std::vector<std::int64_t> except_ids);
  // 44.
  virtual R<Json> duplicate_decision(std::string token, std::int64_t company_id,
                                     std::string upload_id, std::string decision,
                                     std::optional<std::string> reason);
  // 45.
  virtual R<Json> attach_to_existing(std::string token, std::int64_t company_id,
                                     std::string upload_id, bool replace_file);
  // 46.
  virtual R<Json> adopt_party_gstin(std::string token, std::int64_t company_id,
                                    std::string upload_id, std::string party_id, std::string gstin,
                                    bool retype, bool typed);
  // 47.
  virtual R<Json> classification_answer(std::string token, std::int64_t company_id,
                                        std::string upload_id, std::string answer);
  // 48.
  virtual R<Json> unlock_document(std::string token, std::int64_t company_id, std::string upload_id,
                                  std::string password, bool remember_password);
  // 49. `read_level` goes only when not blank, `note` only with it and when not blank.
  virtual R<Json> reread_document(std::string token, std::int64_t company_id, std::string upload_id,
                                  std::optional<std::string> read_level,
                                  std::optional<std::string> note);
  // 50.
  virtual R<Json> set_stock_from_bills(std::string token, std::int64_t company_id,
                                       std::string mode);
  // 51.
  virtual R<Json> undo_preview(std::string token, std::int64_t company_id, std::string upload_id);
  // 52. `note` goes only when not blank.
  virtual R<Json> undo_review(std::string token, std::int64_t company_id, std::string upload_id,
                              std::optional<std::string> note);
  // 53.
  virtual R<Json> correction_eligibility(std::string token, std::int64_t company_id,
                                         std::string upload_id);
  // 54.
  virtual R<Json> correct_booking(std::string token, std::int64_t company_id, std::string upload_id,
                                  Json body);
  // 55.
  virtual R<Json> journal_preview(std::string token, std::int64_t company_id,
                                  std::vector<std::int64_t> upload_ids);
  // 56.
  virtual R<Json> set_account_override(std::string token, std::int64_t company_id,
                                       std::string upload_id, std::string line_role,
                                       std::string account_id);
  // 57.
  virtual R<Json> journal_lines(std::string token, std::int64_t company_id, std::string upload_id);
  // 58.
  virtual R<Json> journal_voucher(std::string token, std::int64_t company_id,
                                  std::string voucher_id);
  // 59.
  virtual R<Json> replace_journal_lines(std::string token, std::int64_t company_id,
                                        std::string upload_id, Json lines,
                                        std::optional<std::string> expected_version);
  // 60. JSON data.
  virtual R<Json> create_invoice_payment(std::string token, std::int64_t company_id,
                                         ReviewKind kind, std::string invoice_id, Json payment);
  // 61.
  virtual R<Json> settlement_accounts(std::string token, std::int64_t company_id);
  // 62.
  virtual R<Json> set_book_prefix(std::string token, std::int64_t company_id, std::string book_id,
                                  std::string prefix);
  // 63.
  virtual R<Json> get_import_batch(std::string token, std::int64_t company_id,
                                   std::string batch_id);
  // 64.
  virtual R<Json> ai_match_sheet(std::string token, std::int64_t company_id, std::string sheet_id,
                                 Json body);
  // 65.
  virtual R<Json> evaluate_sheet_model(std::string token, std::int64_t company_id,
                                       std::string sheet_id, Json body);
  // 66.
  virtual R<Json> update_import_sheet(std::string token, std::int64_t company_id,
                                      std::string sheet_id, Json patch);
  // 67.
  virtual R<Json> list_party_aliases(std::string token, std::int64_t company_id);
  // 68.
  virtual R<Json> upsert_party_aliases(std::string token, std::int64_t company_id, Json body);
  // 69.
  virtual R<Json> list_accounts(std::string token, std::int64_t company_id, std::uint32_t page,
                                std::uint32_t per_page);
  // 70.
  virtual R<Json> create_account(std::string token, std::int64_t company_id, Json body);
  // 71.
  virtual R<Json> add_cost_centre(std::string token, std::int64_t company_id, Json body);
  // 72.
  virtual R<Json> list_inventories(std::string token, std::int64_t company_id, std::uint32_t page,
                                   std::uint32_t per_page);
  // 73.
  virtual R<Json> preview_import_batch(std::string token, std::int64_t company_id,
                                       std::string batch_id, Json body);
  // 74.
  virtual R<Json> delete_import_batch(std::string token, std::int64_t company_id,
                                      std::string batch_id);
  // 75.
  virtual R<Json> process_import_batch(std::string token, std::int64_t company_id,
                                       std::string batch_id, Json body);
  // 76. `search` goes only when not blank.
  virtual R<Json> list_created_invoices(std::string token, std::int64_t company_id,
                                        std::string batch_id, std::uint32_t page,
                                        std::uint32_t per_page,
                                        std::optional<std::string> invoice_type,
                                        std::optional<std::string> search);
  // 77. Without `invoice_ids` the whole batch is undone.
  virtual R<Json> undo_import_batch(std::string token, std::int64_t company_id,
                                    std::string batch_id,
                                    std::optional<std::vector<std::int64_t>> invoice_ids,
                                    bool remove_tally_copies);
  // 78.
  virtual R<Json> reopen_import_batch(std::string token, std::int64_t company_id,
                                      std::string batch_id);
  // 79.
  virtual R<Json> pause_import_batch(std::string token, std::int64_t company_id,
                                     std::string batch_id);
  // 80.
  virtual R<Json> resume_import_batch(std::string token, std::int64_t company_id,
                                      std::string batch_id);
  // 81.
  virtual R<Json> cancel_import_batch(std::string token, std::int64_t company_id,
                                      std::string batch_id);
  // 82. The CSV of the sheet's rows that could not be imported.
  virtual R<std::string> failed_rows_csv(std::string token, std::int64_t company_id,
                                         std::string sheet_id);
};

using UploadsGatewayPtr = std::shared_ptr<UploadsGateway>;

// StubUploadsGateway: the signed-out gateway. The operations every implementation must supply
// fail with Unauthenticated; the rest answer their defaults.
class StubUploadsGateway : public UploadsGateway {
 public:
  R<PresignedPost> get_presigned_post(std::string token, std::int64_t company_id,
                                      std::string key) override;
  R<Nothing> upload_to_presigned(PresignedPost post, std::string file_name, Bytes bytes,
                                 std::string content_type) override;
  R<Json> create_uploads(std::string token, std::int64_t company_id,
                         std::vector<VaspUploadItem> items) override;
  R<Json> list_uploads(std::string token, std::int64_t company_id, QueryPairs query) override;
  R<Json> retry_parsing(std::string token, std::int64_t company_id, std::string upload_id,
                        std::optional<std::string> force_type) override;
  R<Json> replace_existing(std::string token, std::int64_t company_id,
                           std::string upload_id) override;
  R<Json> delete_upload(std::string token, std::int64_t company_id, std::string upload_id) override;
  R<Json> delete_invoice(std::string token, std::int64_t company_id, ReviewKind kind,
                         std::string id) override;
  R<Json> get_invoice(std::string token, std::int64_t company_id, ReviewKind kind,
                      std::string id) override;
  R<std::vector<Json>> bulk_show_invoices(std::string token, std::int64_t company_id,
                                          ReviewKind kind, std::vector<std::string> ids) override;
  R<Json> save_invoice(std::string token, std::int64_t company_id, ReviewKind kind, std::string id,
                       Json body) override;
  R<Json> set_approval_status(std::string token, std::int64_t company_id, ReviewKind kind,
                              std::string id, std::string status) override;
  R<DownloadedDocument> fetch_document(std::string url) override;
  R<Json> get_vendor(std::string token, std::int64_t company_id, std::string id) override;
  R<Json> get_client(std::string token, std::int64_t company_id, std::string id) override;
  R<Json> search_vendors(std::string token, std::int64_t company_id, std::string term) override;
};

}  // namespace qx::ports
