// UploadBooks: the uploads port's role for bulk actions over uploads and the journals they book:
// bulk operations and the running one, the journal preview and a document's journal lines, a
// booked voucher, the settlement accounts and a voucher book's number prefix.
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

class UploadBooks {
 public:
  template <class T>
  using R = Task<Result<T, CloudError>>;
  using Nothing = std::monostate;

  virtual ~UploadBooks() = default;

  // 28. UploadsGateway gives it a default that deletes each upload in turn for "delete".
  virtual R<Json> bulk_operation(std::string token, std::int64_t company_id, std::string operation,
                                 std::vector<std::int64_t> ids) = 0;
  // 29.
  virtual R<Json> active_bulk_operation(std::string token, std::int64_t company_id);
  // 43.
  virtual R<Json> bulk_operation_matching(std::string token, std::int64_t company_id,
                                          std::string operation, QueryPairs filters,
                                          std::vector<std::int64_t> except_ids);
  // 55.
  virtual R<Json> journal_preview(std::string token, std::int64_t company_id,
                                  std::vector<std::int64_t> upload_ids);
  // 57.
  virtual R<Json> journal_lines(std::string token, std::int64_t company_id, std::string upload_id);
  // 58.
  virtual R<Json> journal_voucher(std::string token, std::int64_t company_id,
                                  std::string voucher_id);
  // 59.
  virtual R<Json> replace_journal_lines(std::string token, std::int64_t company_id,
                                        std::string upload_id, Json lines,
                                        std::optional<std::string> expected_version);
  // 61.
  virtual R<Json> settlement_accounts(std::string token, std::int64_t company_id);
  // 62.
  virtual R<Json> set_book_prefix(std::string token, std::int64_t company_id, std::string book_id,
                                  std::string prefix);
};

}  // namespace qx::ports
