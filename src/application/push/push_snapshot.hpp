// The snapshot of a push run that the push screens show: one row per record kind with its
// state, counts, timing and record issues, the run's rollup, and its live progress; with the
// run's origin, skips, pause and cancel from its session row.
//
//   auto status = co_await push::push_state(*state);          // the active company's newest run
//   auto one = co_await push::session_snapshot(store, id);    // a run from the history
//
// Built afresh from the rows on every call; a store that cannot be read answers QX-PUSH-STORE
// (the scope form `push_state` answers the idle snapshot instead, for the screens that only
// glance at it).
#pragma once

#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "common/uuid.hpp"
#include "ports/push_store.hpp"

namespace qx::app::push {

// build_push_snapshot: the batch-row part of the snapshot (`batches` not empty, seq order).
Json build_push_snapshot(const Uuid& session, const std::vector<ports::PushBatch>& batches);

// idle_snapshot: state "idle", no groups, every count 0.
Json idle_snapshot();

// session_snapshot: the run's snapshot; the idle snapshot when the store has no such run.
Task<Result<Json, AppError>> session_snapshot(ports::PushStore& store, Uuid session);

// read_push_state: the newest run of the scope, with `last_synced_at`; the idle snapshot when
// the scope has none.
Task<Result<Json, AppError>> read_push_state(ports::PushStore& store, ports::PushScope scope);
// push_state: the same, with the idle snapshot also when the store cannot be read.
Task<Json> push_state(ports::PushStore& store, ports::PushScope scope);

// push_state: the same for the active company's scope (its id, its Tally GUID, this origin),
// with what the program holds beside the store: the run reading Tally (`reading`), how the
// last run that read ended once no run reads (`last_start`), and the ends of the recent runs
// by session id, newest first (`run_ends`, also while a run reads).
Task<Result<Json, AppError>> push_state(const AppState& state);

}  // namespace qx::app::push
