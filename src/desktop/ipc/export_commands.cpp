// The spreadsheet export commands: the path and the UI's description are read (a description
// that does not read fails as the host's "invalid args" text and nothing is written), then the
// workbook is written to the path only when the native save dialog returned it in this run.
#include "application/exports/export_commands.hpp"

#include "application/exports/export_records_json.hpp"
#include "common/runtime.hpp"
#include "desktop/host/dialog_paths.hpp"
#include "desktop/ipc/app_state_call.hpp"
#include "desktop/ipc/dispatcher.hpp"

namespace qx::desktop::ipc {
namespace {

app::SavePolicy export_policy(CommandCall& call) {
  return {
      .issued =
          [](const std::filesystem::path& p) { return host::DialogPaths::instance().contains(p); },
      .blocking = &call.runtime().blocking()};
}

}  // namespace

Task<void> cmd_vouchers_export_xlsx(CommandCall& call) {
  QX_ARG(std::string path, call.string("path"));
  QX_ARG(auto table, call.args().required<app::exports::TableExport>("table"));
  answer(call, co_await app::exports::vouchers_export_xlsx(std::move(path), std::move(table),
                                                           export_policy(call)));
}

Task<void> cmd_bulk_import_export_xlsx(CommandCall& call) {
  QX_ARG(std::string path, call.string("path"));
  QX_ARG(auto report, call.args().required<app::exports::ExportReport>("report"));
  answer(call, co_await app::exports::bulk_import_export_xlsx(std::move(path), std::move(report),
                                                              export_policy(call)));
}

}  // namespace qx::desktop::ipc
