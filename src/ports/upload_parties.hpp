// UploadParties: the uploads port's role for the parties of documents (vendors and clients) and
// the company's uploads setting of stock lines from bills.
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

class UploadParties {
 public:
  template <class T>
  using R = Task<Result<T, CloudError>>;
  using Nothing = std::monostate;

  virtual ~UploadParties() = default;

  // 39. JSON data.
  virtual R<Json> get_vendor(std::string token, std::int64_t company_id, std::string id) = 0;
  // 40. JSON data.
  virtual R<Json> get_client(std::string token, std::int64_t company_id, std::string id) = 0;
  // 41. 20 a page; `term` may be empty.
  virtual R<Json> search_vendors(std::string token, std::int64_t company_id, std::string term) = 0;
  // 50.
  virtual R<Json> set_stock_from_bills(std::string token, std::int64_t company_id,
                                       std::string mode);
};

}  // namespace qx::ports
