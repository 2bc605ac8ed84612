/*
 * Pauses, resumes and cancels a push run by changing the control record stored with its session.
 * Each command finds the session, reads the record, changes it in memory and writes it back whole.
 * Pause and resume change nothing else in the store, whereas cancel also moves waiting batches,
 * and on request those being sent, to a final state. Commands that find nothing to do report
 * success, so repeating one is harmless; pausing with no running session is the exception and
 * fails.
 */
#include "application/push/session_control.hpp"

#include <chrono>

#include "application/push/push_run.hpp"
#include "application/push/run_summary.hpp"
#include "application/session/session_vault.hpp"
#include "application/tally_link/account_view.hpp"
#include "application/tally_link/push_run.hpp"
#include "application/tally_link/settings.hpp"
#include "common/json/record.hpp"
#include "common/text/time_text.hpp"

namespace qx::app::push {
namespace {

using Ok = std::monostate;
// 365 days of 86400 seconds, given as the retry delay of a cancelled batch.
constexpr std::uint32_t kParkSecs = 31536000;

// Changes just the last pause, and only while it is open, so the end time of a finished pause is
// never overwritten.
void close_open_pause(SessionControl& control, const std::string& at) {
  if (!control.pauses.empty() && !control.pauses.back().resumed_at)
    control.pauses.back().resumed_at = at;
}

// A company GUID that is not set becomes an empty text here, so a caller that must tell the two
// apart has to read the setting again.
Task<ports::PushScope> scope_of(const AppState& state) {
  ports::PushScope scope;
  scope.tally_company_guid =
      (co_await read_company_setting(*state.vault, "company_guid")).value_or("");
  scope.company_id = co_await active_company_id_text(*state.vault);
  scope.api_origin = co_await read_api_origin(*state.vault);
  co_return scope;
}

}  // namespace

// Looking at the last pause is enough because a new one is added only when none is open. A cancel
// outranks an open pause.
bool is_paused(const SessionControl& control) {
  return !control.cancelled && !control.pauses.empty() && !control.pauses.back().resumed_at;
}

Task<SessionControl> read_session_control(ports::PushStore& store, Uuid session) {
  auto facts = co_await store.session_summary(session);
  // The order matters: each test makes the next dereference valid, from the store's result to the
  // session row to its text.
  if (!facts || !*facts || !(*facts)->session || !(*facts)->session->control_json)
    co_return SessionControl{};
  auto control = json::read_text<SessionControl>(*(*facts)->session->control_json);
  if (!control) co_return SessionControl{};
  co_return std::move(*control);
}

namespace {

// write_control: the record written to the session's row; false when the session has no row
// (a run stored before runs had one), so there is nothing to hold the record.
Task<Result<bool, AppError>> write_control(ports::PushStore& store, Uuid session,
                                           const SessionControl& control) {
  // A store failure is returned as an error here, unlike in `read_session_control`, so a missing
  // row is the one case that gives false.
  QX_CO_TRY(auto facts, map_push_result(co_await store.session_summary(session)));
  if (!facts || !facts->session) co_return false;
  std::string text = json::write(control);
  if (text.empty()) text = "{}";
  auto written = map_push_result(co_await store.set_session_control(session, std::move(text)));
  if (!written) co_return fail(std::move(written).error());
  co_return true;
}

}  // namespace

Task<Result<Ok, AppError>> save_session_control(ports::PushStore& store, Uuid session,
                                                const SessionControl& control) {
  QX_CO_TRY(const bool held, co_await write_control(store, session, control));
  // Pause and resume need the record to take effect, so a missing row becomes an error for them.
  // Cancel calls `write_control` directly and carries on without it.
  if (!held)
    co_return fail(AppError::invalid_input("QX-PUSH-NO-SESSION",
                                           "This sync has no stored record to hold its pause, "
                                           "so it cannot be paused. It can be cancelled."));
  co_return Ok{};
}

Task<ControlStamp> control_stamp_now(ports::CredentialVault& vault) {
  ControlStamp stamp;
  stamp.at = text::rfc3339_utc(std::chrono::system_clock::now());
  stamp.by_user_id = co_await read_user_id(vault);
  stamp.by_name = co_await session::read_user_email(vault);
  co_return stamp;
}

Task<Result<Ok, AppError>> tally_push_pause(const AppState& state) {
  auto running = co_await latest_push_session(state);
  if (!running)
    co_return fail(AppError::invalid_input("QX-PUSH-NOT-RUNNING",
                                           "There is no sync sending records to pause. While a "
                                           "sync is still reading from Tally it can be "
                                           "cancelled, not paused."));
  SessionControl control = co_await read_session_control(*state.push_store, *running);
  // A second pause keeps the first one's time and user, and a cancelled run gets no new pause.
  if (control.cancelled || is_paused(control)) co_return Ok{};
  const ControlStamp stamp = co_await control_stamp_now(*state.vault);
  // No end time marks the pause as open, which is what `is_paused` looks for.
  control.pauses.push_back({stamp.at, stamp.by_user_id, stamp.by_name, std::nullopt});
  co_return co_await save_session_control(*state.push_store, *running, control);
}

Task<Result<Ok, AppError>> tally_push_resume(const AppState& state) {
  const ports::PushScope scope = co_await scope_of(state);
  // An empty GUID in the scope can mean unset or stored as empty; only the unset one ends here.
  if (scope.tally_company_guid.empty() &&
      !(co_await read_company_setting(*state.vault, "company_guid")))
    co_return Ok{};
  auto latest = co_await state.push_store->latest_session(scope);
  if (!latest) co_return fail(push_store_error(std::move(latest).error()));
  if (!*latest) co_return Ok{};
  SessionControl control = co_await read_session_control(*state.push_store, **latest);
  if (!is_paused(control)) co_return Ok{};
  // `is_paused` has just shown that a last pause exists and is open, so `back()` is valid.
  control.pauses.back().resumed_at = text::rfc3339_utc(std::chrono::system_clock::now());
  auto saved = co_await save_session_control(*state.push_store, **latest, control);
  // Rung only after the record is stored, so a worker that wakes up can already read the pause as
  // closed.
  if (saved) state.link->worker_wake.ring();
  co_return saved;
}

Task<Result<Ok, AppError>> tally_push_cancel(const AppState& state, bool stop_sending) {
  // A lock that cannot be taken means a push run holds it, so that run is signalled through the
  // flag. If the lock is free, the guard releases it at the end of this `if`. This comes before
  // the early returns below, so the signal is given even when no company is bound or no session is
  // stored.
  if (auto guard = state.link->push_run_lock.try_lock(); !guard)
    state.link->cancel_requested.store(true);
  auto& store = *state.push_store;
  const auto company_id = co_await bound_company_id(*state.vault);
  if (!company_id) co_return Ok{};
  const ports::PushScope scope = co_await scope_of(state);
  auto latest = co_await store.latest_session(scope);
  if (!latest) co_return fail(push_store_error(std::move(latest).error()));
  if (!*latest) co_return Ok{};
  auto batches = co_await store.session_outline(**latest);  // states and keys: no records
  if (!batches) co_return fail(push_store_error(std::move(batches).error()));
  // A run with nothing in progress is left without a cancel stamp.
  if (std::none_of(batches->begin(), batches->end(),
                   [](const auto& b) { return batch_in_progress(b); }))
    co_return Ok{};
  SessionControl control = co_await read_session_control(store, **latest);
  // A repeated cancel keeps the first stamp but still goes through the batches, so those an
  // earlier attempt could not write are tried again.
  if (!control.cancelled) {
    const ControlStamp stamp = co_await control_stamp_now(*state.vault);
    // The pause ends at the same moment as the cancel, so a cancelled record has no open last
    // pause.
    close_open_pause(control, stamp.at);
    control.cancelled = stamp;
    // A run without a session row has nowhere to keep the stamp; its batches still come out.
    auto saved = co_await write_control(store, **latest, control);
    // Stops before any batch is touched if the stamp could not be stored.
    if (!saved) co_return fail(std::move(saved).error());
  }
  const auto integration_id = co_await bound_integration_id(*state.vault);
  // Every batch is tried; the first the store did not take is the answer.
  std::optional<ports::StoreError> refused;
  for (const auto& b : *batches) {
    ports::BatchWrite w;
    w.dispatch_status = "cancelled";
    w.state = ports::BatchState::DeadLetter;
    w.retry_after_secs = kParkSecs;
    if (b.state == ports::BatchState::Pending) {
      // Only while still unclaimed: a batch the worker took meanwhile is left to its dispatch.
      w.while_in = {ports::BatchState::Pending};
      w.last_error = "Cancelled before sending";
    } else if (b.state == ports::BatchState::InFlight && stop_sending) {
      // The service's answer is ignored, and without an integration id it is not asked at all; the
      // batch is marked cancelled here either way.
      if (integration_id)
        (void)co_await state.integrations->cancel_dispatch(*integration_id, *company_id,
                                                           b.batch_key);
      w.while_in = {ports::BatchState::InFlight};
      // Ties the write to the attempt seen in the outline, so a batch that has since been sent
      // again does not match.
      w.while_attempts = b.attempts;
      w.last_error = "Cancelled while sending";
    } else {
      // Batches in other states, and those in flight when `stop_sending` is false, are not
      // written.
      continue;
    }
    auto written = co_await store.write_batch_if(b.id, std::move(w));
    if (!written && !refused) refused = std::move(written).error();
  }
  if (refused) co_return fail(push_store_error(std::move(*refused)));
  co_return Ok{};
}

}  // namespace qx::app::push
