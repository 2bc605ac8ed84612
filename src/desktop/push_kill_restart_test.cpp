// The real program, headless, pushing a 20,000-voucher book to the integrations fake: killed
// with SIGKILL while its worker sends, then started again on the same home. The worker takes
// up what was left in flight; in the end every record of the book is on the service, and every
// batch the program counts as done is one the service accepted.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "adapters/vault/base64.hpp"
#include "common/json.hpp"
#include "testing/child_process.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/fake_tally.hpp"
#include "testing/headless_program.hpp"
#include "testing/synthetic_company.hpp"

namespace qx::desktop {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Both runs go through here with the same home and env, so the second finds whatever the first
// left on disk.
testing::HeadlessProgram start(const fs::path& home,
                               const std::map<std::string, std::string>& env) {
  return testing::start_headless(testing::built_program(QX_DESKTOP_EXE), home.string(), env);
}

TEST(PushKillRestart, TheWorkerTakesUpTheRunAfterSigkill) {
  // The process id keeps two test processes apart; remove_all clears what an earlier process with
  // the same id may have left.
  const fs::path home = fs::temp_directory_path() / ("qx_push_kill_" + std::to_string(::getpid()));
  fs::remove_all(home);
  const fs::path data = home / ".local/share/com.quorvane.desktop";
  fs::create_directories(data);

  // 100 ledgers and 20,000 vouchers make 20,100 records, the same counts the two loops below use
  // to build the expected set.
  testing::SyntheticCompany books(
      {.ledgers = 100, .vouchers = 20000, .years = 1, .first_year = 2025});
  testing::FakeTally tally;
  books.install(tally);
  tally.start();
  testing::FakeCloud cloud;
  testing::FakeCloudLink links;
  const auto integration = links.add_integration(7, "tally", books.guid(), books.options().name);
  links.records_latency(100ms);  // slow enough to be caught half-way
  {
    // The vault holds base64 text, not plain values. The 7 inside the tally keys has to match
    // app.active_company_id and the company given to add_integration.
    Json vault = Json::object();
    for (const auto& [name, value] :
         std::map<std::string, std::string>{{"auth.access_token", "token-1"},
                                            {"auth.user_id", "31"},
                                            {"app.active_company_id", "7"},
                                            {"tally.7.integration_id", std::to_string(integration)},
                                            {"tally.7.company_guid", books.guid()},
                                            {"tally.7.company_name", books.options().name}})
      vault[name] = adapters::vault::base64_encode(value);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program starts and can read it.
    std::ofstream(data / "vault.json") << vault.dump();
  }
  const std::map<std::string, std::string> env{{"QUORVANE_API_URL", cloud.base_url()},
                                               {"QUORVANE_INTEGRATIONS_URL", links.base_url()},
                                               {"TALLY_PORT", std::to_string(tally.port())},
                                               {"QX_AUTOSYNC_INTERVAL_MS", "3600000"}};

  auto first = start(home, env);
  ASSERT_NE(first.port, 0) << first.process->output();
  auto started = first.call("tally_push_start");
  ASSERT_TRUE(started.is_string()) << started.dump();
  // Waits through at most 1200 sleeps of 25 ms, about 30 seconds, for eight batches to reach the
  // service.
  for (int i = 0; i < 1200 && links.integration(integration)->batches.size() < 8; ++i)
    std::this_thread::sleep_for(25ms);
  // The worker is still running here, so this is a lower bound: more batches may be accepted
  // before the signal lands.
  const auto accepted_before = links.integration(integration)->batches.size();
  ASSERT_GE(accepted_before, 8u);
  ::kill(first.process->pid(), SIGKILL);
  // The first process must be gone before the second opens the same home.
  first.process->wait(60s);

  // No tally_push_start is sent to this process, so any progress from here on comes from the
  // program resuming by itself.
  auto second = start(home, env);
  ASSERT_NE(second.port, 0) << second.process->output();
  Json status;
  for (int i = 0; i < 1200; ++i) {
    status = second.call("tally_push_status");
    // A reply without a state reads as empty and also ends the loop. After 1200 tries the state is
    // still "running", and the check for "done" fails.
    if (status.value("state", "") != "running") break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status["state"], "done") << status.dump();
  // The same session id shows that the old run was continued rather than a new one begun.
  EXPECT_EQ(status["session_id"], started);
  EXPECT_EQ(status["failed"], 0);

  std::set<std::string> book;
  for (std::size_t i = 0; i < 100; ++i) book.insert(books.ledger_guid(i));
  for (std::size_t i = 0; i < 20000; ++i) book.insert(books.voucher_guid(i));
  const auto accepted = links.accepted_guids(integration);
  std::vector<std::string> missing;
  // set_difference needs sorted ranges, which is why the book is a std::set. It looks one way
  // only: a guid the service holds beyond the book would not show up here.
  std::set_difference(book.begin(), book.end(), accepted.begin(), accepted.end(),
                      std::back_inserter(missing));
  EXPECT_TRUE(missing.empty()) << missing.size() << " records never reached the service";
  std::uint64_t batches = 0, done = 0;
  for (const auto& g : status["groups"]) {
    batches += g["batches_total"].get<std::uint64_t>();
    done += g["batches_done"].get<std::uint64_t>();
  }
  EXPECT_EQ(done, batches);
  EXPECT_EQ(links.integration(integration)->batches.size(),
            batches);                   // each done batch was accepted there
  EXPECT_LT(accepted_before, batches);  // the kill came while batches were still unsent
  // The program is stopped before its home is deleted under it.
  second.process->terminate();
  fs::remove_all(home);
}

}  // namespace
}  // namespace qx::desktop
