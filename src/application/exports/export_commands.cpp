/*
 * Runs both exports through one coroutine, `run_export`, which checks the path, writes the
 * workbook and maps the outcome. Each command logs the request, then supplies its own error codes
 * and a callable that owns the data to write. The writer is not called until both path checks have
 * passed.
 */
#include "application/exports/export_commands.hpp"

#include <exception>
#include <functional>

#include "common/runtime.hpp"
#include "telemetry/log.hpp"

namespace qx::app::exports {
namespace {

constexpr std::string_view kTarget = "qx_application::commands";

// `writer` is for an error the writer returns, `job` for an exception thrown while it runs.
struct ExportCodes {
  QxCode writer;
  QxCode job;
  std::string_view failed;  // the error event's message
};

// `policy` and `codes` are references held across a suspension. They stay valid because each
// command awaits this call while its own frame holds the policy, and its codes are static.
Task<Result<Json, AppError>> run_export(
    std::string path, const SavePolicy& policy, const ExportCodes& codes,
    std::function<Result<void, std::string>(std::string)> write) {
  // A folder that has gone since the dialog chose it is the writer's failure, in its words.
  auto checked = validate_save_path(path, SaveFolder::WriterSays);
  if (!checked) co_return fail(std::move(checked).error());
  if (auto issued = dialog_issued(policy, *checked); !issued)
    co_return fail(std::move(issued).error());
  // The job owns both the writer and the path, since it may run on another thread. `checked` is
  // moved from here on.
  auto job = [write = std::move(write), target = std::move(*checked)] { return write(target); };
  Result<void, std::string> written;
  try {
    // Without a blocking pool the workbook is written in place, on the calling thread.
    if (policy.blocking)
      written = co_await run_blocking(*policy.blocking, std::move(job));
    else
      written = job();
  } catch (const std::exception& e) {
    // The exception's text goes to the log; the returned error is given just the code.
    QX_ERROR(kTarget, "export task panicked", {"error", e.what()});
    co_return fail(AppError::internal(codes.job));
  }
  if (!written) {
    QX_ERROR(kTarget, codes.failed, {"error", written.error()});
    co_return fail(AppError::invalid_input_with(codes.writer, written.error()));
  }
  co_return Json(nullptr);
}

}  // namespace

Task<Result<Json, AppError>> vouchers_export_xlsx(std::string path, TableExport table,
                                                  SavePolicy policy) {
  // Must come before the moves below, which empty `path` and `table`.
  QX_INFO(kTarget, "vouchers_export_xlsx", {"path", path}, {"rows", table.rows.size()});
  static const ExportCodes codes{"QX-VOUCHERS-XLSX-001", "QX-VOUCHERS-XLSX-002",
                                 "could not write the vouchers export"};
  co_return co_await run_export(std::move(path), policy, codes,
                                [table = std::move(table)](std::string target) {
                                  return write_vouchers_workbook(table, target);
                                });
}

Task<Result<Json, AppError>> bulk_import_export_xlsx(std::string path, ExportReport report,
                                                     SavePolicy policy) {
  QX_INFO(kTarget, "bulk_import_export_xlsx", {"path", path}, {"sheets", report.sheets.size()});
  static const ExportCodes codes{"QX-IMPORT-XLSX-001", "QX-IMPORT-XLSX-002",
                                 "could not write the import report"};
  std::function<Result<void, std::string>(std::string)> write =
      [report = std::move(report)](std::string target) {
        return write_import_report_workbook(report, target);
      };
  co_return co_await run_export(std::move(path), policy, codes, std::move(write));
}

}  // namespace qx::app::exports
