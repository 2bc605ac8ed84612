// BulkImports: the uploads port's role for the bulk import of spreadsheets of invoices, payments
// or journals: one operation per step of the import wizard, relayed to the cloud.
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

class BulkImports {
 public:
  template <class T>
  using R = Task<Result<T, CloudError>>;
  using Nothing = std::monostate;

  virtual ~BulkImports() = default;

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

}  // namespace qx::ports
