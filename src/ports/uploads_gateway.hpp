// UploadsGateway: the port to the cloud's uploaded documents and the book-keeping around them,
// made of one role per area so that a caller can depend on the part it uses:
//
//   UploadDocuments    storing, registering, listing and fetching uploaded files
//   UploadReviews      review actions, staged documents, invoices and notes, undo, corrections
//   UploadBooks        bulk operations, journal preview and lines, vouchers, settlement, prefixes
//   UploadParties      vendors, clients and the stock-from-bills setting
//   UploadMasters      party aliases, accounts, cost centres, the item register
//   BulkImports        the steps of a spreadsheet import
//   PushRegistrations  claims, registrations, unlinks and failure reports of Tally posts
//   ReconRequests      reconciliation manifests and runs, queued push requests
//
// The cloud client implements the whole gateway; the application state holds it as one
// `UploadsGatewayPtr`, and a caller that needs one role takes a reference to that role only.
#pragma once

#include <memory>

#include "ports/bulk_imports.hpp"
#include "ports/push_registrations_port.hpp"
#include "ports/recon_requests_port.hpp"
#include "ports/upload_books.hpp"
#include "ports/upload_documents.hpp"
#include "ports/upload_masters.hpp"
#include "ports/upload_parties.hpp"
#include "ports/upload_reviews.hpp"
#include "ports/uploads_records.hpp"

namespace qx::ports {

class UploadsGateway : public UploadDocuments,
                       public UploadReviews,
                       public UploadBooks,
                       public UploadParties,
                       public UploadMasters,
                       public BulkImports,
                       public PushRegistrations,
                       public ReconRequests {
 public:
  template <class T>
  using R = Task<Result<T, CloudError>>;
  using Nothing = std::monostate;

  // bulk_operation: for a gateway without a bulk endpoint, "delete" deletes each upload in
  // turn (a failure does not stop the loop) and anything else is refused.
  R<Json> bulk_operation(std::string token, std::int64_t company_id, std::string operation,
                         std::vector<std::int64_t> ids) override;
};

using UploadsGatewayPtr = std::shared_ptr<UploadsGateway>;

// StubUploadsGateway: the signed-out gateway. The operations every implementation must supply
// fail with Unauthenticated; the rest answer their defaults.
class StubUploadsGateway : public UploadsGateway {
 public:
  R<PresignedPost> get_presigned_url(std::string token, std::int64_t company_id,
                                     std::string key) override;
  R<Nothing> upload_bytes(PresignedPost post, std::string file_name, FileBytes bytes,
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
  R<std::vector<Json>> prefetch_invoices(std::string token, std::int64_t company_id,
                                         ReviewKind kind, std::vector<std::string> ids) override;
  R<Json> save_invoice(std::string token, std::int64_t company_id, ReviewKind kind, std::string id,
                       Json body) override;
  R<Json> change_approval_status(std::string token, std::int64_t company_id, ReviewKind kind,
                                 std::string id, std::string status) override;
  R<DownloadedDocument> fetch_document(std::string url) override;
  R<Json> get_vendor(std::string token, std::int64_t company_id, std::string id) override;
  R<Json> get_client(std::string token, std::int64_t company_id, std::string id) override;
  R<Json> search_vendors(std::string token, std::int64_t company_id, std::string term) override;
};

}  // namespace qx::ports
