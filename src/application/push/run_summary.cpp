/*
 * Turns a push run's batch rows into the numbers and judgements shown for the run, with no state
 * kept between calls. Each batch is first tested for being in progress, and only then sorted by
 * its state, its dispatch status and an error starting with "unsupported". run_summary adds the
 * records into buckets and derives the run's state from them, while run_progress makes the same
 * in-progress judgement from grouped counts. run_not_sent uses next_failed_batch to pick the
 * batches that failed as a whole.
 */
#include "application/push/run_summary.hpp"

#include <algorithm>

#include "common/text/ascii.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::push {
namespace {

using ports::BatchState;

// The store never writes a negative count; one that is read as such counts as 0.
std::uint64_t count(std::int64_t c) { return c < 0 ? 0 : static_cast<std::uint64_t>(c); }

bool status_is(const ports::PushBatch& b, std::string_view s) {
  return b.dispatch_status && *b.dispatch_status == s;
}

bool unsupported(const ports::PushBatch& b) {
  return b.last_error && b.last_error->starts_with("unsupported");
}

bool failed_or_later(const ports::PushBatch& b) {
  return b.state == BatchState::Failed || b.state == BatchState::DeadLetter;
}

// Unsigned subtraction would wrap to a huge number, so 2 less 5 gives 0 here.
std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Restored records are also counted in c_created, and held ones in c_skipped, so each is taken out
// of the larger count: 5 created with 2 restored adds 3 new and 2 restored.
void add_answered(RunSummary& s, const ports::PushBatch& b) {
  s.new_records += minus_or_zero(count(b.c_created), count(b.c_restored));
  s.restored += count(b.c_restored);
  s.updated += count(b.c_updated);
  s.unchanged += minus_or_zero(count(b.c_skipped), count(b.c_held));
  s.held += count(b.c_held);
}

bool usable_error(const std::optional<std::string>& e) {
  return e && !text::is_blank(*e) && *e != "manual retry";
}

// Text that does not parse, a value that is not an array and an empty array all count as no record
// errors.
bool has_record_errors(const ports::PushBatch& b) {
  if (!b.errors_json) return false;
  auto parsed = qx::json::parse(*b.errors_json);
  return parsed && parsed->is_array() && !parsed->empty();
}

}  // namespace

std::string_view to_text(RunState s) {
  switch (s) {
    case RunState::Running:
      return "running";
    case RunState::Done:
      return "done";
    case RunState::DoneWithErrors:
      return "done_with_errors";
  }
  return "done";
}

bool is_final_dispatch_status(std::string_view s) {
  return s == "failed" || s == "partial" || s == "skipped" || s == "replayed" || s == "cancelled" ||
         s == "superseded" || s == "coming_soon";
}

bool state_in_progress(BatchState state, const std::optional<std::string>& dispatch_status) {
  switch (state) {
    case BatchState::Pending:
    case BatchState::InFlight:
      return true;
    case BatchState::Done:
    case BatchState::DeadLetter:
      return false;
    case BatchState::Failed:
      // A failed row stays in progress until a final status is written; a dead letter is over even
      // without one.
      return !dispatch_status || !is_final_dispatch_status(*dispatch_status);
  }
  return false;
}

bool batch_in_progress(const ports::PushBatch& b) {
  return state_in_progress(b.state, b.dispatch_status);
}

// Wider than is_unfinished_batch: a partial batch, or a failed one still without a status, passes
// here but not there.
bool is_retryable_batch(const ports::PushBatch& b) {
  if (!failed_or_later(b)) return false;
  if (status_is(b, "skipped") || status_is(b, "cancelled") || status_is(b, "superseded") ||
      status_is(b, "coming_soon") || unsupported(b))
    return false;
  return true;
}

bool is_unfinished_batch(const ports::PushBatch& b) {
  if (!failed_or_later(b) || batch_in_progress(b)) return false;
  if (status_is(b, "coming_soon") || status_is(b, "superseded") || status_is(b, "cancelled") ||
      status_is(b, "partial") || status_is(b, "skipped"))
    return false;
  return !unsupported(b);
}

const ports::PushBatch* next_failed_batch(std::span<const ports::PushBatch>& rest) {
  while (!rest.empty()) {
    const ports::PushBatch& b = rest.front();
    // Moved before the test, so a returned batch is not met again on the next call. The pointer
    // refers to the caller's array and lives only as long as that does.
    rest = rest.subspan(1);
    if (is_unfinished_batch(b)) return &b;
  }
  return nullptr;
}

std::uint64_t answered_records(const ports::PushBatch& b) {
  return std::min<std::uint64_t>(b.total_records,
                                 count(b.c_created) + count(b.c_updated) + count(b.c_skipped));
}

RunSummary run_summary(const std::vector<ports::PushBatch>& batches) {
  RunSummary s;
  for (const auto& b : batches) {
    const std::uint64_t records = b.total_records;
    s.total += records;
    if (batch_in_progress(b)) {
      s.in_progress += records;
      continue;
    }
    if (b.state == BatchState::Done) {
      if (status_is(b, "replayed")) {  // D1
        s.unchanged += records;
        s.replayed_any = true;
      } else {  // D2
        add_answered(s, b);
      }
      continue;
    }
    if (!failed_or_later(b)) continue;
    // Tested before "partial", so a partial batch with an unsupported error counts wholly as not
    // applied.
    if (status_is(b, "coming_soon") || unsupported(b)) {  // F1, F2
      s.not_applied += records;
    } else if (status_is(b, "partial")) {  // F3
      s.failed += count(b.c_failed);
      add_answered(s, b);
    } else if (status_is(b, "skipped") || status_is(b, "cancelled")) {  // F4
      s.not_applied += records;
    } else if (status_is(b, "superseded")) {  // F5
      s.superseded += records;
    } else {  // F6: failed as a whole
      const std::uint64_t answered = answered_records(b);
      // Cannot wrap, as answered_records is capped at the batch's total. With 10 records, 3
      // created, 2 updated and 1 skipped, 6 were answered and 4 failed.
      s.failed += records - answered;
      if (answered > 0) add_answered(s, b);
    }
  }
  // Records in progress outrank failures; not applied and superseded records still leave the run
  // done.
  s.state = s.in_progress > 0 ? RunState::Running
            : s.failed > 0    ? RunState::DoneWithErrors
                              : RunState::Done;
  return s;
}

RunProgress run_progress(std::span<const ports::BatchStateCount> counts) {
  RunProgress p;
  for (const auto& c : counts) {
    p.batches += c.batches;
    if (c.state == BatchState::Done || c.state == BatchState::DeadLetter) p.settled += c.batches;
    if (state_in_progress(c.state, c.dispatch_status)) p.in_progress += c.records;
  }
  return p;
}

std::optional<NotSentSummary> run_not_sent(const std::vector<ports::PushBatch>& batches) {
  std::vector<const ports::PushBatch*> chosen;
  std::span<const ports::PushBatch> rest(batches);
  while (const auto* b = next_failed_batch(rest)) chosen.push_back(b);
  if (chosen.empty()) return std::nullopt;
  // A single batch with a status or record errors voids the whole result. A failed row without a
  // status is still in progress and so not chosen, which leaves only dead letters to pass.
  for (const auto* b : chosen)
    if (b->dispatch_status || has_record_errors(*b)) return std::nullopt;
  const std::string* error = nullptr;
  // Walks backwards, so the last batch with a usable error supplies the text.
  for (auto it = chosen.rbegin(); it != chosen.rend() && !error; ++it)
    if (usable_error((*it)->last_error)) error = &*(*it)->last_error;
  if (!error) return std::nullopt;
  NotSentSummary out{0, *error};
  for (const auto* b : chosen) out.records += b->total_records;
  return out;
}

}  // namespace qx::app::push
