// The real program, headless, syncing a 10,000-voucher Busy company to the integrations fake:
// killed with SIGKILL while it sends, then started again on the same home and synced again.
// In the end every master, voucher and receipt of the books is on the service, and none came
// in twice: a batch that was in flight at the kill goes again under the key it had.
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
  {
    Json vault = Json::object();
    for (const auto& [name, value] :
         std::map<std::string, std::string>{{"auth.access_token", "token-1"},
                                            {"auth.user_id", "31"},
                                            {"app.active_company_id", "7"},
                                            {"busy.7.port", std::to_string(busy.port())},
                                            {"busy.7.user", "owner"},
                                            {"busy.7.password", "s3cret"},
                                            {"busy.7.integration_id", std::to_string(integration)},
                                            {"busy.7.company_key", key},
                                            {"busy.7.company_name", books.name},
                                            {"busy.7.year_from", "2024-04-01"}})
      vault[name] = adapters::vault::base64_encode(value);
    std::ofstream(data / "vault.json") << vault.dump();
  }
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
  first.process->wait(10s);

  auto second = start(home, env);
  ASSERT_NE(second.port, 0) << second.process->output();
  auto again = second.call("busy_sync_start", Json{{"full", false}});
  ASSERT_TRUE(again.is_object() && again.contains("session_id")) << again.dump();
  auto status = wait_for_end(second);
  EXPECT_EQ(status["state"], "done") << status.dump();

  const auto received = links.integration(integration)->received;
  std::size_t masters = 0, vouchers = 0, receipts = 0, openings = 0;
  for (const auto& [id, times] : received) {
    EXPECT_EQ(times, 1) << id << " came in " << times << " times";
    masters += id.rfind("master:", 0) == 0;
    vouchers += id.rfind("voucher:", 0) == 0;
    receipts += id.rfind("receipt:", 0) == 0;
    openings += id.rfind("opening:", 0) == 0;
  }
  EXPECT_EQ(masters, 525u);
  EXPECT_EQ(vouchers, 10000u);
  EXPECT_EQ(openings, 400u);
  EXPECT_EQ(receipts, 1667u);  // the sales, codes 100001.. with code % 6 == 0
  EXPECT_LT(accepted_before, links.integration(integration)->batches.size());
  second.process->terminate();
  fs::remove_all(home);
}

}  // namespace
}  // namespace qx::desktop
