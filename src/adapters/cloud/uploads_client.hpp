// CloudUploadsGateway: the cloud API's side of the uploads port. Each area of endpoints lives
// in a file of its own, named beside its group of overrides below; every operation of the port
// is answered by the cloud (register_push keeps the port's own body over register_pushes).
//
//   auto client = new_cloud_client(api_base_url(), http);
//   ports::UploadsGatewayPtr uploads = std::make_shared<CloudUploadsGateway>(*client);
//
// Ids go into paths percent-encoded as one segment each (`segment`), so an id holding a '/'
// never reaches another path.
#pragma once

#include <string_view>
#include <utility>

#include "adapters/cloud/company_request.hpp"
#include "ports/uploads_gateway.hpp"

namespace qx::adapters::cloud {

// Turns each port operation into a company-scoped cloud request: a method builds the path and
// body, passes them through send or send_query, and returns the reply whole, its "data" part, or a
// typed value. Which of these it is varies by method, so check before reading "data" from a
// result. The token and company id come with each call and are not kept; the client is the only
// member. Coroutine parameters are taken by value because the coroutine may run on after the
// caller's temporaries are gone; a reference could dangle.
class CloudUploadsGateway : public ports::UploadsGateway {
 public:
  // The client must not be null: send_query dereferences it without a check. It is explicit so
  // that a client handle does not turn into a gateway unasked.
  explicit CloudUploadsGateway(CloudClientPtr client) : client_(std::move(client)) {}

  // UploadDocuments (upload_document_endpoints.cpp; the storage form and the file fetch:
  // presigned_storage.cpp)
  R<ports::PresignedPost> get_presigned_url(std::string token, std::int64_t company_id,
                                            std::string key) override;
  // Takes the form that get_presigned_url returned, so that call comes first. Neither a token nor
  // a company id is among the parameters: the form itself is what addresses the storage.
  R<Nothing> upload_bytes(ports::PresignedPost post, std::string file_name, ports::FileBytes bytes,
                          std::string content_type) override;
  // Differs from upload_bytes in its signature only by the progress callback.
  R<Nothing> upload_file(ports::PresignedPost post, std::string file_name, ports::FileBytes bytes,
                         std::string content_type, ports::ProgressCallback progress) override;
  // Registers files by their items and carries no file bytes itself. All items go in one request,
  // and an empty vector still sends one, with an empty list.
  R<Json> create_uploads(std::string token, std::int64_t company_id,
                         std::vector<ports::VaspUploadItem> items) override;
  // Besides returning the reply whole, this has the client note the files named in it.
  R<Json> list_uploads(std::string token, std::int64_t company_id,
                       ports::QueryPairs query) override;
  // The optional type decides whether there is a body; reread_document is the variant with a read
  // level and a note.
  R<Json> retry_parsing(std::string token, std::int64_t company_id, std::string upload_id,
                        std::optional<std::string> force_type) override;
  // Needs only the upload's id: no body is sent, so what gets replaced is for the cloud to work
  // out.
  R<Json> replace_existing(std::string token, std::int64_t company_id,
                           std::string upload_id) override;
  R<Json> delete_upload(std::string token, std::int64_t company_id, std::string upload_id) override;
  // Takes just an address, with no token or company id to go with it.
  R<ports::DownloadedDocument> fetch_document(std::string url) override;

  // UploadReviews (upload_review_endpoints.cpp)
  R<Json> hand_to_auditor(std::string token, std::int64_t company_id,
                          std::string upload_id) override;
  R<Json> review_queue(std::string token, std::int64_t company_id,
                       ports::QueryPairs query) override;
  // The reason may be absent; the request then says so with a null.
  R<Json> duplicate_decision(std::string token, std::int64_t company_id, std::string upload_id,
                             std::string decision, std::optional<std::string> reason) override;
  R<Json> attach_to_existing(std::string token, std::int64_t company_id, std::string upload_id,
                             bool replace_file) override;
  // The party id and the number both travel in the body; the upload id alone is in the path.
  R<Json> adopt_party_gstin(std::string token, std::int64_t company_id, std::string upload_id,
                            std::string party_id, std::string gstin, bool retype,
                            bool typed) override;
  R<Json> classification_answer(std::string token, std::int64_t company_id, std::string upload_id,
                                std::string answer) override;
  R<Json> unlock_document(std::string token, std::int64_t company_id, std::string upload_id,
                          std::string password, bool remember_password) override;
  // A note without a read level has no effect: it is not sent.
  R<Json> reread_document(std::string token, std::int64_t company_id, std::string upload_id,
                          std::optional<std::string> read_level,
                          std::optional<std::string> note) override;
  R<Json> undo_preview(std::string token, std::int64_t company_id, std::string upload_id) override;
  // A note of white space only counts as no note.
  R<Json> undo_review(std::string token, std::int64_t company_id, std::string upload_id,
                      std::optional<std::string> note) override;
  R<Json> correction_eligibility(std::string token, std::int64_t company_id,
                                 std::string upload_id) override;
  R<Json> correct_booking(std::string token, std::int64_t company_id, std::string upload_id,
                          Json body) override;
  R<Json> set_account_override(std::string token, std::int64_t company_id, std::string upload_id,
                               std::string line_role, std::string account_id) override;
  // For the record calls that take a kind, id and kind must belong together: the kind chooses the
  // collection the id is looked up in, and nothing here checks the pairing.
  R<Json> delete_invoice(std::string token, std::int64_t company_id, ports::ReviewKind kind,
                         std::string id) override;
  // Returns the record from under "data", after the client has noted its attachment files.
  R<Json> get_invoice(std::string token, std::int64_t company_id, ports::ReviewKind kind,
                      std::string id) override;
  // One request for many records, instead of one get_invoice for each. The result may be shorter
  // than the ids, and a reply that is not a list is an error rather than an empty result. It does
  // not note attachment files as get_invoice does.
  R<std::vector<Json>> prefetch_invoices(std::string token, std::int64_t company_id,
                                         ports::ReviewKind kind,
                                         std::vector<std::string> ids) override;
  R<Json> save_invoice(std::string token, std::int64_t company_id, ports::ReviewKind kind,
                       std::string id, Json body) override;
  // Takes the client's name as text and no client id; an absent number is sent as null.
  R<Json> set_invoice_client(std::string token, std::int64_t company_id, std::string invoice_id,
                             std::string client_name,
                             std::optional<std::string> client_gst) override;
  R<Json> change_approval_status(std::string token, std::int64_t company_id, ports::ReviewKind kind,
                                 std::string id, std::string status) override;
  R<Json> get_staged_document(std::string token, std::int64_t company_id,
                              std::string upload_id) override;
  // Returns the content under "data", so a caller can go on from the answer without reading the
  // document again.
  R<Json> update_staged_document(std::string token, std::int64_t company_id, std::string upload_id,
                                 Json body) override;
  // Returns the whole reply, unlike the two staged document calls above, so its result must not be
  // read as if already unwrapped.
  R<Json> review_staged_document(std::string token, std::int64_t company_id, std::string upload_id,
                                 std::string status,
                                 std::optional<std::string> expected_version) override;
  R<Json> create_invoice_payment(std::string token, std::int64_t company_id, ports::ReviewKind kind,
                                 std::string invoice_id, Json payment) override;

  // UploadBooks (upload_book_endpoints.cpp)
  R<Json> bulk_operation(std::string token, std::int64_t company_id, std::string operation,
                         std::vector<std::int64_t> ids) override;
  // Takes no job id: the question is about the company, whichever upload list started the job.
  R<Json> active_bulk_operation(std::string token, std::int64_t company_id) override;
  // Works without ids: the filters choose the uploads and except_ids takes some back out. To act
  // on ticked uploads alone, use bulk_operation.
  R<Json> bulk_operation_matching(std::string token, std::int64_t company_id, std::string operation,
                                  ports::QueryPairs filters,
                                  std::vector<std::int64_t> except_ids) override;
  R<Json> journal_preview(std::string token, std::int64_t company_id,
                          std::vector<std::int64_t> upload_ids) override;
  R<Json> journal_lines(std::string token, std::int64_t company_id, std::string upload_id) override;
  R<Json> journal_voucher(std::string token, std::int64_t company_id,
                          std::string voucher_id) override;
  // The lines are sent as one list, so the caller passes the full set it wants kept, not just the
  // changed ones. The version is optional, and an empty one counts as absent.
  R<Json> replace_journal_lines(std::string token, std::int64_t company_id, std::string upload_id,
                                Json lines, std::optional<std::string> expected_version) override;
  R<Json> settlement_accounts(std::string token, std::int64_t company_id) override;
  R<Json> set_book_prefix(std::string token, std::int64_t company_id, std::string book_id,
                          std::string prefix) override;

  // UploadParties and UploadMasters (upload_master_endpoints.cpp)
  R<Json> get_vendor(std::string token, std::int64_t company_id, std::string id) override;
  // Returns the record under "data", as get_vendor does. The other operations in this group return
  // the whole reply, so their callers read "data" themselves.
  R<Json> get_client(std::string token, std::int64_t company_id, std::string id) override;
  // The page size is fixed at 20 and no page number is sent, so further matches are reached by a
  // narrower term, not by paging.
  R<Json> search_vendors(std::string token, std::int64_t company_id, std::string term) override;
  // The mode is sent as text under "stock_from_bills" without being checked against known values.
  R<Json> set_stock_from_bills(std::string token, std::int64_t company_id,
                               std::string mode) override;
  R<Json> list_party_aliases(std::string token, std::int64_t company_id) override;
  // The body is sent as the caller built it, to the aliases' bulk path.
  R<Json> upsert_party_aliases(std::string token, std::int64_t company_id, Json body) override;
  // Fetches one page per call; the caller asks for the next. The numbers go out as decimal text,
  // so page 2 of 50 is sent as "2" and "50". No range check is made: a 0 goes out as "0".
  R<Json> list_accounts(std::string token, std::int64_t company_id, std::uint32_t page,
                        std::uint32_t per_page) override;
  R<Json> create_account(std::string token, std::int64_t company_id, Json body) override;
  R<Json> add_cost_centre(std::string token, std::int64_t company_id, Json body) override;
  // Pages in the same way as list_accounts, through the same pair builder.
  R<Json> list_inventories(std::string token, std::int64_t company_id, std::uint32_t page,
                           std::uint32_t per_page) override;

  // BulkImports (bulk_import_endpoints.cpp)
  R<Json> get_import_batch(std::string token, std::int64_t company_id,
                           std::string batch_id) override;
  R<Json> ai_match_sheet(std::string token, std::int64_t company_id, std::string sheet_id,
                         Json body) override;
  R<Json> evaluate_sheet_model(std::string token, std::int64_t company_id, std::string sheet_id,
                               Json body) override;
  R<Json> update_import_sheet(std::string token, std::int64_t company_id, std::string sheet_id,
                              Json patch) override;
  R<Json> preview_import_batch(std::string token, std::int64_t company_id, std::string batch_id,
                               Json body) override;
  R<Json> delete_import_batch(std::string token, std::int64_t company_id,
                              std::string batch_id) override;
  R<Json> process_import_batch(std::string token, std::int64_t company_id, std::string batch_id,
                               Json body) override;
  // Paged like the other lists, with two further filters that may each be absent.
  R<Json> list_created_invoices(std::string token, std::int64_t company_id, std::string batch_id,
                                std::uint32_t page, std::uint32_t per_page,
                                std::optional<std::string> invoice_type,
                                std::optional<std::string> search) override;
  // The optional around the vector lets a caller say "no list given" apart from "an empty list";
  // pass nullopt, not {}, when no choice of invoices was made.
  R<Json> undo_import_batch(std::string token, std::int64_t company_id, std::string batch_id,
                            std::optional<std::vector<std::int64_t>> invoice_ids,
                            bool remove_tally_copies) override;
  R<Json> reopen_import_batch(std::string token, std::int64_t company_id,
                              std::string batch_id) override;
  R<Json> pause_import_batch(std::string token, std::int64_t company_id,
                             std::string batch_id) override;
  R<Json> resume_import_batch(std::string token, std::int64_t company_id,
                              std::string batch_id) override;
  R<Json> cancel_import_batch(std::string token, std::int64_t company_id,
                              std::string batch_id) override;
  // The one call in this group that yields plain text instead of Json, so the result must not be
  // handled as a parsed reply.
  R<std::string> failed_rows_csv(std::string token, std::int64_t company_id,
                                 std::string sheet_id) override;

  // PushRegistrations: Tally link endpoints (tally_link_endpoints.cpp)
  R<Nothing> save_ledger_links(std::string token, std::int64_t company_id,
                               std::vector<ports::LedgerLink> links) override;
  // Being a map, the result holds one value per key, in key order.
  R<std::map<std::string, std::string>> party_ledgers(std::string token,
                                                      std::int64_t company_id) override;
  R<Nothing> save_party_ledger(std::string token, std::int64_t company_id, std::string gstin,
                               std::string ledger_name) override;
  R<Nothing> record_link_event(std::string token, std::int64_t company_id,
                               ports::LinkEvent event) override;

  // PushRegistrations: push registrations (push_registrations.cpp)
  R<std::vector<ports::RegistrationRefusal>> register_pushes(
      std::string token, std::int64_t company_id, std::int64_t integration_id,
      std::vector<ports::PushRegistration> registrations) override;
  R<ports::PushClaimOutcome> claim_push(std::string token, std::int64_t company_id,
                                        ports::PushClaimRequest claim) override;
  R<Nothing> unlink_push(std::string token, std::int64_t company_id, std::string resource_type,
                         std::string record_id, std::string reason) override;
  R<Nothing> report_push_failure(std::string token, std::int64_t company_id,
                                 ports::PushFailureReport failure) override;

  // ReconRequests (recon_endpoints.cpp)
  R<Nothing> send_recon_manifest(std::string token, std::int64_t company_id,
                                 ports::ManifestHeader header) override;
  R<Nothing> send_recon_chunk(std::string token, std::int64_t company_id,
                              ports::ManifestChunk chunk) override;
  R<std::vector<ports::PushRequest>> queued_push_requests(std::string token,
                                                          std::int64_t company_id,
                                                          std::int64_t integration_id) override;
  // Claiming and reporting through push_request_result both take the request id and the device id,
  // so the caller has to keep the two from the claim until the result is sent.
  R<ports::PushRequestClaim> claim_push_request(std::string token, std::int64_t company_id,
                                                std::int64_t integration_id, std::string request_id,
                                                std::string device_id) override;
  R<Nothing> push_request_result(std::string token, std::int64_t company_id,
                                 std::int64_t integration_id, std::string request_id,
                                 std::string device_id, ports::PushRequestResult result) override;
  R<Json> recon_runs(std::string token, std::int64_t company_id, std::int64_t integration_id,
                     ports::QueryPairs filters) override;
  R<Json> recon_run(std::string token, std::int64_t company_id, std::string run_id,
                    ports::QueryPairs filters) override;
  R<Json> recon_item_action(std::string token, std::int64_t company_id, std::string item_id,
                            std::string action, std::optional<std::string> reason,
                            std::optional<Json> target) override;

 private:
  // send: one company-scoped request without query pairs.
  R<Json> send(std::string token, std::int64_t company_id, std::string method, std::string path,
               std::optional<Json> body) const;
  // send_query: one company-scoped request with query pairs.
  R<Json> send_query(std::string token, std::int64_t company_id, std::string method,
                     std::string path, ports::QueryPairs query, std::optional<Json> body) const;

  // The gateway's only state. It is a handle, so the const senders can still pass the client
  // itself on, and notes about file addresses made through it land in that client, not in the
  // gateway.
  CloudClientPtr client_;
};

// segment: an id as one percent-encoded path segment.
std::string segment(std::string_view id);

// link_event_body: the event as the cloud reads it; absent optional members are left out.
Json link_event_body(const ports::LinkEvent& event);

}  // namespace qx::adapters::cloud
