// The real program, headless, against the fake Tally, the fake cloud and the integrations
// fake: signed in with a company linked to the open Tally company, it starts a push run by
// itself at start and sends the whole book, starts another run that sends just the changed
// voucher once the company changes in Tally, and its start-up log lists each step once, in
// order, in the log file too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "adapters/vault/base64.hpp"
#include "common/json.hpp"
#include "testing/child_process.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/fake_tally.hpp"
#include "testing/synthetic_company.hpp"

namespace qx::desktop {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Home {
  fs::path root = fs::temp_directory_path() / ("qx_autosync_" + std::to_string(::getpid()));
  Home() {
    fs::remove_all(root);
    fs::create_directories(data());
  }
  ~Home() { fs::remove_all(root); }
  fs::path data() const { return root / ".local/share/com.quorvane.desktop"; }
  fs::path logs() const { return root / ".local/state/com.quorvane.desktop/logs"; }

  // seed_vault: entries as a user's earlier runs left them (plain entries are read as such).
  void seed_vault(const std::map<std::string, std::string>& entries) const {
    Json file = Json::object();
    for (const auto& [name, value] : entries) file[name] = adapters::vault::base64_encode(value);
    std::ofstream(data() / "vault.json") << file.dump();
  }
};

// wait_until: reads the program's output (so it never blocks on a full pipe) until `done`
// holds; false at the deadline.
template <typename Done>
bool wait_until(testing::ChildProcess& p, Done done, std::chrono::seconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    p.read_line_starting("", 200ms);
  }
  return true;
}

// wait_for: until `count` lines hold `text`.
bool wait_for(testing::ChildProcess& p, const std::string& text, std::chrono::seconds deadline,
              std::size_t count = 1) {
  return wait_until(
      p,
      [&] {
        std::size_t seen = 0;
        for (auto at = p.output().find(text); at != std::string::npos;
             at = p.output().find(text, at + 1))
          ++seen;
        return seen >= count;
      },
      deadline);
}

std::vector<Json> records(const std::string& text) {
  std::vector<Json> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    Json r = Json::parse(line, nullptr, false);
    if (r.is_object()) out.push_back(std::move(r));
  }
  return out;
}

// step_of: the start-up step a record marks, or empty.
std::string step_of(const Json& r) {
  const auto& f = r["fields"];
  if (!f.contains("message")) return "";
  const std::string message = f["message"];
  if (message == "background task started") return "task " + f["task"].get<std::string>();
  static const std::set<std::string> steps = {
      "quorvane desktop starting", "secret vault: file", "durable store: SQLite (SQLCipher)",
      "log file attached", "automatic update checks are off (QX_UPDATE_CHECK=off)"};
  return steps.contains(message) ? message : "";
}

TEST(AutoSyncProgram,
     SignedInAndLinkedItSendsTheBookByItselfThenJustWhatChangedAndLogsEachStartStepOnce) {
  testing::SyntheticCompany books({.ledgers = 40,
                                   .vouchers = 120,
                                   .years = 1,
                                   .first_year = 2025,
                                   .seed = 5,
                                   .name = "Godavari Agencies",
                                   .stock_items = 6,
                                   .cost_centres = 3});
  testing::FakeTally tally;
  books.install(tally);
  tally.start();
  testing::FakeCloud cloud;
  testing::FakeCloudLink links;
  const auto integration = links.add_integration(7, "tally", books.guid(), books.options().name);

  Home home;
  home.seed_vault({{"auth.access_token", "token-1"},
                   {"auth.user_id", "31"},
                   {"app.active_company_id", "7"},
                   {"tally.7.integration_id", std::to_string(integration)},
                   {"tally.7.company_guid", books.guid()},
                   {"tally.7.company_name", books.options().name}});
  testing::ChildProcess program(testing::built_program(QX_DESKTOP_EXE), {"--headless"},
                                {{"HOME", home.root.string()},
                                 {"SENTRY_DSN", ""},
                                 // The task start lines are debug records.
                                 {"QUORVANE_LOG", "info,quorvane_desktop_lib=debug"},
                                 {"QUORVANE_API_URL", cloud.base_url()},
                                 {"QUORVANE_INTEGRATIONS_URL", links.base_url()},
                                 {"TALLY_PORT", std::to_string(tally.port())},
                                 {"QX_AUTOSYNC_INTERVAL_MS", "200"}},
                                home.root.string(), /*merge_stderr=*/true);
  ASSERT_TRUE(wait_for(program, "\"auto-sync started\"", 60s)) << program.output();

  auto started_runs = [&] {
    std::vector<Json> out;
    for (const auto& r : records(program.output()))
      if (r["fields"]["message"] == "auto-sync started") out.push_back(r["fields"]);
    return out;
  };
  const Json first = started_runs().at(0);
  EXPECT_EQ(first["reason"], "app_opened");
  EXPECT_EQ(first["transition"], true);
  auto held = links.integration(integration);
  ASSERT_EQ(held->sessions.size(), 1u);
  EXPECT_EQ(held->sessions[0]["session_id"], first["session"]);
  EXPECT_EQ(held->sessions[0]["trigger"], "auto");
  EXPECT_EQ(held->sessions[0]["trigger_reason"], "app_opened");

  // The run sends every record of the book, and the worker finishes it.
  const std::set<std::string> book = books.record_guids();
  ASSERT_TRUE(wait_until(
      program, [&] { return links.accepted_guids(integration) == book; }, 120s))
      << links.accepted_guids(integration).size() << " of " << book.size() << " records\n"
      << program.output();
  ASSERT_TRUE(wait_until(
      program, [&] { return links.integration(integration)->finished_sessions.size() == 1; }, 60s))
      << program.output();

  // A voucher changes in Tally: a later full check starts a run that sends just that voucher.
  books.alter_voucher(17);
  ASSERT_TRUE(wait_for(program, "\"auto-sync started\"", 60s, 2)) << program.output();
  const Json second = started_runs().at(1);
  EXPECT_EQ(second["reason"], "tally_changed");
  EXPECT_EQ(second["transition"], false);
  auto sent_by_second = [&] {
    std::vector<std::string> guids;
    const auto now = links.integration(integration);
    for (const auto& [key, batch] : now->batches)
      if (batch.session_id == second["session"].get<std::string>())
        guids.insert(guids.end(), batch.guids.begin(), batch.guids.end());
    return guids;
  };
  ASSERT_TRUE(wait_until(
      program, [&] { return !sent_by_second().empty(); }, 60s))
      << program.output();
  EXPECT_EQ(sent_by_second(), std::vector<std::string>{books.voucher_guid(17)});
  EXPECT_EQ(links.integration(integration)->sessions.size(), 2u);

  ASSERT_EQ(program.terminate(10s), 0);
  const std::vector<std::string> order = {
      "quorvane desktop starting",
      "secret vault: file",
      "durable store: SQLite (SQLCipher)",
      "task live-events connection loop",
      "task live-events session watcher",
      "log file attached",
      "task session watch",
      "task push worker",
      "task registration outbox",
      "task reconciliation timer",
      "task auto-sync",
      "automatic update checks are off (QX_UPDATE_CHECK=off)",
  };
  std::vector<std::string> seen;
  for (const auto& r : records(program.output()))
    if (auto step = step_of(r); !step.empty()) seen.push_back(step);
  EXPECT_EQ(seen, order) << "standard output";
  ASSERT_TRUE(fs::exists(home.logs()));
  std::string file_text;
  for (const auto& e : fs::directory_iterator(home.logs())) {
    std::ifstream in(e.path());
    file_text.append(std::istreambuf_iterator<char>(in), {});
  }
  seen.clear();
  for (const auto& r : records(file_text))
    if (auto step = step_of(r); !step.empty()) seen.push_back(step);
  EXPECT_EQ(seen, order) << "log file";
}

}  // namespace
}  // namespace qx::desktop
