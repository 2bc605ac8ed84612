/*
 * Carries banking requests to the agent gateway and saves the files that come back. Each handler
 * first gets its guard from require_agent_company and spends that guard's token on its one agent
 * call. The two saves check the path before that call, then pass the bytes to write_banking_file,
 * which checks the path again and writes. A statement save has one more hop: the agent's reply
 * only names a link, which must pass download_link_allowed before the uploads port fetches it.
 * Failed port calls are turned into an AppError by app_error_from_uploads.
 */
#include "application/banking/banking_commands.hpp"

#include "application/agent/company_guard.hpp"
#include "application/error_mappings.hpp"
#include "common/fs/durable_file.hpp"
#include "common/runtime.hpp"
#include "ports/text_helpers.hpp"

namespace qx::app::banking {

using ports::BankingCall;
using ports::BankingOp;
using ports::BankingReply;

namespace {

constexpr std::string_view kNoFile = "This statement's file could not be opened.";

Outcome<SavedFile> write_banking_file(const SavePolicy& policy, std::string path,
                                      std::string bytes) {
  // The saves checked this path before their request, but a folder can disappear while the bytes
  // are on their way, so the rules run again right before the write.
  auto checked = validate_save_path(path);
  if (!checked) co_return fail(std::move(checked).error());
  if (auto issued = dialog_issued(policy, *checked); !issued)
    co_return fail(std::move(issued).error());
  const std::filesystem::path target(*checked);
  // Taken before the bytes are moved into the closure below; the moved-from string no longer tells
  // the size.
  const std::uint64_t size = bytes.size();
  // The closure owns its path and bytes, so it needs none of this coroutine's locals when
  // run_blocking runs it.
  auto write = [target, data = std::move(bytes)] { return durable::write_file(target, data); };
  Result<void, std::string> written;
  // Without a blocking runner in the policy the write happens inline, and the coroutine does not
  // suspend for it.
  if (policy.blocking)
    written = co_await run_blocking(*policy.blocking, std::move(write));
  else
    written = write();
  if (!written)
    co_return fail(AppError::invalid_input_with("QX-BANKING-WRITE",
                                                "Could not save the file: " + written.error()));
  co_return SavedFile{std::move(path), size};
}

// guard_and_check: the company guard, then the path rules and the dialog's word on it.
Outcome<AgentCompany> guard_and_check(const AppState& state, std::int64_t company_id,
                                      const std::string& path, const SavePolicy& policy) {
  // Runs before the server is asked for anything, so a bad path ends the save without a request.
  // The guard is handed back because the caller still needs its token.
  auto guard = co_await require_agent_company(state, company_id);
  if (!guard) co_return fail(std::move(guard).error());
  auto checked = validate_save_path(path);
  if (!checked) co_return fail(std::move(checked).error());
  if (auto issued = dialog_issued(policy, *checked); !issued)
    co_return fail(std::move(issued).error());
  co_return std::move(*guard);
}

// Answers none for a body that is not an object, a missing key or a value of another type. A reply
// such as {"url": null} is therefore read as "no link", where a plain get<std::string> would
// throw.
std::optional<std::string> text_member(const Json& body, const char* key) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

bool download_link_allowed(std::string_view url) {
  if (url.starts_with("https://")) return url.size() > 8;
  if (!url.starts_with("http://")) return false;
  std::string_view rest = url.substr(7);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) return false;
  std::string_view host = rest;
  if (host.starts_with("[")) {
    // An IPv6 host has colons of its own, so it must be handled before the cut at ':'. Without a
    // ']' the npos + 1 wraps to 0, the host becomes empty and the link is refused.
    host = host.substr(0, host.find(']') + 1);
    return host == "[::1]";
  }
  host = host.substr(0, host.find(':'));
  if (ports::ascii_lower(host) == "localhost") return true;
  // 127.0.0.0/8 in dotted form.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  for (std::size_t at = 0; at <= host.size();) {
    const std::size_t dot = std::min(host.find('.', at), host.size());
    const std::string_view part = host.substr(at, dot - at);
    // One to three characters, all digits, keep std::stoi below from throwing; 256 to 999 are then
    // refused by value.
    if (part.empty() || part.size() > 3) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    if (std::stoi(std::string(part)) > 255) return false;
    ++parts;
    at = dot + 1;
  }
  // Short forms such as "127.1" have fewer parts and are refused.
  return parts == 4;
}

Json import_body(const std::vector<ports::VaspUploadItem>& items) {
  Json list = Json::array();
  for (const auto& item : items) {
    // The item's own document_intent is not read: whatever it says, the import sends
    // "bank_statement".
    Json one = {{"name", item.name},
                {"file_path", item.file_path},
                {"s3_key", item.s3_key},
                {"document_intent", "bank_statement"}};
    // An id of 0 or below counts as not given, and the key is then left out of the object.
    if (item.expected_bank_detail_id && *item.expected_bank_detail_id > 0)
      one["expected_bank_detail_id"] = *item.expected_bank_detail_id;
    if (item.page_count) one["page_count"] = *item.page_count;
    one["source"] = "vasp_uploads";
    list.push_back(std::move(one));
  }
  return Json{{"vasp_uploads", std::move(list)}};
}

Outcome<BankingReply> banking_call(const AppState& state, std::int64_t company_id, BankingCall call,
                                   ports::QueryPairs query, Json body) {
  auto guard = co_await require_agent_company(state, company_id);
  if (!guard) co_return fail(std::move(guard).error());
  auto reply = co_await state.agent->banking_call(std::move(guard->token), company_id, call,
                                                  std::move(query), std::move(body));
  if (!reply) co_return fail(app_error_from_uploads(std::move(reply).error()));
  co_return std::move(*reply);
}

Outcome<SavedFile> banking_export(const AppState& state, std::int64_t company_id,
                                  std::string format, ports::QueryPairs query, std::string path,
                                  const SavePolicy& policy) {
  auto guard = co_await guard_and_check(state, company_id, path, policy);
  if (!guard) co_return fail(std::move(guard).error());
  auto file = co_await state.agent->banking_export(std::move(guard->token), company_id,
                                                   std::move(format), std::move(query));
  if (!file) co_return fail(app_error_from_uploads(std::move(file).error()));
  // The iterator pair copies by length, so a zero byte inside an XLSX file does not cut it short.
  co_return co_await write_banking_file(policy, std::move(path),
                                        std::string(file->begin(), file->end()));
}

Outcome<SavedFile> banking_statement_save(const AppState& state, std::int64_t company_id,
                                          std::int64_t statement_id, std::string path,
                                          const SavePolicy& policy) {
  auto guard = co_await guard_and_check(state, company_id, path, policy);
  if (!guard) co_return fail(std::move(guard).error());
  const BankingCall download{.op = BankingOp::StatementDownload, .id = statement_id};
  auto reply = co_await state.agent->banking_call(std::move(guard->token), company_id, download, {},
                                                  nullptr);
  if (!reply) co_return fail(app_error_from_uploads(std::move(reply).error()));
  const auto url = text_member(reply->body, "url");
  // A timed-out reply has status 0 and fails the range test, so it ends in the refusal below and
  // nothing is written.
  const bool usable = reply->status >= 200 && reply->status <= 299 && url && !ports::is_blank(*url);
  if (!usable) {
    // The server's "error" text comes first, then its "message", then the fixed sentence:
    // {"message": "Deleted"} shows "Deleted".
    std::string detail =
        text_member(reply->body, "error")
            .value_or(text_member(reply->body, "message").value_or(std::string(kNoFile)));
    co_return fail(AppError::invalid_input_with("QX-BANKING-NO-FILE", std::move(detail)));
  }
  // A link the server names is fetched only over https (plain http to this machine), and
  // never with our token: the uploads port's download sends none.
  const std::string link(ports::trim(*url));
  if (!download_link_allowed(link))
    co_return fail(AppError::invalid_input("QX-BANKING-NO-FILE", kNoFile));
  auto file = co_await state.uploads->fetch_document(link);
  if (!file) co_return fail(app_error_from_uploads(std::move(file).error()));
  co_return co_await write_banking_file(policy, std::move(path),
                                        std::string(file->bytes.begin(), file->bytes.end()));
}

Outcome<BankingReply> banking_import_statements(const AppState& state, std::int64_t company_id,
                                                std::vector<ports::VaspUploadItem> items) {
  auto guard = co_await require_agent_company(state, company_id);
  if (!guard) co_return fail(std::move(guard).error());
  // The message spells out the limit, so it has to change together with kMaxImportFiles.
  if (items.empty() || items.size() > kMaxImportFiles)
    co_return fail(
        AppError::invalid_input("QX-BANKING-IMPORT", "Add between 1 and 20 statement files."));
  const BankingCall import{.op = BankingOp::StatementsImport};
  auto reply = co_await state.agent->banking_call(std::move(guard->token), company_id, import, {},
                                                  import_body(items));
  if (!reply) co_return fail(app_error_from_uploads(std::move(reply).error()));
  // A timed-out reply stays an answer: the statements may be registered already, and sending
  // the import again could register them twice.
  co_return std::move(*reply);
}

}  // namespace qx::app::banking
