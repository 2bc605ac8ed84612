// The push worker and what it runs: the dispatch of one claimed batch to the integrations
// service (followed to its final answer), the finish of a session once its batches settle, and
// the background task that claims due batches a few at a time for the life of the process.
//
//   co_spawn(executor, push::push_worker_task(state, bus), detached);   // from the set-up hook
//
// Every write of an outcome to a batch row is a compare-and-set on the row's state and attempt
// (PushStore::write_batch_if), so a cancel or a retry that lands while a dispatch is still
// answering is never overwritten by that dispatch, nor the other way round. A pass writes the
// outcomes of its claimed group together (PushStore::write_batches_if), once all are known.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "application/app_state.hpp"
#include "common/task.hpp"
#include "common/uuid.hpp"
#include "ports/event_bus.hpp"
#include "ports/integrations_records.hpp"
#include "ports/push_store.hpp"

namespace qx::app::push {

enum class DispatchOutcome { Imported, Ended, Retrying, Refused };

// DispatchTarget: the link a batch is sent over.
struct DispatchTarget {
  std::string tally_company_guid;
  std::int64_t integration_id = 0;
  std::int64_t company_id = 0;
};

// retry_backoff_secs: 2^min(attempts, 5) seconds, at most 60 (1 for no attempt).
std::uint32_t retry_backoff_secs(std::uint32_t attempts);

// dispatch_batch: sends one claimed ("in_flight") batch and carries it to an outcome written on
// its row. Never fails.
Task<DispatchOutcome> dispatch_batch(const AppState& state, DispatchTarget target,
                                     ports::PushBatch batch);

// apply_dispatch_answer: the final answer on the row: "done" for "completed", else "failed"
// with the service's message, a year away. Imported or ended.
Task<DispatchOutcome> apply_dispatch_answer(ports::PushStore& store, const ports::PushBatch& batch,
                                            const ports::Dispatch& answer);

// finish_push_session: progress while the session's batches move; once they settle, the
// watermarks and markers, the finish report, the finish time and the final event.
Task<void> finish_push_session(const AppState& state, ports::EventBus& events,
                               DispatchTarget target, Uuid session_id);

// requeue_left_in_flight: every batch still "in_flight" (a previous process died sending it)
// back to "pending", of every company; answers how many. Logs its failure and answers 0.
Task<std::uint64_t> requeue_left_in_flight(ports::PushStore& store);

// WorkerPass: what one pass of the worker did, which decides the wait before the next.
enum class WorkerPass {
  Unbound,      // no Tally link for the active company: 5 s
  Paused,       // the scope's newest run is paused: 2 s
  ClaimFailed,  // 5 s
  Idle,         // nothing due: 2 s
  Sent,         // the next pass at once
  SentBackOff,  // the service refused a batch for the sign-in or the link: 5 s
  Unrecorded,   // the store did not take the outcomes (their claims are requeued later): 5 s
};

// push_worker_pass: the claims an earlier pass could not record requeued, then one claim of at
// most 4 due batches of the active scope, their dispatch (master batches one by one, then the
// others together) and the finish of each session touched.
Task<WorkerPass> push_worker_pass(const AppState& state, ports::EventBus& events);

// WorkerWaits: how long the worker waits after each kind of pass, unless it is woken first
// (LinkRuntime::worker_wake: a link made, batches let go, a run resumed). A test that sets them
// long sees only what the wake moves.
struct WorkerWaits {
  std::chrono::steady_clock::duration unbound = std::chrono::seconds(5);
  std::chrono::steady_clock::duration paused = std::chrono::seconds(2);
  std::chrono::steady_clock::duration claim_failed = std::chrono::seconds(5);
  std::chrono::steady_clock::duration idle = std::chrono::seconds(2);
  std::chrono::steady_clock::duration back_off = std::chrono::seconds(5);
};

// push_worker_task: requeue_left_in_flight, then one pass after another for the life of the
// process, waiting after each as WorkerPass says; any wait ends early when the worker is woken.
// It ends once stop_push_worker has been called.
Task<void> push_worker_task(AppStatePtr state, ports::EventBusPtr events, WorkerWaits waits = {});

// stop_push_worker: what the program's stop does before it closes the store: no pass begins
// after it, and it waits (at most `limit`) for the pass in hand to end, so that what the pass
// sent is recorded before the store goes. False when the pass was still going at `limit`.
bool stop_push_worker(const AppState& state,
                      std::chrono::steady_clock::duration limit = std::chrono::seconds(5));

// sort_by_uuid: ids ascending by their 16 bytes (unsigned, first byte first); equal ids keep
// their order. The sessions of a pass finish in this order.
void sort_by_uuid(std::vector<Uuid>& ids);

}  // namespace qx::app::push
