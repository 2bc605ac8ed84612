/*
 * Answers the commands on the cloud's reconciliation runs and push requests, plus the local
 * balance check and the list of refused manifests. Commands that call the uploads gateway first go
 * through `reconciliation_context`, which yields the token and ids or the first one missing as an
 * error, and they map gateway errors with `app_error_from_uploads`. The balance check and the
 * refused list use only the vault and the push store, so they work without a sign-in. The
 * re-import starts a run through the given starter, then polls the push store until the run has
 * finished or time is up.
 */
#include "application/recon/recon_commands.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

#include "application/error_mappings.hpp"
#include "application/named_errors.hpp"
#include "application/push/push_keys.hpp"
#include "application/session/session_vault.hpp"
#include "application/tally_link/settings.hpp"
#include "common/text/time_text.hpp"
#include "common/text/white_space.hpp"
#include "telemetry/log.hpp"

namespace qx::app::recon {
namespace {

constexpr std::string_view kTarget = "qx_application::commands::reconciliation";

// Only tests for blankness: text that passes keeps its outer spaces.
std::optional<std::string> non_blank(std::optional<std::string> text) {
  if (!text || text::is_blank(*text)) return std::nullopt;
  return text;
}

// The error code is dropped, so an aborted wait returns like a full one; `wait_for_run` relies on
// its own clock check, not on the sleep having lasted.
Task<void> sleep_for(std::chrono::steady_clock::duration d) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  boost::system::error_code ec;
  co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
}

}  // namespace

// The order decides which error is seen: with neither a token nor a link, the caller gets the
// sign-in error. A missing company and a missing integration id give the same link error.
Task<Result<ReconContext, AppError>> reconciliation_context(const AppState& state) {
  auto token = co_await session::read_access_token(*state.vault);
  if (!token) co_return fail(AppError::unauthenticated("QX-UPLOAD-NO-TOKEN"));
  auto company = co_await bound_company_id(*state.vault);
  if (!company) co_return fail(no_tally_link_error());
  auto integration = co_await bound_integration_id(*state.vault);
  if (!integration) co_return fail(no_tally_link_error());
  co_return ReconContext{
      .token = std::move(*token), .company_id = *company, .integration_id = *integration};
}

// No filters and filters that are all blank both give an empty list. From {"state": "  ",
// "bucket": " a "} only bucket remains, its value still " a ".
ports::QueryPairs recon_filter_pairs(const Filters& filters) {
  ports::QueryPairs out;
  if (!filters) return out;
  for (const auto& [k, v] : *filters)
    if (!text::is_blank(k) && !text::is_blank(v)) out.emplace_back(k, v);
  return out;
}

Task<Result<Json, AppError>> tally_recon_runs(const AppState& state, Filters filters) {
  auto ctx = co_await reconciliation_context(state);
  if (!ctx) co_return fail(std::move(ctx).error());
  auto got = co_await state.uploads->recon_runs(ctx->token, ctx->company_id, ctx->integration_id,
                                                recon_filter_pairs(filters));
  if (!got) co_return fail(app_error_from_uploads(std::move(got).error()));
  co_return std::move(*got);
}

Task<Result<Json, AppError>> tally_recon_run(const AppState& state, std::string run_id,
                                             Filters filters) {
  auto ctx = co_await reconciliation_context(state);
  if (!ctx) co_return fail(std::move(ctx).error());
  // Unlike the list of runs, a single run is asked for by company and run id, without the
  // integration id.
  auto got = co_await state.uploads->recon_run(ctx->token, ctx->company_id, std::move(run_id),
                                               recon_filter_pairs(filters));
  if (!got) co_return fail(app_error_from_uploads(std::move(got).error()));
  co_return std::move(*got);
}

Task<Result<Json, AppError>> tally_recon_item_action(const AppState& state, std::string item_id,
                                                     std::string action,
                                                     std::optional<std::string> reason,
                                                     std::optional<Json> target) {
  // Checked before the context, so a blank action is answered as invalid input even when nobody is
  // signed in. The cloud gets the trimmed action, but reason and target as they came.
  std::string trimmed(text::trim(action));
  if (trimmed.empty())
    co_return fail(
        AppError::invalid_input("QX-RECON-NO-ACTION", "Choose what to do with this difference."));
  auto ctx = co_await reconciliation_context(state);
  if (!ctx) co_return fail(std::move(ctx).error());
  auto got = co_await state.uploads->recon_item_action(ctx->token, ctx->company_id,
                                                       std::move(item_id), std::move(trimmed),
                                                       std::move(reason), std::move(target));
  if (!got) co_return fail(app_error_from_uploads(std::move(got).error()));
  co_return std::move(*got);
}

// Leaves a mark in the vault instead of reading balances itself. `note_balances_sent` deletes the
// mark under the same key once a manifest with a readable balance day has gone out, so asking
// twice before that has no further effect.
Task<Result<Done, AppError>> tally_recon_check_balances(const AppState& state) {
  auto guid = co_await read_company_setting(*state.vault, "company_guid");
  if (!guid) co_return fail(no_tally_link_error());
  // Answered, not swallowed: the next sync would otherwise silently read no balances.
  if (!co_await write_vault_text(*state.vault, push::balances_asked_key(*guid), "1")) {
    QX_WARN(kTarget, "the balance check could not be noted", {"company_guid", *guid});
    co_return fail(balance_check_not_saved_error());
  }
  co_return Done{};
}

Task<Result<std::vector<ports::ManifestRefusal>, AppError>> tally_recon_unsent(
    const AppState& state) {
  // Needs the company link but no token, so refused manifests can be listed while signed out.
  auto company = co_await bound_company_id(*state.vault);
  if (!company) co_return fail(no_tally_link_error());
  auto rows = co_await state.push_store->recent_refusals(*company, 5);
  if (!rows) {
    // The store's own error goes to the log only; the caller gets a general internal code.
    QX_WARN(kTarget, "unsent reconciliations not read", {"error", rows.error().display()});
    co_return fail(AppError::internal("QX-RECON-STORE"));
  }
  co_return std::move(*rows);
}

Task<Result<std::vector<ports::PushRequest>, AppError>> tally_push_requests_queued(
    const AppState& state) {
  auto ctx = co_await reconciliation_context(state);
  if (!ctx) co_return fail(std::move(ctx).error());
  auto got = co_await state.uploads->queued_push_requests(ctx->token, ctx->company_id,
                                                          ctx->integration_id);
  if (!got) co_return fail(app_error_from_uploads(std::move(got).error()));
  co_return std::move(*got);
}

Task<Result<ports::PushRequestClaim, AppError>> tally_push_request_claim(const AppState& state,
                                                                         std::string request_id) {
  auto ctx = co_await reconciliation_context(state);
  if (!ctx) co_return fail(std::move(ctx).error());
  // The claim and the later result both take their device id from `ensure_machine_id`.
  std::string device = co_await ensure_machine_id(state);
  auto got = co_await state.uploads->claim_push_request(
      ctx->token, ctx->company_id, ctx->integration_id, std::move(request_id), std::move(device));
  if (!got) co_return fail(app_error_from_uploads(std::move(got).error()));
  co_return std::move(*got);
}

Task<Result<Done, AppError>> tally_push_request_result(const AppState& state,
                                                       PushRequestReport report) {
  auto ctx = co_await reconciliation_context(state);
  if (!ctx) co_return fail(std::move(ctx).error());
  std::string device = co_await ensure_machine_id(state);
  // Blank registration id, code or message is sent as absent, so the cloud does not receive an
  // empty string as if it were a value.
  ports::PushRequestResult result{.done = report.done,
                                  .registration_id = non_blank(std::move(report.registration_id)),
                                  .code = non_blank(std::move(report.code)),
                                  .message = non_blank(std::move(report.message))};
  auto sent = co_await state.uploads->push_request_result(
      ctx->token, ctx->company_id, ctx->integration_id, std::move(report.request_id),
      std::move(device), std::move(result));
  if (!sent) co_return fail(app_error_from_uploads(std::move(sent).error()));
  co_return Done{};
}

ReimportOutcome recon_run_status(const Uuid& session_id, const push::RunSummary& s) {
  ReimportOutcome out{.session_id = session_id.to_string(), .state = "running"};
  // Returns before the counts are filled, so a caller never sees partial totals of a run in
  // progress.
  if (s.state == push::RunState::Running) return out;
  out.state = std::string(push::to_text(s.state));
  // Unchanged and held records count as applied too: 3 new, 1 restored, 2 updated, 4 unchanged and
  // 1 held make 11. Failed ones are reported apart.
  out.applied = s.new_records + s.restored + s.updated + s.unchanged + s.held;
  out.failed = s.failed;
  return out;
}

std::optional<std::chrono::year_month_day> reimport_day(const std::optional<std::string>& date) {
  if (!date) return std::nullopt;
  std::string_view t = *date;
  // Cut after the 10th byte only where that byte ends a character.
  if (t.size() > 10 && (static_cast<unsigned char>(t[10]) & 0xC0) != 0x80) t = t.substr(0, 10);
  return text::parse_iso_day(t);
}

// Uses the steady clock, so a change of the system time neither shortens nor extends the wait.
Task<ReimportOutcome> wait_for_run(ports::PushStore& store, Uuid session_id, ReimportWait wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait.deadline;
  for (;;) {
    auto batches = co_await store.session_batches(session_id);
    // An empty list means no batch has been seen yet, not that the run is finished, so it waits on
    // just as after a failed read.
    if (batches && !batches->empty()) {
      auto outcome = recon_run_status(session_id, push::run_summary(*batches));
      if (outcome.state != "running") co_return outcome;
    }
    // Tested after the read, so even a deadline of zero looks once. With a deadline of 5 s and a
    // step of 2 s, reads come at about 0, 2, 4 and 6 s, and the last one ends the wait. Nothing
    // here stops the run itself.
    if (std::chrono::steady_clock::now() >= deadline)
      co_return ReimportOutcome{.session_id = session_id.to_string(), .state = "running"};
    co_await sleep_for(wait.step);
  }
}

Task<Result<ReimportOutcome, AppError>> tally_push_request_reimport(
    const AppState& state, const ReimportStarter& start, std::string request_id,
    std::string external_id, std::optional<std::string> date, ReimportWait wait) {
  // A missing date and an unreadable one both reach the starter as no day; neither is an error
  // here.
  auto day = reimport_day(date);
  std::string guid(text::trim(external_id));
  auto session = co_await start(state, std::move(request_id), std::move(guid), day);
  // The starter's refusal is the only error this command returns: once the run has started,
  // running out of time is reported as "running".
  if (!session) co_return fail(std::move(session).error());
  co_return co_await wait_for_run(*state.push_store, *session, wait);
}

}  // namespace qx::app::recon
