// The two export commands: the voucher register and the bulk-import validation report written
// as .xlsx where the user chose in the save dialog. Nothing reaches the cloud. The path must be
// one the native save dialog returned in this run; the workbook is written on the blocking pool.
//
//   auto done = co_await vouchers_export_xlsx(path, std::move(table), policy);   // null
#pragma once

#include <string>

#include "application/app_error.hpp"
#include "application/exports/xlsx_export.hpp"
#include "application/files/save_path.hpp"
#include "common/json.hpp"
#include "common/task.hpp"

namespace qx::app::exports {

// vouchers_export_xlsx: null, or "QX-VOUCHERS-XLSX-001" (the writer's error text) and
// "QX-VOUCHERS-XLSX-002" (the writing job failed); a path the dialog did not give is refused
// before anything is written.
Task<Result<Json, AppError>> vouchers_export_xlsx(std::string path, TableExport table,
                                                  SavePolicy policy);
// bulk_import_export_xlsx: the same with "QX-IMPORT-XLSX-001" and "QX-IMPORT-XLSX-002".
Task<Result<Json, AppError>> bulk_import_export_xlsx(std::string path, ExportReport report,
                                                     SavePolicy policy);

}  // namespace qx::app::exports
