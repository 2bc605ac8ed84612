// The reconciliation and push-request commands: each reads its arguments by their camelCase
// keys, runs its handler on the application state and answers the cloud's JSON or the
// handler's record (snake_case keys in the order the UI reads them), or the AppError as its
// IPC payload.
#include "application/recon/recon_commands.hpp"

#include "application/push/voucher_reimport.hpp"
#include "common/text/time_text.hpp"
#include "desktop/ipc/app_state_call.hpp"
#include "desktop/ipc/dispatcher.hpp"

namespace qx::desktop::ipc {
namespace {

using app::recon::Done;

// Keeps the key in the object with a null value when there is no text, so the UI sees the same set
// of keys for every row. Present but empty text stays a string and does not become null.
Json text_or_null(const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); }

Json refusal_json(const ports::ManifestRefusal& r) {
  // refused_at is written as RFC 3339 text with the Z offset, so the UI receives UTC and does any
  // conversion to local time itself.
  return Json{
      {"run_key", r.run_key},
      {"company_id", r.company_id},
      {"reason", r.reason},
      {"refused_at", text::rfc3339(r.refused_at, text::Fraction::Shortest, text::Offset::Z)}};
}

Json request_json(const ports::PushRequest& r) {
  // The four optional texts go through text_or_null, while raw is embedded as it stands, without
  // being interpreted here.
  return Json{{"id", r.id},
              {"action", r.action},
              {"state", r.state},
              {"document_type", text_or_null(r.document_type)},
              {"document_id", text_or_null(r.document_id)},
              {"external_id", text_or_null(r.external_id)},
              {"date", text_or_null(r.date)},
              {"raw", r.raw}};
}

// Folds the two claim results into one object told apart by outcome; the remaining keys depend on
// it, expires_at for a claim, code and message for a refusal.
Json claim_json(const ports::PushRequestClaim& c) {
  if (const auto* claimed = std::get_if<ports::PushRequestClaimed>(&c))
    return Json{{"outcome", "claimed"}, {"expires_at", text_or_null(claimed->expires_at)}};
  // Reached only when the claim is not a PushRequestClaimed. std::get throws on any other
  // alternative, so a third kind of claim would need its own branch before this line.
  const auto& refused = std::get<ports::PushRequestRefused>(c);
  return Json{{"outcome", "refused"}, {"code", refused.code}, {"message", refused.message}};
}

Json reimport_json(const app::recon::ReimportOutcome& o) {
  return Json{{"session_id", o.session_id},
              {"state", o.state},
              {"applied", o.applied},
              {"failed", o.failed}};
}

// The common ending of the commands below: an AppError rejects the call, a value is converted and
// resolves it. The converter runs only on success, so it never has to deal with a failed result.
template <class T, class F>
void answer(CommandCall& call, Result<T, app::AppError> outcome, F&& to_json) {
  // The return keeps the call from being settled twice, and keeps the empty outcome from being
  // dereferenced on the next line.
  if (!outcome) return reject_app_error(call, std::move(outcome).error());
  call.resolve(to_json(*outcome));
}

void answer_json(CommandCall& call, Result<Json, app::AppError> outcome) {
  answer(call, std::move(outcome), [](const Json& j) { return j; });
}

void answer_null(CommandCall& call, Result<Done, app::AppError> outcome) {
  // Done has nothing to report, so success reaches the UI as null, and the resolved call itself is
  // the signal.
  answer(call, std::move(outcome), [](Done) { return Json(nullptr); });
}

}  // namespace

// The coroutine holds call by reference across its co_await, so the caller must keep the
// CommandCall alive until the task finishes. The other commands rely on the same rule.
Task<void> cmd_tally_recon_runs(CommandCall& call) {
  QX_ARG(auto filters, call.args().optional<std::map<std::string, std::string>>("filters"));
  auto state = app_state_of(call);
  // Without application state the command ends before its handler runs. The state is held in a
  // local, so it stays in the coroutine frame while the handler works on *state.
  if (!state) co_return;
  answer_json(call, co_await app::recon::tally_recon_runs(*state, std::move(filters)));
}

Task<void> cmd_tally_recon_run(CommandCall& call) {
  QX_ARG(auto run_id, call.string("runId"));
  QX_ARG(auto filters, call.args().optional<std::map<std::string, std::string>>("filters"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer_json(call,
              co_await app::recon::tally_recon_run(*state, std::move(run_id), std::move(filters)));
}

Task<void> cmd_tally_recon_item_action(CommandCall& call) {
  QX_ARG(auto item_id, call.string("itemId"));
  QX_ARG(auto action, call.string("action"));
  QX_ARG(auto reason, call.optional_string("reason"));
  // target is handed on as raw JSON, so its shape is left to the handler.
  QX_ARG(std::optional<Json> given, call.args().optional<Json>("target"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer_json(call, co_await app::recon::tally_recon_item_action(
                        *state, std::move(item_id), std::move(action), std::move(reason),
                        std::move(given)));
}

Task<void> cmd_tally_recon_check_balances(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer_null(call, co_await app::recon::tally_recon_check_balances(*state));
}

Task<void> cmd_tally_recon_unsent(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::recon::tally_recon_unsent(*state),
         [](const std::vector<ports::ManifestRefusal>& rows) {
           // Starting from Json::array() makes an empty result answer as [] and not null, so the
           // UI can loop over it without a check.
           Json list = Json::array();
           for (const auto& r : rows) list.push_back(refusal_json(r));
           return list;
         });
}

Task<void> cmd_tally_push_requests_queued(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::recon::tally_push_requests_queued(*state),
         [](const std::vector<ports::PushRequest>& rows) {
           Json list = Json::array();
           for (const auto& r : rows) list.push_back(request_json(r));
           return list;
         });
}

Task<void> cmd_tally_push_request_claim(CommandCall& call) {
  QX_ARG(auto request_id, call.string("requestId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  // A refused claim still resolves the call, because claim_json turns both alternatives into an
  // answer. The UI therefore has to look at outcome before treating the request as its own; only
  // an AppError rejects.
  answer(call, co_await app::recon::tally_push_request_claim(*state, std::move(request_id)),
         claim_json);
}

Task<void> cmd_tally_push_request_result(CommandCall& call) {
  // The report is declared first and filled field by field. registrationId, code and message are
  // optional whatever done says; no combination is checked here.
  app::recon::PushRequestReport report;
  QX_ARG(report.request_id, call.string("requestId"));
  QX_ARG(report.done, call.boolean("done"));
  QX_ARG(report.registration_id, call.optional_string("registrationId"));
  QX_ARG(report.code, call.optional_string("code"));
  QX_ARG(report.message, call.optional_string("message"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer_null(call, co_await app::recon::tally_push_request_result(*state, std::move(report)));
}

// The one-voucher re-import a push request asks for: the push engine starts the run, and
// the command waits for it (at most five minutes) to say how it went.
Task<void> cmd_tally_push_request_reimport(CommandCall& call) {
  QX_ARG(auto request_id, call.string("requestId"));
  QX_ARG(auto external_id, call.string("externalId"));
  QX_ARG(auto date, call.optional_string("date"));
  auto state = app_state_of(call);
  if (!state) co_return;
  // The push engine's function is passed in as a value, so the recon handler receives its starter
  // from this command, which is where the two are joined.
  const app::recon::ReimportStarter start = &app::push::reimport_vouchers;
  // Left at its defaults, which is where the limits of the wait come from; a different limit for
  // this command would be set here.
  const app::recon::ReimportWait wait;
  auto outcome = co_await app::recon::tally_push_request_reimport(
      *state, start, std::move(request_id), std::move(external_id), std::move(date), wait);
  // state, applied and failed go out as the handler counted them, so a resolved call does not by
  // itself mean the voucher was applied; the UI has to read the figures.
  answer(call, std::move(outcome), reimport_json);
}

}  // namespace qx::desktop::ipc
