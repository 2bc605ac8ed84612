// Writers racing on one batch row (the dispatch's answer, a cancel while sending, a retry):
// each writes only while the row is as it saw it, so exactly one of them lands and the row
// never ends as a mix of two.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "adapters/sqlite/store_fixture.hpp"

namespace qx::adapters::sqlite::testing {
namespace {

using ports::BatchState;
using ports::BatchWrite;

class BatchWriteRace : public StoreFixture {
 protected:
  const ports::PushScope scope_{"42", "https://api.example", "abcdef12"};

  ports::PushBatch claimed_batch(int n) {
    ports::PushBatch b;
    b.id = Uuid::new_v7();
    b.session_id = Uuid::new_v7();
    b.resource_type = "sales_invoice";
    b.batch_key = "tally-abcdef12-sales_invoice-sales-001-" + std::to_string(n);
    b.total_records = 1;
    b.records_json = R"([{"guid":"v-1"}])";
    ok(push_->insert_batch(b, "42", "https://api.example"));
    auto claimed = ok(push_->claim_due_batches(
        scope_, std::chrono::system_clock::now() + std::chrono::seconds(1), 1));
    EXPECT_EQ(claimed.size(), 1u);
    return claimed.empty() ? b : claimed[0];
  }
};

TEST_F(BatchWriteRace, DispatchAnswerCancelAndRetryNeverMix) {
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    // The batch failed for good on its first claim; a retry reads it and starts rebuilding,
    // a second retry (a double click) makes it due first, and the worker claims it again.
    const auto first = claimed_batch(round);
    BatchWrite answered_failed;
    answered_failed.while_in = {BatchState::InFlight};
    answered_failed.while_attempts = first.attempts;
    answered_failed.dispatch_status = "failed";
    answered_failed.state = BatchState::Failed;
    answered_failed.last_error = "Server marked this batch failed.";
    answered_failed.retry_after_secs = 31536000;
    ASSERT_TRUE(ok(push_->write_batch_if(first.id, answered_failed)));
    BatchWrite retry;  // both retries read the row here
    retry.while_in = {BatchState::Failed};
    retry.while_attempts = first.attempts;
    retry.records_json = R"([{"guid":"v-1","rebuilt":true}])";
    retry.state = BatchState::Failed;
    retry.last_error = "manual retry";
    ASSERT_TRUE(ok(push_->write_batch_if(first.id, retry)));
    auto again = ok(push_->claim_due_batches(
        scope_, std::chrono::system_clock::now() + std::chrono::seconds(1), 1));
    ASSERT_EQ(again.size(), 1u);
    const auto b = again[0];

    BatchWrite answer;  // the dispatch of the second claim answered "completed"
    answer.while_in = {BatchState::InFlight};
    answer.while_attempts = b.attempts;
    answer.dispatch_status = "completed";
    answer.counts.created = 1;
    answer.state = BatchState::Done;
    BatchWrite cancel;  // a company switch cancels what is being sent
    cancel.while_in = {BatchState::InFlight};
    cancel.while_attempts = b.attempts;
    cancel.dispatch_status = "cancelled";
    cancel.state = BatchState::DeadLetter;
    cancel.last_error = "Cancelled while sending";
    cancel.retry_after_secs = 31536000;
    BatchWrite stale = retry;  // the slower retry, with records rebuilt once more
    stale.records_json = R"([{"guid":"v-1","rebuilt":2}])";

    std::atomic<int> landed{0};
    auto writer = [&](BatchWrite w) {
      auto r = run(push_->write_batch_if(b.id, std::move(w)));
      ASSERT_TRUE(r);
      landed += *r;
    };
    std::thread t1(writer, answer), t2(writer, cancel), t3(writer, stale);
    t1.join();
    t2.join();
    t3.join();

    const auto rows = ok(push_->session_batches(b.session_id));
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];
    EXPECT_EQ(landed.load(), 1);
    if (row.state == BatchState::Done) {
      EXPECT_EQ(row.dispatch_status, "completed");
      EXPECT_EQ(row.c_created, 1);
    } else {
      EXPECT_EQ(row.state, BatchState::DeadLetter);
      EXPECT_EQ(row.dispatch_status, "cancelled");
      EXPECT_EQ(row.last_error, "Cancelled while sending");
      EXPECT_EQ(row.c_created, 0);
    }
    EXPECT_EQ(row.records_json,
              R"([{"guid":"v-1","rebuilt":true}])");  // the stale retry never got in
  }
}

TEST_F(BatchWriteRace, AnAnswerForAnEarlierClaimIsDropped) {
  const auto b = claimed_batch(0);
  // The attempt failed, the row came due again and was claimed a second time.
  BatchWrite failed;
  failed.while_in = {BatchState::InFlight};
  failed.while_attempts = b.attempts;
  failed.state = BatchState::Failed;
  failed.last_error = "network error: reset";
  ASSERT_TRUE(ok(push_->write_batch_if(b.id, failed)));
  auto again = ok(push_->claim_due_batches(
      scope_, std::chrono::system_clock::now() + std::chrono::seconds(5), 1));
  ASSERT_EQ(again.size(), 1u);
  ASSERT_EQ(again[0].attempts, 2u);
  // A late write of the first claim finds the row moved on.
  BatchWrite late = failed;
  late.state = BatchState::DeadLetter;
  EXPECT_FALSE(ok(push_->write_batch_if(b.id, late)));
  EXPECT_EQ(ok(push_->session_batches(b.session_id))[0].state, BatchState::InFlight);
}

// A claimed group's outcomes go in one write; each row is checked on its own, so a row that
// moved on (cancelled while the group was answering, or claimed again) keeps what it has while
// the others take their outcomes.
TEST_F(BatchWriteRace, AGroupWriteChecksEachRowOnItsOwn) {
  auto done = [](const ports::PushBatch& b) {
    BatchWrite w;
    w.while_in = {BatchState::InFlight};
    w.while_attempts = b.attempts;
    w.dispatch_status = "completed";
    w.counts.created = 1;
    w.state = BatchState::Done;
    return w;
  };
  const auto answered = claimed_batch(0);
  const auto cancelled = claimed_batch(1);
  const auto reclaimed = claimed_batch(2);
  const auto failed = claimed_batch(3);
  BatchWrite cancel = done(cancelled);
  cancel.dispatch_status = "cancelled";
  cancel.state = BatchState::DeadLetter;
  cancel.last_error = "Cancelled while sending";
  ASSERT_TRUE(ok(push_->write_batch_if(cancelled.id, cancel)));
  BatchWrite later = done(reclaimed);  // the row's claim as the writer saw it, one attempt on
  later.while_attempts = reclaimed.attempts + 1;
  BatchWrite refused = done(failed);
  refused.dispatch_status = "failed";
  refused.state = BatchState::Failed;
  refused.last_error = "Server marked this batch failed.";
  refused.retry_after_secs = 31536000;

  std::vector<ports::BatchRowWrite> group = {{answered.id, done(answered)},
                                             {cancelled.id, done(cancelled)},
                                             {reclaimed.id, later},
                                             {Uuid::new_v7(), done(answered)},  // no such row
                                             {failed.id, refused}};
  EXPECT_EQ(ok(push_->write_batches_if(group)),
            (std::vector<bool>{true, false, false, false, true}));

  struct Expect {
    const ports::PushBatch& batch;
    BatchState state;
    std::optional<std::string> dispatch_status;
    std::optional<std::string> last_error;
  };
  const Expect rows[] = {
      {answered, BatchState::Done, "completed", std::nullopt},
      {cancelled, BatchState::DeadLetter, "cancelled", "Cancelled while sending"},
      {reclaimed, BatchState::InFlight, std::nullopt, std::nullopt},
      {failed, BatchState::Failed, "failed", "Server marked this batch failed."},
  };
  for (const auto& want : rows) {
    SCOPED_TRACE(want.batch.batch_key);
    const auto stored = ok(push_->session_batches(want.batch.session_id));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].state, want.state);
    EXPECT_EQ(stored[0].dispatch_status, want.dispatch_status);
    EXPECT_EQ(stored[0].last_error, want.last_error);
  }
  std::vector<ports::BatchRowWrite> none;
  EXPECT_TRUE(ok(push_->write_batches_if(none)).empty());
}

}  // namespace
}  // namespace qx::adapters::sqlite::testing
