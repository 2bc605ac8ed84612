// The status task: at most one heartbeat per company every 300 seconds, and a heartbeat that
// brings another books-from date for the linked Busy company saves it.
#include "application/busy_sync/busy_status_task.hpp"

#include <gtest/gtest.h>

#include "application/busy_sync/busy_sync_fixture.hpp"
#include "telemetry/capture.hpp"
#include "testing/synthetic_busy.hpp"

namespace qx::app {
namespace {

using namespace std::chrono_literals;

TEST(BusyStatusTask, OneHeartbeatPerCompanyEveryFiveMinutes) {
  busy_testing::BusySyncBench bench(
      qx::testing::synthetic_busy_books({.parties = 2, .vouchers = 1}));
  auto link = adapters::sqlite::testing::wait(bench.rt, load_busy_link(*bench.vault, 7));
  ASSERT_TRUE(link);
  const auto t0 = std::chrono::steady_clock::now();
  auto beats = [&] { return bench.links.integration(bench.integration)->heartbeats; };
  auto run = [&](BusyStatusFacts facts, std::chrono::steady_clock::time_point at) {
    start_busy_background_checks(bench.rt.executor(), bench.state, 7, facts, link, at);
  };
  run({.ready = false}, t0);  // not ready: nothing
  run({.ready = true}, t0);
  // Waits for the beat, not for a time: the bound only stops a broken build hanging.
  auto wait_for_beats = [&](int n) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (beats() < n && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
  };
  wait_for_beats(1);
  EXPECT_EQ(beats(), 1);
  run({.ready = true}, t0 + 299s);  // too soon
  run({.ready = true}, t0 + 300s);
  wait_for_beats(2);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(beats(), 2);
}

// The server's books-from day is saved only when the answer is for the linked Busy company,
// the link is still held here and the day differs from the saved one. With the vault refusing
// that entry, a write shows as the warning that it could not be saved.
TEST(BusyStatusTask, AHeartbeatSavesTheServersBooksFromDayOnlyWhenItIsNew) {
  using adapters::sqlite::testing::wait;
  busy_testing::BusySyncBench bench(
      qx::testing::synthetic_busy_books({.parties = 2, .vouchers = 1}));
  auto link = wait(bench.rt, load_busy_link(*bench.vault, 7));
  ASSERT_TRUE(link);
  const std::string entry = "busy.7.books_from";
  auto beat = [&](BusyLinkRecord record) {
    wait(bench.rt, busy_heartbeat_task(bench.state, 7, std::move(record)));
  };

  bench.vault->put(entry, "2024-04-01");
  bench.links.set_books_from(bench.integration, "2023-04-01");
  beat(*link);
  EXPECT_EQ(bench.vault->peek(entry), "2023-04-01");

  bench.vault->fail_writes_to(entry);
  const struct {
    const char* what;
    std::optional<std::string> server_day;
    bool same_company;
    bool held_here;
    bool written;
  } cases[] = {
      {"a new day", "2022-04-01", true, true, true},
      {"the saved day", "2023-04-01", true, true, false},
      {"no day", std::nullopt, true, true, false},
      {"an answer for another Busy company", "2022-04-01", false, true, false},
      {"a link forgotten here meanwhile", "2022-04-01", true, false, false},
  };
  for (const auto& c : cases) {
    bench.links.set_books_from(bench.integration, c.server_day);
    if (c.held_here)
      bench.vault->put("busy.7.integration_id", std::to_string(bench.integration));
    else
      ASSERT_TRUE(wait(bench.rt, bench.vault->remove("busy.7.integration_id")));
    BusyLinkRecord record = *link;
    if (!c.same_company) record.company_key = "another-company";
    telemetry::LogCapture capture;
    beat(record);
    std::size_t warned = 0;
    for (const auto& r : capture.records())
      warned += r["fields"]["message"] ==
                "the Busy books-from date could not be saved; the next look saves it";
    EXPECT_EQ(warned, c.written ? 1u : 0u) << c.what;
    std::vector<Json> refused;
    for (const auto& r : capture.records_for("qx_application::busy::settings"))
      if (r["fields"]["message"] == "could not save a Busy setting") refused.push_back(r);
    ASSERT_EQ(refused.size(), c.written ? 1u : 0u) << c.what;
    if (c.written) {
      EXPECT_EQ(refused[0]["level"], "ERROR");
      EXPECT_EQ(refused[0]["fields"]["field"], "books_from");
      EXPECT_EQ(refused[0]["fields"]["company_id"], 7);
      EXPECT_FALSE(refused[0]["fields"].value("error", "").empty()) << refused[0];
    }
    EXPECT_EQ(bench.vault->peek(entry), "2023-04-01") << c.what;
  }
}

// Whether a company not linked to Busy takes its books from Tally: yes only for a Tally
// integration whose configuration names a Tally company; ones the service no longer finds are
// passed over; a list that cannot be read keeps the earlier answer. A status that already says
// so, or a check younger than 300 seconds, asks nothing.
TEST(BusyStatusTask, TheTallyLinkCheckRecordsWhatTheIntegrationsSay) {
  using adapters::sqlite::testing::wait;
  busy_testing::BusySyncBench bench(
      qx::testing::synthetic_busy_books({.parties = 2, .vouchers = 1}));
  auto client = adapters::integrations::IntegrationsClient::create(
      adapters::integrations::IntegrationsConfig::from_url(bench.links.base_url().c_str()),
      bench.vault);
  ASSERT_TRUE(client);
  AppState::Adapters a;
  a.vault = bench.vault;
  a.integrations = (*client)->tally();
  a.busy_ingest = (*client)->busy();
  auto state = AppState::create(std::move(a));
  auto flag = [&] {
    return state->busy_runtime->with([](const BusyRuntime& r) -> std::optional<bool> {
      auto it = r.tally_linked.find(7);
      return it == r.tally_linked.end() ? std::nullopt : it->second.second;
    });
  };
  auto lists = [&] { return bench.links.count("GET", "/api/integrations"); };

  // A Tally integration without a company and one since removed: not linked to Tally.
  const auto unbound = bench.links.add_integration(7, "tally");
  bench.links.remove(bench.links.add_integration(7, "tally", "guid-gone", "Gone Traders"));
  wait(bench.rt, check_tally_link_task(state, 7));
  EXPECT_EQ(flag(), false);

  const auto bound = bench.links.add_integration(7, "tally", "guid-1", "Acme Traders");
  wait(bench.rt, check_tally_link_task(state, 7));
  EXPECT_EQ(flag(), true);

  // The list cannot be read, or a configuration fails otherwise: the answer stays.
  bench.links.remove(bound);
  bench.links.fail_next("GET", "/api/integrations", 500, "server_error", "down");
  wait(bench.rt, check_tally_link_task(state, 7));
  EXPECT_EQ(flag(), true);
  bench.links.fail_next("GET", "/api/tally/" + std::to_string(unbound) + "/config", 500,
                        "server_error", "down");
  wait(bench.rt, check_tally_link_task(state, 7));
  EXPECT_EQ(flag(), true);

  // Started from a status: not while the last check is younger than 300 seconds, nor when the
  // status already says so; then once.
  const auto now = std::chrono::steady_clock::now();
  const auto before = lists();
  start_busy_background_checks(bench.rt.executor(), state, 7, {.ready = true}, std::nullopt, now);
  start_busy_background_checks(bench.rt.executor(), state, 7, {.ready = true, .tally_linked = true},
                               std::nullopt, now + 400s);
  start_busy_background_checks(bench.rt.executor(), state, 7, {.ready = true}, std::nullopt,
                               now + 400s);
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (flag() != false && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(flag(), false);  // the bound one is gone
  EXPECT_EQ(lists(), before + 1);
}

}  // namespace
}  // namespace qx::app

namespace qx::app {
namespace {

// A heartbeat the service refuses, or one that does not answer in time, is written to the
// debug log and changes nothing.
TEST(BusyStatusTask, AHeartbeatThatFailsOrTimesOutIsLoggedAndChangesNothing) {
  using adapters::sqlite::testing::wait;
  // Debug records count here; the program's default filter drops them.
  telemetry::Pipeline::instance().override_filter(*telemetry::LevelFilter::parse("trace"));
  busy_testing::BusySyncBench bench(
      qx::testing::synthetic_busy_books({.parties = 2, .vouchers = 1}));
  auto link = wait(bench.rt, load_busy_link(*bench.vault, 7));
  ASSERT_TRUE(link);
  const std::string path = "/api/busy/" + std::to_string(bench.integration) + "/heartbeat";
  bench.vault->put("busy.7.books_from", "2024-04-01");
  bench.links.set_books_from(bench.integration, "2023-04-01");
  const struct {
    const char* message;
    std::chrono::milliseconds limit;
    bool has_error;
  } cases[] = {{"Busy heartbeat failed", std::chrono::seconds(10), true},
               {"Busy heartbeat timed out", std::chrono::milliseconds(0), false}};
  for (const auto& c : cases) {
    // The failure is the service's answer; the time-out a heartbeat it holds past the limit.
    if (c.has_error)
      bench.links.fail_next("POST", path, 500, "server_error", "down");
    else
      bench.links.hold_heartbeats(true);
    telemetry::LogCapture capture;
    wait(bench.rt, busy_heartbeat_task(bench.state, 7, *link, c.limit));
    bench.links.hold_heartbeats(false);
    std::vector<Json> seen;
    for (const auto& r : capture.records_for("qx_application::busy::status"))
      if (r["fields"]["message"] == c.message) seen.push_back(r);
    ASSERT_EQ(seen.size(), 1u) << c.message;
    EXPECT_EQ(seen[0]["level"], "DEBUG");
    EXPECT_EQ(seen[0]["fields"]["company_id"], 7);
    EXPECT_EQ(seen[0]["fields"].contains("error"), c.has_error) << seen[0];
    EXPECT_EQ(bench.vault->peek("busy.7.books_from"), "2024-04-01") << c.message;
  }
}

}  // namespace
}  // namespace qx::app
