// UploadMasters: the uploads port's role for the masters of the company's cloud books: party
// aliases, the chart of accounts, cost centres and the item register.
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

class UploadMasters {
 public:
  template <class T>
  using R = Task<Result<T, CloudError>>;
  using Nothing = std::monostate;

  virtual ~UploadMasters() = default;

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
};

}  // namespace qx::ports
