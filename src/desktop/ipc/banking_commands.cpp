// The banking commands: the pass-through of one banking operation, the export and statement
// saves, and the statement files (one raw upload per file, then one import). Each reads its
// arguments by their camelCase keys (the raw upload reads only its headers), runs its handler
// and answers the record, or the handler's AppError as its IPC payload. The saves write only
// to a path the native save dialog returned in this run.
#include "application/banking/banking_commands.hpp"

#include "application/banking/statement_upload.hpp"
#include "common/json/record.hpp"
#include "common/runtime.hpp"
#include "desktop/host/dialog_paths.hpp"
#include "desktop/ipc/app_state_call.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "ports/banking_call_json.hpp"
#include "ports/uploads_records.hpp"

namespace qx::app {
inline auto json_record(const SavedFile*) {
  using namespace qx::json;
  return record<SavedFile>("SavedFile", field("path", &SavedFile::path),
                           field("bytes", &SavedFile::bytes));
}
}  // namespace qx::app

namespace qx::ports {
inline auto json_record(const BankingReply*) {
  using namespace qx::json;
  return record<BankingReply>("BankingReply", field("status", &BankingReply::status),
                              field("body", &BankingReply::body),
                              field("timed_out", &BankingReply::timed_out));
}
}  // namespace qx::ports

namespace qx::desktop::ipc {
namespace {

// StatementItem: one stored statement file as the import command reads it and the upload
// command answers it (absent optional members are left out of the answer).
struct StatementItem {
  std::string name;
  std::string file_path;
  std::string s3_key;
  std::optional<std::string> document_intent;
  std::optional<std::int64_t> expected_bank_detail_id;
  std::optional<std::uint32_t> page_count;
};

inline auto json_record(const StatementItem*) {
  using namespace qx::json;
  return record<StatementItem>(
      "VaspUploadItem", field("name", &StatementItem::name),
      field("file_path", &StatementItem::file_path), field("s3_key", &StatementItem::s3_key),
      field("document_intent", &StatementItem::document_intent).skip_none().omittable(),
      field("expected_bank_detail_id", &StatementItem::expected_bank_detail_id)
          .skip_none()
          .omittable(),
      field("page_count", &StatementItem::page_count).skip_none().omittable());
}

ports::VaspUploadItem to_port(StatementItem i) {
  return {.name = std::move(i.name),
          .file_path = std::move(i.file_path),
          .s3_key = std::move(i.s3_key),
          .document_intent = std::move(i.document_intent),
          .expected_bank_detail_id = i.expected_bank_detail_id,
          .page_count = i.page_count};
}

// save_policy: paths the native save dialog returned in this run; the write on the blocking
// pool.
app::SavePolicy save_policy(CommandCall& call) {
  return {
      .issued =
          [](const std::filesystem::path& p) { return host::DialogPaths::instance().contains(p); },
      .blocking = &call.runtime().blocking()};
}

}  // namespace

Task<void> cmd_banking_call(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(ports::BankingCall banking, call.args().required<ports::BankingCall>("call"));
  QX_ARG(auto query, call.args().optional<ports::QueryPairs>("query"));
  QX_ARG(auto body, call.args().optional<Json>("body"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::banking::banking_call(*state, company_id, std::move(banking),
                                                   query.value_or(ports::QueryPairs{}),
                                                   body.value_or(Json(nullptr))));
}

Task<void> cmd_banking_export(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(std::string format, call.string("format"));
  QX_ARG(auto query, call.args().optional<ports::QueryPairs>("query"));
  QX_ARG(std::string path, call.string("path"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::banking::banking_export(*state, company_id, std::move(format),
                                                     query.value_or(ports::QueryPairs{}),
                                                     std::move(path), save_policy(call)));
}

Task<void> cmd_banking_statement_save(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(const std::int64_t statement_id, call.i64("statementId"));
  QX_ARG(std::string path, call.string("path"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::banking::banking_statement_save(*state, company_id, statement_id,
                                                             std::move(path), save_policy(call)));
}

Task<void> cmd_banking_import_statements(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(auto items, call.args().required<std::vector<StatementItem>>("items"));
  auto state = app_state_of(call);
  if (!state) co_return;
  std::vector<ports::VaspUploadItem> port_items;
  for (auto& item : items) port_items.push_back(to_port(std::move(item)));
  answer(call, co_await app::banking::banking_import_statements(*state, company_id,
                                                                std::move(port_items)));
}

Task<void> cmd_banking_upload_statement_bytes(CommandCall& call) {
  app::banking::StatementFile file;
  if (host::RawBody* raw = call.raw_body_to_move()) {
    file.company_header = raw->header("x-company-id");
    file.name_header = raw->header("x-file-name");
    file.bytes = std::move(raw->bytes);
  }
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::banking::banking_upload_statement_bytes(*state, std::move(file)));
}

}  // namespace qx::desktop::ipc
