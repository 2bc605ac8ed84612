#include "adapters/sqlite/tally_push_repository.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <future>

#include "adapters/sqlite/store_fixture.hpp"

namespace qx::adapters::sqlite {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using ports::BatchCounts;
using ports::BatchState;
using ports::PushBatch;
using ports::PushScope;
using ports::UtcTime;

constexpr std::string_view kGuid = "abcdef12-3456-7890-abcd-ef1234567890";
const PushScope kScope{"42", "https://api.example", std::string(kGuid)};

UtcTime now() { return std::chrono::system_clock::now(); }

PushBatch batch(Uuid session, std::int64_t seq, std::string key = {}) {
  PushBatch b;
  b.id = Uuid::new_v7();
  b.session_id = session;
  b.resource_type = "account";
  b.batch_key = key.empty() ? "tally-abcdef12-" + std::to_string(seq) : key;
  b.seq = seq;
  b.total_records = 3;
  b.max_alterid = 100 + seq;
  b.records_json = "[{\"seq\":" + std::to_string(seq) + "}]";
  return b;
}

std::vector<std::int64_t> seqs(const std::vector<PushBatch>& bs) {
  std::vector<std::int64_t> out;
  for (auto& b : bs) out.push_back(b.seq);
  return out;
}

class PushStoreTest : public StoreFixture {
 protected:
  Uuid session = Uuid::new_v7();

  void insert(std::vector<PushBatch> bs, std::string company = "42",
              std::string origin = "https://api.example") {
    ok(push_->insert_batches(std::move(bs), company, origin));
  }
  std::vector<PushBatch> claim(UtcTime at = now(), std::size_t limit = 100,
                               PushScope scope = kScope) {
    return ok(push_->claim_due_batches(scope, at, limit));
  }
  PushBatch stored(const Uuid& id) {
    auto all = ok(push_->session_batches(session));
    for (auto& b : all)
      if (b.id == id) return b;
    ADD_FAILURE() << "no batch " << id.to_string();
    return {};
  }
  PushBatch stored_in(const Uuid& run, const Uuid& id) {
    for (auto& b : ok(push_->session_batches(run)))
      if (b.id == id) return b;
    ADD_FAILURE() << "no batch " << id.to_string();
    return {};
  }
  void set_column(const Uuid& id, const std::string& assignment) {
    exec_sql("UPDATE tally_push_batch SET " + assignment + " WHERE id = '" + id.to_string() + "'");
  }
};

TEST_F(PushStoreTest, InsertKeepsTheFirstOfASessionAndKeyAndStoresEmptyScopeAsNull) {
  auto first = batch(session, 1, "tally-abcdef12-k");
  auto again = batch(session, 9, "tally-abcdef12-k");
  ok(push_->insert_batch(first, "", ""));
  ok(push_->insert_batch(again, "42", "o"));
  auto all = ok(push_->session_batches(session));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].id, first.id);
  EXPECT_EQ(all[0].seq, 1);
  EXPECT_EQ(all[0].state, BatchState::Pending);
  EXPECT_EQ(all[0].attempts, 0u);
  EXPECT_EQ(all[0].records_json, first.records_json);
  EXPECT_EQ(one("SELECT coalesce(qx_company_id, 'NULL') || coalesce(api_origin, 'NULL') FROM "
                "tally_push_batch"),
            "NULLNULL");
  EXPECT_EQ(
      one("SELECT next_attempt_at = created_at AND created_at = updated_at FROM tally_push_batch"),
      "1");
}

TEST_F(PushStoreTest, InsertBatchesIsAllOrNothing) {
  auto other = batch(Uuid::new_v7(), 1);
  insert({other});
  auto a = batch(session, 1), b = batch(session, 2), c = batch(session, 3);
  c.id = other.id;  // breaks the primary key
  auto r = run(push_->insert_batches({a, b, c}, "42", ""));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("UNIQUE constraint failed"), std::string::npos)
      << r.error().text();
  EXPECT_TRUE(ok(push_->session_batches(session)).empty());
  ok(push_->insert_batches({}, "42", ""));
  EXPECT_EQ(one("SELECT count(*) FROM tally_push_batch"), "1");
}

TEST_F(PushStoreTest, ClaimTakesDueBatchesInSeqOrderUpToTheLimit) {
  std::vector<PushBatch> five;
  for (int s = 5; s >= 1; --s) five.push_back(batch(session, s));
  insert(five);
  EXPECT_TRUE(claim(now() - 1s).empty());  // not due yet a second ago
  EXPECT_TRUE(claim(now(), 0).empty());
  auto t = now();
  auto first = claim(t, 4);
  EXPECT_EQ(seqs(first), (std::vector<std::int64_t>{1, 2, 3, 4}));
  for (auto& b : first) {
    EXPECT_EQ(b.state, BatchState::InFlight);
    EXPECT_EQ(b.attempts, 1u);
    EXPECT_EQ(b.sent_at, t);
    EXPECT_EQ(b.updated_at, t);
  }
  EXPECT_EQ(seqs(claim(now(), 4)), (std::vector<std::int64_t>{5}));
  EXPECT_TRUE(claim(now(), 4).empty());
}

// A claim reads its batches back after marking them: rows that adjoin as one range, others by
// their ids, and their records mostly by walking the records' rows in order. Either way each
// batch comes back whole, as the run's batches read it (records moved out of order or gone
// included), and the rows' next writes are plain writes again.
TEST_F(PushStoreTest, ClaimedBatchesReadAsStoredWhetherTheirRowsAdjoinOrNot) {
  auto a = batch(session, 1), b = batch(session, 2), c = batch(session, 3);
  auto elsewhere = batch(Uuid::new_v7(), 1);
  insert({a});
  insert({elsewhere}, "43");
  insert({b, c});
  set_column(b.id,
             "dispatch_status = 'partial', c_created = 2, c_failed = 1, c_held = 4, "
             "errors_json = '[1]', warnings_json = '[2]', last_error = 'x', "
             "replayed_from_session_id = 'r', replayed_at = '2026-03-01T10:15:30.250+00:00'");
  exec_sql("DELETE FROM tally_push_batch_records WHERE batch_id = '" + c.id.to_string() + "'");
  auto d = batch(session, 4), e = batch(session, 5), f = batch(session, 6);
  insert({d, e, f});
  // Records written again after the others: their row is no longer in the batches' order.
  exec_sql("DELETE FROM tally_push_batch_records WHERE batch_id = '" + a.id.to_string() +
           "'; INSERT INTO tally_push_batch_records (batch_id, records_json) VALUES ('" +
           a.id.to_string() + "', '[{\"moved\":1}]')");

  for (const auto& [limit, expected] :
       {std::pair{std::size_t(3), std::vector<std::int64_t>{1, 2, 3}},     // rows 1, 3 and 4
        std::pair{std::size_t(5), std::vector<std::int64_t>{4, 5, 6}}}) {  // rows 5 to 7
    auto claimed = claim(now(), limit);
    EXPECT_EQ(seqs(claimed), expected);
    for (const auto& got : claimed) EXPECT_EQ(got, stored(got.id)) << got.seq;
  }
  EXPECT_EQ(stored(b.id).dispatch_status, "partial");
  EXPECT_EQ(stored(a.id).records_json, "[{\"moved\":1}]");
  EXPECT_EQ(stored(b.id).records_json, b.records_json);
  EXPECT_EQ(stored(c.id).records_json, "");
  EXPECT_EQ(stored(e.id).records_json, e.records_json);
  ok(push_->mark_done(a.id));
  ok(push_->replace_records(d.id, "[]", 9));
  EXPECT_EQ(stored(a.id).state, BatchState::Done);
  EXPECT_EQ(stored(d.id).records_json, "[]");
  EXPECT_EQ(stored_in(elsewhere.session_id, elsewhere.id).state, BatchState::Pending);
}

// The claim's statement is kept from one claim to the next: each must see its own bindings,
// and one that fails on a row must not leave the statement, its write or its locks open.
TEST_F(PushStoreTest, ClaimsOneAfterAnotherEachTakeTheirOwnAndAFailedOneLeavesNothingOpen) {
  auto b1 = batch(session, 1), b2 = batch(session, 2), b3 = batch(session, 3);
  insert({b1, b2, b3});
  EXPECT_EQ(seqs(claim(now(), 1)), (std::vector<std::int64_t>{1}));
  EXPECT_TRUE(claim(now(), 0).empty());
  EXPECT_TRUE(claim(now(), 5, PushScope{"43", "https://api.example", "00000000"}).empty());
  EXPECT_EQ(seqs(claim(now(), 5)), (std::vector<std::int64_t>{2, 3}));

  auto b4 = batch(session, 4), b5 = batch(session, 5);
  insert({b4, b5});
  set_column(b5.id, "c_created = 'many'");
  auto failed = run(push_->claim_due_batches(kScope, now(), 5));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text().find("c_created"), std::string::npos) << failed.error().text();
  // No transaction is left open on the connection: a new one can begin and write.
  exec_sql("BEGIN IMMEDIATE; UPDATE tally_push_batch SET c_created = 0 WHERE id = '" +
           b5.id.to_string() + "'; COMMIT");

  // The failed claim took nothing: its batches are as they were, due with the stranded first
  // three once those are ten minutes old, each with its own records.
  EXPECT_EQ(stored(b4.id).state, BatchState::Pending);
  EXPECT_EQ(stored(b4.id).attempts, 0u);
  auto later = claim(now() + 601s, 10);
  EXPECT_EQ(seqs(later), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  for (const auto& b : later) EXPECT_EQ(b.state, BatchState::InFlight);
  ASSERT_EQ(later.size(), 5u);
  EXPECT_EQ(later[0].records_json, b1.records_json);
  EXPECT_EQ(later[4].records_json, b5.records_json);
}

// A batch's records are stored packed and come back byte for byte through every reader (the
// claim, the run's batches, a replacement); records a file holds from before, stored as their
// text, still read as they are; and a stored value that does not unpack fails the claim, which
// then takes nothing.
TEST_F(PushStoreTest, RecordsAreStoredPackedAndRecordsStoredAsTextBeforeStillRead) {
  std::string large = "[";
  for (int i = 0; i < 2000; ++i)
    large += (i ? ",{\"guid\":\"" : "{\"guid\":\"") + std::to_string(i) +
             "\",\"ledger\":\"Customer \u00e9\u20b9\",\"amount\":\"-" + std::to_string(i * 7) +
             ".50\"}";
  large += "]";
  auto packed = batch(session, 1), small = batch(session, 2), before = batch(session, 3);
  packed.records_json = large;
  insert({packed, small, before});
  auto payload = [&](const PushBatch& b, const std::string& what) {
    return one("SELECT " + what + " FROM tally_push_batch_records WHERE batch_id = '" +
               b.id.to_string() + "'");
  };
  EXPECT_EQ(payload(packed, "typeof(records_json)"), "blob");
  EXPECT_LT(std::stoul(payload(packed, "length(records_json)")), large.size() / 5);
  // Short records gain nothing by packing: they are stored as the text itself.
  EXPECT_EQ(payload(small, "typeof(records_json)"), "text");
  // As a file written before packing holds them: the text itself.
  exec_sql(
      "UPDATE tally_push_batch_records SET records_json = '[{\"old\":\"\u00e9\"}]' "
      "WHERE batch_id = '" +
      before.id.to_string() + "'");
  EXPECT_EQ(payload(before, "typeof(records_json)"), "text");

  EXPECT_EQ(stored(packed.id).records_json, large);
  EXPECT_EQ(stored(before.id).records_json, "[{\"old\":\"\u00e9\"}]");
  auto claimed = claim(now(), 10);
  ASSERT_EQ(claimed.size(), 3u);
  EXPECT_TRUE(claimed[0].records_json == large);
  EXPECT_EQ(claimed[1].records_json, small.records_json);
  EXPECT_EQ(claimed[2].records_json, "[{\"old\":\"\u00e9\"}]");
  ok(push_->replace_records(before.id, large.substr(0, 2000) + "]", 7));
  EXPECT_EQ(payload(before, "typeof(records_json)"), "blob");
  EXPECT_EQ(stored(before.id).records_json, large.substr(0, 2000) + "]");

  // Stored values no packing wrote: bytes that are not a frame, a frame cut short, a frame with
  // bytes after it.
  const std::string frame = payload(packed, "hex(records_json)");
  for (const std::string& damaged :
       {std::string("X'00112233'"), "X'" + frame.substr(0, frame.size() - 4) + "'",
        "X'" + frame + "00'"}) {
    auto other = batch(Uuid::new_v7(), 9);
    insert({other});
    exec_sql("UPDATE tally_push_batch_records SET records_json = " + damaged +
             " WHERE batch_id = '" + other.id.to_string() + "'");
    auto failed = run(push_->claim_due_batches(kScope, now(), 10));
    ASSERT_FALSE(failed) << damaged;
    EXPECT_NE(failed.error().text().find("stored text"), std::string::npos)
        << failed.error().text();
    EXPECT_FALSE(run(push_->session_batches(other.session_id)));
    EXPECT_EQ(one("SELECT state || ' ' || attempts FROM tally_push_batch WHERE id = '" +
                  other.id.to_string() + "'"),
              "pending 0");
    exec_sql("DELETE FROM tally_push_batch WHERE id = '" + other.id.to_string() + "'");
  }
}

// A claim of several packed batches unpacks them side by side: each batch gets its own
// records back whole, and one that does not unpack, wherever it lies among them, fails the
// whole claim, which leaves every batch as it was.
TEST_F(PushStoreTest, AClaimOfSeveralPackedBatchesGivesEachItsOwnRecordsOrTakesNone) {
  auto records = [](int seq) {
    std::string text = "[";
    for (int i = 0; i < 3000; ++i)
      text += (i ? ",{\"guid\":\"" : "{\"guid\":\"") + std::to_string(seq) + "-" +
              std::to_string(i) + "\",\"amount\":\"" + std::to_string(i * seq) + ".25\"}";
    return text + "]";
  };
  for (int damaged : {0, 1, 3}) {  // none; the second; the fourth, claimed last
    const Uuid sent_by = Uuid::new_v7();
    std::vector<PushBatch> four;
    for (int seq = 1; seq <= 4; ++seq) {
      four.push_back(batch(sent_by, seq, "tally-abcdef12-p" + std::to_string(damaged * 10 + seq)));
      four.back().records_json = records(seq);
    }
    insert(four);
    if (damaged)
      exec_sql(
          "UPDATE tally_push_batch_records SET records_json = substr(records_json, 1, 40) "
          "WHERE batch_id = '" +
          four[damaged].id.to_string() + "'");
    auto claimed = run(push_->claim_due_batches(kScope, now(), 4));
    if (!damaged) {
      ASSERT_TRUE(claimed) << claimed.error().text();
      ASSERT_EQ(claimed->size(), 4u);
      for (int i = 0; i < 4; ++i) EXPECT_TRUE((*claimed)[i].records_json == records(i + 1)) << i;
    } else {
      ASSERT_FALSE(claimed) << damaged;
      EXPECT_NE(claimed.error().text().find("stored text"), std::string::npos)
          << claimed.error().text();
      for (const auto& b : four)
        EXPECT_EQ(one("SELECT state || ' ' || attempts FROM tally_push_batch WHERE id = '" +
                      b.id.to_string() + "'"),
                  "pending 0")
            << damaged;
    }
    exec_sql("DELETE FROM tally_push_batch WHERE session_id = '" + sent_by.to_string() + "'");
  }
}

TEST_F(PushStoreTest, StaleClaimsComeBackAfterTenMinutesKeepingTheFirstSentAt) {
  auto b = batch(session, 1);
  insert({b});
  auto t0 = now();
  ASSERT_EQ(claim(t0).size(), 1u);
  auto t1 = t0 + 599s;
  EXPECT_TRUE(claim(t1).empty());
  auto again = claim(t0 + 600s);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].attempts, 2u);
  EXPECT_EQ(again[0].sent_at, t0);
  EXPECT_EQ(again[0].updated_at, t0 + 600s);
}

TEST_F(PushStoreTest, StrandedAndDueBatchesComeInOneSendOrderWithinTheScope) {
  insert({batch(session, 2), batch(session, 5)});
  auto other = batch(Uuid::new_v7(), 1);
  insert({other}, "43");
  const auto t0 = now();
  ASSERT_EQ(claim(t0).size(), 2u);
  ASSERT_EQ(claim(t0, 100, PushScope{"43", "https://api.example", std::string(kGuid)}).size(), 1u);
  // Due later: seq 1, 3 and 4 waiting, 2 and 5 stranded in flight, another company's 1 too.
  insert({batch(session, 1), batch(session, 3), batch(session, 4)});
  const auto late = t0 + 600s;
  EXPECT_EQ(seqs(claim(late, 3)), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(seqs(claim(late, 3)), (std::vector<std::int64_t>{4, 5}));
  EXPECT_EQ(stored_in(other.session_id, other.id).attempts, 1u);
}

TEST_F(PushStoreTest, FinishedBatchesAreNeverClaimed) {
  auto done = batch(session, 1), dead = batch(session, 2), failed = batch(session, 3);
  insert({done, dead, failed});
  ok(push_->mark_done(done.id));
  ok(push_->mark_failed(dead.id, "gave up", 0, true));
  ok(push_->mark_failed(failed.id, "retry", 0, false));
  EXPECT_EQ(seqs(claim(now() + 1h)), (std::vector<std::int64_t>{3}));
}

TEST_F(PushStoreTest, ClaimScopeByCompanyOriginAndLegacyKeyPrefix) {
  struct Row {
    const char* name;
    std::string company, origin, key;
    bool claimed;
  } rows[] = {
      {"same company and origin", "42", "https://api.example", "k1", true},
      {"same company, unknown origin", "42", "", "k2", true},
      {"same company, other origin", "42", "https://other.example", "k3", false},
      {"other company", "43", "https://api.example", "k4", false},
      {"no company, GUID prefix", "", "", "tally-abcdef12-x", true},
      {"no company, GUID prefix in other case", "", "", "TALLY-ABCDEF12-y", true},
      {"no company, other prefix", "", "", "tally-00000000-z", false},
      {"no company, prefix without the dash", "", "", "tally-abcdef12x", false},
  };
  std::int64_t seq = 0;
  for (const auto& r : rows) {
    auto b = batch(session, ++seq, r.key);
    ok(push_->insert_batch(b, r.company, r.origin));
  }
  auto got = claim();
  std::set<std::int64_t> taken;
  for (auto& b : got) taken.insert(b.seq);
  for (std::size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(taken.contains(std::int64_t(i + 1)), rows[i].claimed) << rows[i].name;

  // An empty company id takes only rows without a company, by key prefix.
  exec_sql("UPDATE tally_push_batch SET state = 'pending'");
  auto legacy = claim(now(), 100, PushScope{"", "", std::string(kGuid)});
  EXPECT_EQ(seqs(legacy), (std::vector<std::int64_t>{5, 6}));
}

TEST_F(PushStoreTest, RequeuePutsEveryInFlightBatchBack) {
  insert({batch(session, 1), batch(session, 2)});
  ok(push_->insert_batch(batch(Uuid::new_v7(), 3), "99", ""));
  claim();
  claim(now(), 10, PushScope{"99", "", ""});
  EXPECT_EQ(ok(push_->requeue_stale_batches(now())), 3u);
  EXPECT_EQ(ok(push_->requeue_stale_batches(now())), 0u);
  EXPECT_EQ(one("SELECT group_concat(DISTINCT state) FROM tally_push_batch"), "pending");
  EXPECT_EQ(claim().size(), 2u);  // due at once
}

// A claim whose outcome could not be written goes back to the queue, and only while the row is
// still that claim: a batch written since, or claimed again, is left as it is.
TEST_F(PushStoreTest, RequeuedClaimsAreOnlyThoseStillInFlightAtTheirAttempt) {
  auto lost = batch(session, 1), written = batch(session, 2), again = batch(session, 3);
  insert({lost, written, again});
  const auto taken = claim();
  ASSERT_EQ(taken.size(), 3u);
  ok(push_->mark_done(written.id));
  set_column(again.id, "attempts = 2");  // claimed once more since
  std::vector<ports::BatchClaim> claims;
  for (const auto& b : taken) claims.push_back({b.id, b.attempts});
  claims.push_back({Uuid::new_v7(), 1});  // gone from the queue
  EXPECT_EQ(ok(push_->requeue_claims(claims)), 1u);
  EXPECT_EQ(stored(lost.id).state, BatchState::Pending);
  EXPECT_EQ(stored(lost.id).attempts, 1u);
  EXPECT_EQ(stored(written.id).state, BatchState::Done);
  EXPECT_EQ(stored(again.id).state, BatchState::InFlight);
  EXPECT_EQ(seqs(claim()), (std::vector<std::int64_t>{1}));  // due at once
  EXPECT_EQ(ok(push_->requeue_claims({})), 0u);
}

TEST_F(PushStoreTest, OutcomesAreRecordedOnTheBatch) {
  auto b = batch(session, 1);
  insert({b});
  const BatchCounts big{UINT64_MAX, 2, 3, 4, 5, 6, 7, 8};

  // Counts land only on an in-flight batch.
  ok(push_->record_counts(b.id, big));
  EXPECT_EQ(stored(b.id).c_created, 0);
  claim();
  ok(push_->record_counts(b.id, big));
  auto s = stored(b.id);
  EXPECT_EQ(s.c_created, INT64_MAX);
  EXPECT_EQ((std::array{s.c_updated, s.c_skipped, s.c_failed, s.c_deleted, s.c_restored,
                        s.c_skipped_deleted, s.c_held}),
            (std::array<std::int64_t, 7>{2, 3, 4, 5, 6, 7, 8}));

  ok(push_->record_dispatch_result(b.id, "partial", {1, 2, 3, 4, 5, 6, 7, 8}, "[\"e\"]",
                                   std::nullopt));
  auto replayed_at = now() - 1h;
  ok(push_->record_replay(b.id, "earlier-run", replayed_at));
  ok(push_->replace_records(b.id, "[]", 7));
  s = stored(b.id);
  EXPECT_EQ(s.dispatch_status, "partial");
  EXPECT_EQ(s.c_created, 1);
  EXPECT_EQ(s.errors_json, "[\"e\"]");
  EXPECT_EQ(s.warnings_json, std::nullopt);
  EXPECT_EQ(s.state, BatchState::InFlight);  // none of these moves the state
  EXPECT_EQ(s.replayed_from_session_id, "earlier-run");
  EXPECT_EQ(s.replayed_at, replayed_at);
  EXPECT_EQ(s.records_json, "[]");
  EXPECT_EQ(s.max_alterid, 7);
  ok(push_->record_replay(b.id, std::nullopt, std::nullopt));
  EXPECT_EQ(stored(b.id).replayed_at, std::nullopt);

  auto before = now();
  ok(push_->mark_failed(b.id, "timeout", 30, false));
  s = stored(b.id);
  EXPECT_EQ(s.state, BatchState::Failed);
  EXPECT_EQ(s.last_error, "timeout");
  EXPECT_GE(s.next_attempt_at, before + 30s);
  EXPECT_LE(s.next_attempt_at, now() + 30s);
  ok(push_->mark_failed(b.id, "", 0, true));
  EXPECT_EQ(stored(b.id).state, BatchState::DeadLetter);
  ok(push_->mark_done(b.id));
  EXPECT_EQ(stored(b.id).state, BatchState::Done);

  // Unknown ids change nothing and succeed.
  auto ghost = Uuid::new_v7();
  ok(push_->mark_done(ghost));
  ok(push_->mark_failed(ghost, "x", 1, false));
  ok(push_->record_counts(ghost, {}));
}

TEST_F(PushStoreTest, CountsKeepAClaimFromGoingStaleAndTheRunListsEveryState) {
  auto sending = batch(session, 1), done = batch(session, 2), dead = batch(session, 3);
  insert({sending, done, dead});
  const auto t0 = now();
  ASSERT_EQ(claim(t0).size(), 3u);
  ok(push_->mark_done(done.id));
  ok(push_->mark_failed(dead.id, "gave up", 0, true));
  // Counts recorded after the claim move it: ten minutes after the claim it is not stranded.
  ok(push_->record_counts(sending.id, {1, 0, 0, 0, 0, 0, 0, 0}));
  const auto counted = *stored(sending.id).updated_at;
  EXPECT_GT(counted, t0);
  EXPECT_TRUE(claim(t0 + 600s).empty());
  EXPECT_EQ(seqs(claim(counted + 600s)), (std::vector<std::int64_t>{1}));

  auto all = ok(push_->session_batches(session));
  ASSERT_EQ(seqs(all), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(all[1].state, BatchState::Done);
  EXPECT_EQ(all[2].state, BatchState::DeadLetter);
  EXPECT_EQ(all[2].records_json, dead.records_json);
}

TEST_F(PushStoreTest, RowReaderToleratesOddTextsButNotMissingValues) {
  auto b = batch(session, 2), c = batch(session, 1);
  insert({b, c});
  // The schema's CHECK keeps unknown states out; an older or damaged file may still hold one.
  exec_sql("PRAGMA ignore_check_constraints = ON");
  set_column(b.id, "state = 'PENDING', next_attempt_at = 'soon', sent_at = 'garbage'");
  exec_sql("UPDATE tally_push_batch SET id = 'x' WHERE id = '" + c.id.to_string() + "'");
  auto before = now();
  auto all = ok(push_->session_batches(session));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[0].id.is_nil());  // seq 1
  EXPECT_EQ(all[1].state, BatchState::Pending);
  EXPECT_GE(all[1].next_attempt_at, before);
  EXPECT_GE(*all[1].sent_at, before);
  EXPECT_TRUE(ok(push_->session_batches(Uuid::new_v7())).empty());

  exec_sql("UPDATE tally_push_batch SET c_created = 'many' WHERE id = 'x'");
  auto r = run(push_->session_batches(session));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("c_created"), std::string::npos) << r.error().text();
}

TEST_F(PushStoreTest, LatestSessionAndLastFinishedFollowTheScope) {
  EXPECT_EQ(ok(push_->latest_session(kScope)), std::nullopt);
  EXPECT_EQ(ok(push_->last_finished_at(kScope)), std::nullopt);

  auto older = Uuid::new_v7(), newer = Uuid::new_v7(), failed_only = Uuid::new_v7();
  auto o1 = batch(older, 1), o2 = batch(older, 2);
  insert({o1, o2});
  auto f1 = batch(failed_only, 1);
  insert({f1});
  auto n1 = batch(newer, 1);
  insert({n1});
  ok(push_->mark_done(o1.id));
  ok(push_->mark_failed(o2.id, "x", 0, false));  // failed does not disqualify a run
  ok(push_->mark_failed(f1.id, "x", 0, true));   // no done batch: never counts
  EXPECT_EQ(ok(push_->latest_session(kScope)), newer);
  // The newest run still has a pending batch; the older settled one answers.
  auto moved = one("SELECT max(updated_at) FROM tally_push_batch WHERE session_id = '" +
                   older.to_string() + "'");
  auto last = ok(push_->last_finished_at(kScope));
  ASSERT_TRUE(last);
  EXPECT_EQ(push_time_text(*last), moved);

  // A non-UUID run id gives none; a database failure is an error, never "none".
  exec_sql("UPDATE tally_push_batch SET session_id = 'not-a-uuid' WHERE id = '" +
           n1.id.to_string() + "'");
  EXPECT_EQ(ok(push_->latest_session(kScope)), std::nullopt);
  exec_sql("ALTER TABLE tally_push_batch RENAME TO gone");
  auto error_of = [](const auto& r) { return r ? std::string("no error") : r.error().text(); };
  for (const auto& text : {error_of(run(push_->latest_session(kScope))),
                           error_of(run(push_->last_finished_at(kScope))),
                           error_of(run(push_->session_summary(older))),
                           error_of(run(push_->compact_records(kScope)))})
    EXPECT_NE(text.find("no such table"), std::string::npos) << text;
}

TEST_F(PushStoreTest, StateCountsAndLatestMoveOfARun) {
  std::vector<PushBatch> bs;
  for (int i = 1; i <= 6; ++i) bs.push_back(batch(session, i));
  bs[5].total_records = 500;
  insert(bs);
  insert({batch(Uuid::new_v7(), 99)});  // another run's batch counts nowhere here
  claim(now(), 3);
  ok(push_->mark_done(bs[0].id));
  ok(push_->record_dispatch_result(bs[1].id, "partial", {}, std::nullopt, std::nullopt));
  ok(push_->mark_failed(bs[1].id, "some failed", 0, false));
  ok(push_->mark_failed(bs[3].id, "gone", 0, true));

  auto sorted = [](std::vector<ports::BatchStateCount> v) {
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
      return std::pair(a.state, a.dispatch_status) < std::pair(b.state, b.dispatch_status);
    });
    return v;
  };
  const auto counted = sorted(ok(push_->session_state_counts(session)));
  // The store's count is the port's own count of the rows read whole.
  EXPECT_EQ(counted, sorted(ok(push_->ports::PushStore::session_state_counts(session))));
  EXPECT_EQ(counted,
            (std::vector<ports::BatchStateCount>{{BatchState::Pending, std::nullopt, 2, 503},
                                                 {BatchState::InFlight, std::nullopt, 1, 3},
                                                 {BatchState::Done, std::nullopt, 1, 3},
                                                 {BatchState::Failed, "partial", 1, 3},
                                                 {BatchState::DeadLetter, std::nullopt, 1, 3}}));
  EXPECT_TRUE(ok(push_->session_state_counts(Uuid::new_v7())).empty());

  // The run's latest move is its newest batch update.
  const std::string later = push_time_text(now() + 24h);
  set_column(bs[4].id, "updated_at = '" + later + "'");
  auto facts = ok(push_->session_summary(session));
  ASSERT_TRUE(facts && facts->moved);
  EXPECT_EQ(push_time_text(*facts->moved), later);
}

TEST_F(PushStoreTest, LatestSessionIsTheNewestOfBothScopeBranches) {
  // A row without a company id is in scope by its key prefix, one with another company or
  // origin is not, and one held back by a run still reading is nobody's newest yet.
  const auto by_company = Uuid::new_v7(), by_key = Uuid::new_v7(), other = Uuid::new_v7(),
             held = Uuid::new_v7();
  const auto c1 = batch(by_company, 1), k1 = batch(by_key, 1, "tally-abcdef12-legacy"),
             o1 = batch(other, 1), o2 = batch(other, 2);
  auto h1 = batch(held, 1);
  h1.next_attempt_at = now() + ports::kHeldBackFor;
  insert({c1, h1});
  ok(push_->insert_batch(k1, "", ""));
  insert({o1}, "43");
  insert({o2}, "42", "https://other.example");
  auto created = [&](const PushBatch& b, const char* at) {
    exec_sql("UPDATE tally_push_batch SET created_at = '" + std::string(at) + "' WHERE id = '" +
             b.id.to_string() + "'");
  };
  for (const PushBatch* b : {&o1, &o2, static_cast<const PushBatch*>(&h1)})
    created(*b, "2031-01-01T00:00:00+00:00");
  struct Case {
    const char* company_at;
    const char* key_at;
    Uuid newest;
  };
  for (const auto& c : {Case{"2030-01-02T00:00:00+00:00", "2030-01-01T00:00:00+00:00", by_company},
                        Case{"2030-01-01T00:00:00+00:00", "2030-01-02T00:00:00+00:00", by_key}}) {
    created(c1, c.company_at);
    created(k1, c.key_at);
    EXPECT_EQ(ok(push_->latest_session(kScope)), c.newest) << c.company_at;
  }
}

TEST_F(PushStoreTest, CompactEmptiesOnlySettledOlderRunsAndDiscardKeepsHistory) {
  auto settled = Uuid::new_v7(), unsettled = Uuid::new_v7(), newest = Uuid::new_v7();
  auto s1 = batch(settled, 1), u1 = batch(unsettled, 1), u2 = batch(unsettled, 2),
       n1 = batch(newest, 1);
  insert({s1});
  insert({u1, u2});
  insert({n1});
  auto legacy = batch(Uuid::new_v7(), 1, "tally-abcdef12-legacy");
  ok(push_->insert_batch(legacy, "", ""));
  exec_sql("UPDATE tally_push_batch SET created_at = '2020-01-01T00:00:00+00:00' WHERE id = '" +
           legacy.id.to_string() + "'");
  for (auto id : {s1.id, u1.id, n1.id, legacy.id}) ok(push_->mark_done(id));
  ok(push_->mark_failed(u2.id, "x", 60, false));  // one failed batch keeps the run's payloads

  ok(push_->compact_records(kScope));
  auto payload = [&](const Uuid& id) {
    return one(
        "SELECT COALESCE((SELECT records_json FROM tally_push_batch_records WHERE "
        "batch_id = '" +
        id.to_string() + "'), '')");
  };
  EXPECT_EQ(payload(s1.id), "");
  EXPECT_EQ(payload(legacy.id), "");
  EXPECT_NE(payload(u1.id), "");
  EXPECT_NE(payload(u2.id), "");
  EXPECT_NE(payload(n1.id), "");  // the newest run keeps its payload even settled
  EXPECT_EQ(one("SELECT count(*) FROM tally_push_batch"), "5");

  // Discard drops the company's unsent batches; rows without a company are never touched.
  auto pending = batch(newest, 2), legacy_pending = batch(newest, 3, "tally-abcdef12-lp");
  insert({pending});
  ok(push_->insert_batch(legacy_pending, "", ""));
  ok(push_->discard_unsent_batches("42", "https://api.example"));
  EXPECT_EQ(one("SELECT count(*) FROM tally_push_batch WHERE id IN ('" + u2.id.to_string() +
                "', '" + pending.id.to_string() + "')"),
            "0");
  EXPECT_EQ(one("SELECT count(*) FROM tally_push_batch"), "5");
  // A discarded batch's records go with it.
  EXPECT_EQ(one("SELECT count(*) FROM tally_push_batch_records WHERE batch_id NOT IN (SELECT id "
                "FROM tally_push_batch)"),
            "0");
  EXPECT_NE(payload(legacy_pending.id), "");
}

TEST_F(PushStoreTest, CompactKeepsTheNewestRunByItsStoredIdEvenWhenThatIsNoUuid) {
  // No run in scope: the trim changes nothing.
  auto other = batch(Uuid::new_v7(), 1);
  insert({other}, "43");
  ok(push_->mark_done(other.id));
  ok(push_->compact_records(kScope));

  auto older = batch(Uuid::new_v7(), 1), newest = batch(Uuid::new_v7(), 1);
  insert({older});
  insert({newest});
  for (auto id : {older.id, newest.id}) ok(push_->mark_done(id));
  set_column(older.id, "created_at = '2020-01-01T00:00:00+00:00'");
  set_column(newest.id, "session_id = 'not-a-uuid'");
  EXPECT_EQ(ok(push_->latest_session(kScope)), std::nullopt);

  ok(push_->compact_records(kScope));
  auto payload = [&](const Uuid& id) {
    return one(
        "SELECT COALESCE((SELECT records_json FROM tally_push_batch_records WHERE "
        "batch_id = '" +
        id.to_string() + "'), '')");
  };
  EXPECT_EQ(payload(older.id), "");
  EXPECT_EQ(payload(newest.id), newest.records_json);
  EXPECT_EQ(payload(other.id), other.records_json);  // another company's run is out of scope
}

TEST_F(PushStoreTest, HeldBatchesWaitUnseenUntilOrderedAndLetGo) {
  auto earlier = Uuid::new_v7();
  auto e1 = batch(earlier, 1);
  insert({e1});
  ok(push_->mark_done(e1.id));
  auto h1 = batch(session, 7), h2 = batch(session, 8);
  for (auto* b : {&h1, &h2}) b->next_attempt_at = now() + ports::kHeldBackFor;
  insert({h1, h2});

  // Held: never claimed, and the newest run is still the earlier one.
  EXPECT_TRUE(claim().empty());
  EXPECT_EQ(ok(push_->latest_session(kScope)), earlier);

  // The order is all or nothing: a batch that is not there, or no longer held, fails it.
  const auto missing = Uuid::new_v7();
  for (const auto& wrong : {missing, e1.id}) {
    auto r = run(push_->order_held_batches(
        session, {{h1.id, 1, 50}, {h2.id, 0, 60}, {wrong, 2, 70}}, now()));
    EXPECT_FALSE(r);
    EXPECT_EQ(stored(h1.id).seq, 7);
    EXPECT_EQ(stored(h2.id).max_alterid, 108);
  }
  // Another session's batch is not this session's to order.
  EXPECT_FALSE(run(push_->order_held_batches(earlier, {{h1.id, 1, 50}}, now())));
  ok(push_->order_held_batches(session, {{h1.id, 1, 50}, {h2.id, 0, 60}}, std::nullopt));
  EXPECT_EQ(stored(h1.id).seq, 1);
  EXPECT_EQ(stored(h1.id).max_alterid, 50);
  EXPECT_EQ(stored(h2.id).max_alterid, 60);
  EXPECT_TRUE(claim().empty());

  ok(push_->release_held_batches(session, now()));
  EXPECT_EQ(ok(push_->latest_session(kScope)), session);
  EXPECT_EQ(seqs(claim()), (std::vector<std::int64_t>{0, 1}));

  // Ordered and let go in one step.
  auto next = Uuid::new_v7();
  auto n1 = batch(next, 4);
  n1.next_attempt_at = now() + ports::kHeldBackFor;
  insert({n1});
  EXPECT_TRUE(claim().empty());
  ok(push_->order_held_batches(next, {{n1.id, 0, 9}}, now()));
  auto got = claim();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, n1.id);
  EXPECT_EQ(got[0].max_alterid, 9);
}

TEST_F(PushStoreTest, StartUpDiscardsOnlyBatchesNoRunLetGo) {
  // A run that was let go (one batch sent, one waiting), a retry due soon, a batch parked as
  // dead letter for a year, a claimed one: none of them is held back.
  auto finished = Uuid::new_v7();
  auto f1 = batch(finished, 1), f2 = batch(finished, 2);
  for (auto* b : {&f1, &f2}) b->next_attempt_at = now() + ports::kHeldBackFor;
  insert({f1, f2});
  ok(push_->release_held_batches(finished, now()));
  ok(push_->mark_done(f1.id));
  auto retry = batch(Uuid::new_v7(), 3), parked = batch(Uuid::new_v7(), 4);
  auto claimed = batch(Uuid::new_v7(), 5);
  claimed.next_attempt_at = now() + ports::kHeldBackFor;
  insert({retry, parked, claimed});
  set_column(claimed.id, "attempts = 1");
  ok(push_->mark_failed(retry.id, "x", 600, false));
  ok(push_->mark_failed(parked.id, "superseded", 31536000, true));
  // The killed run: stored held back, never let go.
  auto h1 = batch(session, 6), h2 = batch(session, 7);
  for (auto* b : {&h1, &h2}) b->next_attempt_at = now() + ports::kHeldBackFor;
  insert({h1, h2});

  EXPECT_EQ(ok(push_->discard_held_batches(now())), 2u);
  EXPECT_TRUE(ok(push_->session_batches(session)).empty());
  EXPECT_EQ(one("SELECT count(*) FROM tally_push_batch"), "5");
  EXPECT_EQ(stored_in(finished, f2.id).state, BatchState::Pending);
  EXPECT_EQ(ok(push_->discard_held_batches(now())), 0u);
  EXPECT_EQ(seqs(claim()), (std::vector<std::int64_t>{2}));
}

TEST_F(PushStoreTest, ManyTasksNeverInterleaveInsideOneOperation) {
  constexpr int kWriters = 24, kPerCall = 10;
  std::vector<Uuid> sessions(kWriters);
  for (auto& s : sessions) s = Uuid::new_v7();
  std::vector<std::future<Result<void, ports::StoreError>>> writes;
  std::vector<std::future<Result<std::vector<PushBatch>, ports::StoreError>>> reads;
  for (int w = 0; w < kWriters; ++w) {
    std::vector<PushBatch> bs;
    for (int i = 0; i < kPerCall; ++i) bs.push_back(batch(sessions[w], i));
    writes.push_back(boost::asio::co_spawn(
        rt_.executor(), push_->insert_batches(std::move(bs), "42", ""), boost::asio::use_future));
    reads.push_back(boost::asio::co_spawn(rt_.executor(), push_->session_batches(sessions[w]),
                                          boost::asio::use_future));
    reads.push_back(boost::asio::co_spawn(
        rt_.executor(), push_->claim_due_batches(kScope, now(), 7), boost::asio::use_future));
  }
  for (auto& f : writes) EXPECT_TRUE(f.get());
  for (std::size_t i = 0; i < reads.size(); ++i) {
    auto r = reads[i].get();
    ASSERT_TRUE(r) << r.error().display();
    if (i % 2 == 0) {
      EXPECT_TRUE(r->size() == 0 || r->size() == kPerCall) << r->size();
    }
  }
  EXPECT_EQ(one("SELECT count(*) FROM tally_push_batch"), std::to_string(kWriters * kPerCall));
  EXPECT_EQ(one("SELECT count(*) FROM tally_push_batch WHERE attempts > 1"), "0");
}

}  // namespace
}  // namespace qx::adapters::sqlite

namespace qx::adapters::sqlite {
namespace {

// What the cloud was sent: each GUID's kinds replaced by the latest note, kept per scope, and
// read back in unsigned hash order (hashes past the signed range included).
TEST_F(PushStoreTest, SentKindsAreKeptPerScopeAndReplacedByTheLatestNote) {
  using ports::SentKinds;
  const PushScope other{"43", "https://api.example", std::string(kGuid)};
  const std::uint64_t high = 0xF000000000000001ull, low = 7;
  ok(push_->note_sent_kinds(kScope, {{high, 0b10}, {low, 0b100}}));
  ok(push_->note_sent_kinds(other, {{low, 0b1}}));
  ok(push_->note_sent_kinds(kScope, {{high, 0b1000}}));
  EXPECT_EQ(ok(push_->sent_kinds(kScope)), (std::vector<SentKinds>{{low, 0b100}, {high, 0b1000}}));
  EXPECT_EQ(ok(push_->sent_kinds(other)), (std::vector<SentKinds>{{low, 0b1}}));
  EXPECT_TRUE(ok(push_->sent_kinds(PushScope{"44", "", ""})).empty());

  // A large book's note, over the whole range of hashes and in several slices, then a later
  // one replacing some: every record is kept once, with its latest kinds.
  std::vector<SentKinds> many;
  for (std::uint64_t i = 1; i <= 20'000; ++i) many.push_back({i * 0x9e3779b97f4a7c15ull, 1});
  std::sort(many.begin(), many.end(),
            [](const auto& a, const auto& b) { return a.guid_hash < b.guid_hash; });
  ok(push_->note_sent_kinds(other, many));
  std::vector<SentKinds> later;
  for (std::size_t i = 0; i < many.size(); i += 3) later.push_back({many[i].guid_hash, 0b11});
  ok(push_->note_sent_kinds(other, later));
  for (std::size_t i = 0; i < many.size(); i += 3) many[i].kinds = 0b11;
  many.insert(many.begin(), SentKinds{low, 0b1});
  EXPECT_EQ(ok(push_->sent_kinds(other)), many);
}

}  // namespace
}  // namespace qx::adapters::sqlite
