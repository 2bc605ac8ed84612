// The Busy commands through the dispatcher, against the fake Busy and the stateful
// integrations fake, with a real vault file and a keyed database: the status from not set up
// to ready, the login checks and the refused-login memory, linking, a sync followed to its
// end and listed in the history, forgetting and unlinking.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "adapters/busy/busy_client.hpp"
#include "adapters/integrations/integrations_client.hpp"
#include "adapters/sqlite/busy_sync_repository.hpp"
#include "adapters/sqlite/db.hpp"
#include "adapters/sqlite/test_db.hpp"
#include "adapters/vault/file_vault.hpp"
#include "application/app_state.hpp"
#include "application/busy_sync/busy_logins.hpp"
#include "common/text/base64.hpp"
#include "desktop/ipc/dispatcher_test_host.hpp"
#include "http/http_client.hpp"
#include "telemetry/capture.hpp"
#include "telemetry/filter.hpp"
#include "testing/child_process.hpp"
#include "testing/fake_busy.hpp"
#include "testing/fake_cloud_link.hpp"
#include "testing/memory_vault.hpp"

namespace qx::desktop {
namespace {

using ipc::Reply;
using testing::FakeBusy;
using testing::FakeCloudLink;

constexpr const char* kPassword = "s3cret";

class BusyCommands : public ::testing::Test {
 protected:
  void SetUp() override { busy_.start(); }

  // start: the program's state over the vault file as it is on disk now, or over `memory`
  // (a vault whose writes can be made to fail).
  void start(std::shared_ptr<testing::MemoryVault> memory = nullptr) {
    memory_ = std::move(memory);
    if (!memory_)
      vault_ = adapters::vault::FileVault::open(dir_.path() / "vault.json",
                                                {.use_secret_service = false});
    std::shared_ptr<ports::CredentialVault> vault =
        memory_ ? std::static_pointer_cast<ports::CredentialVault>(memory_) : vault_;
    put("auth.access_token", "token-1");
    put("app.active_company_id", "7");
    adapters::busy::BusyClientConfig config;
    config.request_timeout = std::chrono::seconds(20);
    auto http = http::HttpClient::create();
    auto integrations = *adapters::integrations::IntegrationsClient::create(
        adapters::integrations::IntegrationsConfig::from_url(links_.base_url().c_str()), vault,
        http);
    app::AppState::Adapters a;
    a.vault = vault;
    a.busy = *adapters::busy::new_busy_client(config, {});
    a.integrations = integrations->tally();
    a.busy_ingest = integrations->busy();
    a.busy_sync_store =
        std::make_shared<adapters::sqlite::BusySyncRepository>(db_, app_.runtime.blocking());
    state_ = app::AppState::create(std::move(a));
    app_.start(state_);
  }
  // The state goes before the host's runtime: a Busy process read still running on the
  // adapters' own pool ends while the executor it resumes on is alive.
  void TearDown() override {
    app_.stop();
    state_.reset();
  }

  void put(const std::string& name, const std::string& value) {
    if (memory_) return memory_->put(name, value);
    ASSERT_TRUE(vault_->set_now(name, value));
  }
  std::optional<std::string> entry(const std::string& name) {
    if (memory_) return memory_->peek(name);
    auto got = vault_->get_now(name);
    if (!got) return std::nullopt;
    return *got;
  }

  Reply call(const std::string& command, const Json& args = Json::object()) {
    return app_.call(command, args);
  }
  Json connect(const Json& password = kPassword, const std::string& user = "owner") {
    Reply r =
        call("busy_connect", {{"port", busy_.port()}, {"user", user}, {"password", password}});
    EXPECT_EQ(r.status, 200) << r.body.dump();
    return r.body;
  }
  Json link() {
    Reply r = call("busy_link",
                   {{"companyName", "ABC Traders Pvt Ltd"}, {"financialYearFrom", "2024-04-01"}});
    EXPECT_EQ(r.status, 200) << r.body.dump();
    return r.body;
  }
  // sync_to_end: starts a sync and reads its status until it ends; the last snapshot.
  Json sync_to_end(std::vector<std::string>* states = nullptr, Json* answer = nullptr) {
    Reply started = call("busy_sync_start", {{"full", false}});
    EXPECT_EQ(started.status, 200) << started.body.dump();
    if (answer) *answer = started.body;
    Json last = started.body;
    for (int i = 0; i < 6000; ++i) {
      last = call("busy_sync_status").body;
      if (states && (states->empty() || Json(states->back()) != last["state"]))
        states->push_back(last["state"].get<std::string>());
      if (last["state"] != "reading" && last["state"] != "sending") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return last;
  }
  // until_ended: the sync's live record, read until the run ends.
  Json until_ended() {
    Json last;
    for (int i = 0; i < 6000; ++i) {
      last = call("busy_sync_status").body;
      if (last["state"] != "reading" && last["state"] != "sending") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return last;
  }
  std::size_t queries() const { return busy_.requests_of("query").size(); }

  adapters::sqlite::testing::TempDir dir_;
  adapters::sqlite::DbHandle db_ =
      adapters::sqlite::db::open(dir_.file("quorvane.db"), adapters::sqlite::testing::kKey).value();
  FakeBusy busy_;
  FakeCloudLink links_;
  std::shared_ptr<adapters::vault::FileVault> vault_;
  std::shared_ptr<testing::MemoryVault> memory_;
  app::AppStatePtr state_;
  ipc::DispatcherTestHost app_;
};

TEST_F(BusyCommands, EveryCommandButDetectNeedsACompany) {
  start();
  ASSERT_TRUE(vault_->remove_now("app.active_company_id"));
  const std::vector<std::pair<std::string, Json>> calls = {
      {"busy_status", Json::object()},
      {"busy_connect", {{"port", 981}, {"user", "owner"}}},
      {"busy_forget", Json::object()},
      {"busy_link", {{"companyName", "ABC"}, {"financialYearFrom", "2024-04-01"}}},
      {"busy_unlink", Json::object()},
      {"busy_sync_start", {{"full", false}}},
      {"busy_sync_cancel", Json::object()},
      {"busy_sync_status", Json::object()},
      {"busy_sync_history", Json::object()}};
  for (const auto& [command, args] : calls) {
    Reply r = call(command, args);
    EXPECT_EQ(r.status, 400) << command;
    EXPECT_EQ(r.body["code"], "QX-BUSY-NO-ACTIVE-COMPANY") << command << r.body.dump();
  }
  Reply detect = call("busy_detect");
  ASSERT_EQ(detect.status, 200) << detect.body.dump();
  for (const char* key : {"ports", "program_running", "window", "processes", "open_windows"})
    EXPECT_TRUE(detect.body.contains(key)) << key;
  EXPECT_TRUE(detect.body["ports"].is_array());
}

TEST_F(BusyCommands, StatusGoesFromNotSetUpToReadyAndTheLoginIsChecked) {
  start();
  Reply first = call("busy_status");
  ASSERT_EQ(first.status, 200) << first.body.dump();
  EXPECT_EQ(first.body["state"], "not_set_up");
  EXPECT_TRUE(first.body["address"].is_null());
  EXPECT_TRUE(first.body["settings"].is_null());
  EXPECT_EQ(first.body["other_companies"], Json::array());
  EXPECT_EQ(first.body["gate"], "not_linked");

  struct Refusal {
    Json args;
    int status;
    const char* code;  // empty for a decode failure
  };
  const std::vector<Refusal> refusals = {
      {{{"port", 0}, {"user", "owner"}, {"password", kPassword}}, 400, "QX-BUSY-PORT"},
      {{{"port", 65536}, {"user", "owner"}, {"password", kPassword}}, 400, "QX-BUSY-PORT"},
      {{{"port", -1}, {"user", "owner"}, {"password", kPassword}}, 400, "QX-BUSY-PORT"},
      {{{"port", busy_.port()}, {"user", "   "}, {"password", kPassword}}, 400, "QX-BUSY-USER"},
      {{{"port", busy_.port()}, {"user", "owner"}, {"password", nullptr}}, 400, "QX-BUSY-PASSWORD"},
      {{{"port", busy_.port()}, {"user", "owner"}, {"password", "wrong"}},
       400,
       "QX-BUSY-BAD-LOGIN"},
      {{{"port", "981"}, {"user", "owner"}}, 400, ""},
  };
  for (const auto& r : refusals) {
    Reply got = call("busy_connect", r.args);
    EXPECT_EQ(got.status, r.status) << r.args.dump();
    if (*r.code) {
      EXPECT_EQ(got.body["code"], r.code) << r.args.dump() << got.body.dump();
    } else {
      EXPECT_TRUE(got.body.is_string()) << got.body.dump();
    }
  }
  EXPECT_FALSE(entry("busy.7.port"));
  EXPECT_FALSE(entry("busy.companies"));

  telemetry::LogCapture logs;
  telemetry::Pipeline::instance().override_filter(*telemetry::LevelFilter::parse("trace"));
  Json ready = connect(kPassword, "  owner ");
  telemetry::Pipeline::instance().override_filter(
      *telemetry::LevelFilter::parse(telemetry::kDefaultDirectives));
  EXPECT_EQ(ready["state"], "ready") << ready.dump();
  EXPECT_EQ(ready["address"], "127.0.0.1:" + std::to_string(busy_.port()));
  EXPECT_EQ(ready["settings"],
            Json({{"port", busy_.port()}, {"user", "owner"}, {"has_password", true}}));
  EXPECT_EQ(ready["company"]["masters"], 5);
  EXPECT_EQ(ready["company"]["vouchers"], 3);
  EXPECT_EQ(ready["company"]["first_voucher_date"], "2024-04-02");
  EXPECT_EQ(ready["company"]["suggested_year_from"], "2024-04-01");
  EXPECT_EQ(ready["gate"], "not_linked");
  EXPECT_TRUE(ready["link"].is_null());
  const std::string checked = ready["checked_at"];
  EXPECT_EQ(checked.size(), 24u) << checked;
  EXPECT_EQ(checked.back(), 'Z');
  EXPECT_EQ(entry("busy.7.user"), "owner");
  EXPECT_EQ(entry("busy.companies"), "[7]");
  // The password went to Busy and the vault only: no reply or log line carries it.
  EXPECT_EQ(ready.dump().find(kPassword), std::string::npos);
  for (const auto& rec : logs.records())
    EXPECT_EQ(rec.dump().find(kPassword), std::string::npos) << rec.dump();
  std::ifstream file(dir_.path() / "vault.json");
  const std::string on_disk((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(on_disk.find(text::base64_encode(std::string(kPassword))), std::string::npos);

  // A null password keeps the saved one; the list keeps its one entry.
  EXPECT_EQ(connect(nullptr)["state"], "ready");
  EXPECT_EQ(entry("busy.companies"), "[7]");

  // Busy refuses the saved login: later polls send nothing until "Check again".
  busy_.edit([](testing::FakeBusyCompany& c) { c.password = "changed"; });
  EXPECT_EQ(call("busy_status").body["state"], "bad_login");
  const auto sent = queries();
  Reply again = call("busy_status");
  EXPECT_EQ(again.body["state"], "bad_login");
  EXPECT_EQ(again.body["detail"],
            "Busy refused this user name and password, so Quorvane has stopped sending them. "
            "Enter your Busy login again.");
  EXPECT_EQ(queries(), sent);
  EXPECT_EQ(call("busy_status", {{"recheck", true}}).body["state"], "bad_login");
  EXPECT_EQ(queries(), sent + 1);
  EXPECT_EQ(call("busy_status", {{"recheck", "yes"}}).status, 400);

  // A wrong password keeps the login saved before.
  EXPECT_EQ(call("busy_connect", {{"port", busy_.port()}, {"user", "owner"}, {"password", "nope"}})
                .body["code"],
            "QX-BUSY-BAD-LOGIN");
  EXPECT_EQ(entry("busy.7.password"), kPassword);

  busy_.set_mode(FakeBusy::Mode::MessageBox);
  EXPECT_EQ(call("busy_status", {{"recheck", true}}).body["state"], "dialog_open");
  busy_.stop();
  Reply closed = call("busy_status");
  EXPECT_EQ(closed.body["state"], "not_reachable");
  EXPECT_EQ(closed.body["address"], "127.0.0.1:" + std::to_string(busy_.port()));
}

// What the status says of a saved login that is not whole, and of the link against the
// company open in Busy: a key that differs only in letter case is another company, and Busy
// showing a message tells nothing about the link.
// Nothing answers on the saved port while a Busy of this computer answers on another: the
// status says Busy runs, and names the port that answered beside the saved one.
TEST_F(BusyCommands, ABusyAnsweringOnAnotherPortIsNamed) {
  testing::ChildProcess other(testing::built_program(QX_FAKE_BUSY_EXE), {}, {});
  ASSERT_TRUE(other.started());
  auto line = other.read_line_starting("QX_FAKE_BUSY_PORT=", std::chrono::seconds(30));
  ASSERT_TRUE(line);
  start();
  put("busy.7.port", "1");  // nothing listens there
  put("busy.7.user", "owner");
  put("busy.7.password", kPassword);
  Reply r = call("busy_status");
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(r.body["state"], "not_reachable");
  EXPECT_EQ(r.body["program_running"], true);
  // Another test's Busy may answer too; whichever is found first is named.
  const std::string detail = r.body.value("detail", "");
  EXPECT_TRUE(std::regex_match(
      detail, std::regex("Busy answered on port [0-9]+, not on the saved port 1\\.")))
      << detail;
}

TEST_F(BusyCommands, TheStatusOfAPartLoginAndOfTheLinksGate) {
  start();
  const std::string key = connect()["company"]["key"];
  ASSERT_FALSE(key.empty());

  put("busy.7.port", "0");
  Json no_port = call("busy_status").body;
  EXPECT_EQ(no_port["state"], "not_set_up") << no_port.dump();
  EXPECT_TRUE(no_port["address"].is_null());
  EXPECT_TRUE(no_port["settings"].is_null());

  put("busy.7.port", std::to_string(busy_.port()));
  ASSERT_TRUE(vault_->remove_now("busy.7.password"));
  busy_.clear_requests();
  Json no_password = call("busy_status").body;
  EXPECT_EQ(no_password["state"], "bad_login") << no_password.dump();
  EXPECT_EQ(no_password["detail"], "No Busy password is saved on this computer. Enter it again.");
  EXPECT_EQ(no_password["settings"]["has_password"], false);
  EXPECT_FALSE(busy_.requests_of("identity").empty());  // probed
  EXPECT_TRUE(busy_.requests_of("query").empty());      // but never sent the login
  put("busy.7.password", kPassword);

  std::string upper = key;
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
  ASSERT_NE(upper, key);
  const struct {
    std::string linked_key;
    FakeBusy::Mode mode;
    const char* state;
    const char* gate;
  } cases[] = {
      {key, FakeBusy::Mode::Normal, "ready", "matched"},
      {upper, FakeBusy::Mode::Normal, "ready", "mismatch"},
      {"ct-20010101100000", FakeBusy::Mode::Normal, "ready", "mismatch"},
      {key, FakeBusy::Mode::MessageBox, "dialog_open", "not_linked"},
  };
  put("busy.7.integration_id", "300");
  put("busy.7.company_name", "ABC Traders Pvt Ltd");
  put("busy.7.year_from", "2024-04-01");
  for (const auto& c : cases) {
    put("busy.7.company_key", c.linked_key);
    busy_.set_mode(c.mode);
    Json s = call("busy_status", {{"recheck", true}}).body;
    EXPECT_EQ(s["state"], c.state) << c.linked_key << s.dump();
    EXPECT_EQ(s["gate"], c.gate) << c.linked_key << s.dump();
    EXPECT_EQ(s["link"]["integration_id"], 300) << s.dump();
  }
}

// Busy answers the login but its voucher count comes back without a row: the status cannot
// say how large the books are and says why, rather than showing the company as ready.
TEST_F(BusyCommands, ACountWithoutARowIsNotReady) {
  start();
  connect();
  busy_.answer_no_rows_to("select count(*) as Cnt, min([Date])");
  // The counts of the connect are remembered for a while; a new login forgets them.
  Json s = connect();
  EXPECT_EQ(s["state"], "not_reachable") << s.dump();
  EXPECT_EQ(s["detail"], "could not read Busy's reply: a count could not be read") << s.dump();
  EXPECT_TRUE(s["company"].is_null());
  EXPECT_EQ(s["gate"], "not_linked");
}

// Busy open with no company cannot check a login: the login is saved and the status says it
// is not checked yet; once the company is open the same login reads Busy.
TEST_F(BusyCommands, ALoginGivenWhileNoCompanyIsOpenIsSavedUnchecked) {
  start();
  busy_.set_mode(FakeBusy::Mode::NoCompany);
  Json waiting = connect();
  EXPECT_EQ(waiting["state"], "no_company") << waiting.dump();
  EXPECT_EQ(waiting["detail"],
            "Busy answered, but no company is open in it, so the user name and password could not "
            "be checked yet. Open your company in Busy.");
  EXPECT_EQ(entry("busy.7.password"), kPassword);
  EXPECT_EQ(entry("busy.companies"), "[7]");
  busy_.set_mode(FakeBusy::Mode::Normal);
  EXPECT_EQ(call("busy_status", {{"recheck", true}}).body["state"], "ready");
}

// Busy showing another company than the linked one: the start is refused before the
// integrations service is asked about the link.
TEST_F(BusyCommands, AStartWithAnotherCompanyOpenInBusyIsRefusedBeforeTheServerIsAsked) {
  start();
  connect();
  link();
  busy_.edit([](testing::FakeBusyCompany& co) {
    co.name = "Other Books Ltd";
    for (auto& row : co.tables["Master1"])
      for (auto& [column, value] : row)
        if (column == "Name" && value == "Sundry Debtors") value = "Debtors";
  });
  const auto configs = links_.count("GET", "/api/busy/");
  Reply r = call("busy_sync_start", {{"full", false}});
  EXPECT_EQ(r.body["code"], "QX-BUSY-MISMATCH") << r.body.dump();
  EXPECT_EQ(links_.count("GET", "/api/busy/"), configs);
  EXPECT_TRUE(call("busy_sync_status").body.is_null());
}

// A login is saved whole or not at all: whichever entry the vault refuses, the login saved
// before stays as it was, and the next status still reads Busy with it.
TEST_F(BusyCommands, ALoginIsSavedWholeOrTheOldOneStays) {
  for (const char* refused : {"busy.7.port", "busy.7.user", "busy.7.password"}) {
    SCOPED_TRACE(refused);
    app_.stop();
    auto memory = std::make_shared<testing::MemoryVault>();
    start(memory);
    connect();
    const auto before = memory->entries();
    memory->fail_writes_to(refused);
    // Busy takes the new login, so the refusal is the vault's alone.
    busy_.edit([](testing::FakeBusyCompany& c) {
      c.user = "clerk";
      c.password = "clerk-pass";
    });
    Reply r = call("busy_connect",
                   {{"port", busy_.port()}, {"user", "clerk"}, {"password", "clerk-pass"}});
    EXPECT_EQ(r.body["code"], "QX-BUSY-SAVE") << r.body.dump();
    EXPECT_EQ(memory->entries(), before);
    busy_.edit([](testing::FakeBusyCompany& c) {
      c.user = "owner";
      c.password = kPassword;
    });
    Json status = call("busy_status", {{"recheck", true}}).body;
    EXPECT_EQ(status["state"], "ready") << status.dump();
    EXPECT_EQ(status["settings"]["user"], "owner");
  }
  // A company saved for the first time leaves no part of its login behind.
  app_.stop();
  auto memory = std::make_shared<testing::MemoryVault>();
  start(memory);
  memory->fail_writes_to("busy.7.password");
  EXPECT_EQ(
      call("busy_connect", {{"port", busy_.port()}, {"user", "owner"}, {"password", kPassword}})
          .body["code"],
      "QX-BUSY-SAVE");
  for (const char* f : {"busy.7.port", "busy.7.user", "busy.7.password"})
    EXPECT_FALSE(memory->peek(f)) << f;
  EXPECT_EQ(memory->peek("busy.companies"), "[]");
  EXPECT_EQ(call("busy_status").body["state"], "not_set_up");
}

// Forgetting and unlinking on a vault that takes no removal answer that nothing was saved,
// never success; once the disk has room again the same command finishes the job.
TEST_F(BusyCommands, AForgetOrUnlinkTheVaultDidNotTakeIsNotAnsweredAsDone) {
  auto memory = std::make_shared<testing::MemoryVault>();
  start(memory);
  connect();
  link();
  const auto linked_id = memory->peek("busy.7.integration_id");
  ASSERT_TRUE(linked_id);

  memory->fill_disk();
  EXPECT_EQ(call("busy_forget").body["code"], "QX-BUSY-SAVE");
  EXPECT_EQ(call("busy_unlink").body["code"], "QX-BUSY-SAVE");
  EXPECT_EQ(memory->peek("busy.7.integration_id"), linked_id) << "the link is still here";
  EXPECT_TRUE(links_.integration(std::stoll(*linked_id))->deleted) << "but gone on the server";

  memory->free_disk();
  EXPECT_EQ(call("busy_unlink").status, 200);
  for (const char* f : {"integration_id", "company_key", "user", "password", "port"})
    EXPECT_FALSE(memory->peek(std::string("busy.7.") + f)) << f;
  EXPECT_EQ(memory->peek("busy.companies"), "[]");
  EXPECT_TRUE(call("busy_status").body["link"].is_null());
}

// A login Busy could never take is refused before anything is sent, in words about the login.
TEST_F(BusyCommands, ALoginBusyCannotTakeIsNamedForWhatIsWrongWithIt) {
  start();
  const std::string cannot_send =
      "The Busy password holds a letter or symbol that cannot be sent to Busy. Change it in "
      "Busy to English letters, digits and common symbols.";
  const std::string hidden =
      "The Busy password holds a line break or another hidden character. Type it again.";
  const struct {
    std::string user, password, message;
  } cases[] = {
      {"owner", "\u20B9100", cannot_send},    // the rupee sign has no Windows-1252 byte
      {"owner", "s3\u0915ret", cannot_send},  // a Devanagari letter
      {"owner", "s3\tcret", hidden},
      {"owner", "s3cret\n", hidden},
      {"\u0915\u092e\u0932", kPassword,
       "The Busy user name holds a letter or symbol that cannot be sent to Busy. Use a Busy user "
       "whose name has only English letters, digits and common symbols."},
  };
  const auto sent = queries();
  for (const auto& c : cases) {
    Reply r =
        call("busy_connect", {{"port", busy_.port()}, {"user", c.user}, {"password", c.password}});
    EXPECT_EQ(r.body["code"], "QX-BUSY-REFUSED") << r.body.dump();
    EXPECT_EQ(r.body["detail"], c.message) << r.body.dump();
  }
  EXPECT_EQ(queries(), sent);
  EXPECT_FALSE(entry("busy.7.user"));
  // A password Busy can take with a letter beyond plain English (Windows-1252) goes through.
  busy_.edit([](testing::FakeBusyCompany& co) { co.password = "caf\u00E9\u20AC"; });
  EXPECT_EQ(connect("caf\u00E9\u20AC")["state"], "ready");
}

// A sync that cannot start because Busy's read failed says why the read failed; one voucher
// dated before the linked year does not change the year the refusal names.
TEST_F(BusyCommands, AStartRefusedForBusysReadSaysWhy) {
  start();
  connect();
  link();
  busy_.edit([](testing::FakeBusyCompany& co) {
    co.tables["Tran1"].push_back(
        {{"VchCode", "5000"}, {"VchType", "9"}, {"Date", "2024-03-15"}, {"VchNo", "S-0"}});
  });
  Reply year = call("busy_sync_start", {{"full", false}});
  EXPECT_EQ(year.body["code"], "QX-BUSY-YEAR") << year.body.dump();
  EXPECT_NE(year.body["detail"].get<std::string>().find(
                "outside the financial year 1 Apr 2024 to 31 Mar 2025"),
            std::string::npos)
      << year.body.dump();
  busy_.edit([](testing::FakeBusyCompany& co) { co.tables["Tran1"].pop_back(); });

  const std::vector<std::pair<std::string, std::string>> head = {{"Server", "wodwebserver"}};
  auto with = [&](std::vector<std::pair<std::string, std::string>> more) {
    auto h = head;
    h.insert(h.end(), more.begin(), more.end());
    return h;
  };
  const struct {
    const char* what;
    FakeBusy::RawReply reply;
    std::string message;
  } cases[] = {
      {"a web page",
       {200, with({{"Result", "T"}}), "<html><body>Server error</body></html>"},
       "Quorvane could not read Busy's reply."},
      {"a refusal",
       {200, with({{"Result", "F"}, {"Description", "Table is locked"}}), ""},
       "Busy refused Quorvane's read. Busy said: \"Table is locked\""},
      {"an unknown mark",
       {200, with({{"Result", "X"}}), ""},
       "Quorvane could not read Busy's reply. Try again; if it keeps happening, contact support. "
       "(the reply's result mark is not one the app knows (HTTP 200))"},
  };
  for (const auto& c : cases) {
    busy_.reply_override("query", c.reply);
    Reply r = call("busy_sync_start", {{"full", false}});
    EXPECT_EQ(r.body["code"], "QX-BUSY-NOT-READY") << c.what << r.body.dump();
    const std::string message = r.body["detail"];
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
    EXPECT_EQ(message.find("isn't answering"), std::string::npos) << c.what << ": " << message;
  }
}

// A Busy slow to answer holds the start until it answers, however long that is: a Busy that
// then refuses is the start's own refusal, in the order of its checks, with no run registered
// and no history row; one that then answers well starts the run. Meanwhile the claim is held,
// so a second start meets QX-BUSY-SYNC-RUNNING. Busy answers when the test says, well after the
// start would have been answered by any clock.
TEST_F(BusyCommands, ABusySlowToAnswerHoldsTheStartAndItsRefusalIsTheStarts) {
  start();
  connect();
  link();
  // held_start: a start whose first query to Busy waits until `answer` has run; its reply.
  auto held_start = [&](const std::function<void()>& while_held) {
    const std::size_t asked = queries();
    busy_.hold("query");
    auto started = std::async(std::launch::async, [&] {
      return call("busy_sync_start", {{"full", false}});
    });
    for (int i = 0; i < 6000 && queries() == asked; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(queries(), asked) << "the start never asked Busy";
    while_held();
    busy_.release("query");
    return started.get();
  };

  Reply refused = held_start([&] {
    EXPECT_EQ(call("busy_sync_start", {{"full", false}}).body["code"], "QX-BUSY-SYNC-RUNNING");
    EXPECT_EQ(call("busy_sync_status").body, nullptr);  // nothing registered yet
    busy_.set_mode(FakeBusy::Mode::NoCompany);
  });
  EXPECT_EQ(refused.body["code"], "QX-BUSY-NOT-READY") << refused.body.dump();
  EXPECT_EQ(refused.body["detail"],
            "Busy is open, but no company is open in it. Open your company in Busy, then try "
            "again.");
  EXPECT_EQ(call("busy_sync_status").body, nullptr);
  EXPECT_EQ(call("busy_sync_history").body, Json::array());

  // The claim went back with the refusal: the next start is not refused as running.
  Reply started = held_start([&] { busy_.set_mode(FakeBusy::Mode::Normal); });
  ASSERT_EQ(started.status, 200) << started.body.dump();
  EXPECT_EQ(started.body["state"], "reading");
  Json done = until_ended();
  EXPECT_EQ(done["state"], "done") << done.dump();
  EXPECT_EQ(done["session_id"], started.body["session_id"]);
  Reply history = call("busy_sync_history");
  ASSERT_EQ(history.body.size(), 1u) << history.body.dump();
  EXPECT_EQ(history.body[0]["financial_year_from"], "2024-04-01");
}

// A sign-out (the Busy runtime reset) while a start waits for Busy: the start fails as signed
// out, registers no run, and gives its claim back.
TEST_F(BusyCommands, ASignOutWhileAStartWaitsForBusyFailsTheStartAndFreesTheClaim) {
  start();
  connect();
  link();
  busy_.hold("query");
  const std::size_t asked = queries();
  auto started = std::async(std::launch::async, [&] {
    return call("busy_sync_start", {{"full", false}});
  });
  for (int i = 0; i < 6000 && queries() == asked; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(queries(), asked) << "the start never asked Busy";
  app::reset_busy_runtime(*state_->busy_runtime);  // what a sign-out does to the Busy runtime
  busy_.release("query");
  const Reply refused = started.get();
  EXPECT_EQ(refused.status, 400) << refused.body.dump();
  EXPECT_EQ(refused.body["code"], "QX-INT-401") << refused.body.dump();
  EXPECT_EQ(call("busy_sync_status").body, nullptr);
  EXPECT_EQ(call("busy_sync_history").body, Json::array());
  // The claim went back: the next start runs.
  Reply again = call("busy_sync_start", {{"full", false}});
  ASSERT_EQ(again.status, 200) << again.body.dump();
  EXPECT_EQ(until_ended()["state"], "done");
}

// A sign-out while a connect waits on Busy's check of the login: nothing is saved, the connect
// answers as not signed in, and the claim goes back. A server that refuses an unlink for lack
// of rights leaves the link and the login here.
TEST_F(BusyCommands, ASignOutWhileAConnectChecksTheLoginSavesNothing) {
  start();
  busy_.hold("query");
  const std::size_t asked = queries();
  auto connecting = std::async(std::launch::async, [&] {
    return call("busy_connect",
                {{"port", busy_.port()}, {"user", "owner"}, {"password", kPassword}});
  });
  for (int i = 0; i < 6000 && queries() == asked; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(queries(), asked) << "the connect never asked Busy";
  app::reset_busy_runtime(*state_->busy_runtime);
  busy_.release("query");
  const Reply refused = connecting.get();
  EXPECT_EQ(refused.body["code"], "QX-INT-401") << refused.body.dump();
  for (const char* f : {"busy.7.port", "busy.7.user", "busy.7.password", "busy.companies"})
    EXPECT_FALSE(entry(f)) << f;

  connect();
  link();
  const auto id = entry("busy.7.integration_id");
  ASSERT_TRUE(id);
  links_.fail_next("DELETE", "/api/integrations/" + *id, 403, "QX-LINK-NOT-ALLOWED",
                   "Only an owner or admin can change the Busy link.");
  EXPECT_EQ(call("busy_unlink").body["code"], "QX-LINK-NOT-ALLOWED");
  EXPECT_EQ(entry("busy.7.integration_id"), id);
  EXPECT_EQ(entry("busy.7.user"), "owner");
  EXPECT_EQ(entry("busy.7.password"), kPassword);
  EXPECT_EQ(call("busy_status").body["state"], "ready");
}

// One request at a time reaches Busy from the whole program: two status polls of another
// company, made while company 7's sync reads Busy, wait their turn behind the sync's requests.
TEST_F(BusyCommands, StatusPollsAndASyncReachBusyOneAtATime) {
  start();
  connect();
  link();
  put("busy.companies", "[7,9]");
  put("busy.9.port", std::to_string(busy_.port()));
  put("busy.9.user", "owner");
  put("busy.9.password", kPassword);
  busy_.delay("query", std::chrono::milliseconds(20));
  Reply started = call("busy_sync_start", {{"full", false}});
  ASSERT_EQ(started.status, 200) << started.body.dump();
  put("app.active_company_id", "9");
  auto poll = [&] { return call("busy_status").body; };
  auto first = std::async(std::launch::async, poll);
  auto second = std::async(std::launch::async, poll);
  EXPECT_EQ(first.get()["state"], "ready");
  EXPECT_EQ(second.get()["state"], "ready");
  put("app.active_company_id", "7");
  EXPECT_EQ(until_ended()["state"], "done");
  EXPECT_EQ(busy_.max_in_flight(), 1);
}

// A stop asked while the start still waits for Busy's checks is not lost: the sync it starts
// ends stopped, and nothing is sent.
TEST_F(BusyCommands, AStopAskedWhileTheStartChecksBusyStopsTheSync) {
  start();
  connect();
  link();
  busy_.hold("query");
  const std::size_t asked = queries();
  auto started = std::async(std::launch::async, [&] {
    return call("busy_sync_start", {{"full", false}});
  });
  for (int i = 0; i < 6000 && queries() == asked; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(queries(), asked) << "the start never asked Busy";
  telemetry::LogCapture logs;
  EXPECT_EQ(call("busy_sync_cancel").status, 200);
  busy_.release("query");
  const Reply answer = started.get();
  ASSERT_EQ(answer.status, 200) << answer.body.dump();
  const Json end = until_ended();
  EXPECT_EQ(end["state"], "cancelled") << end.dump();
  EXPECT_EQ(end["message"], "You stopped this sync. What was already sent is kept.");
  for (const auto& r : links_.requests())
    EXPECT_FALSE(r.method == "POST" && r.path.ends_with("/records")) << r.path;
  std::size_t asked_to_stop = 0;
  for (const auto& rec : logs.records())
    asked_to_stop += rec["fields"].value("event", "") == "busy_sync_cancel";
  EXPECT_EQ(asked_to_stop, 1u);
}

// A voucher removed in Busy is deleted on the service, and the history counts it as deleted.
TEST_F(BusyCommands, ARemovalIsCountedAsDeleted) {
  start();
  connect();
  link();
  ASSERT_EQ(sync_to_end()["state"], "done");
  busy_.edit([](testing::FakeBusyCompany& co) {
    std::erase_if(co.tables["Tran1"], [](const testing::FakeBusyRow& r) {
      return std::find(r.begin(), r.end(),
                       std::pair<std::string, std::string>{"VchCode", "5003"}) != r.end();
    });
    co.vouchers.erase(5003);
  });
  Json done = sync_to_end();
  EXPECT_EQ(done["state"], "done") << done.dump();
  Reply history = call("busy_sync_history");
  ASSERT_EQ(history.body.size(), 2u) << history.body.dump();
  EXPECT_EQ(history.body[0]["totals"]["deleted"], 1) << history.body[0].dump();
  EXPECT_EQ(history.body[0]["totals"]["created"], 0) << history.body[0].dump();
  EXPECT_EQ(history.body[1]["totals"]["deleted"], 0);
  EXPECT_EQ(links_.integrations_of(7)[0].received.count("removed voucher:5003"), 1u);
}

TEST_F(BusyCommands, APasswordStoredInTheOldPlainFormIsProtectedWhenTheVaultIsRead) {
  {
    std::ofstream file(dir_.path() / "vault.json");
    file << "{\"busy.7.port\":\"" << text::base64_encode(std::to_string(busy_.port()))
         << "\",\"busy.7.user\":\"" << text::base64_encode(std::string("owner"))
         << "\",\"busy.7.password\":\"" << text::base64_encode(std::string(kPassword)) << "\"}";
  }
  start();
  EXPECT_EQ(call("busy_status").body["state"], "ready");
  std::ifstream file(dir_.path() / "vault.json");
  const std::string on_disk((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(on_disk.find(text::base64_encode(std::string(kPassword))), std::string::npos)
      << on_disk;
}

TEST_F(BusyCommands, LinkSyncHistoryAndUnlink) {
  start();
  connect();
  const std::vector<std::pair<Json, std::string>> bad_links = {
      {{{"companyName", "   "}, {"financialYearFrom", "2024-04-01"}}, "QX-BUSY-NAME"},
      {{{"companyName", std::string(201, 'a')}, {"financialYearFrom", "2024-04-01"}},
       "QX-BUSY-NAME"},
      {{{"companyName", "ABC"}, {"financialYearFrom", "2024-04-02"}}, "QX-BUSY-YEAR"},
      {{{"companyName", "ABC"}, {"financialYearFrom", "01/04/2024"}}, "QX-BUSY-YEAR"},
      {{{"companyName", "ABC"}, {"financialYearFrom", "2025-04-01"}}, "QX-BUSY-YEAR"},
  };
  for (const auto& [args, code] : bad_links) {
    Reply r = call("busy_link", args);
    EXPECT_EQ(r.body["code"], code) << args.dump() << r.body.dump();
  }
  EXPECT_TRUE(links_.integrations_of(7).empty());
  EXPECT_EQ(call("busy_sync_start", {{"full", false}}).body["code"], "QX-BUSY-NOT-LINKED");

  Json linked = link();
  EXPECT_EQ(linked["gate"], "matched") << linked.dump();
  auto made = links_.integrations_of(7);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].type, "busy");
  EXPECT_EQ(made[0].name, "Busy ABC Traders Pvt Ltd");
  EXPECT_EQ(linked["link"]["integration_id"], made[0].id);
  EXPECT_EQ(linked["link"]["financial_year_from"], "2024-04-01");
  EXPECT_EQ(entry("busy.7.integration_id"), std::to_string(made[0].id));

  Reply history0 = call("busy_sync_history");
  EXPECT_EQ(history0.body, Json::array());
  EXPECT_TRUE(call("busy_sync_status").body.is_null());

  std::vector<std::string> states;
  Json answer;
  Json done = sync_to_end(&states, &answer);
  EXPECT_EQ(done["state"], "done") << done.dump();
  EXPECT_EQ(states.back(), "done");
  ASSERT_EQ(done["groups"].size(), 12u);
  EXPECT_EQ(done["groups"][0]["resource_type"], "account");
  // The start's answer: its time to the millisecond with a Z, and the twelve groups at zero.
  EXPECT_TRUE(std::regex_match(answer.value("started_at", ""),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
      << answer.dump();
  std::vector<std::string> kinds;
  for (const auto& g : answer["groups"]) {
    kinds.push_back(g.value("resource_type", ""));
    for (const char* n : {"total", "sent", "created", "updated", "deleted", "skipped", "failed"})
      EXPECT_EQ(g[n], 0) << g.dump();
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"account", "client", "vendor", "inventory",
                                             "sales_order", "purchase_order", "sales_invoice",
                                             "purchase_invoice", "credit_note", "debit_note",
                                             "invoice_payment", "journal_entry"}));

  Reply history = call("busy_sync_history", {{"limit", 7}});
  ASSERT_EQ(history.status, 200) << history.body.dump();
  ASSERT_EQ(history.body.size(), 1u);
  EXPECT_EQ(history.body[0]["session_id"], done["session_id"]);
  EXPECT_EQ(history.body[0]["state"], "done");
  EXPECT_EQ(history.body[0]["company_name"], "ABC Traders Pvt Ltd");
  EXPECT_EQ(history.body[0]["financial_year_from"], "2024-04-01");
  EXPECT_GT(history.body[0]["totals"]["sent"].get<int>(), 0);
  Reply older = call("busy_sync_history", {{"before", history.body[0]["started_at"]}});
  EXPECT_EQ(older.body, Json::array());
  EXPECT_EQ(call("busy_sync_history", {{"before", "yesterday"}}).body["code"],
            "QX-BUSY-HISTORY-CURSOR");
  EXPECT_EQ(call("busy_sync_history", {{"before", "   "}}).body.size(), 1u);
  EXPECT_EQ(call("busy_sync_history", {{"limit", -1}}).status, 400);
  EXPECT_EQ(call("busy_sync_cancel").status, 200);

  // Forgetting the login keeps the link; unlinking ends it on the server and here.
  EXPECT_EQ(call("busy_forget").status, 200);
  Json forgotten = call("busy_status").body;
  EXPECT_EQ(forgotten["state"], "not_set_up");
  EXPECT_EQ(forgotten["link"]["integration_id"], made[0].id);
  EXPECT_EQ(entry("busy.companies"), "[]");

  links_.fail_next("DELETE", "/api/integrations/" + std::to_string(made[0].id), 403,
                   "QX-LINK-NOT-ALLOWED", "Only an owner or admin can change the Busy link.");
  EXPECT_EQ(call("busy_unlink").body["code"], "QX-LINK-NOT-ALLOWED");
  EXPECT_TRUE(entry("busy.7.integration_id"));

  EXPECT_EQ(call("busy_unlink").status, 200);
  EXPECT_TRUE(links_.integration(made[0].id)->deleted);
  EXPECT_EQ(links_.integration(made[0].id)->delete_reason, "Unlinked from the desktop app");
  for (const char* f : {"integration_id", "company_key", "company_name", "year_from"})
    EXPECT_FALSE(entry(std::string("busy.7.") + f)) << f;
  EXPECT_TRUE(call("busy_status").body["link"].is_null());
  const auto deletes = links_.count("DELETE", "/api/integrations/");
  EXPECT_EQ(call("busy_unlink").status, 200);  // nothing linked: nothing asked
  EXPECT_EQ(links_.count("DELETE", "/api/integrations/"), deletes);
}

TEST_F(BusyCommands, ASecondStartWhileASyncRunsIsRefusedAndCancelStopsIt) {
  start();
  connect();
  link();
  links_.hold_dispatches(true);
  Reply started = call("busy_sync_start", {{"full", false}});
  ASSERT_EQ(started.status, 200) << started.body.dump();
  EXPECT_EQ(started.body["state"], "reading");
  EXPECT_EQ(started.body["step"], "Reading accounts and items from Busy");
  Reply second = call("busy_sync_start", {{"full", true}});
  EXPECT_EQ(second.body["code"], "QX-BUSY-SYNC-RUNNING");
  EXPECT_EQ(
      call("busy_link", {{"companyName", "ABC"}, {"financialYearFrom", "2024-04-01"}}).body["code"],
      "QX-BUSY-SYNC-RUNNING");
  Reply first_page = call("busy_sync_history");
  ASSERT_FALSE(first_page.body.empty());
  EXPECT_EQ(first_page.body[0]["session_id"], started.body["session_id"]);
  // While its own sync waits on the service, the company's status is the remembered one, ready,
  // and Busy is not asked.
  auto record_posts = [&] {
    std::size_t n = 0;
    for (const auto& r : links_.requests())
      n += r.method == "POST" && r.path.ends_with("/records") ? 1 : 0;
    return n;
  };
  for (int i = 0; i < 6000 && record_posts() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(record_posts(), 0u);
  const auto asked = busy_.requests().size();
  Json during = call("busy_status").body;
  EXPECT_EQ(during["state"], "ready") << during.dump();
  EXPECT_TRUE(during["detail"].is_null()) << during.dump();
  EXPECT_TRUE(during["program_running"].is_null()) << during.dump();
  EXPECT_EQ(busy_.requests().size(), asked);
  telemetry::LogCapture stops;
  EXPECT_EQ(call("busy_sync_cancel").status, 200);
  EXPECT_EQ(call("busy_sync_cancel").status, 200);  // twice in a row: both succeed
  std::size_t asked_to_stop = 0;
  for (const auto& rec : stops.records())
    asked_to_stop += rec["fields"].value("event", "") == "busy_sync_cancel";
  EXPECT_GE(asked_to_stop, 1u);
  Json last;
  for (int i = 0; i < 6000; ++i) {
    last = call("busy_sync_status").body;
    if (last["state"] != "reading" && last["state"] != "sending") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  links_.hold_dispatches(false);
  EXPECT_EQ(last["state"], "cancelled") << last.dump();
}

// One Busy sync or link change at a time on this computer: while company 7 syncs, every
// command that would change the Busy link or start a sync is refused, for 7 in short and for
// another company with the name of the Busy company that is syncing; a stop asked for the other
// company leaves 7's sync running.
TEST_F(BusyCommands, WhileOneCompanySyncsTheOthersAreToldWhichOne) {
  start();
  connect();
  link();
  links_.hold_dispatches(true);
  Reply started = call("busy_sync_start", {{"full", false}});
  ASSERT_EQ(started.status, 200) << started.body.dump();
  const std::string own =
      "A Busy sync is running. Wait for it to finish, or stop it, then try again.";
  const std::string other =
      "A Busy sync is running for ABC Traders Pvt Ltd, and only one sync runs at a time. Wait "
      "for it to finish, or switch to that company and stop it, then try again.";
  const Json login = {{"port", busy_.port()}, {"user", "owner"}, {"password", kPassword}};
  const Json year = {{"companyName", "ABC Traders Pvt Ltd"}, {"financialYearFrom", "2024-04-01"}};
  const struct {
    const char* company;
    const char* command;
    Json args;
    const std::string& detail;
  } cases[] = {
      {"7", "busy_sync_start", {{"full", true}}, own},
      {"7", "busy_connect", login, own},
      {"7", "busy_link", year, own},
      {"9", "busy_sync_start", {{"full", false}}, other},
      {"9", "busy_connect", login, other},
      {"9", "busy_link", year, other},
  };
  for (const auto& c : cases) {
    put("app.active_company_id", c.company);
    Reply r = call(c.command, c.args);
    EXPECT_EQ(r.body["code"], "QX-BUSY-SYNC-RUNNING") << c.company << " " << c.command;
    EXPECT_EQ(r.body["detail"], c.detail) << c.company << " " << c.command;
  }
  put("app.active_company_id", "9");
  EXPECT_EQ(call("busy_sync_cancel").status, 200);
  put("app.active_company_id", "7");
  const Json still = call("busy_sync_status").body;
  EXPECT_TRUE(still["state"] == "reading" || still["state"] == "sending") << still.dump();
  EXPECT_EQ(call("busy_sync_cancel").status, 200);
  EXPECT_EQ(until_ended()["state"], "cancelled");
  links_.hold_dispatches(false);
}

// The status of a sync is the company's own: another company's status while 7 syncs, and
// after 7's sync ended, answers that company's last sync since the app started (none here),
// never 7's; 7's answers its final record until its next sync starts.
TEST_F(BusyCommands, EachCompanyIsAnsweredOnlyItsOwnSync) {
  start();
  connect();
  link();
  links_.hold_dispatches(true);
  Reply started = call("busy_sync_start", {{"full", false}});
  ASSERT_EQ(started.status, 200) << started.body.dump();
  put("app.active_company_id", "9");
  EXPECT_TRUE(call("busy_sync_status").body.is_null());
  EXPECT_TRUE(call("busy_sync_history").body.empty());
  put("app.active_company_id", "7");
  EXPECT_EQ(call("busy_sync_cancel").status, 200);
  const Json ended = until_ended();
  EXPECT_EQ(ended["state"], "cancelled");
  links_.hold_dispatches(false);
  EXPECT_EQ(call("busy_sync_status").body, ended);
  put("app.active_company_id", "9");
  EXPECT_TRUE(call("busy_sync_status").body.is_null());
  put("app.active_company_id", "7");
  const Json next = sync_to_end();
  EXPECT_NE(next["session_id"], ended["session_id"]);
  EXPECT_EQ(call("busy_sync_status").body, next);
}

// The history's page sizes, and paging by the last row's start: runs that share that start
// all come on the page that ends with it, so the next page skips none and repeats none.
TEST_F(BusyCommands, HistoryPagesHoldTheirSizeAndSkipNoRunThatSharesAStart) {
  start();
  auto store = state_->busy_sync_store;
  const ports::UtcTime t0 = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};
  auto save = [&](const std::string& id, ports::UtcTime at) {
    ports::BusySyncRunRecord r;
    r.session_id = id;
    r.company_id = 7;
    r.state = "done";
    r.started_at = at;
    ASSERT_TRUE(adapters::sqlite::testing::wait(app_.runtime, store->save_run(r, 1000)));
  };
  for (int i = 0; i < 120; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "run-%03d", i);
    save(id, t0 + std::chrono::minutes(i));
  }
  auto ids = [&](const Json& args) {
    Reply r = call("busy_sync_history", args);
    EXPECT_EQ(r.status, 200) << r.body.dump();
    std::vector<std::string> out;
    for (const auto& row : r.body) out.push_back(row["session_id"]);
    return out;
  };
  const struct {
    Json args;
    std::size_t rows;
  } sizes[] = {
      {Json::object(), 25}, {{{"limit", 0}}, 25}, {{{"limit", 7}}, 7}, {{{"limit", 250}}, 100}};
  for (const auto& c : sizes) EXPECT_EQ(ids(c.args).size(), c.rows) << c.args.dump();

  // Two runs started in the same millisecond where a page of two would end (the greater
  // session id first).
  save("tie-a", t0 + std::chrono::minutes(118));
  auto first = ids({{"limit", 3}});
  EXPECT_EQ(first, (std::vector<std::string>{"run-119", "tie-a", "run-118"}));
  first = ids({{"limit", 2}});
  ASSERT_EQ(first, (std::vector<std::string>{"run-119", "tie-a", "run-118"}));
  auto next = ids({{"limit", 2}, {"before", "2026-03-01T01:58:00.000Z"}});
  EXPECT_EQ(next, (std::vector<std::string>{"run-117", "run-116"}));
}

// A history read the store cannot finish (a row it cannot read, below rows it already read)
// answers what was gathered before it: the running sync on the first page, nothing on a later
// page, and never the stored rows read before the fault as if they were the whole page.
TEST_F(BusyCommands, AHistoryTheStoreCannotReadWholeAnswersOnlyTheRunningSync) {
  start();
  connect();
  link();
  auto store = state_->busy_sync_store;
  const ports::UtcTime t0 = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};
  for (int i : {1, 3}) {
    ports::BusySyncRunRecord r;
    r.session_id = "stored-" + std::to_string(i);
    r.company_id = 7;
    r.state = "done";
    r.started_at = t0 + std::chrono::minutes(i);
    ASSERT_TRUE(adapters::sqlite::testing::wait(app_.runtime, store->save_run(r, 1000)));
  }
  adapters::sqlite::testing::sql(
      db_,
      "INSERT INTO busy_sync_run (session_id, qx_company_id, api_origin, integration_id, state, "
      "started_at) VALUES ('broken', 7, '', 1, x'00', '2026-03-01T00:02:00.000Z')");
  links_.hold_dispatches(true);
  Reply started = call("busy_sync_start", {{"full", false}});
  ASSERT_EQ(started.status, 200) << started.body.dump();

  const struct {
    Json args;
    Json ids;
  } cases[] = {
      {Json::object(), Json::array({started.body["session_id"]})},
      {{{"limit", 5}}, Json::array({started.body["session_id"]})},
      {{{"before", "2030-01-01T00:00:00.000Z"}}, Json::array()},
  };
  for (const auto& c : cases) {
    telemetry::LogCapture logs;
    Reply r = call("busy_sync_history", c.args);
    ASSERT_EQ(r.status, 200) << c.args.dump() << r.body.dump();
    Json ids = Json::array();
    for (const auto& row : r.body) ids.push_back(row["session_id"]);
    EXPECT_EQ(ids, c.ids) << c.args.dump();
    const auto errors = logs.records_for("qx_application::busy::sync");
    const auto said = std::count_if(errors.begin(), errors.end(), [](const Json& rec) {
      return rec["fields"].value("message", "") == "could not read the Busy sync history" &&
             !rec["fields"].value("error", "").empty();
    });
    EXPECT_EQ(said, 1) << c.args.dump();
  }

  EXPECT_EQ(call("busy_sync_cancel").status, 200);
  until_ended();
  links_.hold_dispatches(false);
}

// A link is refused for a company that takes its books from Tally (linked here, or on the
// server), when the server cannot say whether it does, when the company's Busy integration
// belongs to another Busy company, and for a year before the one the reused link starts from.
TEST_F(BusyCommands, ALinkIsRefusedForTallyAnotherBusyCompanyOrAnEarlierYear) {
  start();
  connect();
  auto refused = [&](const char* what, const std::string& code) {
    Reply r = call("busy_link",
                   {{"companyName", "ABC Traders Pvt Ltd"}, {"financialYearFrom", "2024-04-01"}});
    EXPECT_EQ(r.body["code"], code) << what << r.body.dump();
    EXPECT_FALSE(entry("busy.7.integration_id")) << what;
    return r.body.value("detail", std::string());
  };
  const std::string has_tally =
      "This company already gets its books from Tally. A company syncs from one accounting "
      "program. Unlink Tally first; its records stay in Quorvane.";

  put("tally.7.integration_id", "55");
  const auto asked = links_.requests().size();
  EXPECT_EQ(refused("a Tally link here", "QX-BUSY-HAS-TALLY"), has_tally);
  EXPECT_EQ(links_.requests().size(), asked);
  ASSERT_TRUE(vault_->remove_now("tally.7.integration_id"));

  const auto tally = links_.add_integration(7, "tally", "G-ACME", "Acme Traders");
  EXPECT_EQ(refused("a Tally link on the server", "QX-BUSY-HAS-TALLY"), has_tally);
  links_.remove(tally);
  links_.add_integration(7, "tally");  // never bound to a Tally company: no reason to refuse

  links_.fail_next("GET", "/api/integrations", 503, "unavailable", "down");
  EXPECT_EQ(refused("no answer about Tally", "QX-BUSY-TALLY-UNCONFIRMED"),
            "Quorvane could not be asked whether this company already uses Tally, so nothing "
            "was linked. Check your connection and try again.");

  links_.add_integration(7, "busy");  // unbound: loses to one bound elsewhere
  const auto other = links_.add_integration(7, "busy", "other-key", "Other Books");
  EXPECT_EQ(refused("bound to another Busy company", "QX-BUSY-MISMATCH"),
            "This company is already linked to Other Books in Busy. Open Other Books in Busy to "
            "sync it, or unlink it first to link the company that is open now.");
  links_.remove(other);

  Json linked = link();  // the unbound integration is taken
  ASSERT_EQ(linked["state"], "ready") << linked.dump();
  const auto id = std::stoll(entry("busy.7.integration_id").value_or("0"));
  EXPECT_EQ(links_.integrations_of(7).size(), 2u);  // the Tally record and this one
  links_.set_books_from(id, "2025-04-01");
  Reply earlier = call(
      "busy_link", {{"companyName", "ABC Traders Pvt Ltd"}, {"financialYearFrom", "2024-04-01"}});
  EXPECT_EQ(earlier.body["code"], "QX-BUSY-EARLIER-YEAR") << earlier.body.dump();
  EXPECT_EQ(earlier.body["detail"],
            "This link starts from F.Y. 2025-26. Earlier years cannot be added to it.");
}

// The link's refusals around the integrations service: no company chosen (refused before the
// arguments are looked at, and not counted as a refused link), a Tally integration whose config
// is gone (passed over), an expired sign-in while asking about Tally (the sign-in's own error,
// not the unconfirmed one), and a create the service refuses as a conflict.
TEST_F(BusyCommands, ALinkAroundTheServicesAnswers) {
  start();
  connect();
  const Json year = {{"companyName", "ABC Traders Pvt Ltd"}, {"financialYearFrom", "2024-04-01"}};
  auto refusals_logged = [](const telemetry::LogCapture& logs) {
    std::size_t n = 0;
    for (const auto& rec : logs.records())
      n += rec["fields"].value("event", "") == "busy_link_refused";
    return n;
  };
  {
    put("app.active_company_id", "");
    telemetry::LogCapture logs;
    Reply r = call("busy_link", {{"companyName", "  "}, {"financialYearFrom", "x"}});
    EXPECT_EQ(r.body["code"], "QX-BUSY-NO-ACTIVE-COMPANY") << r.body.dump();
    EXPECT_EQ(refusals_logged(logs), 0u);
    put("app.active_company_id", "7");
  }
  {
    telemetry::LogCapture logs;
    links_.fail_next("GET", "/api/integrations", 401, "unauthenticated", "expired");
    Reply r = call("busy_link", year);
    EXPECT_EQ(r.body["code"], "QX-INT-401") << r.body.dump();
    EXPECT_EQ(r.body["type"], "unauthenticated");
    EXPECT_EQ(refusals_logged(logs), 1u);
  }
  links_.fail_next("POST", "/api/integrations", 409, "conflict", "exists");
  Reply conflict = call("busy_link", year);
  EXPECT_EQ(conflict.body["code"], "QX-INT-409") << conflict.body.dump();
  EXPECT_EQ(conflict.body["detail"],
            "A Busy link already exists for this company but could not be read. Try again in a "
            "moment.");
  links_.fail_next("POST", "/api/integrations", 409, "QX-INT-OTHER-BOOKS", "Tally");
  EXPECT_EQ(call("busy_link", year).body["code"], "QX-BUSY-HAS-TALLY");
  EXPECT_FALSE(entry("busy.7.integration_id"));

  const auto tally = links_.add_integration(7, "tally", "G-ACME", "Acme Traders");
  links_.fail_next("GET", "/api/tally/" + std::to_string(tally) + "/config", 404, "not_found",
                   "gone");
  Json linked = link();
  EXPECT_EQ(linked["state"], "ready") << linked.dump();
  EXPECT_TRUE(entry("busy.7.integration_id"));
}

// A link an admin ended on the server: the start forgets it here, with the saved login, and
// says so; an unlink of a link the server already ended still forgets it here and succeeds.
// Linking again to the same integration keeps what the sync remembers of it; a link that comes
// to a new integration (the old one gone from the service) drops the old one's memory here.
TEST_F(BusyCommands, ALinkToAnotherIntegrationDropsTheOldOnesSyncMemory) {
  start();
  connect();
  link();
  const auto first = std::stoll(entry("busy.7.integration_id").value_or("0"));
  EXPECT_EQ(sync_to_end()["state"], "done");
  auto remembered = [&](std::int64_t integration) {
    auto rows = adapters::sqlite::testing::wait(
        app_.runtime, state_->busy_sync_store->read_manifest({.company_id = 7,
                                                              .api_origin = "",
                                                              .integration_id = integration,
                                                              .financial_year_from = "2024-04-01"},
                                                             ""));
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().display());
    return rows ? rows->size() : 0u;
  };
  const auto kept = remembered(first);
  ASSERT_GT(kept, 0u);

  link();  // the same integration, bound to this company already
  EXPECT_EQ(entry("busy.7.integration_id"), std::to_string(first));
  EXPECT_EQ(remembered(first), kept);

  links_.remove(first);
  link();
  const auto second = std::stoll(entry("busy.7.integration_id").value_or("0"));
  EXPECT_NE(second, first);
  EXPECT_EQ(remembered(first), 0u);
}

TEST_F(BusyCommands, ALinkAnAdminEndedIsForgottenHere) {
  start();
  connect();
  link();
  const auto first = links_.integrations_of(7).at(0).id;
  links_.unlink_by_admin(first);
  Reply r = call("busy_sync_start", {{"full", false}});
  EXPECT_EQ(r.body["code"], "QX-INT-UNLINKED") << r.body.dump();
  EXPECT_EQ(r.body["detail"],
            "Busy was unlinked from this company by an admin. Link again to sync.");
  for (const char* f : {"integration_id", "company_key", "port", "user", "password"})
    EXPECT_FALSE(entry(std::string("busy.7.") + f)) << f;
  Json status = call("busy_status").body;
  EXPECT_EQ(status["state"], "not_set_up") << status.dump();
  EXPECT_TRUE(status["link"].is_null()) << status.dump();
  EXPECT_TRUE(call("busy_sync_status").body.is_null());

  connect();
  link();
  const auto second = std::stoll(entry("busy.7.integration_id").value_or("0"));
  EXPECT_NE(second, first);
  links_.unlink_by_admin(second);
  telemetry::LogCapture capture;
  EXPECT_EQ(call("busy_unlink").status, 200);
  EXPECT_FALSE(entry("busy.7.integration_id"));
  EXPECT_FALSE(entry("busy.7.password"));
  EXPECT_FALSE(links_.integration(second)->deleted);
  std::size_t warned = 0;
  for (const auto& rec : capture.records())
    warned +=
        rec["fields"]["message"] == "the Busy link was not on this server; forgetting it here";
  EXPECT_EQ(warned, 1u);
}

// The day the server says the linked books start replaces this computer's before the year is
// checked against it: a year before it is refused even though the saved day was earlier.
TEST_F(BusyCommands, TheServersBooksFromDayIsTakenBeforeTheEarlierYearCheck) {
  start();
  connect();
  link();
  EXPECT_EQ(entry("busy.7.books_from"), "2024-04-01");
  const auto id = links_.integrations_of(7).at(0).id;
  links_.set_books_from(id, "2025-04-01");
  Reply r = call("busy_sync_start", {{"full", false}});
  EXPECT_EQ(r.body["code"], "QX-BUSY-EARLIER-YEAR") << r.body.dump();
  EXPECT_EQ(r.body["detail"],
            "This link starts from F.Y. 2025-26. Earlier years cannot be added to it.");
  EXPECT_EQ(entry("busy.7.books_from"), "2025-04-01");
  EXPECT_TRUE(call("busy_sync_status").body.is_null());

  // An earlier day from the server is taken too, and the year then syncs.
  links_.set_books_from(id, "2023-04-01");
  EXPECT_EQ(sync_to_end()["state"], "done");
  EXPECT_EQ(entry("busy.7.books_from"), "2023-04-01");
}

// What a command logs while it runs carries the command's own span: named after it, with only
// the fields its row names, and made only when the filter passes the command's level for the
// Busy commands' target. The dispatcher's span of every command is filtered out here, so a
// record's span chain is the command's alone.
TEST_F(BusyCommands, EachCommandLogsInsideASpanOfItsOwnAtItsLevel) {
  start();
  struct Step {
    std::string command;
    Json args;
    std::string message;  // a record the command writes while it runs
    Json span;            // the record's span chain; null: no span at all
  };
  const Json login = {{"port", busy_.port()}, {"user", "owner"}, {"password", kPassword}};
  auto named = [](const char* name) { return Json::array({Json{{"name", name}}}); };
  auto run = [&](const char* directives, const Step& s) {
    telemetry::LogCapture logs;
    telemetry::Pipeline::instance().override_filter(*telemetry::LevelFilter::parse(directives));
    Reply r = call(s.command, s.args);
    telemetry::Pipeline::instance().override_filter(
        *telemetry::LevelFilter::parse(telemetry::kDefaultDirectives));
    EXPECT_EQ(r.body.dump().find(kPassword), std::string::npos) << s.command;
    std::size_t seen = 0;
    for (const auto& rec : logs.records()) {
      EXPECT_EQ(rec.dump().find(kPassword), std::string::npos) << rec.dump();
      if (rec["fields"]["message"] != s.message) continue;
      ++seen;
      if (s.span.is_null())
        EXPECT_FALSE(rec.contains("spans")) << s.command << rec.dump();
      else
        EXPECT_EQ(rec["spans"], s.span) << s.command << rec.dump();
    }
    EXPECT_GT(seen, 0u) << s.command << ": no record \"" << s.message << "\"";
  };

  const char* every_level = "trace,quorvane_desktop_lib=info";
  run(every_level, {"busy_connect", login, "Busy request", named("busy_connect")});
  run(every_level, {"busy_status", {{"recheck", true}}, "Busy request", named("busy_status")});
  run(every_level, {"busy_detect", {}, "looked for Busy on this computer", named("busy_detect")});
  run(every_level, {"busy_link",
                    {{"companyName", "ABC Traders Pvt Ltd"}, {"financialYearFrom", "2024-04-01"}},
                    "Busy linked",
                    named("busy_link")});
  links_.hold_dispatches(true);
  run(every_level, {"busy_sync_start",
                    {{"full", true}},
                    "Busy sync started",
                    Json::array({{{"full", true}, {"name", "busy_sync_start"}}})});
  run(every_level, {"busy_unlink", {}, "Busy unlink refused", named("busy_unlink")});
  run(every_level, {"busy_sync_cancel", {}, "Busy sync asked to stop", named("busy_sync_cancel")});
  for (int i = 0; i < 6000; ++i) {
    const Json last = call("busy_sync_status").body;
    if (last["state"] != "reading" && last["state"] != "sending") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  links_.hold_dispatches(false);

  // At info for the Busy commands, only the commands that change something open their span.
  const char* info_only = "trace,quorvane_desktop_lib=info,qx_application::commands::busy=info";
  run(info_only, {"busy_status", {{"recheck", true}}, "Busy request", nullptr});
  run(info_only, {"busy_connect", login, "Busy request", named("busy_connect")});
}

// A password key left out keeps the saved password as null does; an empty one is a password
// (a Busy user without one), sent and saved as given. A null recheck is a poll.
TEST_F(BusyCommands, AnAbsentPasswordKeepsTheSavedOneAndAnEmptyOneIsAPassword) {
  start();
  EXPECT_EQ(connect()["state"], "ready");
  Reply kept = call("busy_connect", {{"port", busy_.port()}, {"user", "owner"}});
  ASSERT_EQ(kept.status, 200) << kept.body.dump();
  EXPECT_EQ(kept.body["state"], "ready");
  EXPECT_EQ(entry("busy.7.password"), kPassword);

  busy_.edit([](testing::FakeBusyCompany& c) { c.password = ""; });
  busy_.clear_requests();
  Reply empty = call("busy_connect", {{"port", busy_.port()}, {"user", "owner"}, {"password", ""}});
  ASSERT_EQ(empty.status, 200) << empty.body.dump();
  EXPECT_EQ(empty.body["state"], "ready");
  EXPECT_EQ(empty.body["settings"]["has_password"], true);
  EXPECT_EQ(entry("busy.7.password"), "");
  const auto sent = busy_.requests_of("query");
  ASSERT_FALSE(sent.empty());
  for (const auto& q : sent) EXPECT_EQ(q.header("Pwd"), "");

  Reply poll = call("busy_status", {{"recheck", nullptr}});
  ASSERT_EQ(poll.status, 200) << poll.body.dump();
  EXPECT_EQ(poll.body["state"], "ready");
}

// Where no Busy client could be made, the stand-in names the loopback address: a company with a
// saved port and user still shows where Busy is looked for, while Busy does not answer there.
TEST(BusyStatusWithoutAClient, TheAddressNamesTheLoopbackAndTheSavedPort) {
  auto vault = std::make_shared<testing::MemoryVault>();
  vault->put("auth.access_token", "token-1");
  vault->put("app.active_company_id", "7");
  vault->put("busy.7.port", "981");
  vault->put("busy.7.user", "owner");
  ipc::DispatcherTestHost app;
  app::AppState::Adapters a;
  a.vault = vault;
  app.start(app::AppState::create(std::move(a)));
  auto [status, body] = app.call_bytes("busy_status", Json::object());
  app.stop();
  ASSERT_EQ(status, 200) << body;
  const Json s = Json::parse(body);
  EXPECT_TRUE(body.starts_with(R"({"state":"not_reachable","address":"127.0.0.1:981",)")) << body;
  EXPECT_TRUE(s["window"].is_null()) << body;
  EXPECT_TRUE(s.contains("link") && s["link"].is_null()) << body;
  EXPECT_EQ(s["gate"], "not_linked") << body;
}

}  // namespace
}  // namespace qx::desktop
