// The batch sender of a Busy sync through a whole sync against FakeBusy and the integrations
// fake: batch sizes by kind, the halving of a batch the service finds too large, the retries of
// a post the service could not take, and the stop when the company open in Busy changes.
#include <gtest/gtest.h>

#include "application/busy_sync/busy_sync_fixture.hpp"
#include "telemetry/capture.hpp"
#include "testing/synthetic_busy.hpp"

namespace qx::app {
namespace {

using busy_testing::BusySyncBench;

// Post: one record post as the service saw it.
struct Post {
  std::string resource_type;
  std::vector<std::int64_t> codes;
};

std::vector<Post> posts(const BusySyncBench& bench) {
  std::vector<Post> out;
  for (const auto& r : bench.links.requests()) {
    if (r.method != "POST" || !r.path.ends_with("/records")) continue;
    const Json body = Json::parse(r.body);
    Post p{body.value("resource_type", "")};
    for (const auto& rec : body["records"]) p.codes.push_back(rec.value("code", std::int64_t{0}));
    out.push_back(std::move(p));
  }
  return out;
}

std::string records_path(const BusySyncBench& bench) {
  return "/api/busy/" + std::to_string(bench.integration) + "/records";
}

TEST(BusySender, BatchesHoldAtMost500RecordsAnd499Customers) {
  BusySyncBench bench(
      qx::testing::synthetic_busy_books({.parties = 2002, .accounts = 1001, .vouchers = 1}));
  auto done = bench.sync();
  ASSERT_EQ(done.state, BusySyncState::Done) << done.message.value_or("");
  std::map<std::string, std::vector<std::size_t>> sizes;
  for (const auto& p : posts(bench)) sizes[p.resource_type].push_back(p.codes.size());
  EXPECT_EQ(sizes["client"], (std::vector<std::size_t>{499, 499, 3}));
  EXPECT_EQ(sizes["vendor"], (std::vector<std::size_t>{500, 500, 1}));
  EXPECT_EQ(sizes["account"], (std::vector<std::size_t>{500, 500, 6}));  // with the 5 groups
  for (const auto& [id, times] : bench.received()) EXPECT_EQ(times, 1) << id;
}

// A batch the service refuses as too large goes again as its first half, then its second, each
// halved again while refused, until every record is taken.
TEST(BusySender, ABatchTooLargeIsHalvedFirstHalfFirst) {
  BusySyncBench bench(
      qx::testing::synthetic_busy_books({.parties = 10, .accounts = 5, .items = 2, .vouchers = 1}));
  bench.links.refuse_batches_over(2);
  auto done = bench.sync();
  ASSERT_EQ(done.state, BusySyncState::Done) << done.message.value_or("");
  const auto seen = posts(bench);
  std::vector<std::size_t> accounts;
  for (const auto& p : seen)
    if (p.resource_type == "account") accounts.push_back(p.codes.size());
  // The 5 groups and 5 accounts: 10 refused; its first 5 refused, their 2 taken, the 3 refused,
  // their 1 and 2 taken; then the second 5 the same way.
  EXPECT_EQ(accounts, (std::vector<std::size_t>{10, 5, 2, 3, 1, 2, 5, 2, 3, 1, 2}));
  for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
    if (seen[i].codes.size() <= 2) continue;
    const auto& refused = seen[i].codes;
    const auto& next = seen[i + 1].codes;
    ASSERT_EQ(next.size(), refused.size() / 2) << i;
    EXPECT_TRUE(std::equal(next.begin(), next.end(), refused.begin())) << i;
  }
  std::size_t masters = 0;
  for (const auto& [id, times] : bench.received()) {
    EXPECT_EQ(times, 1) << id;
    masters += id.starts_with("master:");
  }
  EXPECT_EQ(masters, 5u + 10u + 5u + 2u);  // groups, parties, accounts, items
}

TEST(BusySender, APostTheServiceCannotTakeIsTriedFiveTimes) {
  struct Case {
    int failures;
    BusySyncState end;
  };
  for (const Case c : {Case{4, BusySyncState::Done}, Case{5, BusySyncState::Failed}}) {
    BusySyncBench bench(qx::testing::synthetic_busy_books(
        {.parties = 2, .accounts = 1, .items = 1, .vouchers = 1}));
    bench.links.fail_next("POST", records_path(bench), 500, "server_error", "try later",
                          c.failures);
    telemetry::LogCapture capture;
    auto end = bench.sync();
    EXPECT_EQ(end.state, c.end) << c.failures << " " << end.message.value_or("");
    std::vector<int> tries;
    for (const auto& r : capture.records_for("qx_application::busy::send"))
      if (r["fields"]["message"] == "a Busy batch could not be posted; trying again")
        tries.push_back(r["fields"]["tries"].get<int>());
    // Waits of 2, 4, 8 and 16 seconds follow tries 1 to 4; a fifth failure is not tried again.
    EXPECT_EQ(tries, (std::vector<int>{1, 2, 3, 4})) << c.failures;
    const auto seen = posts(bench);
    ASSERT_GE(seen.size(), 5u);
    for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(seen[i].codes, seen[0].codes) << i;
    if (c.failures == 5) {
      EXPECT_EQ(seen.size(), 5u);
      EXPECT_TRUE(bench.received().empty());
    } else {
      EXPECT_FALSE(bench.received().empty());
    }
  }
}

// The company open in Busy changes while the sync sends: the batch after the change is not
// posted, and what went before stays applied.
TEST(BusySender, ADifferentCompanyOpenInBusyStopsTheSendBeforeTheNextBatch) {
  BusySyncBench bench(
      qx::testing::synthetic_busy_books({.parties = 4, .accounts = 2, .items = 2, .vouchers = 1}));
  bench.links.stall_after(2);
  auto started = adapters::sqlite::testing::wait(
      bench.rt, start_busy_sync(bench.state, busy_testing::kBusyCompany, false,
                                busy_testing::fast_busy_timings()));
  ASSERT_TRUE(started);
  for (int i = 0; i < 30000 && !bench.links.stalled(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(bench.links.stalled());
  bench.busy.edit([](qx::testing::FakeBusyCompany& company) {
    for (auto& row : company.tables["Master1"])
      if (row[0].second == "116")
        for (auto& [column, value] : row)
          if (column == "CreationTime") value = "2019-01-01 09:00:00";
  });
  bench.links.end_stall();
  for (int i = 0; i < 60000; ++i) {
    if (!bench.state->busy_runtime->with(
            [](const BusyRuntime& r) { return r.running.has_value() || r.activity.has_value(); }))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  auto end = busy_sync_snapshot_of(*bench.state->busy_runtime, busy_testing::kBusyCompany);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->state, BusySyncState::Failed);
  const std::string message = end->message.value_or("");
  EXPECT_TRUE(message.starts_with("The company open in Busy changed, so the sync stopped. "))
      << message;
  EXPECT_TRUE(message.ends_with(" What was read from the linked company before was sent."))
      << message;
  EXPECT_EQ(posts(bench).size(), 2u);
  std::size_t applied = 0;
  for (const auto& p : posts(bench)) applied += p.codes.size();
  EXPECT_EQ(bench.received().size(), applied);
}

}  // namespace
}  // namespace qx::app

namespace qx::app {
namespace {

// The company key: the earliest creation time among the groups when one can be read, else a
// hash of their codes and names that does not depend on the order Busy lists them in.
TEST(BusySender, TheCompanyKeyIsTheEarliestCreationTimeElseAHashOfCodesAndNames) {
  using Rows = std::vector<ports::BusyRow>;
  const Rows timed = {{{"Code", "1"}, {"Name", "A"}, {"CreationTime", "2024-04-01 10:30:00"}},
                      {{"Code", "2"}, {"Name", "B"}, {"CreationTime", "not a time"}},
                      {{"Code", "3"}, {"Name", "C"}, {"CreationTime", "2024-04-01 09:00:00"}}};
  EXPECT_EQ(busy_company_key_from_rows(timed), "ct-20240401090000");

  // "1:Alpha\n2:Beta\n:Gamma" (no Code gives an empty one) under 64-bit FNV-1a.
  const Rows a = {{{"Code", "2"}, {"Name", "Beta"}, {"CreationTime", ""}},
                  {{"Name", "Gamma"}},
                  {{"Code", "1"}, {"Name", "Alpha"}, {"CreationTime", "garbage"}}};
  Rows b(a.rbegin(), a.rend());
  EXPECT_EQ(busy_company_key_from_rows(a), "nm-4b90c63c72ca65e3");
  EXPECT_EQ(busy_company_key_from_rows(b), "nm-4b90c63c72ca65e3");
  EXPECT_EQ(busy_company_key_from_rows({}), "nm-cbf29ce484222325");
}

// A record of the batch limit itself or more goes in no batch; one a byte smaller goes alone.
TEST(BusySender, ARecordOfTheByteLimitIsLeftOutAndOneByteLessGoesAlone) {
  auto record = [](std::int64_t code, std::size_t bytes) {
    BusyRecord r;
    r.code = code;
    r.payload.assign(bytes, 'x');
    return r;
  };
  const std::vector<BusyRecord> records = {record(1, 10), record(2, kBusyBatchBytes),
                                           record(3, kBusyBatchBytes - 1), record(4, 10)};
  auto split = split_busy_batches(records, 500, kBusyBatchBytes);
  ASSERT_EQ(split.too_large.size(), 1u);
  EXPECT_EQ(split.too_large[0]->code, 2);
  std::vector<std::vector<std::int64_t>> codes;
  for (const auto& batch : split.batches) {
    codes.emplace_back();
    for (const auto* r : batch) codes.back().push_back(r->code);
  }
  EXPECT_EQ(codes, (std::vector<std::vector<std::int64_t>>{{1}, {3}, {4}}));
}

// Busy stops answering the company check before a batch: what was read is sent all the same,
// the event is written once (a later batch asking Busy again would write it again).
TEST(BusySender, BusyNotAnsweringTheCompanyCheckLetsTheSendGoOnUnchecked) {
  BusySyncBench bench(
      qx::testing::synthetic_busy_books({.parties = 4, .accounts = 2, .items = 2, .vouchers = 1}));
  telemetry::LogCapture capture;
  bench.links.stall_after(2);
  auto started = adapters::sqlite::testing::wait(
      bench.rt, start_busy_sync(bench.state, busy_testing::kBusyCompany, false,
                                busy_testing::fast_busy_timings()));
  ASSERT_TRUE(started);
  for (int i = 0; i < 30000 && !bench.links.stalled(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(bench.links.stalled());
  bench.busy.set_mode(qx::testing::FakeBusy::Mode::OtherServer);
  bench.links.end_stall();
  for (int i = 0; i < 60000; ++i) {
    if (!bench.state->busy_runtime->with(
            [](const BusyRuntime& r) { return r.running.has_value() || r.activity.has_value(); }))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::size_t events = 0;
  for (const auto& r : capture.records_for("qx_telemetry"))
    events += r["fields"].value("event", "") == "busy_away_while_sending";
  EXPECT_EQ(events, 1u);
  // The master steps after the stall (customers, suppliers, openings, items) all went.
  EXPECT_GE(posts(bench).size(), 5u);
}

}  // namespace
}  // namespace qx::app

namespace qx::app {
namespace {

// Books without customers: a full sync still sends the customer step as one empty batch, an
// ordinary sync sends none; the suppliers' step is never sent empty.
TEST(BusySender, AFullSyncSendsTheCustomerStepEvenWhenItHasNoCustomers) {
  for (const bool full : {true, false}) {
    BusySyncBench bench(
        qx::testing::synthetic_busy_books({.parties = 0, .accounts = 2, .vouchers = 1}));
    auto done = bench.sync(full);
    ASSERT_EQ(done.state, BusySyncState::Done) << full << " " << done.message.value_or("");
    std::vector<std::size_t> clients, vendors;
    for (const auto& p : posts(bench)) {
      if (p.resource_type == "client") clients.push_back(p.codes.size());
      if (p.resource_type == "vendor") vendors.push_back(p.codes.size());
    }
    EXPECT_EQ(clients, full ? std::vector<std::size_t>{0} : std::vector<std::size_t>{}) << full;
    EXPECT_TRUE(vendors.empty()) << full;
  }
}

}  // namespace
}  // namespace qx::app

namespace qx::app {
namespace {

// An admin ends the link while the sync sends: the next post is refused as unlinked, the sync
// stops with the service's words for it, and the link is forgotten on this computer.
TEST(BusySender, ALinkEndedWhileSendingStopsTheSyncAndIsForgottenHere) {
  BusySyncBench bench(
      qx::testing::synthetic_busy_books({.parties = 4, .accounts = 2, .items = 2, .vouchers = 1}));
  telemetry::LogCapture capture;
  bench.links.stall_after(1);
  auto started = adapters::sqlite::testing::wait(
      bench.rt, start_busy_sync(bench.state, busy_testing::kBusyCompany, false,
                                busy_testing::fast_busy_timings()));
  ASSERT_TRUE(started);
  for (int i = 0; i < 30000 && !bench.links.stalled(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(bench.links.stalled());
  bench.links.unlink_by_admin(bench.integration);
  bench.links.end_stall();
  for (int i = 0; i < 60000; ++i) {
    if (!bench.state->busy_runtime->with(
            [](const BusyRuntime& r) { return r.running.has_value() || r.activity.has_value(); }))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  auto end = busy_sync_snapshot_of(*bench.state->busy_runtime, busy_testing::kBusyCompany);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->state, BusySyncState::Failed);
  EXPECT_EQ(end->message.value_or(""),
            "Busy was unlinked from this company by an admin. Link again to sync.");
  for (const char* f : {"integration_id", "company_key", "company_name", "year_from"})
    EXPECT_FALSE(bench.vault->peek(std::string("busy.7.") + f)) << f;
  std::size_t stopped = 0;
  for (const auto& r : capture.records_for("qx_application::busy::sync"))
    stopped += r["fields"]["message"] == "the Busy sync was stopped by the cloud";
  EXPECT_EQ(stopped, 1u);
}

}  // namespace
}  // namespace qx::app
