// banking_upload_statement_bytes: one bank-statement file the user dropped or picked, stored in
// the cloud's file storage through a presigned form, answered as its `VaspUploadItem` (ready for
// banking_import_statements). It registers nothing.
//
//   StatementFile file{.company_header = "12", .name_header = "April%20HDFC.pdf", .bytes = pdf};
//   auto item = co_await banking_upload_statement_bytes(*state, std::move(file));
//
// The storage key has a unique segment, so two files of one name never share one object.
#pragma once

#include <optional>
#include <string>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/uploads_gateway.hpp"

namespace qx::app::banking {

// StatementFile: the raw request: the two headers and the body.
struct StatementFile {
  std::optional<std::string> company_header;  // "x-company-id", decimal
  std::optional<std::string> name_header;     // "x-file-name", percent-encoded
  std::optional<std::string> bytes;           // none when the body was not raw bytes
};

Task<Result<ports::VaspUploadItem, AppError>> banking_upload_statement_bytes(const AppState& state,
                                                                             StatementFile file);

}  // namespace qx::app::banking
