/*
 * Checks what the sync repository stores and reads back: manifest entries, the masters seen in a
 * year, and the history of runs. Tests write through busy_ and read back through it, turning to
 * raw SQL for what its calls cannot show or would not write, such as unknown states or a row the
 * database refuses. The manifest tests work with scopes that differ in one field, so a leak
 * between years or links shows up as an extra or missing row. The run tests use a fixture of their
 * own that builds runs and lists pages by session id.
 */
#include "adapters/sqlite/busy_sync_repository.hpp"

#include <gtest/gtest.h>

#include <set>

#include "adapters/sqlite/store_fixture.hpp"

namespace qx::adapters::sqlite {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using ports::BusyManifestEntry;
using ports::BusyManifestState;
using ports::BusyRecordKind;
using ports::BusySyncRunRecord;
using ports::BusySyncScope;
using ports::UtcTime;

// The two scopes differ only in the year, so a difference between what they read back comes from
// the year alone.
const BusySyncScope k2023{7, "https://int.example", 3, "2023-04-01"};
const BusySyncScope k2024{7, "https://int.example", 3, "2024-04-01"};

// The hash is made from code and version, so code 5 at version 200 gives "h5v200" and entries that
// differ in either never compare equal. Only vouchers get a signature and a voucher type; masters
// leave both as constructed.
BusyManifestEntry entry(BusyRecordKind kind, std::int64_t code, std::int64_t version,
                        BusyManifestState state = BusyManifestState::Live) {
  BusyManifestEntry e;
  e.kind = kind;
  e.code = code;
  e.content_hash = "h" + std::to_string(code) + "v" + std::to_string(version);
  e.version = version;
  e.resource_type = kind == BusyRecordKind::Master ? "account" : "sales_invoice";
  if (kind == BusyRecordKind::Voucher) {
    e.signature = "sig";
    e.vch_type = 9;
  }
  e.state = state;
  return e;
}

using BusyStoreTest = StoreFixture;

TEST_F(BusyStoreTest, UpsertKeepsTheHigherVersionAndTakesEverythingElse) {
  ok(busy_->upsert_manifest(k2023, {entry(BusyRecordKind::Voucher, 5, 200)}));
  // Apart from kind and code, which pick out the stored row, each field set here differs from the
  // first write, so the final comparison shows which side won for each.
  auto lower = entry(BusyRecordKind::Voucher, 5, 100, BusyManifestState::SecondTripDue);
  lower.content_hash = "new-hash";
  // An absent signature must replace the stored "sig"; an upsert that kept old values where the
  // new one is null would fail here.
  lower.signature = std::nullopt;
  lower.resource_type = "credit_note";
  lower.vch_type = 4;
  ok(busy_->upsert_manifest(k2023, {lower}));
  auto got = ok(busy_->read_manifest(k2023, ""));
  ASSERT_EQ(got.size(), 1u);
  auto want = lower;
  // Version is the one field that survives from the first write: 200 stored against 100 incoming
  // stays 200.
  want.version = 200;
  EXPECT_EQ(got[0], want);
  ok(busy_->upsert_manifest(k2023, {}));  // empty: nothing to do
}

TEST_F(BusyStoreTest, MastersAreKeptOncePerLinkAndVouchersPerYear) {
  // Master 2 goes in before master 1 with a voucher between them, so the order checked below
  // cannot come from insertion order. Both masters are written under 2024 and then read under
  // 2023.
  ok(busy_->upsert_manifest(
      k2024, {entry(BusyRecordKind::Master, 2, 1), entry(BusyRecordKind::Voucher, 1, 1),
              entry(BusyRecordKind::Master, 1, 1)}));
  ok(busy_->upsert_manifest(k2023, {entry(BusyRecordKind::Voucher, 1, 5)}));
  EXPECT_EQ(one("SELECT count(*) FROM busy_sync_manifest WHERE kind = 'master' AND "
                "financial_year_from <> ''"),
            "0");
  auto y2023 = ok(busy_->read_manifest(k2023, ""));
  ASSERT_EQ(y2023.size(), 3u);
  EXPECT_EQ(y2023[0].code, 1);  // masters first, by code
  EXPECT_EQ(y2023[1].code, 2);
  EXPECT_EQ(y2023[2].kind, BusyRecordKind::Voucher);
  EXPECT_EQ(y2023[2].version, 5);
  // Voucher 1 exists in both years with its own version, 5 in 2023 and 1 here. It sits at index 2
  // because the two shared masters come first.
  EXPECT_EQ(ok(busy_->read_manifest(k2024, ""))[2].version, 1);
  auto other_link = k2023;
  other_link.integration_id = 4;
  EXPECT_TRUE(ok(busy_->read_manifest(other_link, "")).empty());

  // Rows the reader does not understand: an unknown kind is skipped, an unknown state is live.
  exec_sql(
      "INSERT INTO busy_sync_manifest VALUES (7, 'https://int.example', 3, '', 'ledger', 1, "
      "'h', NULL, 1, 'x', NULL, 'live', 'u'), (7, 'https://int.example', 3, '', 'master', 3, "
      "'h', NULL, 1, 'x', NULL, 'archived', 'u')");
  auto again = ok(busy_->read_manifest(k2023, ""));
  // The three earlier entries plus master 3, which sorts after masters 1 and 2 and ahead of the
  // voucher.
  ASSERT_EQ(again.size(), 4u);
  EXPECT_EQ(again[2].code, 3);
  EXPECT_EQ(again[2].state, BusyManifestState::Live);
}

TEST_F(BusyStoreTest, MastersSeenPerYearAndTheirRemoval) {
  ok(busy_->record_masters_seen(k2023, {3, 1, 2}));
  // A later, shorter list adds to what was seen and does not replace it: 2 and 3 must still be
  // there, and 1 must not appear twice.
  ok(busy_->record_masters_seen(k2023, {1}));
  ok(busy_->record_masters_seen(k2024, {1, 2}));
  // An empty list must not clear the year; master 2 is still expected for 2024 below.
  ok(busy_->record_masters_seen(k2024, {}));
  EXPECT_EQ(ok(busy_->masters_seen(k2023)), (std::vector<std::int64_t>{1, 2, 3}));
  // An applied removal of master 1 from 2024 drops only 2024's seen row.
  ok(busy_->upsert_manifest(k2024,
                            {entry(BusyRecordKind::Master, 1, 9, BusyManifestState::Deleted),
                             entry(BusyRecordKind::Voucher, 2, 9, BusyManifestState::Deleted)}));
  // The deleted voucher has code 2 as well, yet master 2 stays seen: only a deleted master removes
  // a seen row, not any entry with the same code.
  EXPECT_EQ(ok(busy_->masters_seen(k2024)), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(ok(busy_->masters_seen(k2023)), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(BusyStoreTest, ForgetLinkRemovesOnlyThatLinksRowsAndKeepsRuns) {
  auto other = k2023;
  other.integration_id = 99;
  for (auto s : {k2023, other}) {
    ok(busy_->upsert_manifest(s, {entry(BusyRecordKind::Master, 1, 1)}));
    ok(busy_->record_masters_seen(s, {1}));
  }
  // This run belongs to the link about to be forgotten, so the final count shows that history
  // outlives the link.
  BusySyncRunRecord run{.session_id = "s1",
                        .company_id = 7,
                        .api_origin = "https://int.example",
                        .integration_id = 3,
                        .state = "done",
                        .started_at = UtcTime{}};
  ok(busy_->save_run(run, 100));
  ok(busy_->forget_link(7, "https://int.example", 3));
  EXPECT_TRUE(ok(busy_->read_manifest(k2023, "")).empty());
  EXPECT_TRUE(ok(busy_->masters_seen(k2023)).empty());
  EXPECT_EQ(ok(busy_->read_manifest(other, "")).size(), 1u);
  EXPECT_EQ(ok(busy_->masters_seen(other)).size(), 1u);
  EXPECT_EQ(one("SELECT count(*) FROM busy_sync_run"), "1");
}

TEST_F(BusyStoreTest, AWriteThatFailsPartWayLeavesNothingOfItsWork) {
  // A row the database refuses, after others of the same call were written.
  exec_sql(
      "CREATE TRIGGER refuse_manifest BEFORE INSERT ON busy_sync_manifest WHEN NEW.code = 2 "
      "BEGIN SELECT RAISE(ABORT, 'refused row'); END; CREATE TRIGGER refuse_seen BEFORE INSERT "
      "ON busy_master_seen WHEN NEW.code = 2 BEGIN SELECT RAISE(ABORT, 'refused row'); END; "
      "CREATE TRIGGER refuse_prune BEFORE DELETE ON busy_sync_run BEGIN SELECT RAISE(ABORT, "
      "'refused row'); END");
  // This row gives the failing upsert something to undo: its first entry deletes master 1, which
  // would also drop this seen row.
  ok(busy_->record_masters_seen(k2023, {1}));
  BusySyncRunRecord old{.session_id = "old",
                        .company_id = 7,
                        .api_origin = "o",
                        .state = "done",
                        .started_at = UtcTime{}};
  // With room for 100 runs nothing is pruned, so the trigger on deletes does not fire yet.
  ok(busy_->save_run(old, 100));

  auto error_of = [](const auto& r) { return r ? std::string("no error") : r.error().text(); };
  // Each call does acceptable work before the refused step: master 1 before master 2, seen code 3
  // before 2, and the insert of "new" before the prune to one run tries to delete "old". Without a
  // transaction around the whole call, that first part would remain.
  for (const auto& text :
       {error_of(run(busy_->upsert_manifest(
            k2023, {entry(BusyRecordKind::Master, 1, 1, BusyManifestState::Deleted),
                    entry(BusyRecordKind::Master, 2, 1)}))),
        error_of(run(busy_->record_masters_seen(k2023, {3, 2}))),
        error_of(run(busy_->save_run(BusySyncRunRecord{.session_id = "new",
        .company_id = 7,
        .api_origin = "o",
        .state = "done",
        .started_at = UtcTime{} + 1h},
                                     1)))})
    EXPECT_NE(text.find("refused row"), std::string::npos) << text;
  EXPECT_EQ(one("SELECT count(*) FROM busy_sync_manifest"), "0");
  EXPECT_EQ(ok(busy_->masters_seen(k2023)), std::vector<std::int64_t>{1});
  EXPECT_EQ(one("SELECT group_concat(session_id) FROM busy_sync_run"), "old");
}

// Runs built here share company 7 and origin "o", the pair that page asks for. The link is a
// parameter because history is read by company and origin, across links.
class BusyRunsTest : public StoreFixture {
 protected:
  UtcTime t0 = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + 9h;
  BusySyncRunRecord run(std::string id, UtcTime started, std::int64_t integration = 3) {
    BusySyncRunRecord r;
    r.session_id = std::move(id);
    r.company_id = 7;
    r.api_origin = "o";
    r.integration_id = integration;
    r.state = "done";
    r.started_at = started;
    return r;
  }
  std::vector<std::string> page(std::optional<UtcTime> before, std::size_t limit) {
    std::vector<std::string> out;
    for (auto& r : ok(busy_->run_history_page(7, "o", before, limit))) out.push_back(r.session_id);
    return out;
  }
};

TEST_F(BusyRunsTest, SavedRunsReadBackWholeAndCountersNeverNegative) {
  auto r = run("s1", t0 + 1ms);
  r.full = true;
  r.finished_at = t0 + 5s;
  r.company_name = "Acme";
  r.financial_year_from = "2025-04-01";
  r.started_by = "asha";
  r.read = 5;
  // SQLite integers are signed 64-bit, so this count does not fit; it must come back as INT64_MAX
  // rather than wrap to a negative number.
  r.sent = UINT64_MAX;
  r.message = "Sent 5 records.";
  ok(busy_->save_run(r, 100));
  auto back = ok(busy_->run_history_page(7, "o", std::nullopt, 10));
  ASSERT_EQ(back.size(), 1u);
  auto want = r;
  want.sent = INT64_MAX;
  EXPECT_EQ(back[0], want);
  EXPECT_EQ(one("SELECT started_at FROM busy_sync_run"), "2026-03-01T09:00:00.001Z");

  // Values put in behind the repository's back: a negative counter reads as 0 and an unreadable
  // finish as none, and the run itself is still listed.
  exec_sql("UPDATE busy_sync_run SET t_failed = -3, finished_at = 'soon'");
  back = ok(busy_->run_history_page(7, "o", std::nullopt, 10));
  EXPECT_EQ(back[0].failed, 0u);
  EXPECT_EQ(back[0].finished_at, std::nullopt);
  exec_sql("UPDATE busy_sync_run SET started_at = 'yesterday'");
  EXPECT_TRUE(page(std::nullopt, 10).empty());  // unreadable start: skipped
}

TEST_F(BusyRunsTest, SaveKeepsTheNewestRunsOfTheCompanyAndOrigin) {
  // Saves s1000 to s1100, one second apart and alternating between links 0 and 1. The limit of
  // 1000 keeps all 101, so the pruning is left to the later saves.
  for (int i = 0; i < 101; ++i)
    ok(busy_->save_run(run("s" + std::to_string(1000 + i), t0 + std::chrono::seconds(i), i % 2),
                       1000));
  auto elsewhere = run("other-origin", t0);
  elsewhere.api_origin = "p";
  ok(busy_->save_run(elsewhere, 100));
  // Saving s1100 again leaves 101 runs, not 102, and the limit of 100 then removes the oldest,
  // s1000. Links are not counted apart, or neither would have reached the limit.
  ok(busy_->save_run(run("s1100", t0 + 100s), 100));  // replaces itself, then prunes
  EXPECT_EQ(one("SELECT count(*) FROM busy_sync_run WHERE api_origin = 'o'"), "100");
  EXPECT_EQ(one("SELECT count(*) FROM busy_sync_run WHERE session_id = 's1000'"), "0");
  // A limit of 0 removes even the run just saved; the one row left in the table is the run of
  // origin "p".
  ok(busy_->save_run(run("last", t0 + 1h), 0));
  EXPECT_EQ(one("SELECT count(*) FROM busy_sync_run WHERE api_origin = 'o'"), "0");
  EXPECT_EQ(one("SELECT count(*) FROM busy_sync_run"), "1");
}

TEST_F(BusyRunsTest, HistoryPagesNeverSkipRunsThatShareAStart) {
  ok(busy_->save_run(run("a", t0), 100));
  ok(busy_->save_run(run("b", t0 + 1s), 100));
  ok(busy_->save_run(run("c", t0 + 1s, 4), 100));
  ok(busy_->save_run(run("d", t0 + 2s), 100));
  EXPECT_EQ(page(std::nullopt, 0), std::vector<std::string>{});
  EXPECT_EQ(page(std::nullopt, 1), std::vector<std::string>{"d"});
  EXPECT_EQ(page(t0 + 2s, 10), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(page(t0 + 1s, 10), std::vector<std::string>{"a"});  // strictly before
  // Two runs share the start where a page of two would end: the page takes both.
  EXPECT_EQ(page(std::nullopt, 2), (std::vector<std::string>{"d", "c", "b"}));
  // Paging goes on from the last start shown, t0 + 1s, and excludes it. Had the page before ended
  // at "c", "b" would never be listed.
  EXPECT_EQ(page(t0 + 1s, 2), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace qx::adapters::sqlite
