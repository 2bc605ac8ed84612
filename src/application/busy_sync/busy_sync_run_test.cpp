// A Busy sync through the real Busy and integrations clients and the keyed store, against
// FakeBusy and the integrations fake: the first sync of a whole company, a second one that
// sends only what changed, a master deleted in Busy, and a batch the service never confirms.
#include <gtest/gtest.h>

#include <algorithm>

#include "application/busy_sync/busy_logins.hpp"
#include "application/busy_sync/busy_settings.hpp"
#include "application/busy_sync/busy_sync_fixture.hpp"
#include "testing/synthetic_busy.hpp"

namespace qx::app {
namespace {

using busy_testing::BusySyncBench;
using qx::testing::synthetic_busy_books;

std::size_t count_prefix(const std::map<std::string, int>& m, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& [k, v] : m) n += k.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

// How a run that read everything ends: errors only from the kept issues, the group counts and
// the vouchers Busy would not give; the 201st and later issues are counted, not kept.
TEST(BusySyncRun, TheFinalStateLooksAtKeptIssuesFailedCountsAndVouchersNotGiven) {
  using K = BusyIssueKind;
  const BusyStepOutcome read_all{};
  {
    BusySyncRunState c;
    for (int i = 0; i < 200; ++i)
      c.record_kind_issue(i % 2 ? K::Warning : K::Skipped, BusyResourceType::Account, std::nullopt,
                          "w");
    for (int i = 0; i < 50; ++i) c.record_kind_issue(K::Error, std::nullopt, std::nullopt, "lost");
    EXPECT_EQ(c.issues.kept.size(), 200u);
    EXPECT_EQ(c.issues.total, 250u);
    EXPECT_EQ(busy_final_state(c, read_all), BusySyncState::Done);
  }
  {
    BusySyncRunState c;
    c.vouchers_not_given = 1;
    EXPECT_EQ(busy_final_state(c, read_all), BusySyncState::DoneWithErrors);
    EXPECT_EQ(busy_run_totals(c).failed, 1u);
  }
  {
    BusySyncRunState c;
    ++c.group(BusyResourceType::SalesInvoice)->failed;
    EXPECT_EQ(c.group(BusyResourceType::NumberSeries), nullptr);  // no group shows them
    EXPECT_EQ(c.group(BusyResourceType::StockVoucher), nullptr);
    EXPECT_EQ(busy_final_state(c, read_all), BusySyncState::DoneWithErrors);
    c.record_kind_issue(K::Error, std::nullopt, std::nullopt, "e");
    EXPECT_EQ(busy_final_state(c, BusyStepOutcome(std::unexpected(BusyStop::cancelled()))),
              BusySyncState::Cancelled);
    EXPECT_EQ(busy_final_state(c, BusyStepOutcome(std::unexpected(BusyStop::stopped("x")))),
              BusySyncState::Failed);
  }
}

TEST(BusySyncRun, FirstSyncSendsEveryRecordOnceThenOnlyChanges) {
  BusySyncBench bench(synthetic_busy_books({.parties = 400, .vouchers = 5000}));
  auto first = bench.sync();
  EXPECT_EQ(first.state, BusySyncState::Done)
      << first.message.value_or("") << " " << (first.issues.empty() ? "" : first.issues[0].message);
  auto got = bench.received();
  // 5 groups, 400 parties, 60 accounts, 60 items; 5,000 vouchers; a receipt per sale.
  EXPECT_EQ(count_prefix(got, "master:"), 525u);
  EXPECT_EQ(count_prefix(got, "voucher:"), 5000u);
  EXPECT_EQ(count_prefix(got, "opening:"), 400u);
  EXPECT_EQ(count_prefix(got, "receipt:"), 834u);  // codes 100001.. whose code % 6 == 0
  for (const auto& [id, times] : got) EXPECT_EQ(times, 1) << id;

  // Two vouchers edited, one account renamed, one item added, one account deleted.
  bench.busy.edit([](qx::testing::FakeBusyCompany& c) {
    for (auto& row : c.tables["Tran1"]) {
      if (row[0].second == "100010" || row[0].second == "100011") {
        const auto code = std::stoll(row[0].second);
        row = qx::testing::synthetic_voucher_row(code, 2024, 1);
        c.vouchers[code] = qx::testing::synthetic_voucher_xml(code, row[3].second, 1);
      }
    }
    auto& masters = c.tables["Master1"];
    for (auto& row : masters)
      if (row[0].second == "5001") row[1].second = "Expense 1 (renamed)";
    masters.push_back({{"Code", "7999"},
                       {"Name", "New Item"},
                       {"MasterType", "6"},
                       {"ParentGrp", "120"},
                       {"CreationTime", "2024-05-01 09:00:00"}});
    std::erase_if(masters, [](const auto& row) { return row[0].second == "5003"; });
  });
  auto second = bench.sync();
  EXPECT_EQ(second.state, BusySyncState::Done) << second.message.value_or("");
  auto again = bench.received();
  std::map<std::string, int> fresh;
  for (const auto& [id, times] : again)
    if (times != (got.contains(id) ? got.at(id) : 0)) fresh[id] = times;
  std::map<std::string, int> expected = {{"voucher:100010", 2},
                                         {"voucher:100011", 2},
                                         {"master:5001", 2},
                                         {"master:7999", 1},
                                         {"removed master:5003", 1}};
  EXPECT_EQ(fresh, expected);
  EXPECT_EQ(second.groups[0].sent, 2u);  // the renamed account and the removal

  // A third sync with nothing changed sends nothing.
  bench.sync();
  EXPECT_EQ(bench.received(), again);
}

}  // namespace
}  // namespace qx::app

namespace qx::app {
namespace {

qx::testing::FakeBusyCompany small_books(std::size_t vouchers = 12) {
  return qx::testing::synthetic_busy_books(
      {.parties = 4, .accounts = 2, .items = 2, .vouchers = vouchers});
}

std::vector<std::string> posted_keys(const BusySyncBench& bench) {
  std::vector<std::string> keys;
  for (const auto& r : bench.links.requests())
    if (r.method == "POST" && r.path.ends_with("/records"))
      keys.push_back(Json::parse(r.body).value("batch_key", ""));
  return keys;
}

TEST(BusySyncRun, AHalfSavedLoginIsNeverSentToBusy) {
  BusySyncBench bench(small_books());
  bench.vault->fail_reads_of("busy.7.password");  // saved in part: no readable password
  auto started = adapters::sqlite::testing::wait(
      bench.rt, start_busy_sync(bench.state, busy_testing::kBusyCompany, false,
                                busy_testing::fast_busy_timings()));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code(), "QX-BUSY-NOT-READY");
  // Busy is probed (no login goes with a probe), and never sent the user and password.
  EXPECT_TRUE(bench.busy.requests_of("query").empty());
  for (const auto& seen : bench.busy.requests()) EXPECT_EQ(seen.header("Username"), "");
  EXPECT_TRUE(bench.received().empty());

  const auto with = [](std::optional<std::string> password) {
    return std::optional<SavedBusyLogin>(SavedBusyLogin{981, "owner", std::move(password)});
  };
  EXPECT_FALSE(usable_busy_login(with(std::nullopt), "127.0.0.1"));
  EXPECT_FALSE(usable_busy_login(std::nullopt, "127.0.0.1"));
  auto login = usable_busy_login(with("s3cret"), "127.0.0.1");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->port, 981);
  EXPECT_EQ(login->password, "s3cret");
}

TEST(BusySyncRun, ABatchNotConfirmedGoesAgainUnderItsKey) {
  BusySyncBench bench(small_books());
  bench.links.hold_dispatches(true);
  auto stopped = bench.sync();
  EXPECT_EQ(stopped.state, BusySyncState::Failed);
  EXPECT_EQ(stopped.message.value_or(""),
            "Quorvane took the records but has not confirmed them for 32 minutes, so the sync "
            "stopped. Sync again in a few minutes; nothing is sent twice.");
  const auto first_keys = posted_keys(bench);
  ASSERT_EQ(first_keys.size(), 1u);

  bench.links.hold_dispatches(false);
  auto done = bench.sync();
  EXPECT_EQ(done.state, BusySyncState::Done) << done.message.value_or("");
  const auto keys = posted_keys(bench);
  ASSERT_GT(keys.size(), 1u);
  EXPECT_EQ(keys[1], first_keys[0]);  // the unconfirmed batch again, under the same key
  for (const auto& [id, times] : bench.received()) EXPECT_EQ(times, 1) << id;
  EXPECT_EQ(bench.received().count("master:116"), 1u);
}

TEST(BusySyncRun, BusyGoingAwayPartWaySendsWhatWasCheckedAndKeepsTheLastSyncTime) {
  BusySyncBench bench(small_books(600));
  bench.busy.answer_as_other_server_after("voucher", 450);
  auto failed = bench.sync();
  EXPECT_EQ(failed.state, BusySyncState::Failed);
  EXPECT_TRUE(failed.message.value_or("").ends_with(
      "What was read before Busy stopped was sent; the next sync reads the rest."))
      << failed.message.value_or("");
  EXPECT_FALSE(bench.vault->peek("busy.7.last_sync_at"));
  const auto partial = bench.received();
  std::size_t vouchers = 0;
  for (const auto& [id, _] : partial) vouchers += id.rfind("voucher:", 0) == 0;
  EXPECT_GT(vouchers, 0u);
  EXPECT_LT(vouchers, 600u);

  bench.busy.answer_as_other_server_after("voucher", -1);
  bench.busy.set_mode(qx::testing::FakeBusy::Mode::Normal);
  auto done = bench.sync();
  EXPECT_EQ(done.state, BusySyncState::Done) << done.message.value_or("");
  EXPECT_TRUE(bench.vault->peek("busy.7.last_sync_at"));
  vouchers = 0;
  for (const auto& [id, times] : bench.received()) {
    EXPECT_EQ(times, 1) << id;
    vouchers += id.rfind("voucher:", 0) == 0;
  }
  EXPECT_EQ(vouchers, 600u);
}

// Busy showing a message box part-way through the vouchers (404 to every request): the run
// says so on the live record and waits; closed, the read carries on with the same voucher and
// sends every voucher once. Left open past the run's limit, the run stops and says why.
TEST(BusySyncRun, AMessageInBusyHoldsTheReadUntilItIsClosed) {
  const std::string waiting =
      "Busy is showing a message. Close it in Busy and the sync carries on.";
  struct Case {
    bool closed;
    BusySyncState end;
  } cases[] = {{true, BusySyncState::Done}, {false, BusySyncState::Failed}};
  for (const auto& c : cases) {
    BusySyncBench bench(small_books(40));
    bench.busy.show_message_after("voucher", 15);
    auto timings = busy_testing::fast_busy_timings();
    // Closed: the limit is out of reach, so the run can only go on once the message is gone.
    if (c.closed) timings.blocked_limit = 100'000'000;
    auto started = adapters::sqlite::testing::wait(
        bench.rt, start_busy_sync(bench.state, busy_testing::kBusyCompany, false, timings));
    ASSERT_TRUE(started);
    auto live = [&] {
      return bench.state->busy_runtime->with([](const BusyRuntime& r) {
        return r.running ? std::optional(r.running->snapshot) : std::nullopt;
      });
    };
    bool seen = false;
    for (int i = 0; i < 30000 && !seen; ++i) {
      auto s = live();
      seen = s && s->message == waiting;
      if (seen) EXPECT_EQ(s->state, BusySyncState::Reading);
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(seen) << c.closed;
    if (c.closed) bench.busy.set_mode(qx::testing::FakeBusy::Mode::Normal);
    for (int i = 0; i < 60000; ++i) {
      if (!bench.state->busy_runtime->with(
              [](const BusyRuntime& r) { return r.activity.has_value(); }))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto end = busy_sync_snapshot_of(*bench.state->busy_runtime, busy_testing::kBusyCompany);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->state, c.end) << end->message.value_or("");
    if (c.closed) {
      EXPECT_NE(end->message, waiting);
      EXPECT_EQ(count_prefix(bench.received(), "voucher:"), 40u);
      for (const auto& [id, times] : bench.received()) EXPECT_EQ(times, 1) << id;
    } else {
      EXPECT_TRUE(end->message.value_or("").starts_with(
          "Busy kept showing a message and did not answer, so the sync stopped."))
          << end->message.value_or("");
    }
  }
}

// A Physical Stock voucher (type 61) and a voucher without a date are not sent, and the run
// says so once for the stock vouchers and once per undated voucher (skipped, not failed); the
// others go out.
TEST(BusySyncRun, StockAndUndatedVouchersAreNamedAndNotSent) {
  BusySyncBench bench(small_books(12));
  std::string undated_no;
  bench.busy.edit([&](qx::testing::FakeBusyCompany& c) {
    for (auto& row : c.tables["Tran1"]) {
      const std::string code = row[0].second;
      for (auto& [column, value] : row) {
        if (code == "100003" && column == "VchType") value = "61";
        if (code == "100004" && column == "Date") value = "";
        if (code == "100004" && column == "VchNo") undated_no = value;
      }
    }
  });
  ASSERT_FALSE(undated_no.empty());
  auto done = bench.sync();
  EXPECT_EQ(done.state, BusySyncState::Done) << done.message.value_or("");
  const auto got = bench.received();
  EXPECT_EQ(count_prefix(got, "voucher:"), 10u);
  EXPECT_FALSE(got.contains("voucher:100003"));
  EXPECT_FALSE(got.contains("voucher:100004"));
  std::vector<std::string> skipped;
  for (const auto& i : done.issues) {
    EXPECT_NE(i.kind, BusyIssueKind::Error) << i.message;
    if (i.kind == BusyIssueKind::Skipped)
      skipped.push_back(i.reference.value_or("-") + " | " + i.message);
  }
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped,
            (std::vector<std::string>{
                "- | Physical stock: 1 voucher(s) not imported. Busy does not give out Physical "
                "Stock vouchers, so they stay in Busy only.",
                "No. " + undated_no +
                    " | This voucher has no date in Busy, so it was not sent. Give it a date in "
                    "Busy; it is sent on the next sync."}));
}

// A sync memory that cannot be read: the run reads nothing from Busy and sends nothing, ends
// failed with words that say why, and is still kept in the history and reported as finished;
// a session start the service refuses is only logged.
TEST(BusySyncRun, ASyncMemoryThatCannotBeReadStopsTheRunBeforeBusyIsRead) {
  BusySyncBench bench(small_books());
  adapters::sqlite::testing::sql(bench.handle, "DROP TABLE busy_sync_manifest");
  bench.links.fail_next("POST", "/api/busy/" + std::to_string(bench.integration) + "/sessions", 503,
                        "unavailable", "try later");
  const std::string why =
      "Quorvane could not read its sync memory on this computer, so the sync did not start. "
      "Close and reopen the app, then sync again.";
  auto end = bench.sync();
  EXPECT_EQ(end.state, BusySyncState::Failed);
  EXPECT_EQ(end.message, why);
  EXPECT_TRUE(bench.received().empty());
  EXPECT_TRUE(bench.busy.requests_of("voucher").empty());

  auto history = adapters::sqlite::testing::wait(
      bench.rt, bench.store->run_history_page(busy_testing::kBusyCompany, "", std::nullopt, 10));
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ((*history)[0].state, "failed");
  EXPECT_EQ((*history)[0].message, why);
  const auto finished = bench.links.integration(bench.integration)->finished_sessions;
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0]["state"], "done_with_errors") << finished[0].dump();
  EXPECT_EQ(finished[0]["totals"]["state"], "failed");
  EXPECT_FALSE(bench.vault->peek("busy.7.last_sync_at"));
  std::size_t starts = 0;
  for (const auto& r : bench.links.requests()) starts += r.path.ends_with("/sessions") ? 1 : 0;
  EXPECT_EQ(starts, 1u);  // asked once, refused, and the run went on to its end
}

// Removals wait for strong evidence. More vouchers gone than the guard allows (here 51, over
// the floor of 50) are held back with a warning until a full sync; a master gone from a list
// that could not be confirmed complete is not removed either.
TEST(BusySyncRun, RemovalsOnWeakEvidenceAreHeldBack) {
  auto removed = [](const BusySyncBench& b, const std::string& prefix) {
    return count_prefix(b.received(), "removed " + prefix);
  };
  auto warnings = [](const BusySyncSnapshot& s) {
    std::vector<std::string> out;
    for (const auto& i : s.issues)
      if (i.kind == BusyIssueKind::Warning) out.push_back(i.message);
    return out;
  };
  BusySyncBench bench(small_books(60));
  ASSERT_EQ(bench.sync().state, BusySyncState::Done);

  bench.busy.edit([](qx::testing::FakeBusyCompany& c) {
    std::erase_if(c.tables["Tran1"], [](const auto& row) {
      return std::stoll(row[0].second) < qx::testing::kFirstVoucherCode + 51;
    });
  });
  auto held = bench.sync();
  EXPECT_EQ(held.state, BusySyncState::Done) << held.message.value_or("");
  EXPECT_EQ(removed(bench, "voucher:"), 0u);
  EXPECT_EQ(warnings(held),
            (std::vector<std::string>{
                "51 vouchers are missing from Busy since the last sync. This usually means "
                "another year or a restored backup is open. Nothing was removed from Quorvane. If "
                "they were really deleted in Busy, run a full sync to remove them here too."}));
  auto full = bench.sync(true);
  EXPECT_EQ(full.state, BusySyncState::Done) << full.message.value_or("");
  EXPECT_EQ(removed(bench, "voucher:"), 51u);

  // A master deleted in Busy while another has no code Quorvane can read.
  bench.busy.edit([](qx::testing::FakeBusyCompany& c) {
    auto& masters = c.tables["Master1"];
    std::erase_if(masters, [](const auto& row) { return row[0].second == "5001"; });
    masters.push_back({{"Code", ""},
                       {"Name", "Unreadable"},
                       {"MasterType", "2"},
                       {"ParentGrp", "120"},
                       {"CreationTime", "2024-05-01 09:00:00"}});
  });
  auto unsure = bench.sync();
  EXPECT_EQ(unsure.state, BusySyncState::Done) << unsure.message.value_or("");
  EXPECT_EQ(removed(bench, "master:"), 0u);
  const auto said = warnings(unsure);
  EXPECT_NE(std::find(said.begin(), said.end(),
                      "1 account(s) or item(s) sent before were not in Busy's list this time, but "
                      "the list could not be confirmed as complete. Nothing was removed from "
                      "Quorvane. Sync again when Busy is idle."),
            said.end())
      << ::testing::PrintToString(said);
}

// A kind the cloud does not take yet: its batch is refused, the vouchers of that kind are
// skipped with one plain sentence, the others go out, and the run is not an error.
TEST(BusySyncRun, AKindTheCloudDoesNotTakeYetIsSkippedAndTheRestIsSent) {
  BusySyncBench bench(small_books(12));
  const std::int64_t order = qx::testing::kFirstVoucherCode + 4;
  bench.busy.edit([&](qx::testing::FakeBusyCompany& c) {
    for (auto& row : c.tables["Tran1"])
      if (row[0].second == std::to_string(order))
        for (auto& [column, value] : row)
          if (column == "VchType") value = "12";
    c.vouchers[order] = "<SalesOrder><VchNo>SO-1</VchNo></SalesOrder>";
  });
  bench.links.refuse_resource_type("sales_order", "resource type sales_order is not supported");
  auto done = bench.sync();
  EXPECT_EQ(done.state, BusySyncState::Done) << done.message.value_or("");
  const auto got = bench.received();
  EXPECT_EQ(count_prefix(got, "voucher:"), 11u);
  EXPECT_FALSE(got.contains("voucher:" + std::to_string(order)));
  std::vector<std::string> said;
  for (const auto& i : done.issues)
    if (i.resource_type == "sales_order")
      said.push_back(std::string(busy_issue_kind_name(i.kind)) + " | " + i.message);
  EXPECT_EQ(said, (std::vector<std::string>{
                      "skipped | Quorvane does not take sales orders from Busy yet, so they were "
                      "not imported. They are sent again on a later sync."}));
  for (const auto& g : done.groups)
    if (g.resource_type == "sales_order") {
      EXPECT_EQ(g.skipped, 1u);
      EXPECT_EQ(g.failed, 0u);
    }

  // Refused for another reason: an error that begins with the cloud's words, counted failed.
  bench.links.refuse_resource_type("sales_order", "  Order series is closed. ");
  auto refused = bench.sync(true);
  EXPECT_EQ(refused.state, BusySyncState::DoneWithErrors) << refused.message.value_or("");
  said.clear();
  for (const auto& i : refused.issues)
    if (i.resource_type == "sales_order")
      said.push_back(std::string(busy_issue_kind_name(i.kind)) + " | " + i.message);
  EXPECT_EQ(said, (std::vector<std::string>{"error | Order series is closed. The sales orders were "
                                            "not imported; they are sent again on the next "
                                            "sync."}));
}

TEST(BusySyncRun, AStopEndsTheRunCancelledAndCancelsTheBatchInHand) {
  BusySyncBench bench(small_books());
  bench.links.hold_dispatches(true);
  // The cancel's own time limit is ten "seconds" of the fast clock, 10 ms: a slow machine (a
  // sanitizer build under load) can need longer to reach the fake, and the test is about the
  // cancel being sent, not about its limit.
  auto timings = busy_testing::fast_busy_timings();
  timings.cancel_limit = 5000;
  auto started = adapters::sqlite::testing::wait(
      bench.rt, start_busy_sync(bench.state, busy_testing::kBusyCompany, false, timings));
  ASSERT_TRUE(started);
  for (int i = 0; i < 30000 && posted_keys(bench).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  request_busy_sync_cancel(*bench.state->busy_runtime, busy_testing::kBusyCompany);
  request_busy_sync_cancel(*bench.state->busy_runtime, 99);  // no sync there: nothing happens
  for (int i = 0; i < 30000; ++i) {
    if (!bench.state->busy_runtime->with(
            [](const BusyRuntime& r) { return r.activity.has_value(); }))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  auto end = busy_sync_snapshot_of(*bench.state->busy_runtime, busy_testing::kBusyCompany);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->state, BusySyncState::Cancelled);
  EXPECT_EQ(end->message, "You stopped this sync. What was already sent is kept.");
  EXPECT_EQ(end->step, "Stopped");
  std::size_t cancels = 0;
  for (const auto& r : bench.links.requests()) cancels += r.path.ends_with("/cancel") ? 1 : 0;
  EXPECT_EQ(cancels, 1u);
}

// Waits until the run has given its claim back.
void wait_for_run_end(const BusySyncBench& bench) {
  for (int i = 0; i < 60000; ++i) {
    if (!bench.state->busy_runtime->with(
            [](const BusyRuntime& r) { return r.activity.has_value(); }))
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ADD_FAILURE() << "the run did not end";
}

template <class Ready>
void wait_until(Ready ready) {
  for (int i = 0; i < 60000 && !ready(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(ready());
}

// An integrations service that never answers the session reports: each is given up after its
// limit and the run reads, sends and notes the link as if they had been answered. A second run
// with nothing to send leaves the link's year and time of the last sync where they were.
TEST(BusySyncRun, SessionReportsThatNeverAnswerDoNotHoldTheRun) {
  BusySyncBench bench(small_books());
  bench.links.hold_sessions(true);
  auto done = bench.sync();
  EXPECT_EQ(done.state, BusySyncState::Done) << done.message.value_or("");
  EXPECT_EQ(count_prefix(bench.received(), "voucher:"), 12u);
  EXPECT_TRUE(bench.vault->peek("busy.7.last_sync_at"));
  EXPECT_TRUE(bench.links.integration(bench.integration)->sessions.empty());
  EXPECT_TRUE(bench.links.integration(bench.integration)->finished_sessions.empty());
  bench.links.hold_sessions(false);

  bench.vault->put("busy.7.last_sync_at", "2024-01-01T00:00:00.000Z");
  bench.vault->put("busy.7.year_from", "2023-04-01");
  auto again = bench.sync();
  EXPECT_EQ(again.state, BusySyncState::Done) << again.message.value_or("");
  EXPECT_EQ(bench.vault->peek("busy.7.last_sync_at"), "2024-01-01T00:00:00.000Z");
  EXPECT_EQ(bench.vault->peek("busy.7.year_from"), "2023-04-01");
}

// Something happens while the run waits on Busy's answer in the masters read: the user stops
// the sync, the user signs out (the runtime is reset), the company is unlinked on this
// computer, or Busy goes away before anything was read.
TEST(BusySyncRun, WhatHappensDuringTheMastersReadDecidesHowTheRunEnds) {
  enum class Event { Cancel, Reset, Unlink, BusyGone };
  for (const Event event : {Event::Cancel, Event::Reset, Event::Unlink, Event::BusyGone}) {
    SCOPED_TRACE(static_cast<int>(event));
    BusySyncBench bench(small_books());
    auto timings = busy_testing::fast_busy_timings();
    timings.report_limit = 100'000'000;  // the run waits for the start report here
    bench.links.hold_sessions(true);
    auto started = adapters::sqlite::testing::wait(
        bench.rt, start_busy_sync(bench.state, busy_testing::kBusyCompany, false, timings));
    ASSERT_TRUE(started);
    const auto session_asked = [&] {
      for (const auto& r : bench.links.requests())
        if (r.path.ends_with("/sessions")) return true;
      return false;
    };
    wait_until(session_asked);
    const std::size_t queries = bench.busy.requests_of("query").size();
    if (event == Event::BusyGone)
      bench.busy.answer_as_other_server_after("query", 0);
    else
      bench.busy.hold("query");
    bench.links.hold_sessions(false);
    wait_until([&] { return bench.busy.requests_of("query").size() > queries; });
    if (event == Event::Cancel)
      request_busy_sync_cancel(*bench.state->busy_runtime, busy_testing::kBusyCompany);
    if (event == Event::Reset) reset_busy_runtime(*bench.state->busy_runtime);
    if (event == Event::Unlink)
      ASSERT_TRUE(
          adapters::sqlite::testing::wait(bench.rt, bench.vault->remove("busy.7.integration_id")));
    bench.busy.release("query");
    wait_for_run_end(bench);

    const auto end = busy_sync_snapshot_of(*bench.state->busy_runtime, busy_testing::kBusyCompany);
    auto history = adapters::sqlite::testing::wait(
        bench.rt, bench.store->run_history_page(busy_testing::kBusyCompany, "", std::nullopt, 10));
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 1u);
    const auto finished = bench.links.integration(bench.integration)->finished_sessions;
    ASSERT_EQ(finished.size(), 1u);
    switch (event) {
      case Event::Cancel:
        ASSERT_TRUE(end);
        EXPECT_EQ(end->state, BusySyncState::Cancelled);
        EXPECT_EQ(end->message, "You stopped this sync. What was already sent is kept.");
        EXPECT_EQ((*history)[0].state, "cancelled");
        EXPECT_EQ(finished[0]["state"], "done_with_errors");
        EXPECT_EQ(finished[0]["totals"]["state"], "cancelled");
        EXPECT_TRUE(bench.received().empty());
        break;
      case Event::Reset:
        EXPECT_FALSE(end);  // no last record for the UI after a sign-out
        EXPECT_EQ((*history)[0].state, "cancelled");
        break;
      case Event::Unlink:
        ASSERT_TRUE(end);
        EXPECT_EQ(end->state, BusySyncState::Done) << end->message.value_or("");
        EXPECT_EQ(count_prefix(bench.received(), "voucher:"), 12u);
        EXPECT_FALSE(bench.vault->peek("busy.7.last_sync_at"));
        EXPECT_EQ(bench.vault->peek("busy.7.year_from"), "2024-04-01");
        break;
      case Event::BusyGone:
        ASSERT_TRUE(end);
        EXPECT_EQ(end->state, BusySyncState::Failed);
        EXPECT_TRUE(end->message.value_or("").ends_with(
            " Nothing new had been read from Busy yet, so nothing was sent."))
            << end->message.value_or("");
        EXPECT_TRUE(bench.received().empty());
        EXPECT_EQ((*history)[0].state, "failed");
        EXPECT_EQ(finished[0]["totals"]["state"], "failed");
        break;
    }
  }
}

// The record posts of a run in order, each as its resource type, "invoice_payment+receipts"
// for the receipts of cash sales and "openings" for the opening balances of parties; one entry
// per run of posts of the same name.
std::vector<std::string> post_order(const BusySyncBench& bench) {
  std::vector<std::string> out;
  for (const auto& r : bench.links.requests()) {
    if (r.method != "POST" || !r.path.ends_with("/records")) continue;
    const auto post = qx::testing::FakeCloudLink::read_records_post(r.body);
    const auto any = [&](auto pred) {
      return std::any_of(post.records.begin(), post.records.end(), pred);
    };
    std::string name = post.resource_type;
    if (name == "invoice_payment" && any([](const auto& x) { return x.sale_xml; }))
      name += "+receipts";
    if (name == "journal_entry" && any([](const auto& x) { return x.kind == "master"; }))
      name = "openings";
    if (out.empty() || out.back() != name) out.push_back(name);
  }
  return out;
}

// Masters go first, then the vouchers kind by kind, the receipts of cash sales right after the
// receipts and payments and before the journals. When Busy stops answering the read that
// confirms which masters were deleted, the run warns once, removes no master, and still sends
// the masters and vouchers that changed.
TEST(BusySyncRun, MastersThenVouchersInTheirOrderAndAnUnconfirmedRemovalWaits) {
  BusySyncBench bench(small_books(60));
  ASSERT_EQ(bench.sync().state, BusySyncState::Done);
  const auto order = post_order(bench);
  const std::vector<std::string> kinds = {
      "sales_order",  "purchase_order", "sales_invoice",   "purchase_invoice",
      "credit_note",  "debit_note",     "invoice_payment", "invoice_payment+receipts",
      "journal_entry"};
  std::size_t at = 0;
  bool vouchers = false, receipts = false;
  for (const auto& name : order) {
    const auto kind = std::find(kinds.begin(), kinds.end(), name);
    if (kind == kinds.end()) {
      EXPECT_FALSE(vouchers) << "a master after the vouchers: " << ::testing::PrintToString(order);
      continue;
    }
    vouchers = true;
    receipts = receipts || name == "invoice_payment+receipts";
    const auto index = static_cast<std::size_t>(kind - kinds.begin());
    EXPECT_GE(index, at) << ::testing::PrintToString(order);
    at = index;
  }
  EXPECT_TRUE(receipts) << ::testing::PrintToString(order);

  bench.busy.edit([](qx::testing::FakeBusyCompany& c) {
    std::erase_if(c.tables["Master1"], [](const auto& row) { return row[0].second == "5001"; });
    for (auto& row : c.tables["Tran1"])
      if (row[0].second == "100010") {
        row = qx::testing::synthetic_voucher_row(100010, 2024, 1);
        c.vouchers[100010] = qx::testing::synthetic_voucher_xml(100010, row[3].second, 1);
      }
  });
  bench.busy.answer_as_other_server_to("select top 500 Code from Master1");
  const auto before = bench.received();
  auto unsure = bench.sync();
  EXPECT_EQ(unsure.state, BusySyncState::Done) << unsure.message.value_or("");
  std::size_t warned = 0;
  for (const auto& i : unsure.issues)
    warned += i.message ==
              "Busy stopped answering before Quorvane could check which accounts were deleted in "
              "Busy, so none were removed this time.";
  EXPECT_EQ(warned, 1u);
  EXPECT_EQ(count_prefix(bench.received(), "removed master:"), 0u);
  EXPECT_EQ(bench.received().at("voucher:100010"), before.at("voucher:100010") + 1);
}

// What the voucher list read meets after the masters were read stops the pass before anything
// is sent: another company opened in Busy meanwhile, or a voucher dated outside the linked year.
TEST(BusySyncRun, AStopMetWhileTheVoucherListIsReadSendsNothing) {
  const std::string list_page = "select top 500 * from Tran1 where VchCode > 0";
  for (const bool other_company : {true, false}) {
    SCOPED_TRACE(other_company);
    BusySyncBench bench(small_books());
    bench.busy.hold_queries(list_page);
    auto started = adapters::sqlite::testing::wait(
        bench.rt, start_busy_sync(bench.state, busy_testing::kBusyCompany, false,
                                  busy_testing::fast_busy_timings()));
    ASSERT_TRUE(started);
    wait_until([&] {
      for (const auto& q : bench.busy.requests_of("query"))
        if (q.header("Qry").starts_with(list_page)) return true;
      return false;
    });
    bench.busy.edit([&](qx::testing::FakeBusyCompany& c) {
      if (other_company) {
        for (auto& row : c.tables["Master1"]) {
          bool group = false;
          for (const auto& [column, value] : row)
            group = group || (column == "MasterType" && value == "1");
          if (group)
            for (auto& [column, value] : row)
              if (column == "CreationTime") value = "2020-01-01 00:00:00";
        }
        return;
      }
      for (auto& row : c.tables["Tran1"])
        if (row[0].second == "100003")
          for (auto& [column, value] : row)
            if (column == "Date") value = "2024-03-31";
    });
    bench.busy.hold_queries("");
    wait_for_run_end(bench);
    const auto end = busy_sync_snapshot_of(*bench.state->busy_runtime, busy_testing::kBusyCompany);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->state, BusySyncState::Failed);
    if (other_company)
      EXPECT_TRUE(end->message.value_or("").starts_with(
          "The company open in Busy changed, so the sync stopped."))
          << end->message.value_or("");
    else
      EXPECT_EQ(end->message,
                "Busy holds vouchers dated of 31 Mar 2024, which is outside the financial year 1 "
                "Apr 2024 to 31 Mar 2025. Open that year in Busy, or enter the first day of the "
                "year that is open. Nothing was sent.");
    EXPECT_TRUE(bench.received().empty());
    // Out of the year, no voucher is fetched even to learn its kind.
    if (!other_company) EXPECT_TRUE(bench.busy.requests_of("voucher").empty());
  }
}

// The key and the voucher codes of the first batch posted with the voucher `code`.
std::pair<std::string, std::set<std::int64_t>> batch_of(const BusySyncBench& bench,
                                                        std::int64_t code) {
  for (const auto& r : bench.links.requests()) {
    if (r.method != "POST" || !r.path.ends_with("/records")) continue;
    const auto post = qx::testing::FakeCloudLink::read_records_post(r.body);
    std::set<std::int64_t> codes;
    for (const auto& x : post.records)
      if (x.kind == "voucher" && x.code) codes.insert(*x.code);
    if (codes.contains(code)) return {post.batch_key, codes};
  }
  return {};
}

// A batch the service imports in part: when its errors name every record it did not import,
// the others are remembered and only those are sent again by the next sync; when they name
// fewer than it counts as failed, nothing of the batch is remembered and the next sync sends
// the same batch again under its key.
TEST(BusySyncRun, RecordsTheServiceDidNotImportAreSentAgain) {
  const std::int64_t a = qx::testing::kFirstVoucherCode + 2;
  const std::int64_t b = a + 6;  // the same kind of voucher
  for (const std::size_t unnamed : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(unnamed);
    BusySyncBench bench(small_books(60));
    bench.links.refuse_records({"voucher:" + std::to_string(a), "voucher:" + std::to_string(b)},
                               unnamed);
    auto first = bench.sync();
    EXPECT_EQ(first.state, BusySyncState::DoneWithErrors) << first.message.value_or("");
    std::uint64_t failed = 0;
    for (const auto& g : first.groups) failed += g.failed;
    EXPECT_EQ(failed, 2u);
    std::size_t errors = 0;
    for (const auto& i : first.issues) errors += i.message == "refused by the service";
    EXPECT_EQ(errors, 2 - unnamed);
    const auto [key, batch] = batch_of(bench, a);
    ASSERT_TRUE(batch.contains(b));
    ASSERT_GT(batch.size(), 2u);

    bench.links.refuse_records({});
    const auto before = bench.received();
    bench.sync();
    const auto keys = posted_keys(bench);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), key), unnamed > 0 ? 2 : 1);
    if (unnamed > 0) continue;
    for (const auto& [id, times] : bench.received()) {
      if (!id.starts_with("voucher:")) continue;
      const auto code = std::stoll(id.substr(8));
      EXPECT_EQ(times, before.at(id) + (code == a || code == b ? 1 : 0)) << id;
    }
  }
}

// The service keeps its own newer copy of two vouchers (another computer synced them): the run
// says so once for the batch, and the batch is not remembered, so all of it goes out again.
TEST(BusySyncRun, ABatchWhoseNewerCopiesTheServiceKeptIsSentAgain) {
  const std::int64_t a = qx::testing::kFirstVoucherCode + 2;
  const std::int64_t b = a + 6;  // the same kind of voucher
  BusySyncBench bench(small_books(60));
  bench.links.hold_newer_copies({"voucher:" + std::to_string(a), "voucher:" + std::to_string(b)});
  auto first = bench.sync();
  EXPECT_EQ(first.state, BusySyncState::Done) << first.message.value_or("");
  const auto [key, batch] = batch_of(bench, a);
  ASSERT_TRUE(batch.contains(b));
  std::vector<std::string> said;
  for (const auto& i : first.issues)
    if (i.message.starts_with("Quorvane already holds a newer copy")) {
      EXPECT_EQ(i.kind, BusyIssueKind::Warning);
      EXPECT_EQ(i.reference, std::nullopt);
      said.push_back(i.message);
    }
  EXPECT_EQ(said, (std::vector<std::string>{
                      "Quorvane already holds a newer copy of 2 record(s) of this batch, so it "
                      "kept its own. This happens when another computer synced them, or this "
                      "computer's clock was set back. The " +
                      std::to_string(batch.size()) +
                      " record(s) of the batch are sent again on the next sync."}));

  // The next sync builds the same batch and posts it again under its key; the service answers
  // it as a replay, which never reads as newer copies, so it is remembered then.
  bench.links.hold_newer_copies({});
  auto second = bench.sync();
  auto keys = posted_keys(bench);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 2);
  for (const auto& i : second.issues)
    EXPECT_FALSE(i.message.starts_with("Quorvane already holds a newer copy")) << i.message;
  bench.sync();
  keys = posted_keys(bench);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 2);
}

// A record imported with a warning: the warning is shown against the record it names, by the
// record's Busy reference; a warning that names no record is shown with no reference, never
// under its machine code.
TEST(BusySyncRun, AWarningIsShownAgainstTheRecordItNames) {
  const std::int64_t code = qx::testing::kFirstVoucherCode + 2;
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named);
    BusySyncBench bench(small_books(12));
    bench.links.warn_records({"voucher:" + std::to_string(code)}, named);
    auto end = bench.sync();
    EXPECT_EQ(end.state, BusySyncState::Done) << end.message.value_or("");
    std::vector<std::optional<std::string>> references;
    for (const auto& i : end.issues)
      if (i.kind == BusyIssueKind::Warning && i.message == "The GSTIN could not be verified.")
        references.push_back(i.reference);
    ASSERT_EQ(references.size(), 1u);
    if (named) {
      ASSERT_TRUE(references[0]);
      EXPECT_NE(*references[0], "gstin_unverified");
      EXPECT_FALSE(references[0]->empty());
    } else {
      EXPECT_EQ(references[0], std::nullopt);
    }
  }
}

// The year check's voucher count comes back without a row while the run reads vouchers: Busy's
// reply could not be read, and the run says so rather than taking the year for changed.
TEST(BusySyncRun, AYearCheckWhoseCountCannotBeReadStopsAsUnreadable) {
  BusySyncBench bench(small_books(12));
  auto timings = busy_testing::fast_busy_timings();
  timings.report_limit = 100'000'000;
  bench.links.hold_sessions(true);
  auto started = adapters::sqlite::testing::wait(
      bench.rt, start_busy_sync(bench.state, busy_testing::kBusyCompany, false, timings));
  ASSERT_TRUE(started);
  wait_until([&] {
    for (const auto& r : bench.links.requests())
      if (r.path.ends_with("/sessions")) return true;
    return false;
  });
  bench.busy.answer_no_rows_to("select count(*) as Cnt, min([Date])");
  bench.links.hold_sessions(false);
  wait_for_run_end(bench);
  const auto end = busy_sync_snapshot_of(*bench.state->busy_runtime, busy_testing::kBusyCompany);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->state, BusySyncState::Failed);
  EXPECT_TRUE(end->message.value_or("").starts_with(
      "Quorvane could not read Busy's reply, so the sync stopped."))
      << end->message.value_or("");
}

// Busy switched to another year of the same company while the run fetches vouchers: the
// check before sending stops the run with the year sentence, whether the other year's vouchers
// lie after this one or the other year holds none at all.
TEST(BusySyncRun, AnotherYearOpenedWhileVouchersAreReadStopsTheRun) {
  const std::string sentence =
      "The financial year open in Busy changed while Quorvane was reading it, so the sync "
      "stopped. Nothing read after the change was sent. Keep ";
  for (const bool empty_year : {false, true}) {
    SCOPED_TRACE(empty_year);
    BusySyncBench bench(small_books(12));
    bench.busy.hold("voucher");
    auto started = adapters::sqlite::testing::wait(
        bench.rt, start_busy_sync(bench.state, busy_testing::kBusyCompany, false,
                                  busy_testing::fast_busy_timings()));
    ASSERT_TRUE(started);
    wait_until([&] { return !bench.busy.requests_of("voucher").empty(); });
    bench.busy.edit([&](qx::testing::FakeBusyCompany& c) {
      auto& rows = c.tables["Tran1"];
      if (empty_year) {
        rows.clear();
        return;
      }
      for (auto& row : rows)
        for (auto& [column, value] : row)
          if (column == "Date") value = "2025-05-01";
    });
    bench.busy.release("voucher");
    wait_for_run_end(bench);
    const auto end = busy_sync_snapshot_of(*bench.state->busy_runtime, busy_testing::kBusyCompany);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->state, BusySyncState::Failed);
    EXPECT_TRUE(end->message.value_or("").starts_with(sentence)) << end->message.value_or("");
    EXPECT_EQ(count_prefix(bench.received(), "voucher:"), 0u);
  }
}

// A voucher Busy lists but will not give: the run ends done with errors and its history entry
// counts it failed, though no group shows a failed record.
TEST(BusySyncRun, AVoucherBusyWillNotGiveCountsAsFailed) {
  BusySyncBench bench(small_books(12));
  bench.busy.edit([](qx::testing::FakeBusyCompany& c) {
    c.vouchers.erase(qx::testing::kFirstVoucherCode + 4);
  });
  auto end = bench.sync();
  EXPECT_EQ(end.state, BusySyncState::DoneWithErrors) << end.message.value_or("");
  std::uint64_t group_failed = 0;
  for (const auto& g : end.groups) group_failed += g.failed;
  EXPECT_EQ(group_failed, 0u);
  auto history = adapters::sqlite::testing::wait(
      bench.rt, bench.store->run_history_page(busy_testing::kBusyCompany, "", std::nullopt, 10));
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ((*history)[0].state, "done_with_errors");
  EXPECT_EQ((*history)[0].failed, 1u);
  const auto finished = bench.links.integration(bench.integration)->finished_sessions;
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0]["state"], "done_with_errors");
  EXPECT_EQ(finished[0]["totals"]["failed"], 1);
}

// A voucher type nothing has taught yet is told from its vouchers in turn: the first one Busy
// will not give is passed over, the next one reads as a credit note, and every voucher of the
// type is then sent as a credit note.
TEST(BusySyncRun, AVoucherTypeIsLearnedFromTheFirstVoucherBusyGives) {
  const std::int64_t refused = qx::testing::kFirstVoucherCode;  // sales returns
  const std::int64_t told = refused + 6;
  BusySyncBench bench(small_books(12));
  bench.busy.edit([&](qx::testing::FakeBusyCompany& c) {
    for (auto& row : c.tables["Tran1"]) {
      const auto code = std::stoll(row[0].second);
      if (code == refused || code == told)
        for (auto& [column, value] : row)
          if (column == "VchType") value = "99";
    }
    c.vouchers.erase(refused);
  });
  auto end = bench.sync();
  EXPECT_EQ(end.state, BusySyncState::DoneWithErrors) << end.message.value_or("");
  // The voucher Busy would not give leaves the count when its fetch for sending fails too.
  for (const auto& g : end.groups)
    if (g.resource_type == "credit_note") EXPECT_EQ(g.total, 1u);
  const auto [key, codes] = batch_of(bench, told);
  EXPECT_NE(key.find("credit_note"), std::string::npos) << key;
  EXPECT_FALSE(bench.received().contains("voucher:" + std::to_string(refused)));
}

// While the run waits for Busy to close its message: a stop ends the wait at once and the run
// ends cancelled; a login Busy refuses once the message is gone is remembered for the company
// before the run fails, so that the status does not send it again.
TEST(BusySyncRun, WhatEndsAWaitForBusysMessage) {
  const std::string waiting =
      "Busy is showing a message. Close it in Busy and the sync carries on.";
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel);
    BusySyncBench bench(small_books(40));
    bench.busy.show_message_after("voucher", 15);
    auto timings = busy_testing::fast_busy_timings();
    timings.blocked_limit = 100'000'000;
    auto started = adapters::sqlite::testing::wait(
        bench.rt, start_busy_sync(bench.state, busy_testing::kBusyCompany, false, timings));
    ASSERT_TRUE(started);
    wait_until([&] {
      auto s = busy_sync_snapshot_of(*bench.state->busy_runtime, busy_testing::kBusyCompany);
      return s && s->message == waiting;
    });
    if (cancel) {
      request_busy_sync_cancel(*bench.state->busy_runtime, busy_testing::kBusyCompany);
    } else {
      bench.busy.edit([](qx::testing::FakeBusyCompany& c) { c.password = "changed"; });
      bench.busy.set_mode(qx::testing::FakeBusy::Mode::Normal);
    }
    wait_for_run_end(bench);
    const auto end = busy_sync_snapshot_of(*bench.state->busy_runtime, busy_testing::kBusyCompany);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->state, cancel ? BusySyncState::Cancelled : BusySyncState::Failed)
        << end->message.value_or("");
    EXPECT_EQ(
        is_refused_busy_login(*bench.state->busy_runtime, busy_testing::kBusyCompany,
                              static_cast<std::uint16_t>(bench.busy.port()), "owner", "s3cret"),
        !cancel);
  }
}

// The addresses of the masters are read in pages by code. An account whose addresses fill
// more than a page on their own cannot be read that way: the read stops as an unreadable reply
// and nothing is sent. A page whose last code goes on in the next one reads that code's
// addresses again with the next page, once each.
TEST(BusySyncRun, AddressPagesOfTheMastersRead) {
  for (const std::size_t rows_of_one : {std::size_t{600}, std::size_t{300}}) {
    SCOPED_TRACE(rows_of_one);
    BusySyncBench bench(small_books(12));
    bench.busy.edit([&](qx::testing::FakeBusyCompany& c) {
      auto& addresses = c.tables["MasterAddressInfo"];
      addresses.clear();
      // The rows of party 1100 and then those of 1101 run past the first page.
      for (std::size_t i = 0; i < rows_of_one; ++i)
        addresses.push_back({{"MasterCode", "1100"}, {"Address1", "Line " + std::to_string(i)}});
      for (std::size_t i = 0; i < 300; ++i)
        addresses.push_back({{"MasterCode", "1101"}, {"Address1", "Line " + std::to_string(i)}});
    });
    auto end = bench.sync();
    if (rows_of_one > 500) {
      EXPECT_EQ(end.state, BusySyncState::Failed);
      EXPECT_TRUE(end.message.value_or("").starts_with(
          "Quorvane could not read Busy's reply, so the sync stopped."))
          << end.message.value_or("");
      EXPECT_TRUE(bench.received().empty());
      continue;
    }
    EXPECT_EQ(end.state, BusySyncState::Done) << end.message.value_or("");
    std::size_t pages = 0;
    for (const auto& q : bench.busy.requests_of("query"))
      pages += q.header("Qry").starts_with("select top 500 * from MasterAddressInfo") ? 1 : 0;
    EXPECT_GE(pages, 2u);
    EXPECT_EQ(bench.received().count("master:1101"), 1u);
  }
}

}  // namespace
}  // namespace qx::app

namespace qx::app {
namespace {

// The line to Busy breaks while it gives a voucher: two breaks are waited out (two pauses) and
// the same voucher is read on the third try; a third break in a row stops the run.
TEST(BusySyncRun, AVoucherIsFetchedThreeTimesAtMostWhenTheLineToBusyBreaks) {
  std::size_t unbroken = 0;  // the fetches of a run that meets no break
  {
    BusySyncBench bench(small_books(12));
    ASSERT_EQ(bench.sync().state, BusySyncState::Done);
    unbroken = bench.busy.requests_of("voucher").size();
  }
  struct Case {
    int breaks;
    BusySyncState end;
  } cases[] = {{2, BusySyncState::Done}, {3, BusySyncState::Failed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.breaks);
    BusySyncBench bench(small_books(12));
    bench.busy.break_next("voucher", c.breaks);
    auto end = bench.sync();
    EXPECT_EQ(end.state, c.end) << end.message.value_or("");
    const auto fetches = bench.busy.requests_of("voucher").size();
    if (c.end == BusySyncState::Done) {
      EXPECT_EQ(fetches, unbroken + 2) << "one voucher asked for three times";
      EXPECT_EQ(count_prefix(bench.received(), "voucher:"), 12u);
    } else {
      EXPECT_EQ(fetches, 3u);
      EXPECT_TRUE(end.message.value_or("").starts_with(
          "Busy stopped answering, so the sync stopped. Open Busy with your company, then sync "
          "again."))
          << end.message.value_or("");
      EXPECT_EQ(count_prefix(bench.received(), "voucher:"), 0u);
    }
  }
}

// A voucher sent as a sales invoice is a purchase bill in Busy now: the sales invoice is
// removed first, alone, then again as the receipt of a cash sale, and only then does the
// purchase bill go out.
TEST(BusySyncRun, ASalesInvoiceThatBecameAPurchaseBillIsRemovedBeforeTheBillGoes) {
  const std::int64_t code = qx::testing::kFirstVoucherCode + 1;  // a sale
  BusySyncBench bench(small_books(12));
  ASSERT_EQ(bench.sync().state, BusySyncState::Done);
  ASSERT_TRUE(bench.received().contains("voucher:" + std::to_string(code)));
  bench.busy.edit([&](qx::testing::FakeBusyCompany& c) {
    for (auto& row : c.tables["Tran1"])
      if (row[0].second == std::to_string(code))
        for (auto& [column, value] : row) {
          if (column == "VchType") value = "2";
          if (column == "Stamp") value = "1";
        }
    auto& xml = c.vouchers[code];
    xml.replace(0, 5, "<Purchase>");
    xml.replace(xml.size() - 7, 7, "</Purchase>");
  });
  const auto asked = bench.links.requests().size();
  auto end = bench.sync();
  EXPECT_EQ(end.state, BusySyncState::Done) << end.message.value_or("");

  std::vector<std::string> posts;  // the posts that carry the voucher, in order
  const auto requests = bench.links.requests();
  for (std::size_t i = asked; i < requests.size(); ++i) {
    const auto& r = requests[i];
    if (r.method != "POST" || !r.path.ends_with("/records")) continue;
    const auto post = qx::testing::FakeCloudLink::read_records_post(r.body);
    for (const auto& x : post.records)
      if (x.kind == "voucher" && x.code == code)
        posts.push_back(post.resource_type + (x.deleted ? " removal" : " record") +
                        (post.records.size() == 1 ? " alone" : " with others"));
  }
  EXPECT_EQ(posts, (std::vector<std::string>{"sales_invoice removal alone",
                                             "invoice_payment removal alone",
                                             "purchase_invoice record alone"}));
  for (const auto& i : end.issues) ADD_FAILURE() << i.message;
}

// Vouchers Busy does not give in a readable form are named one by one; the 20th in a row ends
// the run. One Busy lists (its Tran1 row is there) but will not give is named and not removed.
TEST(BusySyncRun, VouchersBusyWillNotGiveAreNamedAndTwentyInARowStop) {
  const std::string unreadable =
      "Busy did not give this voucher in a form Quorvane can read, so it was not sent. It is "
      "tried again on the next sync.";
  const std::string withheld =
      "Busy lists this voucher but would not give it, so it was not sent and nothing was "
      "removed. Check that the Busy user can view it; it is tried again on the next sync.";
  const std::string stop =
      "Busy could not give 20 vouchers in a row, so the sync stopped reading. Check that the "
      "Busy user can view all vouchers, then sync again.";
  const struct {
    std::size_t vouchers;
    std::size_t garbled;
    bool one_withheld;
    std::size_t unreadable_issues;
    bool stopped;
  } cases[] = {{19, 19, false, 19, false}, {20, 20, false, 20, true}, {3, 0, true, 0, false}};
  for (const auto& c : cases) {
    BusySyncBench bench(small_books(c.vouchers));
    bench.busy.edit([&](qx::testing::FakeBusyCompany& company) {
      std::size_t n = 0;
      for (auto& [code, xml] : company.vouchers)
        if (n++ < c.garbled) xml = "not a voucher";
      if (c.one_withheld) company.vouchers.erase(company.vouchers.begin());
    });
    auto end = bench.sync();
    std::size_t unreadable_seen = 0, withheld_seen = 0;
    for (const auto& issue : end.issues) {
      unreadable_seen += issue.message == unreadable;
      withheld_seen += issue.message == withheld;
      if (issue.message == unreadable || issue.message == withheld) {
        EXPECT_FALSE(issue.resource_type) << issue.message;
        EXPECT_TRUE(issue.reference) << issue.message;
      }
    }
    EXPECT_EQ(unreadable_seen, c.unreadable_issues) << c.vouchers;
    EXPECT_EQ(withheld_seen, c.one_withheld ? 1u : 0u) << c.vouchers;
    EXPECT_EQ(end.state, c.stopped ? BusySyncState::Failed : BusySyncState::DoneWithErrors)
        << c.vouchers << " " << end.message.value_or("");
    EXPECT_EQ(end.message.value_or("") == stop, c.stopped) << end.message.value_or("");
    std::size_t vouchers_sent = 0;
    for (const auto& [id, _] : bench.received()) vouchers_sent += id.starts_with("voucher:");
    EXPECT_EQ(vouchers_sent, c.vouchers - c.garbled - (c.one_withheld ? 1 : 0)) << c.vouchers;
  }
}

}  // namespace
}  // namespace qx::app

namespace qx::app {
namespace {

// A dispatch the service keeps processing without progress stops the run after 12 minutes
// (one left queued, after 32), each look naming the dispatch by the id its post answered.
TEST(BusySyncRun, ADispatchProcessingWithoutProgressStopsAfterTwelveMinutes) {
  for (const auto& [status, minutes] : {std::pair{"processing", 12}, std::pair{"queued", 32}}) {
    BusySyncBench bench(small_books());
    bench.links.hold_dispatches_as(status);
    auto stopped = bench.sync();
    EXPECT_EQ(stopped.state, BusySyncState::Failed) << status;
    EXPECT_EQ(stopped.message.value_or(""),
              "Quorvane took the records but has not confirmed them for " +
                  std::to_string(minutes) +
                  " minutes, so the sync stopped. Sync again in a few minutes; nothing is sent "
                  "twice.")
        << status;
    std::size_t looks = 0, missed = 0;
    const std::string records = "/api/busy/" + std::to_string(bench.integration) + "/records/";
    for (const auto& r : bench.links.requests())
      if (r.method == "GET" && r.path.starts_with(records)) {
        ++looks;
        missed += r.path.substr(records.size()) != "1";
      }
    EXPECT_GT(looks, 1u) << status;
    EXPECT_EQ(missed, 0u) << status;  // the first post of the run answered dispatch 1
  }
}

}  // namespace
}  // namespace qx::app

namespace qx::app {
namespace {

// A stop whose cancel finds the batch in hand already imported keeps what the cloud applied:
// the batch's counts reach the run, and the next sync does not send its records again.
TEST(BusySyncRun, AStopAfterTheCloudFinishedTheBatchInHandKeepsWhatItApplied) {
  BusySyncBench bench(small_books());
  bench.links.hold_dispatches(true);
  bench.links.finish_on_cancel(true);
  auto timings = busy_testing::fast_busy_timings();
  timings.cancel_limit = 5000;  // a loaded machine may need longer than ten fast seconds
  auto started = adapters::sqlite::testing::wait(
      bench.rt, start_busy_sync(bench.state, busy_testing::kBusyCompany, false, timings));
  ASSERT_TRUE(started);
  for (int i = 0; i < 30000 && posted_keys(bench).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  request_busy_sync_cancel(*bench.state->busy_runtime, busy_testing::kBusyCompany);
  for (int i = 0; i < 30000; ++i) {
    if (!bench.state->busy_runtime->with(
            [](const BusyRuntime& r) { return r.activity.has_value(); }))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  auto end = busy_sync_snapshot_of(*bench.state->busy_runtime, busy_testing::kBusyCompany);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->state, BusySyncState::Cancelled);
  const auto first = posted_keys(bench);
  ASSERT_EQ(first.size(), 1u);
  std::uint64_t sent = 0;
  for (const auto& g : end->groups) sent += g.sent;
  EXPECT_GT(sent, 0u);

  bench.links.hold_dispatches(false);
  auto done = bench.sync();
  EXPECT_EQ(done.state, BusySyncState::Done) << done.message.value_or("");
  const auto keys = posted_keys(bench);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), first[0]), 1) << first[0];
}

}  // namespace
}  // namespace qx::app
