// The push run's start: one run reads the linked company's books from Tally above the alter-id
// watermark, turns them into cloud records, cuts them into batches and stores the batches in
// the push queue with the run's book-keeping; the push worker sends them from there.
//
//   auto started = co_await push::start_push(*state, bus, push::PushMode::Manual,
//                                            push::TriggerReason::SyncNow);
//   if (started && *started) show(started->value().to_string());   // none: nothing to send
//
// Vouchers are read one calendar month at a time and turned into records window by window,
// so a run holds its records, never every Tally reply at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "common/uuid.hpp"
#include "ports/event_bus.hpp"

namespace qx::app::push {

enum class PushMode { Manual, Auto, FullResync };
std::string_view to_text(PushMode mode);  // "manual", "auto", "full_resync"

enum class TriggerReason {
  AppOpened,
  TallyReconnected,
  TallyChanged,
  CompanyOpened,
  Periodic,
  SyncNow,
  FirstAfterLink,
  FullResync,
  PracticeHome,
  Reimport,  // the single-voucher re-import only
};
std::string_view to_text(TriggerReason reason);  // the value's name, "app_opened" ...

// latest_push_session: the newest session of the active company's push scope when one of its
// batches is still pending or in flight; none otherwise, also when the store fails.
Task<std::optional<Uuid>> latest_push_session(const AppState& state);

// start_push: the run, under the push-run lock from start to return. Answers the new session
// id, the id of a run still in flight that this start joins, or none when nothing was stored
// (or an automatic run waits for the first sync after a link). `events` carries the window
// progress ("sync_setup") to the UI. A run that showed in the status (its read began) keeps
// how it ended there (`run_ends`, by its session id), whoever started it, so a start that
// joined it learns its end, whatever ran after it; a run a start joins while its batches are
// sent is kept there as "stored" when its end is not kept already.
Task<Result<std::optional<Uuid>, AppError>> start_push(const AppState& state,
                                                       ports::EventBus& events, PushMode mode,
                                                       TriggerReason reason);
// RunHooks: `registered` is called once the run holds the lock, has passed the in-flight check
// and shows in the status (with its session id).
struct RunHooks {
  std::function<void(const Uuid&)> registered;
};
Task<Result<std::optional<Uuid>, AppError>> start_push(const AppState& state,
                                                       ports::EventBus& events, PushMode mode,
                                                       TriggerReason reason, RunHooks hooks);

// begin_push: a run started in the background, for the commands: answers as soon as the run is
// registered, with its session id, while it reads and stores on its own; or the run's own
// answer when it ends before that (a refusal, or the run in flight it joins). A run still
// reading is joined at once (a full re-sync is refused). The run tells its end through
// `events` ("sync_started" when batches were stored, "sync_completed" when there was nothing
// to send, "sync_failed" with the error's code); the status keeps it as for every run.
Task<Result<std::optional<Uuid>, AppError>> begin_push(AppStatePtr state, ports::EventBusPtr events,
                                                       PushMode mode, TriggerReason reason);

// discard_unreleased_batches: for start-up, before the worker claims. Deletes the batches a
// run stored held back and never let go (the program stopped while the run read Tally), so a
// partial book is never sent later; a run in progress is waited for. Answers how many went
// (0 also when the store fails, which is logged).
Task<std::uint64_t> discard_unreleased_batches(const AppState& state);

}  // namespace qx::app::push
