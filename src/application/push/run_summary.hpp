// Run summary and batch states: the one set of numbers every screen, the history and the
// session finish use to describe a push run, computed from the run's batch rows, and the
// judgements on single batches (in progress, retryable, failed as a whole).
//
//   push::RunSummary s = push::run_summary(batches);
//   if (s.state == push::RunState::DoneWithErrors) ...
//
// Pure functions of rows already read from the push store; a run's state is never stored.
// Statuses and states are compared as exact texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/record.hpp"
#include "ports/push_store.hpp"

namespace qx::app::push {

enum class RunState { Running, Done, DoneWithErrors };
std::string_view to_text(RunState s);  // "running", "done", "done_with_errors"

// RunSummary: the counts of a run's records by what became of them.
struct RunSummary {
  std::uint64_t total = 0;
  std::uint64_t new_records = 0;  // "new": created, less restorations
  std::uint64_t restored = 0;
  std::uint64_t updated = 0;
  std::uint64_t unchanged = 0;  // skipped without a reason, and every record of a replay
  std::uint64_t held = 0;
  std::uint64_t failed = 0;
  std::uint64_t not_applied = 0;  // cancelled, skipped, coming soon or unsupported
  std::uint64_t superseded = 0;
  std::uint64_t in_progress = 0;
  RunState state = RunState::Done;
  bool replayed_any = false;

  bool operator==(const RunSummary&) const = default;
};

// NotSentSummary: records of batches that failed as a whole without the service answering
// them, and the error that stands for them.
struct NotSentSummary {
  std::uint64_t records = 0;
  std::string last_error;

  bool operator==(const NotSentSummary&) const = default;
};

// is_final_dispatch_status: "failed", "partial", "skipped", "replayed", "cancelled",
// "superseded" or "coming_soon".
bool is_final_dispatch_status(std::string_view status);

// batch_in_progress: "pending" and "in_flight"; "failed" while its status is absent or not
// final.
bool batch_in_progress(const ports::PushBatch& batch);
// state_in_progress: the same judgement from a row's state and status alone.
bool state_in_progress(ports::BatchState state, const std::optional<std::string>& dispatch_status);

// is_retryable_batch: a failed or dead-letter batch that was not skipped, cancelled,
// superseded, coming soon or refused as unsupported.
bool is_retryable_batch(const ports::PushBatch& batch);

// is_unfinished_batch: a finished failed or dead-letter batch that failed as a whole.
bool is_unfinished_batch(const ports::PushBatch& batch);

// next_failed_batch: the next batch of `rest` (a run's batches in seq order) that
// is_unfinished_batch holds for, with `rest` moved past it; nullptr, `rest` empty, at the end.
const ports::PushBatch* next_failed_batch(std::span<const ports::PushBatch>& rest);

// answered_records: the smaller of the batch's records and its created, updated and skipped
// counts: what it had dealt with before it stopped.
std::uint64_t answered_records(const ports::PushBatch& batch);

RunSummary run_summary(const std::vector<ports::PushBatch>& batches);

// RunProgress: a run's batches, those settled ("done" or "dead_letter"), and the records of
// those still in progress: while there are any, the run is running (as run_summary says).
struct RunProgress {
  std::uint64_t batches = 0;
  std::uint64_t settled = 0;
  std::uint64_t in_progress = 0;

  bool operator==(const RunProgress&) const = default;
};

RunProgress run_progress(std::span<const ports::BatchStateCount> counts);

// run_not_sent: none unless the run's unfinished batches were never answered and one of them
// holds a usable error ("manual retry" and blanks do not count).
std::optional<NotSentSummary> run_not_sent(const std::vector<ports::PushBatch>& batches);

// JSON: {total, new, restored, updated, unchanged, held, failed, not_applied, superseded,
// in_progress, state, replayed_any} and {records, last_error}.
inline auto json_enum(const RunState*) {
  return qx::json::enumeration<RunState>({{"running", RunState::Running},
                                          {"done", RunState::Done},
                                          {"done_with_errors", RunState::DoneWithErrors}});
}

inline auto json_record(const RunSummary*) {
  using namespace qx::json;
  using R = RunSummary;
  return record<R>("RunSummary", field("total", &R::total), field("new", &R::new_records),
                   field("restored", &R::restored), field("updated", &R::updated),
                   field("unchanged", &R::unchanged), field("held", &R::held),
                   field("failed", &R::failed), field("not_applied", &R::not_applied),
                   field("superseded", &R::superseded), field("in_progress", &R::in_progress),
                   field("state", &R::state), field("replayed_any", &R::replayed_any));
}

inline auto json_record(const NotSentSummary*) {
  using namespace qx::json;
  using R = NotSentSummary;
  return record<R>("NotSentSummary", field("records", &R::records),
                   field("last_error", &R::last_error));
}

}  // namespace qx::app::push
