// UploadReviews: the uploads port's role for reviewing a read document: the review actions on
// the upload (hand-over, duplicates, attaching, the party's GSTIN, the reader's question,
// unlocking, reading again), the staged document and the invoices and notes booked from it,
// and taking a booking back or correcting it.
//
// Every operation but the storage uploads and `fetch_document` takes the signed-in user's
// access token and the cloud company id first. Ids are opaque texts exactly as the UI holds
// them; the adapter percent-encodes each into one path segment. Most results are the cloud's
// JSON handed on unchanged; "JSON data" is its `data` member when the answer has one.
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
#include "ports/uploads_records.hpp"

namespace qx::ports {

class UploadReviews {
 public:
  template <class T>
  using R = Task<Result<T, CloudError>>;
  using Nothing = std::monostate;

  virtual ~UploadReviews() = default;

  // 24.
  virtual R<Json> hand_to_auditor(std::string token, std::int64_t company_id,
                                  std::string upload_id);
  // 42.
  virtual R<Json> review_queue(std::string token, std::int64_t company_id, QueryPairs query);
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
  // 56.
  virtual R<Json> set_account_override(std::string token, std::int64_t company_id,
                                       std::string upload_id, std::string line_role,
                                       std::string account_id);
  // 27.
  virtual R<Json> delete_invoice(std::string token, std::int64_t company_id, ReviewKind kind,
                                 std::string id) = 0;
  // 30. JSON data.
  virtual R<Json> get_invoice(std::string token, std::int64_t company_id, ReviewKind kind,
                              std::string id) = 0;
  // 31. The items of the answer's data when it is an array; no ids asks nothing.
  virtual R<std::vector<Json>> prefetch_invoices(std::string token, std::int64_t company_id,
                                                 ReviewKind kind, std::vector<std::string> ids) = 0;
  // 32. JSON data.
  virtual R<Json> save_invoice(std::string token, std::int64_t company_id, ReviewKind kind,
                               std::string id, Json body) = 0;
  // 33. JSON data.
  virtual R<Json> set_invoice_client(std::string token, std::int64_t company_id,
                                     std::string invoice_id, std::string client_name,
                                     std::optional<std::string> client_gst);
  // 34. JSON data; `status` is "approved", "denied" or "pending".
  virtual R<Json> change_approval_status(std::string token, std::int64_t company_id,
                                         ReviewKind kind, std::string id, std::string status) = 0;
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
  // 60. JSON data.
  virtual R<Json> create_invoice_payment(std::string token, std::int64_t company_id,
                                         ReviewKind kind, std::string invoice_id, Json payment);
};

}  // namespace qx::ports
