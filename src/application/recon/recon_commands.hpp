// The reconciliation and push-request commands: the cloud's reconciliation runs of the linked
// Tally company (passed through unchanged), the actions on their differences, the balance
// check asked of the next sync, the manifests refused on this computer, and the push requests
// the cloud queued for a desktop (list, claim, result, and the re-import of one voucher).
//
//   auto runs = co_await tally_recon_runs(*state, filters);      // the cloud's JSON
//   auto claim = co_await tally_push_request_claim(*state, "91");
//
// Every handler keeps no state between calls; cloud failures come back through the uploads
// error mapping (a claim the cloud declines is an outcome, not an error).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/push/run_summary.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "common/uuid.hpp"
#include "ports/cloud_common.hpp"
#include "ports/push_store.hpp"
#include "ports/uploads_gateway.hpp"

namespace qx::app::recon {

using Done = std::monostate;
using Filters = std::optional<std::map<std::string, std::string>>;

// ReconContext: what the guard of the cloud commands found.
struct ReconContext {
  std::string token;
  std::int64_t company_id = 0;
  std::int64_t integration_id = 0;
};

// reconciliation_context: the sign-in token (QX-UPLOAD-NO-TOKEN), then the active company's
// Tally link and its integration id (QX-NOT-BOUND).
Task<Result<ReconContext, AppError>> reconciliation_context(const AppState& state);

// recon_filter_pairs: the pairs whose key and value are both non-blank, in key order, as given.
ports::QueryPairs recon_filter_pairs(const Filters& filters);

Task<Result<Json, AppError>> tally_recon_runs(const AppState& state, Filters filters);
Task<Result<Json, AppError>> tally_recon_run(const AppState& state, std::string run_id,
                                             Filters filters);
Task<Result<Json, AppError>> tally_recon_item_action(const AppState& state, std::string item_id,
                                                     std::string action,
                                                     std::optional<std::string> reason,
                                                     std::optional<Json> target);
Task<Result<Done, AppError>> tally_recon_check_balances(const AppState& state);
Task<Result<std::vector<ports::ManifestRefusal>, AppError>> tally_recon_unsent(
    const AppState& state);

Task<Result<std::vector<ports::PushRequest>, AppError>> tally_push_requests_queued(
    const AppState& state);
Task<Result<ports::PushRequestClaim, AppError>> tally_push_request_claim(const AppState& state,
                                                                         std::string request_id);
struct PushRequestReport {
  std::string request_id;
  bool done = false;
  std::optional<std::string> registration_id;
  std::optional<std::string> code;
  std::optional<std::string> message;
};
Task<Result<Done, AppError>> tally_push_request_result(const AppState& state,
                                                       PushRequestReport report);

// ReimportOutcome: where the re-import run of one voucher stands.
struct ReimportOutcome {
  std::string session_id;
  std::string state;  // "done", "done_with_errors" or "running"
  std::uint64_t applied = 0;
  std::uint64_t failed = 0;
  bool operator==(const ReimportOutcome&) const = default;
};

// recon_run_status: the outcome of a run from its summary; "running" with no counts while the
// run has not finished.
ReimportOutcome recon_run_status(const Uuid& session_id, const push::RunSummary& summary);

// reimport_day: the first 10 bytes of the date read as "YYYY-MM-DD" (the whole text when it is
// shorter, or when the 10th byte ends no character); none when that does not read.
std::optional<std::chrono::year_month_day> reimport_day(const std::optional<std::string>& date);

// ReimportWait: how long the re-import waits for its run, and how often it looks.
struct ReimportWait {
  std::chrono::steady_clock::duration deadline = std::chrono::seconds(300);
  std::chrono::steady_clock::duration step = std::chrono::seconds(2);
};

// wait_for_run: reads the run's batches at once, then every step, until they say the run
// finished or the deadline passed ("running"). Store failures only continue the wait.
Task<ReimportOutcome> wait_for_run(ports::PushStore& store, Uuid session_id,
                                   ReimportWait wait = {});

// ReimportStarter: starts the one-voucher re-import run in the push engine (request id, the
// voucher's GUID, its day) and answers the run's session id, or the engine's refusal.
using ReimportStarter = std::function<Task<Result<Uuid, AppError>>(
    const AppState&, std::string, std::string, std::optional<std::chrono::year_month_day>)>;

Task<Result<ReimportOutcome, AppError>> tally_push_request_reimport(
    const AppState& state, const ReimportStarter& start, std::string request_id,
    std::string external_id, std::optional<std::string> date, ReimportWait wait = {});

}  // namespace qx::app::recon
