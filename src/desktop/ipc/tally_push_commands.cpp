// The Tally push commands: each reads its arguments by their camelCase keys, runs the push
// engine on the application state and answers its record, or the AppError as its IPC payload.
#include "application/push/batch_retry.hpp"
#include "application/push/push_history.hpp"
#include "application/push/push_run.hpp"
#include "application/push/push_snapshot.hpp"
#include "application/push/session_control.hpp"
#include "common/text/white_space.hpp"
#include "desktop/host_event_bus.hpp"
#include "desktop/ipc/app_state_call.hpp"
#include "desktop/ipc/dispatcher.hpp"

namespace qx::desktop::ipc {

namespace {

// start: the run's session id as text as soon as it is under way (it reads and stores in the
// background, and shows in tally_push_status), or null when it ended with nothing to send.
Task<void> start(CommandCall& call, app::push::PushMode mode, app::push::TriggerReason reason) {
  auto state = app_state_of(call);
  if (!state) co_return;
  // The run goes on after this command has answered, so it gets shared ownership of the event bus,
  // not a reference into this frame.
  auto events = std::make_shared<HostEventBus>(call.host());
  auto started = co_await app::push::begin_push(state, std::move(events), mode, reason);
  // Two layers to unwrap in order: the outer one holds the error, the inner one is empty when
  // there was nothing to send.
  if (!started) co_return reject_app_error(call, std::move(started).error());
  if (!*started) co_return call.resolve(nullptr);
  call.resolve((*started)->to_string());
}

}  // namespace

// While an earlier run's batches still wait, the answer is that run's id, not a new one.
Task<void> cmd_tally_push_start(CommandCall& call) {
  co_await start(call, app::push::PushMode::Manual, app::push::TriggerReason::SyncNow);
}

// Unlike a plain start, this does not join a run whose batches still wait: it is refused with
// QX-SYNC-BUSY.
Task<void> cmd_tally_push_reimport_all(CommandCall& call) {
  co_await start(call, app::push::PushMode::FullResync, app::push::TriggerReason::FullResync);
}

Task<void> cmd_tally_push_status(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::push::push_state(*state));
}

Task<void> cmd_tally_push_session(CommandCall& call) {
  QX_ARG(auto text, call.string("sessionId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  auto id = Uuid::parse_any_form(text);
  // Text that is no id, such as "not-a-uuid", is answered like an unknown run, with state "idle"
  // and no error.
  if (!id) co_return call.resolve(app::push::idle_snapshot());
  answer(call, co_await app::push::session_snapshot(*state->push_store, *id));
}

Task<void> cmd_tally_push_pause(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  // Pausing twice keeps one pause span; with no run under way the answer is QX-PUSH-NOT-RUNNING.
  answer(call, co_await app::push::tally_push_pause(*state));
}

Task<void> cmd_tally_push_resume(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::push::tally_push_resume(*state));
}

Task<void> cmd_tally_push_cancel(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  // A batch already claimed stays in flight and finishes its dispatch; only unsent ones are
  // dead-lettered. Repeating the cancel keeps the first stamp.
  answer(call, co_await app::push::tally_push_cancel(*state, false));
}

Task<void> cmd_tally_push_history(CommandCall& call) {
  QX_ARG(auto limit, call.args().optional<std::uint32_t>("limit"));
  QX_ARG(auto before, call.optional_string("before"));
  auto state = app_state_of(call);
  if (!state) co_return;
  // No limit gives 15 runs, and others are clamped to 1..100: 0 gives 1, 500 gives 100. A blank
  // cursor counts as none, while "2026-01-01" is refused with QX-HISTORY-CURSOR.
  auto page = co_await app::push::tally_push_history(*state, limit, std::move(before));
  if (!page) co_return reject_app_error(call, std::move(page).error());
  call.resolve(*page);
}

Task<void> cmd_tally_push_skips(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  // A stored summary that does not read comes back as null, never as an error.
  call.resolve(co_await app::push::tally_push_skips(*state));
}

Task<void> cmd_tally_numbering_notes(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  call.resolve(co_await app::push::tally_numbering_notes(*state));
}

Task<void> cmd_tally_push_retry_failed(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  // No key means every failed batch a retry can mend; cancelled and superseded ones stay as they
  // are.
  answer(call, co_await app::push::tally_push_retry_failed(*state, std::nullopt));
}

Task<void> cmd_tally_push_retry_batch(CommandCall& call) {
  QX_ARG(auto key, call.string("batchKey"));
  auto state = app_state_of(call);
  if (!state) co_return;
  // A key whose batch already succeeded also answers null, so null does not prove that anything
  // was queued.
  answer(call, co_await app::push::tally_push_retry_failed(*state, std::move(key)));
}

}  // namespace qx::desktop::ipc
