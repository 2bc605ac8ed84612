// The real program, headless, posting a bill into the fake Tally: killed with SIGKILL the moment
// Tally has taken the voucher (while the program tells the cloud the party's ledger, a call this
// test holds open), then started again on the same home. The restarted program registers the
// voucher with the cloud once from what it kept, nothing is left unregistered, and Tally holds
// the voucher once.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "adapters/vault/base64.hpp"
#include "common/json.hpp"
#include "testing/child_process.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_push.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/fake_day_book.hpp"
#include "testing/fake_tally.hpp"
#include "testing/headless_program.hpp"
#include "testing/synthetic_company.hpp"

namespace qx::desktop {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Gate: holds the requests that reach it until opened, and says when the first one came.
class Gate {
 public:
  testing::ScriptedReply hold() {
    std::unique_lock lk(mu_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(lk, [&] { return open_; });
    return testing::data_reply(Json::object());
  }
  // wait_for_first: true once a request is held; the bound only stops a broken run from hanging.
  bool wait_for_first() {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, 300s, [&] { return arrived_ > 0; });
  }
  void open() {
    std::lock_guard lk(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  bool open_ = false;
};

TEST(PostingKillRestart, AVoucherTallyTookIsRegisteredOnceAfterSigkill) {
  const fs::path home =
      fs::temp_directory_path() / ("qx_posting_kill_" + std::to_string(::getpid()));
  fs::remove_all(home);
  const fs::path data = home / ".local/share/com.quorvane.desktop";
  fs::create_directories(data);

  testing::SyntheticCompany books({.ledgers = 10, .years = 1, .first_year = 2026});
  testing::FakeTally tally;
  books.install(tally);
  tally.on("All Masters", testing::FakeTally::import_reply(1, 0, 0));
  testing::FakeDayBook day_book;
  day_book.install(tally);
  tally.start();

  testing::FakeCloud cloud;
  const auto user = cloud.add_user({.email = "asha@acme.in", .password = "pw"});
  const auto company = cloud.add_company(user, {.name = "Acme", .company_seo = "acme"}, true);
  testing::add_fake_record(
      cloud, "purchase_invoices",
      {{"id", 41},
       {"issued_date", "2026-05-31"},
       {"bill_number", "B-41"},
       {"vendor", {{"name", "Ravi Traders"}, {"gst_number", "29ABCDE1234F1Z5"}}},
       {"sub_total", 1000},
       {"cgst", {{"amount", 90}}},
       {"sgst", {{"amount", 90}}},
       {"total_amount", 1180}});
  // The party's ledger is told to the cloud after the import: held open, so the kill comes
  // right after Tally took the voucher.
  Gate gate;
  cloud.server().on_handler("PUT", "/api/v1/tally/party_ledgers",
                            [&](const testing::RecordedRequest&) { return gate.hold(); });
  {
    const std::string c = std::to_string(company);
    Json vault = Json::object();
    for (const auto& [name, value] :
         std::map<std::string, std::string>{{"auth.access_token", cloud.sign_in(user).first},
                                            {"auth.user_id", std::to_string(user)},
                                            {"app.active_company_id", c},
                                            {"tally." + c + ".integration_id", "17"},
                                            {"tally." + c + ".company_guid", books.guid()},
                                            {"tally." + c + ".company_name", books.options().name}})
      vault[name] = adapters::vault::base64_encode(value);
    std::ofstream(data / "vault.json") << vault.dump();
  }
  const std::map<std::string, std::string> env{{"QUORVANE_API_URL", cloud.base_url()},
                                               {"TALLY_PORT", std::to_string(tally.port())},
                                               {"QX_AUTOSYNC_INTERVAL_MS", "3600000"}};
  auto start = [&] {
    return testing::start_headless(testing::built_program(QX_DESKTOP_EXE), home.string(), env);
  };

  auto first = start();
  ASSERT_NE(first.port, 0) << first.process->output();
  std::thread push([&] {
    (void)first.call("uploads_push_to_tally",
                     {{"kind", "purchase"}, {"id", "41"}, {"expenseLedger", books.ledger_name(6)}});
  });
  const bool held = gate.wait_for_first();
  if (held) ::kill(first.process->pid(), SIGKILL);
  first.process->wait(60s);
  gate.open();
  push.join();
  ASSERT_TRUE(held) << first.process->output();
  ASSERT_EQ(day_book.vouchers().size(), 1u) << "Tally took the voucher before the kill";

  auto second = start();
  ASSERT_NE(second.port, 0) << second.process->output();
  const std::pair<std::string, std::string> key{"purchase_invoice", "41"};
  // The restarted program sends what its outbox holds on its own schedule; wait for it.
  bool registered = false;
  for (int i = 0; i < 3000 && !registered; ++i) {
    registered = testing::fake_push_state(cloud).registrations.contains(key);
    if (!registered) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(registered) << "the restarted program never registered the voucher";
  EXPECT_EQ(testing::fake_push_state(cloud).registrations.at(key).value("remote_id", ""),
            "QX-PI-41");
  Json status;
  for (int i = 0; i < 600; ++i) {
    status = second.call("uploads_link_status");
    if (status.value("unregistered", -1) == 0) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status["unregistered"], 0) << status.dump();
  // Sent once: the first program was killed well before its outbox was due (1.5 s after the
  // queueing), so the one request is the restarted program's.
  std::size_t sent = 0;
  for (const auto& r : cloud.requests())
    sent += r.method == "POST" && r.path == "/api/v1/tally/push_registrations" &&
            r.body.find("\"QX-PI-41\"") != std::string::npos;
  EXPECT_EQ(sent, 1u);
  std::size_t in_tally = 0;
  for (const auto& v : day_book.vouchers()) in_tally += v.remote_id == "QX-PI-41";
  EXPECT_EQ(in_tally, 1u);
  second.process->terminate();
  fs::remove_all(home);
}

}  // namespace
}  // namespace qx::desktop
