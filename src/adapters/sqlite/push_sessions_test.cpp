#include <gtest/gtest.h>

#include <set>

#include "adapters/sqlite/store_fixture.hpp"
#include "common/json.hpp"

namespace qx::adapters::sqlite {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using ports::PushBatch;
using ports::PushScope;
using ports::QueuedManifest;
using ports::SessionMeta;
using ports::UtcTime;

const PushScope kScope{"42", "https://api.example", "abcdef12-0000"};

PushBatch batch(Uuid session, std::int64_t seq, std::string key = {}) {
  PushBatch b;
  b.id = Uuid::new_v7();
  b.session_id = session;
  b.resource_type = "vendor";
  b.batch_key = key.empty() ? "k" + std::to_string(seq) : key;
  b.seq = seq;
  b.records_json = "[1,2,3]";
  return b;
}

class PushSessionTest : public StoreFixture {
 protected:
  // add_run: a run of `n` batches whose creation is stamped `started`.
  Uuid add_run(const std::string& started, int n = 1, std::string company = "42",
               std::string origin = "https://api.example", std::string key_prefix = "k") {
    auto id = Uuid::new_v7();
    std::vector<PushBatch> bs;
    for (int i = 0; i < n; ++i) bs.push_back(batch(id, n - i, key_prefix + std::to_string(i)));
    ok(push_->insert_batches(bs, company, origin));
    exec_sql("UPDATE tally_push_batch SET created_at = '" + started + "' WHERE session_id = '" +
             id.to_string() + "'");
    return id;
  }
  static std::string at(int second) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "2026-03-01T10:%02d:%02d+00:00", second / 60, second % 60);
    return buf;
  }
};

TEST_F(PushSessionTest, SessionRowIsWrittenOnceAndFinishedOnce) {
  auto id = add_run(at(0));
  SessionMeta first{"guid-1", "Acme", "manual", "sync_now", 7, "asha"};
  ok(push_->insert_session(id, first));
  auto created = one("SELECT created_at FROM tally_push_session");
  ok(push_->insert_session(id, SessionMeta{"guid-2", "Other", "auto"}));
  auto t1 = std::chrono::system_clock::now();
  ok(push_->finish_session(id, t1));
  ok(push_->finish_session(id, t1 + 1h));
  ok(push_->set_session_skips(id, "{\"optional\":2}"));
  ok(push_->set_session_control(id, "{\"pauses\":[]}"));
  auto facts = ok(push_->session_summary(id));
  ASSERT_TRUE(facts && facts->session);
  EXPECT_EQ(facts->session->meta, first);
  EXPECT_EQ(facts->session->finished_at, t1);
  EXPECT_EQ(facts->session->skips_json, "{\"optional\":2}");
  EXPECT_EQ(facts->session->control_json, "{\"pauses\":[]}");
  EXPECT_TRUE(facts->moved.has_value());
  EXPECT_EQ(one("SELECT created_at FROM tally_push_session"), created);

  // A finish time that is not a time reads as now.
  exec_sql("UPDATE tally_push_session SET finished_at = 'later'");
  auto before = std::chrono::system_clock::now();
  EXPECT_GE(*ok(push_->session_summary(id))->session->finished_at, before);
}

TEST_F(PushSessionTest, SummaryStartsFromTheBatches) {
  auto without_row = add_run(at(0));
  ok(push_->set_session_control(without_row, "{}"));  // no row: nothing happens
  auto facts = ok(push_->session_summary(without_row));
  ASSERT_TRUE(facts);
  EXPECT_FALSE(facts->session.has_value());

  auto without_batches = Uuid::new_v7();
  ok(push_->insert_session(without_batches, SessionMeta{"g", "n", "auto"}));
  EXPECT_EQ(ok(push_->session_summary(without_batches)), std::nullopt);
  EXPECT_TRUE(ok(push_->session_history(kScope, std::nullopt, 10)).size() == 1);
}

TEST_F(PushSessionTest, HistoryPagesNewestFirstWithoutPayloads) {
  auto a = add_run(at(1), 2), b = add_run(at(2)), c = add_run(at(3));
  ok(push_->insert_session(c, SessionMeta{"g", "Acme", "first"}));
  add_run(at(4), 1, "42", "https://other.example");  // other server: never shown
  auto legacy = add_run(at(0), 1, "", "", "tally-abcdef12-");

  auto page1 = ok(push_->session_history(kScope, std::nullopt, 2));
  ASSERT_EQ(page1.size(), 2u);
  EXPECT_EQ(page1[0].session_id, c);
  EXPECT_TRUE(page1[0].session.has_value());
  EXPECT_EQ(page1[1].session_id, b);
  EXPECT_FALSE(page1[1].session.has_value());
  EXPECT_EQ(push_time_text(page1[0].started), at(3));

  auto page2 = ok(push_->session_history(kScope, page1[1].started, 2));
  ASSERT_EQ(page2.size(), 2u);
  EXPECT_EQ(page2[0].session_id, a);
  EXPECT_EQ(page2[1].session_id, legacy);
  ASSERT_EQ(page2[0].batches.size(), 2u);
  EXPECT_EQ(page2[0].batches[0].seq, 1);
  EXPECT_EQ(page2[0].batches[1].seq, 2);
  for (auto& bt : page2[0].batches) {
    EXPECT_EQ(bt.records_json, "");
    EXPECT_EQ(bt.resource_type, "vendor");
  }
  // The cursor is strict; a short page ends the history.
  EXPECT_TRUE(ok(push_->session_history(kScope, page2[1].started, 2)).empty());
  EXPECT_TRUE(ok(push_->session_history(kScope, std::nullopt, 0)).empty());
}

TEST_F(PushSessionTest, RunsStartedInTheSameInstantAreNeitherSkippedNorRepeated) {
  std::set<Uuid> all;
  for (int i = 0; i < 3; ++i) all.insert(add_run(at(5)));
  for (int i = 0; i < 2; ++i) all.insert(add_run(at(6)));
  all.insert(add_run(at(4)));
  std::set<Uuid> seen;
  std::optional<UtcTime> cursor;
  int pages = 0;
  while (pages < 10) {
    auto page = ok(push_->session_history(kScope, cursor, 2));
    if (page.empty()) break;
    ++pages;
    for (auto& run : page) EXPECT_TRUE(seen.insert(run.session_id).second) << "shown twice";
    cursor = page.back().started;
  }
  EXPECT_EQ(seen, all);
}

TEST_F(PushSessionTest, PageSizeWithItsTopBitSetGivesFifty) {
  for (int i = 0; i < 51; ++i) add_run(at(i));
  EXPECT_EQ(ok(push_->session_history(kScope, std::nullopt, SIZE_MAX)).size(), 50u);
}

TEST_F(PushSessionTest, HistoryBatchesAreAsStoredSaveTheirRecordsAndAForeignIdIsNil) {
  auto id = add_run(at(1), 2);
  exec_sql("UPDATE tally_push_batch SET updated_at = '2026-03-01T10:20:00+00:00'");
  exec_sql(
      "UPDATE tally_push_batch SET state = 'failed', attempts = 3, total_records = 12, "
      "max_alterid = 99, dispatch_status = 'partial', c_created = 1, c_updated = 2, "
      "c_skipped = 3, c_failed = 4, c_deleted = 5, c_restored = 6, c_skipped_deleted = 7, "
      "c_held = 8, errors_json = '[\"e\"]', last_error = 'boom', warnings_json = '[1]', "
      "next_attempt_at = '2026-03-01T11:00:00+00:00', sent_at = '2026-03-01T10:30:00+00:00', "
      "replayed_from_session_id = 'older', replayed_at = '2026-03-01T10:40:00+00:00', "
      "updated_at = '2026-03-01T10:50:00+00:00' WHERE seq = 1");
  auto stored = ok(push_->session_batches(id));
  ASSERT_EQ(stored.size(), 2u);
  for (auto& b : stored) b.records_json.clear();

  // A run whose id is not a UUID comes under the nil id, with the nil id's batches (none).
  add_run(at(0));
  exec_sql("UPDATE tally_push_batch SET session_id = 'not-a-uuid' WHERE created_at = '" + at(0) +
           "'");

  auto page = ok(push_->session_history(kScope, std::nullopt, 10));
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].session_id, id);
  EXPECT_EQ(page[0].batches, stored);
  EXPECT_EQ(push_time_text(*page[0].moved), "2026-03-01T10:50:00+00:00");
  EXPECT_EQ(page[1].session_id, Uuid{});
  EXPECT_TRUE(page[1].batches.empty());
}

class ManifestTest : public StoreFixture {
 protected:
  QueuedManifest manifest(std::string key, std::int64_t company = 42, std::uint32_t chunks = 3) {
    QueuedManifest m;
    m.run_key = std::move(key);
    m.company_id = company;
    m.payload_json = "{\"vouchers\":[]}";
    m.chunks_expected = chunks;
    m.chunks_sent = 9;  // ignored on insert
    m.attempts = 9;
    m.next_attempt_at = t0;
    m.last_error = "ignored";
    m.created_at = t0;
    return m;
  }
  UtcTime t0 = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + 10h;
};

TEST_F(ManifestTest, QueueRefreshesOpenRowsAndLeavesFinishedOnes) {
  ok(push_->queue_manifest(manifest("run-1")));
  ok(push_->record_manifest_progress("run-1", 2, 4, t0 + 1min, "busy"));
  auto second = manifest("run-1", 43, 5);
  second.payload_json = "{\"v\":2}";
  second.created_at = t0 + 1h;
  ok(push_->queue_manifest(second));
  auto due = ok(push_->due_manifests(t0 + 2h, 10));
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].company_id, 43);
  EXPECT_EQ(due[0].payload_json, "{\"v\":2}");
  EXPECT_EQ(due[0].chunks_expected, 5u);
  EXPECT_EQ(due[0].chunks_sent, 0u);
  EXPECT_EQ(due[0].attempts, 0u);
  EXPECT_EQ(due[0].last_error, std::nullopt);
  EXPECT_EQ(due[0].created_at, t0);

  ok(push_->record_manifest_progress("run-1", 1, 1, t0, std::nullopt));
  ok(push_->finish_manifest("run-1", std::nullopt, t0 + 3h));
  EXPECT_EQ(one("SELECT chunks_sent || '|' || payload_json || '|' || coalesce(last_error, 'NULL') "
                "FROM tally_recon_manifest"),
            "5||NULL");
  ok(push_->queue_manifest(manifest("run-1")));
  ok(push_->record_manifest_progress("run-1", 0, 7, t0, "late"));
  EXPECT_EQ(one("SELECT chunks_sent || '|' || attempts || '|' || payload_json || '|' || "
                "sent_at FROM tally_recon_manifest"),
            "5|1||2026-03-01T13:00:00+00:00");  // as the last progress left it
  EXPECT_TRUE(ok(push_->due_manifests(t0 + 10h, 10)).empty());
}

// The proof is stored without a whole copy: a long one (several pieces, multi-byte text cut
// wherever a piece ends) reads back byte for byte, a shorter one queued again replaces it
// whole, and an empty one stays empty.
TEST_F(ManifestTest, ProofTextReadsBackAsQueued) {
  std::string long_text = "{\"vouchers\":[";
  for (int i = 0; long_text.size() < 2'600'000; ++i)
    long_text += (i ? "," : "") + std::string("{\"n\":\"\u00e9\u20b9 ") + std::to_string(i) + "\"}";
  long_text += "]}";
  for (const std::string& text : {long_text, std::string("{\"v\":3}"), std::string()}) {
    auto m = manifest("run-1");
    m.payload_json = text;
    ok(push_->queue_manifest(m));
    auto due = ok(push_->due_manifests(t0 + 1h, 10));
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].payload_json.size(), text.size());
    EXPECT_TRUE(due[0].payload_json == text);
  }
}

// A proof written while its run reads: its pieces are nobody's until the row is queued
// around them; a blank writes over bytes in place (across the end of a piece too, as two),
// the row comes only when every piece is there, and start-up clears the pieces of runs
// that never queued a row, not those of one that did.
TEST_F(ManifestTest, PiecesWrittenDuringTheReadBecomeTheProofOnceQueuedAroundThem) {
  ok(push_->put_manifest_piece("run-1", 1, "{\"a\":1},{\"b\""));
  ok(push_->put_manifest_piece("run-1", 2, ":2},{\"c\":3}"));
  ok(push_->put_manifest_piece("run-2", 1, "{\"z\":9}"));
  EXPECT_TRUE(ok(push_->due_manifests(t0 + 1h, 10)).empty());
  ok(push_->blank_manifest_text("run-1", 1, 8, 4));  // {"b":2} and its comma, in two pieces
  ok(push_->blank_manifest_text("run-1", 2, 0, 4));
  EXPECT_FALSE(run(push_->blank_manifest_text("run-1", 2, 10, 5)));  // past the piece's end
  EXPECT_FALSE(run(push_->blank_manifest_text("run-9", 1, 0, 1)));   // no such piece

  auto missing = manifest("run-1");
  missing.payload_json = "{\"vouchers\":[";
  EXPECT_FALSE(run(push_->queue_manifest_around(missing, 3, "]}")));  // piece 3 was never written
  EXPECT_EQ(one("SELECT count(*) FROM tally_recon_manifest"), "0");

  auto m = manifest("run-1");
  m.payload_json = "{\"vouchers\":[";
  ok(push_->queue_manifest_around(m, 2, "]}"));
  auto due = ok(push_->due_manifests(t0 + 1h, 10));
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].payload_json, "{\"vouchers\":[{\"a\":1},        {\"c\":3}]}");
  EXPECT_EQ(Json::parse(due[0].payload_json)["vouchers"].size(), 2u);

  EXPECT_EQ(ok(push_->discard_manifest_pieces("run-1")), 0u);       // queued: its own now
  EXPECT_EQ(ok(push_->discard_manifest_pieces(std::nullopt)), 1u);  // run-2's
  EXPECT_EQ(one("SELECT group_concat(run_key) FROM tally_recon_manifest_piece"),
            "run-1,run-1,run-1,run-1");
  EXPECT_EQ(ok(push_->due_manifests(t0 + 1h, 10))[0].payload_json, due[0].payload_json);
}

// Pieces are stored packed; a run's proof may also hold pieces a file kept from before, as
// the text's own bytes (a blob, or a text where an older proof was moved into pieces): they
// read and blank as they did, beside packed ones. A piece that only looks packed is an error.
TEST_F(ManifestTest, PiecesAreStoredPackedAndPiecesStoredAsTextBeforeStillRead) {
  std::string entries;
  std::size_t count = 0;
  for (; entries.size() < 300'000; ++count)
    entries += "{\"guid\":\"v" + std::to_string(count) + "\",\"amount\":\"12.50\"},";
  ok(push_->put_manifest_piece("run-1", 1, entries));
  ok(push_->put_manifest_piece("run-1", 4, "{\"z\":\"\u20b9\"}"));
  exec_sql(
      "INSERT INTO tally_recon_manifest_piece (run_key, piece, payload) VALUES "
      "('run-1', 2, CAST('{\"a\":1},{\"b\":2},' AS BLOB)), ('run-1', 3, '{\"c\":3},')");
  EXPECT_EQ(one("SELECT group_concat(typeof(payload)) FROM tally_recon_manifest_piece"),
            "blob,blob,blob,text");
  EXPECT_LT(std::stoul(one("SELECT length(payload) FROM tally_recon_manifest_piece WHERE "
                           "piece = 1")),
            entries.size() / 5);
  ok(push_->blank_manifest_text("run-1", 1, 0, 31));  // the first entry and its comma
  ok(push_->blank_manifest_text("run-1", 2, 8, 8));   // {"b":2} and its comma
  auto m = manifest("run-1");
  m.payload_json = "{\"vouchers\":[";
  ok(push_->queue_manifest_around(m, 4, "]}"));
  auto due = ok(push_->due_manifests(t0 + 1h, 10));
  ASSERT_EQ(due.size(), 1u);
  const std::string want = "{\"vouchers\":[" + std::string(31, ' ') + entries.substr(31) +
                           "{\"a\":1},        {\"c\":3},{\"z\":\"\u20b9\"}]}";
  EXPECT_EQ(due[0].payload_json.size(), want.size());
  EXPECT_TRUE(due[0].payload_json == want);
  EXPECT_EQ(Json::parse(due[0].payload_json)["vouchers"].size(), count - 1 + 3);

  // The magic number, then what no packing wrote.
  exec_sql("UPDATE tally_recon_manifest_piece SET payload = X'28B52FFD00' WHERE piece = 2");
  EXPECT_FALSE(run(push_->due_manifests(t0 + 1h, 10)));
  EXPECT_FALSE(run(push_->blank_manifest_text("run-1", 2, 0, 1)));
}

TEST_F(ManifestTest, DueManifestsComeOldestFirstWithinTheLimit) {
  auto a = manifest("a"), b = manifest("b");
  a.created_at = t0 + 2min;
  a.next_attempt_at = t0;
  b.created_at = t0 + 1min;
  b.next_attempt_at = t0 + 30s;
  ok(push_->queue_manifest(a));
  ok(push_->queue_manifest(b));
  EXPECT_TRUE(ok(push_->due_manifests(t0 - 1s, 10)).empty());
  EXPECT_TRUE(ok(push_->due_manifests(t0 + 1h, 0)).empty());
  auto due = ok(push_->due_manifests(t0 + 1h, SIZE_MAX));
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].run_key, "b");
  EXPECT_EQ(due[1].run_key, "a");
  EXPECT_EQ(ok(push_->due_manifests(t0, 10)).size(), 1u);

  exec_sql("UPDATE tally_recon_manifest SET chunks_expected = 4294967297 WHERE run_key = 'a'");
  EXPECT_EQ(ok(push_->due_manifests(t0, 10))[0].chunks_expected, 1u);
}

TEST_F(ManifestTest, RefusalsAreListedByKeysAndSinceTheLastSend) {
  EXPECT_TRUE(ok(push_->refusals_among({})).empty());
  for (auto key : {"refused", "sent", "early", "same", "late", "null-reason"})
    ok(push_->queue_manifest(manifest(key)));
  ok(push_->finish_manifest("refused", "too big", t0 + 5min));
  ok(push_->finish_manifest("refused", "again", t0 + 6min));  // already refused: unchanged
  ok(push_->finish_manifest("sent", std::nullopt, t0 + 10min));
  ok(push_->finish_manifest("early", "e", t0 + 9min));
  ok(push_->finish_manifest("same", "s", t0 + 10min));
  ok(push_->finish_manifest("late", "l", t0 + 11min));
  ok(push_->finish_manifest("null-reason", "x", t0 + 12min));
  exec_sql("UPDATE tally_recon_manifest SET last_error = NULL WHERE run_key = 'null-reason'");

  auto among = ok(push_->refusals_among({"refused", "sent", "unknown"}));
  ASSERT_EQ(among.size(), 1u);
  EXPECT_EQ(among[0].run_key, "refused");
  EXPECT_EQ(among[0].reason, "too big");
  EXPECT_EQ(among[0].refused_at, t0 + 5min);

  auto recent = ok(push_->recent_refusals(42, 10));
  std::vector<std::string> keys;
  for (auto& r : recent) keys.push_back(r.run_key + ":" + r.reason);
  EXPECT_EQ(keys, (std::vector<std::string>{"null-reason:", "late:l", "same:s"}));
  EXPECT_EQ(ok(push_->recent_refusals(42, 1)).size(), 1u);
  EXPECT_TRUE(ok(push_->recent_refusals(7, 10)).empty());

  // A refused manifest that is then sent keeps its refusal time.
  ok(push_->finish_manifest("refused", std::nullopt, t0 + 20min));
  EXPECT_EQ(one("SELECT refused_at IS NOT NULL AND sent_at IS NOT NULL FROM tally_recon_manifest "
                "WHERE run_key = 'refused'"),
            "1");
}

}  // namespace
}  // namespace qx::adapters::sqlite
