// The banking handlers: the pass-through of one allowlisted banking operation, the two saves
// of a server-built file (the reconciliation lines export, a statement's own file), and the
// import that registers 1 to 20 stored statement files as bank statements. Every handler checks the
// company first, so a request started for one company is never sent for another.
//
//   auto reply = co_await banking_call(*state, company, {.op = BankingOp::Summary}, {}, nullptr);
//   // reply->status 422 with the server's body is an answer, not a failure
//
// A reply that timed out (`timed_out`, status 0) means "not known": the write may still have
// gone through, so the screens never report it as failed nor send it again by themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/files/save_path.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/banking_call.hpp"
#include "ports/uploads_gateway.hpp"

namespace qx::app::banking {

template <class T>
using Outcome = Task<Result<T, AppError>>;

// The most files one import registers.
inline constexpr std::size_t kMaxImportFiles = 20;

Outcome<ports::BankingReply> banking_call(const AppState& state, std::int64_t company_id,
                                          ports::BankingCall call, ports::QueryPairs query,
                                          Json body);

// banking_export: the lines under the screen's filters as a CSV or XLSX file the server builds,
// saved at `path` (a path the save dialog issued).
Outcome<SavedFile> banking_export(const AppState& state, std::int64_t company_id,
                                  std::string format, ports::QueryPairs query, std::string path,
                                  const SavePolicy& policy);

// banking_statement_save: the statement's file as it was uploaded, saved at `path`. The link
// the server gives is fetched without our token, over https (plain http only to a loopback
// host).
Outcome<SavedFile> banking_statement_save(const AppState& state, std::int64_t company_id,
                                          std::int64_t statement_id, std::string path,
                                          const SavePolicy& policy);

// banking_import_statements: one StatementsImport request for 1 to 20 stored files.
Outcome<ports::BankingReply> banking_import_statements(const AppState& state,
                                                       std::int64_t company_id,
                                                       std::vector<ports::VaspUploadItem> items);

// import_body: {"vasp_uploads": [...]} as the cloud reads an import.
Json import_body(const std::vector<ports::VaspUploadItem>& items);

// download_link_allowed: https, or plain http to a loopback host.
bool download_link_allowed(std::string_view url);

}  // namespace qx::app::banking
