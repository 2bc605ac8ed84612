// The real program, headless, syncing a Busy company to the integrations fake: killed with
// SIGKILL while it sends, then started again on the same home and synced again. In the end
// every master, voucher and receipt of the books is on the service, and none came in twice: a
// batch that was in flight at the kill goes again under the key it had. One run is killed
// half-way through a 10,000-voucher company; a smaller company is killed once at every batch
// boundary, just after the service took the batch and before the program heard of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "adapters/vault/base64.hpp"
#include "common/json.hpp"
#include "testing/child_process.hpp"
#include "testing/fake_busy.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/headless_program.hpp"
#include "testing/synthetic_busy.hpp"

namespace qx::desktop {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

testing::HeadlessProgram start(const fs::path& home,
                               const std::map<std::string, std::string>& env) {
  return testing::start_headless(testing::built_program(QX_DESKTOP_EXE), home.string(), env);
}

Json wait_for_end(const testing::HeadlessProgram& p) {
  Json status;
  for (int i = 0; i < 1200; ++i) {
    status = p.call("busy_sync_status");
    const std::string state = status.is_object() ? status.value("state", "") : "";
    if (state != "reading" && state != "sending") break;
    std::this_thread::sleep_for(100ms);
  }
  return status;
}

// write_vault: the signed-in vault of a program whose company 7 is linked to the integration.
void write_vault(const fs::path& data, const testing::FakeBusy& busy, std::int64_t integration,
                 const std::string& key, const std::string& name) {
  Json vault = Json::object();
  for (const auto& [entry, value] :
       std::map<std::string, std::string>{{"auth.access_token", "token-1"},
                                          {"auth.user_id", "31"},
                                          {"app.active_company_id", "7"},
                                          {"busy.7.port", std::to_string(busy.port())},
                                          {"busy.7.user", "owner"},
                                          {"busy.7.password", "s3cret"},
                                          {"busy.7.integration_id", std::to_string(integration)},
                                          {"busy.7.company_key", key},
                                          {"busy.7.company_name", name},
                                          {"busy.7.year_from", "2024-04-01"}})
    vault[entry] = adapters::vault::base64_encode(value);
  std::ofstream(data / "vault.json") << vault.dump();
}

struct Received {
  std::size_t masters = 0, vouchers = 0, receipts = 0, openings = 0;
};

// received_once: what the integration holds, each record checked to have come in once.
Received received_once(const testing::FakeCloudLink& links, std::int64_t integration) {
  Received got;
  for (const auto& [id, times] : links.integration(integration)->received) {
    EXPECT_EQ(times, 1) << id << " came in " << times << " times";
    got.masters += id.rfind("master:", 0) == 0;
    got.vouchers += id.rfind("voucher:", 0) == 0;
    got.receipts += id.rfind("receipt:", 0) == 0;
    got.openings += id.rfind("opening:", 0) == 0;
  }
  return got;
}

TEST(BusyKillRestart, AKillAtEveryBatchBoundaryLosesAndDoublesNothing) {
  const fs::path root =
      fs::temp_directory_path() / ("qx_busy_kill_each_" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto books =
      testing::synthetic_busy_books({.parties = 40, .accounts = 10, .items = 10, .vouchers = 600});
  testing::FakeBusy busy(books);
  busy.start();
  testing::FakeCloud cloud;
  testing::FakeCloudLink links;
  const std::string key = "ct-20200401103000";
  const std::map<std::string, std::string> env{{"QUORVANE_API_URL", cloud.base_url()},
                                               {"QUORVANE_INTEGRATIONS_URL", links.base_url()},
                                               {"QX_AUTOSYNC_INTERVAL_MS", "3600000"}};
  bool openings_killed = false;
  std::size_t boundary = 1;
  for (;; ++boundary) {
    SCOPED_TRACE("killed just after batch " + std::to_string(boundary));
    const fs::path home = root / std::to_string(boundary);
    const fs::path data = home / ".local/share/com.quorvane.desktop";
    fs::create_directories(data);
    const auto integration = links.add_integration(7, "busy", key, books.name);
    write_vault(data, busy, integration, key, books.name);
    links.stall_after(boundary);

    auto first = start(home, env);
    ASSERT_NE(first.port, 0) << first.process->output();
    auto started = first.call("busy_sync_start", Json{{"full", false}});
    ASSERT_TRUE(started.is_object() && started.contains("session_id")) << started.dump();
    // Wait for the batch to come in, or for a sync that ended before it: every boundary met.
    bool ended = false;
    while (!links.stalled() && !ended) {
      const Json status = first.call("busy_sync_status");
      const std::string state = status.is_object() ? status.value("state", "") : "";
      ended = state != "reading" && state != "sending";
      if (!ended) std::this_thread::sleep_for(20ms);
    }
    if (!links.stalled()) {
      EXPECT_EQ(first.call("busy_sync_status")["state"], "done");
      first.process->terminate();
      links.end_stall();
      break;
    }
    const std::string held = links.stalled_batch_key();
    ::kill(first.process->pid(), SIGKILL);
    first.process->wait(60s);
    links.end_stall();

    auto second = start(home, env);
    ASSERT_NE(second.port, 0) << second.process->output();
    auto again = second.call("busy_sync_start", Json{{"full", false}});
    ASSERT_TRUE(again.is_object() && again.contains("session_id")) << again.dump();
    auto status = wait_for_end(second);
    EXPECT_EQ(status["state"], "done") << status.dump();
    second.process->terminate();

    const auto got = received_once(links, integration);
    EXPECT_EQ(got.masters, 65u);  // the five groups, 40 parties, 10 accounts and 10 items
    EXPECT_EQ(got.vouchers, 600u);
    EXPECT_EQ(got.openings, 40u);
    EXPECT_EQ(got.receipts, 100u);
    // The batch held at the kill went again under the key it had.
    const auto batches = links.integration(integration)->batches;
    ASSERT_TRUE(batches.contains(held)) << held;
    EXPECT_EQ(batches.at(held).posts, 2) << held;
    for (const auto& g : batches.at(held).guids) openings_killed |= g.rfind("opening:", 0) == 0;
  }
  EXPECT_GT(boundary, 10u);  // the company's sync takes that many batches at least
  EXPECT_TRUE(openings_killed) << "no kill came just after the opening balances";
  fs::remove_all(root);
}

TEST(BusyKillRestart, NothingIsLostOrDoubledAfterSigkill) {
  const fs::path home = fs::temp_directory_path() / ("qx_busy_kill_" + std::to_string(::getpid()));
  fs::remove_all(home);
  const fs::path data = home / ".local/share/com.quorvane.desktop";
  fs::create_directories(data);

  auto books = testing::synthetic_busy_books({.parties = 400, .vouchers = 10000});
  testing::FakeBusy busy(books);
  busy.start();
  testing::FakeCloud cloud;
  testing::FakeCloudLink links;
  const std::string key = "ct-20200401103000";  // the earliest creation time of the groups
  const auto integration = links.add_integration(7, "busy", key, books.name);
  links.records_latency(60ms);  // slow enough to be caught half-way
  write_vault(data, busy, integration, key, books.name);
  const std::map<std::string, std::string> env{{"QUORVANE_API_URL", cloud.base_url()},
                                               {"QUORVANE_INTEGRATIONS_URL", links.base_url()},
                                               {"QX_AUTOSYNC_INTERVAL_MS", "3600000"}};

  auto first = start(home, env);
  ASSERT_NE(first.port, 0) << first.process->output();
  auto started = first.call("busy_sync_start", Json{{"full", false}});
  ASSERT_TRUE(started.is_object() && started.contains("session_id")) << started.dump();
  for (int i = 0; i < 1200 && links.integration(integration)->batches.size() < 10; ++i)
    std::this_thread::sleep_for(25ms);
  const auto accepted_before = links.integration(integration)->batches.size();
  ASSERT_GE(accepted_before, 10u);
  ::kill(first.process->pid(), SIGKILL);
  first.process->wait(60s);

  auto second = start(home, env);
  ASSERT_NE(second.port, 0) << second.process->output();
  auto again = second.call("busy_sync_start", Json{{"full", false}});
  ASSERT_TRUE(again.is_object() && again.contains("session_id")) << again.dump();
  auto status = wait_for_end(second);
  EXPECT_EQ(status["state"], "done") << status.dump();

  const auto got = received_once(links, integration);
  EXPECT_EQ(got.masters, 525u);
  EXPECT_EQ(got.vouchers, 10000u);
  EXPECT_EQ(got.openings, 400u);
  EXPECT_EQ(got.receipts, 1667u);  // the sales, codes 100001.. with code % 6 == 0
  EXPECT_LT(accepted_before, links.integration(integration)->batches.size());
  second.process->terminate();
  fs::remove_all(home);
}

}  // namespace
}  // namespace qx::desktop
