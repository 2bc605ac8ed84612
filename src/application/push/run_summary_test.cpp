/*
 * Checks how stored batches become a run's totals, its progress, its retry choices and its list of
 * problems. `batch` builds a batch in memory from a state, a dispatch status, a record total and
 * counters; tests that need keys, errors, warnings or record text set those members afterwards.
 * Expected values are mostly whole structs, so a change in a member the case does not mention also
 * fails. The run tests use a batch's state together with its status, because neither decides the
 * outcome alone.
 */
#include "application/push/run_summary.hpp"

#include <gtest/gtest.h>

#include "application/push/record_issues.hpp"

namespace qx::app::push {
namespace {

using ports::BatchState;

// Zero defaults let a case name just the counters it needs, as in `{.created = 3, .failed = 3}`.
struct Counts {
  std::int64_t created = 0, restored = 0, updated = 0, skipped = 0, held = 0, failed = 0;
};

// The batch key, sequence number and JSON texts keep their defaults here; a test that depends on
// one sets it on the returned copy.
ports::PushBatch batch(BatchState state, std::optional<std::string> status, std::uint32_t records,
                       Counts c = {}, std::optional<std::string> last_error = std::nullopt) {
  ports::PushBatch b;
  b.state = state;
  b.dispatch_status = std::move(status);
  b.total_records = records;
  b.c_created = c.created;
  b.c_restored = c.restored;
  b.c_updated = c.updated;
  b.c_skipped = c.skipped;
  b.c_held = c.held;
  b.c_failed = c.failed;
  b.last_error = std::move(last_error);
  return b;
}

// Each case is a run of one batch, so the expected summary shows the rule for that state and
// status without sums over several batches. The counters overlap: `created` includes restored
// records and `skipped` includes held ones, so both are split before they are reported.
TEST(RunSummary, OneBatchPerRule) {
  struct Case {
    const char* name;
    ports::PushBatch b;
    RunSummary want;
  };
  // Starts from a default summary, whose state is `Done`, so a case lists just what differs and
  // the rest is still compared.
  auto s = [](auto fill) {
    RunSummary r;
    fill(r);
    return r;
  };
  const Case cases[] = {
      {"empty run", batch(BatchState::Done, "completed", 0), s([](auto&) {})},
      {"pending", batch(BatchState::Pending, std::nullopt, 4), s([](auto& r) {
         r.total = r.in_progress = 4;
         r.state = RunState::Running;
       })},
      {"failed, still queued", batch(BatchState::Failed, "queued", 3), s([](auto& r) {
         r.total = r.in_progress = 3;
         r.state = RunState::Running;
       })},
      {"done, replayed: counters ignored",
       batch(BatchState::Done, "replayed", 9, {.created = 5, .updated = 2}), s([](auto& r) {
         // A replayed batch reports its full total of 9 as unchanged; the 5 created and 2 updated
         // in its counters add nothing.
         r.total = r.unchanged = 9;
         r.replayed_any = true;
       })},
      {"done",
       batch(BatchState::Done, "completed", 9,
             {.created = 5, .restored = 1, .updated = 2, .skipped = 2, .held = 1, .failed = 3}),
       s([](auto& r) {
         r.total = 9;
         // 5 created less 1 restored gives 4 new, and 2 skipped less 1 held gives 1 unchanged.
         // With 1 restored, 2 updated and 1 held that makes the total of 9, so the counter of 3
         // failed is not reported for a completed batch.
         r.new_records = 4;
         r.restored = 1;
         r.updated = 2;
         r.unchanged = 1;
         r.held = 1;
       })},
      {"coming soon", batch(BatchState::DeadLetter, "coming_soon", 6),
       s([](auto& r) { r.total = r.not_applied = 6; })},
      {"partial but unsupported",
       batch(BatchState::Failed, "partial", 6, {.failed = 2}, "unsupported: no"),
       s([](auto& r) { r.total = r.not_applied = 6; })},
      {"Unsupported is another text", batch(BatchState::Failed, "superseded", 6, {}, "Unsupported"),
       s([](auto& r) { r.total = r.superseded = 6; })},
      {"partial", batch(BatchState::Failed, "partial", 6, {.created = 3, .failed = 3}),
       s([](auto& r) {
         r.total = 6;
         r.failed = 3;
         r.new_records = 3;
         r.state = RunState::DoneWithErrors;
       })},
      {"cancelled", batch(BatchState::Failed, "cancelled", 6),
       s([](auto& r) { r.total = r.not_applied = 6; })},
      {"failed as a whole, part answered",
       batch(BatchState::Failed, "failed", 10,
             {.created = 3, .restored = 1, .updated = 2, .skipped = 1}),
       s([](auto& r) {
         r.total = 10;
         // Records without an outcome count as failed: 2 new, 1 restored, 2 updated and 1
         // unchanged account for 6 of 10, which leaves 4.
         r.failed = 4;
         r.new_records = 2;
         r.restored = 1;
         r.updated = 2;
         r.unchanged = 1;
         r.state = RunState::DoneWithErrors;
       })},
      {"dead letter with a non-final status", batch(BatchState::DeadLetter, "queued", 5),
       s([](auto& r) {
         // The same "queued" status on a `Failed` batch above means still running; a dead letter
         // is final, so its 5 records are failures.
         r.total = r.failed = 5;
         r.state = RunState::DoneWithErrors;
       })},
      {"held above skipped", batch(BatchState::Done, "completed", 5, {.skipped = 2, .held = 3}),
       s([](auto& r) {
         r.total = 5;
         // 2 skipped less 3 held would fall below zero, so unchanged stays at 0 while held keeps
         // its 3.
         r.held = 3;
       })},
  };
  for (const auto& c : cases) {
    // The case name is printed on a mismatch, since the line number is the same for the whole
    // table.
    EXPECT_EQ(run_summary({c.b}), c.want) << c.name;
    // The worker's count after each pass says "running" exactly when the summary does.
    const ports::BatchStateCount counted[] = {
        {c.b.state, c.b.dispatch_status, 1, c.b.total_records}};
    EXPECT_EQ(run_progress(counted).in_progress, c.want.in_progress) << c.name;
  }
  // No batches gives the default summary, which reads as done and not as running.
  EXPECT_EQ(run_summary({}), RunSummary{});
}

// The written forms: every member in its order, counts as their exact digits, texts escaped and
// UTF-8 kept.
TEST(RunSummary, WrittenForms) {
  EXPECT_EQ(
      qx::json::write(run_summary({})),
      R"({"total":0,"new":0,"restored":0,"updated":0,"unchanged":0,"held":0,"failed":0,)"
      R"("not_applied":0,"superseded":0,"in_progress":0,"state":"done","replayed_any":false})");
  RunSummary big;
  // 2^53 + 1 is the first whole number a double cannot hold, so a writer that went through
  // floating point would print a different last digit.
  big.total = (std::uint64_t{1} << 53) + 1;
  EXPECT_TRUE(qx::json::write(big).starts_with(R"({"total":9007199254740993,)"));
  // The quote, backslash and line break are escaped, while the accented letter is written as it
  // is.
  EXPECT_EQ(qx::json::write(NotSentSummary{.records = 2, .last_error = "a \"b\"\\\n é"}),
            R"({"records":2,"last_error":"a \"b\"\\\n é"})");
}

TEST(RunSummary, ProgressCountsSettledBatches) {
  // Each row is state, status, number of batches and number of records.
  const ports::BatchStateCount counts[] = {{BatchState::Done, "completed", 3, 1500},
                                           {BatchState::DeadLetter, "coming_soon", 1, 20},
                                           {BatchState::Failed, "partial", 2, 900},
                                           {BatchState::Failed, std::nullopt, 1, 500},
                                           {BatchState::InFlight, std::nullopt, 4, 2000}};
  // Batches add up to 3 + 1 + 2 + 1 + 4 = 11. Settled takes the 3 completed and the 1 coming soon;
  // the 2 partial ones are neither settled nor in progress. In progress counts records, not
  // batches: 500 from the failed batch without a status plus 2000 in flight.
  EXPECT_EQ(run_progress(counts), (RunProgress{.batches = 11, .settled = 4, .in_progress = 2500}));
  EXPECT_EQ(run_progress({}), RunProgress{});
}

// Retryable is the wider set: a partial batch can be retried but was answered, so it is not
// unfinished. A dead letter without a final answer is both, unless its error marks it as
// unsupported.
TEST(RunSummary, RetryableAndUnfinished) {
  struct Case {
    ports::PushBatch b;
    bool retryable, unfinished;
  } cases[] = {
      {batch(BatchState::Done, "completed", 1), false, false},
      {batch(BatchState::Pending, std::nullopt, 1), false, false},
      {batch(BatchState::Failed, "partial", 1), true, false},
      {batch(BatchState::Failed, "failed", 1), true, true},
      {batch(BatchState::Failed, std::nullopt, 1), true, false},  // still in progress
      {batch(BatchState::DeadLetter, std::nullopt, 1), true, true},
      {batch(BatchState::DeadLetter, "replayed", 1), true, true},
      {batch(BatchState::Failed, "skipped", 1), false, false},
      {batch(BatchState::Failed, "cancelled", 1), false, false},
      {batch(BatchState::Failed, "superseded", 1), false, false},
      {batch(BatchState::Failed, "coming_soon", 1), false, false},
      {batch(BatchState::DeadLetter, std::nullopt, 1, {}, "unsupported: x"), false, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(is_retryable_batch(cases[i].b), cases[i].retryable) << i;
    EXPECT_EQ(is_unfinished_batch(cases[i].b), cases[i].unfinished) << i;
  }
  // The cursor yields the unfinished batches of the run in order and ends empty.
  std::vector<ports::PushBatch> run;
  // The expected list comes from the same table, and here it is 3, 5 and 6.
  std::vector<std::size_t> want;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    run.push_back(cases[i].b);
    // The sequence number repeats the table index, so a batch returned by the cursor can be
    // matched to its case.
    run.back().seq = std::int64_t(i);
    if (cases[i].unfinished) want.push_back(i);
  }
  // `next_failed_batch` moves this view forward past what it has looked at. The loop ends on null,
  // and the view must then be empty even though the last batches are not unfinished.
  std::span<const ports::PushBatch> rest(run);
  std::vector<std::size_t> got;
  while (const auto* b = next_failed_batch(rest)) got.push_back(std::size_t(b->seq));
  EXPECT_EQ(got, want);
  EXPECT_TRUE(rest.empty());
}

TEST(RunSummary, NotSentWhenTheServiceNeverAnswered) {
  auto unfinished = [](std::uint32_t n, std::optional<std::string> error) {
    return batch(BatchState::DeadLetter, std::nullopt, n, {}, std::move(error));
  };
  auto first = unfinished(3, "network error: timed out ");
  auto last = unfinished(4, "manual retry");
  // The records add up to 3 + 4 = 7. The error text is kept exactly, trailing space included, and
  // "manual retry" is not reported as a reason.
  EXPECT_EQ(run_not_sent({first, last}), (NotSentSummary{7, "network error: timed out "}));

  // One batch with a status, or with a record error, shows that the service did answer, and the
  // whole run then has no such summary.
  auto answered = first;
  answered.dispatch_status = "failed";
  EXPECT_EQ(run_not_sent({answered, last}), std::nullopt);
  auto with_errors = last;
  with_errors.errors_json = R"([{"message":"x"}])";
  EXPECT_EQ(run_not_sent({first, with_errors}), std::nullopt);
  auto empty_errors = last;
  empty_errors.errors_json = "[]";
  // An empty error array is no answer, so the sum of 7 still stands.
  EXPECT_EQ(run_not_sent({first, empty_errors})->records, 7u);
  // A retry marker and a blank text give no reason to show, so the result is none even though both
  // batches are unsent.
  EXPECT_EQ(run_not_sent({unfinished(1, "manual retry"), unfinished(1, "  ")}), std::nullopt);
  EXPECT_EQ(run_not_sent({batch(BatchState::Done, "completed", 1)}), std::nullopt);
}

TEST(RunSummary, JsonForm) {
  RunSummary s;
  s.total = 3;
  s.new_records = 2;
  s.state = RunState::DoneWithErrors;
  EXPECT_EQ(qx::json::write(s),
            R"({"total":3,"new":2,"restored":0,"updated":0,"unchanged":0,"held":0,"failed":0,)"
            R"("not_applied":0,"superseded":0,"in_progress":0,"state":"done_with_errors",)"
            R"("replayed_any":false})");
  // Reading the text back must give an equal summary, which ties the key names of both directions
  // together.
  EXPECT_EQ(qx::json::read_text<RunSummary>(qx::json::write(s)), s);
  EXPECT_EQ(qx::json::write(NotSentSummary{4, "busy"}), R"({"records":4,"last_error":"busy"})");
}

TEST(RecordIssues, CapsEnrichesAndSortsEntries) {
  // Builds n entries with ids g0, g1 and so on; a null `kind` leaves that key out.
  auto errors_of = [](int n, const char* kind) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) {
      if (i) out += ",";
      out += R"({"external_id":"g)" + std::to_string(i) + R"(","message":"m")" +
             (kind ? std::string(R"(,"kind":")") + kind + "\"" : "") + "}";
    }
    return out + "]";
  };
  auto b1 = batch(BatchState::Failed, "partial", 60);
  b1.batch_key = "k1";
  b1.errors_json = errors_of(60, "held");
  // Joined to the error entry by GUID g0; the name is stored with outer spaces to show that they
  // are trimmed.
  b1.records_json = R"([{"guid":"g0","name":"  Customer 000005 "}])";
  auto b2 = batch(BatchState::Failed, "partial", 60);
  b2.batch_key = "k2";
  // The kind is compared exactly, so "Held" lands among the errors.
  b2.errors_json = errors_of(60, "Held");
  auto b3 = batch(BatchState::Failed, "partial", 10);
  b3.batch_key = "k3";
  b3.errors_json = errors_of(10, nullptr);
  auto issues = collect_kind_issues({&b1, &b2, &b3});
  EXPECT_EQ(issues.held.size(), 60u);
  // 60 held entries plus 40 errors make 100, although 70 entries qualify as errors.
  EXPECT_EQ(issues.errors.size(), 40u);
  EXPECT_EQ(issues.held[0].name, "Customer 000005");
  EXPECT_EQ(issues.held[0].gstin, std::nullopt);
  EXPECT_EQ(issues.errors[0].batch_key, "k2");
  EXPECT_TRUE(issues.unfinished.empty());
}

// Stored records are needed once an entry has an id but neither a name nor a voucher number. An
// entry without an id has nothing to look up, and unreadable text asks for nothing.
TEST(RecordIssues, RecordsAreReadOnlyForAnErrorNamedByItsIdAlone) {
  const struct {
    std::optional<std::string> errors_json;
    bool needs;
  } cases[] = {
      {std::nullopt, false},
      {"[]", false},
      {R"([{"external_id":"g1","message":"m","name":"Customer 1"}])", false},
      {R"([{"external_id":"g1","message":"m","voucher_number":"S-1"}])", false},
      {R"([{"message":"the whole batch"}])", false},
      {"not json", false},
      {R"([{"external_id":"g1","message":"m","name":"A"},{"external_id":"g2","message":"m"}])",
       true},
  };
  for (const auto& c : cases) {
    // A batch without errors comes first, so the check has to look beyond the first one.
    auto plain = batch(BatchState::Done, std::nullopt, 1);
    auto b = batch(BatchState::Failed, "partial", 2);
    b.errors_json = c.errors_json;
    EXPECT_EQ(needs_stored_records({plain, b}), c.needs) << c.errors_json.value_or("(none)");
  }
}

TEST(RecordIssues, UnfinishedBatchesWarningsAndMessage) {
  auto coming = batch(BatchState::Failed, "coming_soon", 2, {}, "coming_soon");
  coming.batch_key = "k1";
  auto retried =
      batch(BatchState::DeadLetter, std::nullopt, 5, {.created = 1, .skipped = 1}, "manual retry");
  retried.batch_key = "k2";
  retried.warnings_json = R"([{"message":"party imported as unregistered","code":"x"}])";
  auto blank = batch(BatchState::Failed, "failed", 3, {}, "   ");
  blank.batch_key = "k3";
  blank.warnings_json = R"([{"code":"no message"}])";  // unreadable: none shown
  auto answered = batch(BatchState::DeadLetter, std::nullopt, 1, {}, "network error");
  answered.batch_key = "k4";
  answered.errors_json = R"([{"external_id":"z","message":"m"}])";
  auto queued = batch(BatchState::Failed, "queued", 1);

  auto issues = collect_kind_issues({&coming, &retried, &blank, &answered, &queued});
  ASSERT_EQ(issues.unfinished.size(), 2u);
  // The number is the batch's place in the whole list, counted from 1, so the skipped first batch
  // still counts. Imported is 1 created plus 1 skipped, and "manual retry" is not passed on as an
  // error.
  EXPECT_EQ(issues.unfinished[0], (UnfinishedBatch{"k2", 2, 5, 2, std::nullopt}));
  EXPECT_EQ(issues.unfinished[1], (UnfinishedBatch{"k3", 3, 3, 0, std::nullopt}));
  // The blank text of the third batch is taken as it stands, ahead of the later "network error".
  EXPECT_EQ(issues.message, "   ");
  ASSERT_EQ(issues.warnings.size(), 1u);
  EXPECT_EQ(issues.warnings[0].code, "x");
  ASSERT_EQ(issues.errors.size(), 1u);
  // The stored entry has no batch key; it is filled in from the batch that holds it.
  EXPECT_EQ(issues.errors[0].batch_key, "k4");
  EXPECT_EQ(qx::json::write(issues.unfinished[0]),
            R"({"batch_key":"k2","number":2,"records":5,"imported":2})");
}

}  // namespace
}  // namespace qx::app::push
