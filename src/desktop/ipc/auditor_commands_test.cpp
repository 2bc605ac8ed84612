// The auditor and schedule commands through the dispatcher, as the web UI calls them, against
// the fake auditor service and the fake cloud (mentions, presigned uploads) with the real
// clients: every command row answered, the chat turn's frames on its channel as they stream,
// files attached and saved, a schedule created and its run followed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "adapters/cloud/auditor_client.hpp"
#include "adapters/cloud/cloud_config.hpp"
#include "adapters/cloud/mentions_client.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "application/app_state.hpp"
#include "application/auditor/file_commands.hpp"
#include "application/auditor/temp_dir.hpp"
#include "desktop/host/dialog_paths.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "desktop/ipc/dispatcher_test_host.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_auditor.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/fake_storage.hpp"
#include "testing/memory_vault.hpp"

namespace qx::desktop::ipc {
namespace {

namespace fs = std::filesystem;
using testing::FakeAuditor;

// Opens the file in binary mode so the bytes compare exactly with what a save command wrote, with
// no newline translation. A file that cannot be opened yields an empty string rather than an
// error, so a comparison with non-empty expected content fails plainly.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test runs the path of a real UI call: the host hands the command to the dispatcher, the
// handler works on the application state, and the real clients talk HTTP to the fakes. A test
// therefore has two things to check: the reply, and the requests the fakes recorded. An unchanged
// request count is how a test shows that a refusal was made locally. gtest builds a new fixture
// object per test, so the fakes, the vault and the state are not shared between tests.
class AuditorCommands : public ::testing::Test {
 protected:
  // The order matters: the session goes into the vault and the adapters are gathered before the
  // state is created, and the host starts last, on a state that is complete.
  void SetUp() override {
    // The process id keeps test processes running side by side apart, and the serial keeps the
    // tests of one process apart. The second test run by process 4711 works in
    // qx_auditor_cmd_4711_2.
    static int serial = 0;
    dir_ = fs::temp_directory_path() /
           ("qx_auditor_cmd_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    fs::create_directories(dir_);
    // Joins the two fakes before anything is uploaded, so that uploads arranged through cloud_
    // land in storage_, where tests count the objects and look them up by key.
    testing::use_fake_storage(cloud_, storage_.url());
    const auto user = cloud_.add_user({.email = "asha@acme.in", .password = "pw"});
    company_ = cloud_.add_company(user, {.name = "Acme Traders", .company_seo = "acme"}, true);
    // The session is written straight into the vault; no sign-in command runs. The company guard
    // compares a call's companyId with app.active_company_id, which is why later tests act out a
    // company switch by overwriting that single key.
    vault_->put("auth.access_token", cloud_.sign_in(user).first);
    vault_->put("app.active_company_id", std::to_string(company_));
    vault_->put("auth.user_id", std::to_string(user));
    // The company list is stored as JSON text, so it is assembled as a string. For company 1 the
    // value is [{"id":1,"company_seo":"acme"}].
    vault_->put("auth.companies",
                R"([{"id":)" + std::to_string(company_) + R"(,"company_seo":"acme"}])");
    auto http = adapters::cloud::new_auditor_http(
        adapters::cloud::auditor_config_from_env_value(auditor_.base_url().c_str()));
    // Both ticks must be set before http is moved into the client below. A stopped stream gives up
    // the state when it next wakes, so ticks of 5 ms also keep the wait in TearDown short.
    http.stream_tick = std::chrono::milliseconds(5);
    http.sched_tick = std::chrono::milliseconds(5);
    auto auditor = std::make_shared<adapters::cloud::AuditorClient>(std::move(http));
    const adapters::cloud::CloudConfig config{.base_url = cloud_.base_url()};
    app::AppState::Adapters a;
    a.vault = vault_;
    // One client object serves both the lane commands and the page commands, so the requests of
    // both kinds are recorded, in the order made, in the one auditor_ fake.
    a.auditor_lanes = auditor;
    a.auditor_page = auditor;
    // Mentions and uploads each get a cloud client of their own, both built from the same config
    // and so both pointed at cloud_. A check that cloud_ received nothing covers the two together.
    a.auditor_mentions = std::make_shared<adapters::cloud::CloudMentions>(
        *adapters::cloud::new_cloud_client(config));
    a.uploads = std::make_shared<adapters::cloud::CloudUploadsGateway>(
        *adapters::cloud::new_cloud_client(config));
    state_ = app::AppState::create(std::move(a));
    app_.start(state_);
  }
  // Stops the host first, then waits until state_ is the last owner, and then lets go of it, so
  // that the state is destroyed on this thread. The wait is bounded: 12000 turns of 5 ms come to
  // at least 60 seconds, after which teardown goes on even if another owner remains. The folder is
  // removed last, when the state that might still use its files has been released.
  void TearDown() override {
    app_.stop();
    // A stopped stream's task lets go of the state at its next wake; the state (and its HTTP
    // clients' threads) must end here, not on one of those threads.
    for (int i = 0; i < 12000 && state_.use_count() > 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state_.reset();
    fs::remove_all(dir_);
  }

  // dialog_path: a path as the native file dialog returns it.
  std::string dialog_path(const std::string& name) {
    const auto p = dir_ / name;
    // Registering the path is what makes it acceptable to the file commands; a path built by hand
    // inside the same folder is refused, as the save to other.csv shows. Nothing is created on
    // disk here. A test that uploads writes the file itself, and a test that saves leaves that to
    // the command.
    host::DialogPaths::instance().add(p);
    return p.string();
  }
  // Works on its own copy of the arguments and overwrites any companyId already there. A test that
  // wants another company, or a companyId of the wrong type, must therefore go to app_.call
  // directly instead of through call().
  Json with_company(Json args) const {
    args["companyId"] = company_;
    return args;
  }
  // The usual way in: sends the command for the company that SetUp made active. Arguments may be
  // left out, in which case companyId is the sole argument sent.
  Reply call(const std::string& command, Json args = Json::object()) {
    return app_.call(command, with_company(std::move(args)));
  }

  // Members are destroyed in reverse order of declaration. The fakes come first here so that they
  // outlive the host and the state, whose clients hold connections to them.
  FakeAuditor auditor_;
  testing::FakeCloud cloud_;
  testing::FakeStorage storage_;
  // Shared with the state through the adapters, so a value a test puts here is seen by commands
  // already set up. The company-switch tests and the sign-out test rely on that.
  std::shared_ptr<testing::MemoryVault> vault_ = std::make_shared<testing::MemoryVault>();
  DispatcherTestHost app_;
  app::AppStatePtr state_;
  std::int64_t company_ = 0;
  fs::path dir_;
};

// Looks at the command table alone and sends nothing. A row's channel is the argument key under
// which the page passes its channel, and an empty one means that the command takes none. The two
// flags mark a command whose request body is raw bytes and one whose reply is bytes, matching the
// host's call_raw and call_bytes used further down.
TEST_F(AuditorCommands, EveryRowIsInTheTableWithItsChannel) {
  struct Row {
    const char* name;
    const char* channel;
    bool raw;
    bool bytes;
  };
  const Row rows[] = {{"auditor_chat_send", "onFrame", false, false},
                      {"auditor_attach_upload", "onProgress", false, false},
                      {"auditor_attach_upload_bytes", "", true, false},
                      {"auditor_attach_bytes", "", false, true},
                      {"auditor_artifact_bytes", "", false, true},
                      {"sched_events_start", "onEvent", false, false},
                      {"sched_run_stream_start", "onEvent", false, false},
                      {"sched_stream_stop", "", false, false},
                      {"auditor_chat_stop", "", false, false},
                      {"mentions_resolve", "", false, false}};
  for (const auto& r : rows) {
    const CommandRow* row = find_command(r.name);
    // Has to be an ASSERT: the lines after it read through the pointer, and a name missing from
    // the table gives null.
    ASSERT_NE(row, nullptr) << r.name;
    EXPECT_EQ(row->channel_arg, r.channel) << r.name;
    EXPECT_EQ(row->raw_body, r.raw) << r.name;
    EXPECT_EQ(row->byte_reply, r.bytes) << r.name;
  }
}

// The conversation commands pass their numbers through untouched (the client bounds what it asks
// for), refuse malformed arguments and ids before any request, and write an absent total, card
// and outcome list as null, null and [].
TEST_F(AuditorCommands, ConversationArgumentsReachTheServiceAsTheClientBoundsThem) {
  // The second argument is the upload a conversation is bound to, and nullopt leaves it unbound;
  // the third is its title.
  auditor_.with_state(
      [](testing::FakeAuditorState& s) { s.add_conversation("conv-b", std::nullopt, "Dues"); });
  // Reads the query of the latest request, so it may be used only after a command that did reach
  // the service.
  auto asked = [&] { return auditor_.requests().back().query; };
  // Cuts the value of limit out of a query. In "page=2&limit=200&x=1" the key is found at 7, the
  // value starts at 13, and the next & at 16 gives a length of 16 - 7 - 6 = 3, so "200". With
  // limit last in the query the search for & gives npos; the length is then huge and substr stops
  // at the end of the text. A query without a limit gives an empty string, which matches no
  // expected value.
  auto limit_of = [](const std::string& query) {
    const auto at = query.find("limit=");
    return at == std::string::npos ? std::string()
                                   : query.substr(at + 6, query.find('&', at) - at - 6);
  };
  // Pairs the arguments given with the limit the service must see. Left out, the limit becomes 30.
  // A limit of 500 is cut to 200 for a plain listing but to 100 once a search text is present, and
  // 0 is raised to 1 rather than sent as it is.
  struct Sent {
    const char* command;
    Json args;
    const char* limit;
  } sent[] = {
      {"auditor_conv_list", {{"filter", Json::object()}}, "30"},
      {"auditor_conv_list", {{"filter", {{"limit", 500}, {"page", 2}}}}, "200"},
      {"auditor_conv_list", {{"filter", {{"limit", 500}, {"q", "dues"}}}}, "100"},
      {"auditor_conv_list", {{"filter", {{"limit", 0}}}}, "1"},
      {"auditor_conv_get", {{"conversationId", "conv-b"}}, "30"},
      {"auditor_conv_get", {{"conversationId", "conv-b"}, {"limit", 0}}, "1"},
  };
  for (const auto& s : sent) {
    SCOPED_TRACE(std::string(s.command) + " " + s.args.dump());
    auto r = call(s.command, s.args);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(limit_of(asked()), s.limit) << asked();
  }
  // Sends the limit as an explicit null, which is accepted just as a missing one is. The
  // conversation has no card and no outcomes, so this also shows how the two are written when
  // there is nothing to tell.
  auto detail = call("auditor_conv_get", {{"conversationId", "conv-b"}, {"limit", nullptr}});
  EXPECT_TRUE(detail.body["pending_card"].is_null()) << detail.body;
  EXPECT_EQ(detail.body["outcomes"], Json::array());

  // Counted after the accepted calls above; the same count at the end of the test proves that none
  // of the refused rows sent anything.
  const auto before = auditor_.requests().size();
  // There are two sorts of refusal. With key set, the argument failed to decode and the reply is a
  // plain string naming that argument. With key null, the arguments decoded but a rule refused
  // them, and the reply is an object with a code. In the rows, 4294967296 is 2 to the power 32,
  // one more than an unsigned 32-bit number can hold, so it fails in decoding and is not cut down
  // as 500 was.
  struct Refused {
    const char* command;
    Json args;
    const char* key;  // null: an AppError
    const char* code;
  } refused[] = {
      {"auditor_conv_list", {{"filter", {{"limit", -1}}}}, "filter", ""},
      {"auditor_conv_list", {{"filter", {{"limit", 1.5}}}}, "filter", ""},
      {"auditor_conv_list", {{"filter", {{"limit", 4294967296LL}}}}, "filter", ""},
      {"auditor_conv_list", {{"filter", nullptr}}, "filter", ""},
      {"auditor_conv_list", Json::object(), "filter", ""},
      {"auditor_conv_messages", {{"conversationId", "conv-b"}, {"limit", 30}}, "offset", ""},
      {"auditor_conv_pin", {{"conversationId", "conv-b"}, {"pinned", "true"}}, "pinned", ""},
      {"auditor_conv_rename",
       {{"conversationId", "conv-b"}, {"title", "   "}},
       nullptr,
       "QX-AUDITOR-REFUSED"},
      {"auditor_conv_get", {{"conversationId", "conv.b"}}, nullptr, "QX-AUDITOR-NOT-FOUND"},
      {"auditor_conv_export", {{"conversationId", "a/b"}}, nullptr, "QX-AUDITOR-NOT-FOUND"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    auto r = call(c.command, c.args);
    if (c.key) {
      // Checked first because get<std::string> throws on any other JSON type. The expected start
      // for the first row is "invalid args `filter` for command `auditor_conv_list`: "; what
      // follows it is left open.
      ASSERT_TRUE(r.body.is_string()) << r.body;
      EXPECT_TRUE(r.body.get<std::string>().starts_with(std::string("invalid args `") + c.key +
                                                        "` for command `" + c.command + "`: "))
          << r.body;
    } else {
      EXPECT_EQ(r.body["code"], c.code) << r.body;
    }
  }
  EXPECT_EQ(auditor_.requests().size(), before);
}

// The thin commands, one row each: what the UI sends, and what it gets back.
TEST_F(AuditorCommands, PageCommandsAnswerTheServicesRecords) {
  // Gives the service one conversation holding one message, and one artifact with its file. The
  // rows below use the ids conv-a, m1 and art-1.
  auditor_.with_state([](testing::FakeAuditorState& s) {
    s.add_conversation("conv-a", std::nullopt, "Q3 review");
    s.messages["conv-a"].push_back(
        {{"id", "m1"}, {"role", "assistant"}, {"kind", "chat"}, {"content", "Done."}});
    s.artifacts["art-1"] = {{"id", "art-1"},
                            {"artifact_type", "table"},
                            {"title", "Ledgers"},
                            {"conversation_id", "conv-a"}};
    s.artifact_files["art-1"] = "a,b\n1,2\n";
  });
  // A row's check receives the reply's body once the loop has seen status 200. An ASSERT inside a
  // check leaves that check only; the loop then goes on to the next row.
  struct Case {
    std::string name;
    std::string command;
    Json args;
    std::function<void(const Json&)> check;
  };
  // The rows run in order against one service and build on each other, so they cannot be moved
  // freely. The create row makes the second conversation that list and summary count; rename sets
  // the title "Q3" that export reads back; the feedback, bookmark and preference rows store what
  // the reading rows after them expect. The delete row comes last because it removes conv-a.
  const std::vector<Case> cases = {
      {"status", "auditor_status", Json::object(),
       [](const Json& r) {
         EXPECT_EQ(r, (Json{{"configured", true}}));
       }},
      {"create",
       "auditor_conv_create",
       {{"title", "  Tax notes "}},
       [](const Json& r) { EXPECT_EQ(r["title"], "Tax notes"); }},
      {"list",
       "auditor_conv_list",
       {{"filter", Json::object()}},
       [](const Json& r) { EXPECT_EQ(r["total"], 2); }},
      {"summary", "auditor_conv_summary", Json::object(),
       [](const Json& r) { EXPECT_EQ(r["web"]["active"], 2); }},
      {"get",
       "auditor_conv_get",
       {{"conversationId", "conv-a"}, {"limit", nullptr}},
       [](const Json& r) {
         EXPECT_EQ(r["conversation"]["title"], "Q3 review");
         EXPECT_EQ(r["messages"][0]["content"], "Done.");
       }},
      {"messages",
       "auditor_conv_messages",
       {{"conversationId", "conv-a"}, {"limit", 10}, {"offset", 0}},
       [](const Json& r) { EXPECT_EQ(r["messages"].size(), 1u); }},
      {"rename",
       "auditor_conv_rename",
       {{"conversationId", "conv-a"}, {"title", "  Q3  "}},
       [](const Json& r) { EXPECT_TRUE(r.is_null()); }},
      {"pin",
       "auditor_conv_pin",
       {{"conversationId", "conv-a"}, {"pinned", true}},
       [](const Json& r) { EXPECT_TRUE(r.is_null()); }},
      {"export",
       "auditor_conv_export",
       {{"conversationId", "conv-a"}},
       [](const Json& r) { EXPECT_EQ(r["conversation"]["title"], "Q3"); }},
      {"bulk",
       "auditor_conv_bulk",
       {{"request", {{"action", "archive"}, {"ids", {"conv-a", "nope"}}}}},
       [](const Json& r) {
         // A bulk request with an unknown id still succeeds: the known id is reported as affected
         // and the other under not_found. The whole object is compared, so skipped must be there
         // as an empty list.
         EXPECT_EQ(r, (Json{{"affected_ids", {"conv-a"}},
                            {"not_found", {"nope"}},
                            {"skipped", Json::array()}}));
       }},
      {"feedback",
       "auditor_feedback_submit",
       {{"messageId", "m1"},
        {"input", {{"rating", -1}, {"comment", " wrong total "}, {"category", "incorrect"}}}},
       [](const Json& r) {
         // The comment was sent as " wrong total " and comes back without the spaces around it.
         EXPECT_EQ(r["rating"], -1);
         EXPECT_EQ(r["comment"], "wrong total");
         EXPECT_EQ(r["message_id"], "m1");
       }},
      {"feedback list",
       "auditor_feedback_list",
       {{"messageId", "m1"}},
       [](const Json& r) { EXPECT_EQ(r.size(), 1u); }},
      {"bookmark",
       "auditor_bookmark_add",
       {{"messageId", "m1"}, {"note", "  "}, {"label", "insight"}},
       [](const Json& r) {
         // A note of spaces counts as no note, and the stored bookmark shows null for it.
         EXPECT_EQ(r["label"], "insight");
         EXPECT_TRUE(r["note"].is_null());
       }},
      {"bookmarks",
       "auditor_bookmarks",
       {{"label", "insight"}},
       [](const Json& r) { EXPECT_EQ(r.size(), 1u); }},
      {"copy",
       "auditor_message_copy_log",
       {{"messageId", "m1"}, {"content", "Done."}},
       [](const Json& r) { EXPECT_TRUE(r.is_null()); }},
      {"prefs update",
       "auditor_prefs_update",
       {{"patch", {{"currency", "INR"}, {"default_date_range_days", 90}}}},
       [](const Json& r) {
         // All eight preferences, in their order, one not set as null.
         EXPECT_EQ(r.dump(),
                   R"({"preferred_provider":null,"preferred_model":null,"currency":"INR",)"
                   R"("timezone":null,"language":null,"date_format":null,)"
                   R"("default_date_range_days":90,"chart_theme":null})");
       }},
      {"prefs", "auditor_prefs_get", Json::object(),
       [](const Json& r) {
         // Depends on the update row just before, which set the currency. The full set of eight
         // keys comes back even though only two of them have a value.
         EXPECT_EQ(r["currency"], "INR");
         EXPECT_EQ(r.size(), 8u);
         EXPECT_TRUE(r["chart_theme"].is_null());
       }},
      {"prefs update by position",
       "auditor_prefs_update",
       {{"patch", Json::array({nullptr, nullptr, "USD"})}},
       [](const Json& r) { EXPECT_EQ(r["currency"], "USD"); }},
      {"mentions",
       "mentions_search",
       {{"term", "  sales "}},
       [](const Json& r) {
         // The term was sent with spaces around it and still finds the ledger group. The size is
         // asserted first because the lines below index into the list.
         ASSERT_EQ(r.size(), 1u);
         EXPECT_EQ(r[0]["kind"], "ledger");
         EXPECT_EQ(r[0]["items"][0]["id"], 11);  // a number stays a number
         // Every key in its order, the ones the service left out as null.
         EXPECT_EQ(r[0]["items"][0].dump(),
                   R"({"kind":"ledger","id":11,"label":"Sales","slug":"sales","party":null,)"
                   R"("date":null,"amount":null,"currency":null,"gstin":null})");
         EXPECT_EQ(r[0]["items"].size(), 2u);
       }},
      {"resolve",
       "mentions_resolve",
       {{"labels", {"INV-7", "nobody", " acme traders "}}},
       [](const Json& r) {
         // One entry per label, in the order asked: the invoice, nothing for "nobody", and the
         // party, found in spite of the spaces around its label. The unmatched label keeps its
         // place as an empty list, so the page can pair answers with labels by index.
         ASSERT_EQ(r.size(), 3u);
         EXPECT_EQ(r[0][0]["amount"], "1,180.00");
         EXPECT_EQ(r[1], Json::array());
         EXPECT_EQ(r[2][0]["kind"], "party");
         EXPECT_EQ(r[2][0]["id"], "acme-traders");  // a text stays a text
       }},
      {"artifacts",
       "auditor_artifacts",
       {{"artifactType", "table"}},
       [](const Json& r) { EXPECT_EQ(r.size(), 1u); }},
      {"chat artifacts",
       "auditor_conv_artifacts",
       {{"conversationId", "conv-a"}},
       [](const Json& r) { EXPECT_EQ(r[0]["id"], "art-1"); }},
      {"artifact",
       "auditor_artifact_get",
       {{"artifactId", "art-1"}},
       [](const Json& r) { EXPECT_EQ(r["title"], "Ledgers"); }},
      {"attachments",
       "auditor_attach_list",
       {{"inBox", {{"conversationId", nullptr}}}},
       [](const Json& r) { EXPECT_EQ(r, Json::array()); }},
      {"delete",
       "auditor_conv_delete",
       {{"conversationId", "conv-a"}},
       [](const Json& r) { EXPECT_TRUE(r.is_null()); }},
  };
  // The status is an ASSERT because a failed row would leave the rows after it without the data
  // they need, and their failures would only hide the first one.
  for (const auto& c : cases) {
    auto r = call(c.command, c.args);
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    c.check(r.body);
  }
}

// Covers refusals with an error object first, each with a status of 400 and a code. Afterwards
// come the company guard and the plain text given for arguments that do not decode.
TEST_F(AuditorCommands, RefusalsReachTheUiInItsWords) {
  // An empty detail means that the row checks the code alone and leaves the wording open.
  struct Case {
    std::string name;
    std::string command;
    Json args;
    std::string code;
    std::string detail;
  };
  // Several rows sit just past a bound: 3651 days is one more than the 3650 accepted, and "PDF"
  // differs from the accepted "pdf" by case alone. The upload row names a file that exists on a
  // Unix system but was not registered by dialog_path, so the refusal comes from where the path
  // came from, not from whether it can be read.
  const std::vector<Case> cases = {
      {"bad rating",
       "auditor_feedback_submit",
       {{"messageId", "m1"}, {"input", {{"rating", 0}}}},
       "QX-AUDITOR-REFUSED",
       "VaspAuditor refused the request. Try again."},
      {"bad bookmark id",
       "auditor_bookmark_remove",
       {{"bookmarkId", "a/b"}},
       "QX-AUDITOR-NOT-FOUND",
       ""},
      {"days out of range",
       "auditor_prefs_update",
       {{"patch", {{"default_date_range_days", 3651}}}},
       "QX-AUDITOR-REFUSED",
       "VaspAuditor refused the request. Try again."},
      {"schedule without a time zone",
       "sched_create",
       {{"body", {{"title", "Daily"}}}},
       "QX-AUDITOR-REFUSED",
       ""},
      {"export format",
       "auditor_artifact_save",
       {{"artifactId", "art-1"}, {"format", "PDF"}, {"temp", true}},
       "QX-AUDITOR-REFUSED",
       "Choose PDF or Excel."},
      {"save without a path",
       "auditor_attach_save",
       {{"attachmentId", "att-1"}, {"temp", false}},
       "QX-AUDITOR-PATH",
       "Choose where to save the file."},
      {"upload from a path the dialog never gave",
       "auditor_attach_upload",
       {{"path", "/etc/passwd"}, {"onProgress", "__CHANNEL__:1"}},
       "QX-UPLOAD-READ",
       "Could not read the file: it was not chosen in the file dialog."},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, c.args);
    ASSERT_EQ(r.status, 400) << c.name << ": " << r.body;
    EXPECT_EQ(r.body["code"], c.code) << c.name << ": " << r.body;
    if (!c.detail.empty()) {
      EXPECT_EQ(r.body["detail"], c.detail) << c.name;
    }
  }

  // Another company: refused by the guard before any request, whatever the command.
  const auto before = auditor_.requests().size();
  // All three commands get the same arguments, though just mentions_search needs a term. The
  // company differs from the active one by 1, and that alone settles the answer. The calls go
  // through app_.call because call() would put the active company back.
  for (const char* command : {"auditor_prefs_get", "auditor_conv_summary", "mentions_search"}) {
    auto r = app_.call(command, {{"companyId", company_ + 1}, {"term", "x"}});
    ASSERT_EQ(r.status, 400) << command;
    EXPECT_EQ(r.body["code"], "QX-AGENT-COMPANY") << command;
  }
  EXPECT_EQ(auditor_.requests().size(), before);

  // An argument that does not decode is the host's plain text.
  auto missing = call("auditor_message_copy_log", {{"messageId", "m1"}});
  // The content argument is missing. The status is the same 400 as for an error object, so a
  // caller has to tell the two apart by the type of the body.
  ASSERT_EQ(missing.status, 400);
  EXPECT_TRUE(missing.body.is_string());
  // A patch by position holds at most the eight preferences.
  auto nine = call("auditor_prefs_update", {{"patch", Json(std::vector<Json>(9, nullptr))}});
  // Nine nulls set nothing, yet the patch is refused for its length: the count is checked whatever
  // the values are.
  ASSERT_EQ(nine.status, 400);
  EXPECT_NE(nine.body.get<std::string>().find("invalid length 9, expected fewer elements in array"),
            std::string::npos)
      << nine.body;
}

// The page's chat commands add no checks of their own: the client's refusals and defaults
// reach the UI, and a bulk request without its action never reaches the handler.
TEST_F(AuditorCommands, ChatListCommandsPassTheClientsRulesOn) {
  // The conversation is put into the fake's state directly, which records no request. That is why
  // the test can later ask for an empty request list instead of comparing counts.
  auditor_.with_state([](testing::FakeAuditorState& s) { s.add_conversation("conv-a", {}); });
  // Names an action but no chats. It decodes, so the refusal is the client's and carries a code;
  // the next request lacks the action itself and fails earlier, in decoding, as plain text.
  auto only_action = call("auditor_conv_bulk", {{"request", {{"action", "archive"}}}});
  EXPECT_EQ(only_action.body["code"], "QX-AUDITOR-REFUSED") << only_action.body;
  auto no_action = call("auditor_conv_bulk", {{"request", {{"ids", {"conv-a"}}}}});
  ASSERT_EQ(no_action.status, 400);
  EXPECT_TRUE(no_action.body.is_string()) << no_action.body;
  auto blank = call("auditor_conv_rename", {{"conversationId", "conv-a"}, {"title", "   "}});
  EXPECT_EQ(blank.body["code"], "QX-AUDITOR-REFUSED") << blank.body;
  // Covers the three refusals above together: no request has been recorded since the test began.
  EXPECT_TRUE(auditor_.requests().empty());

  ASSERT_EQ(call("auditor_conv_get", {{"conversationId", "conv-a"}, {"limit", nullptr}}).status,
            200);
  // Compares the whole query, so it also shows that nothing besides the limit is sent, neither an
  // offset nor an empty parameter.
  EXPECT_EQ(auditor_.requests().back().query, "limit=30");
  ASSERT_EQ(call("auditor_conv_get", {{"conversationId", "conv-a"}, {"limit", 0}}).status, 200);
  EXPECT_EQ(auditor_.requests().back().query, "limit=1");
  ASSERT_EQ(call("auditor_conv_rename", {{"conversationId", "conv-a"}, {"title", " Q3 "}}).status,
            200);
  // The title was " Q3 ". The body is compared as text, which fixes both the trimming and the
  // absence of any further field.
  EXPECT_EQ(auditor_.requests().back().body, R"({"title":"Q3"})");
  // Both flags are false here, the case in which an item is taken out of the archive or unpinned.
  // Such a request has an empty body, so a flag left in the body would fail the test.
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"auditor_conv_archive", {{"conversationId", "conv-a"}, {"archived", false}}},
           {"auditor_conv_pin", {{"conversationId", "conv-a"}, {"pinned", false}}}}) {
    auto r = call(command, args);
    ASSERT_EQ(r.status, 200) << command << r.body;
    EXPECT_TRUE(r.body.is_null());
    EXPECT_EQ(auditor_.requests().back().body, "") << command;
  }
  // Replaces the service's answer with a body of two spaces. The command still succeeds and gives
  // the page null, not a parse error.
  auditor_.script("GET", "/api/v1/conversations/conv-a/export", {{.body = "  "}});
  auto exported = call("auditor_conv_export", {{"conversationId", "conv-a"}});
  ASSERT_EQ(exported.status, 200);
  EXPECT_TRUE(exported.body.is_null());
}

// A label the service answers with anything but a list matched nothing: its entry is an empty
// list, and the lists around it keep their places.
TEST_F(AuditorCommands, AResolvedLabelThatIsNoListMatchedNothing) {
  // A well-formed match, used at both ends of the scripted answer so that the entries between them
  // have real neighbours.
  const Json item = {{"kind", "party"}, {"id", "7"}, {"label", "Acme"}};
  // The five results are a list, a text, a null, an object and a list, one for each label asked.
  // The middle three stand for the shapes that are no list.
  cloud_.script(
      "POST", "/api/v1/mentions/resolve",
      testing::json_reply(200, {{"results", Json::array({Json::array({item}), "Acme", nullptr,
                                                         Json::object(), Json::array({item})})}}));
  auto r = call("mentions_resolve", {{"labels", {"Acme", "b", "c", "d", "Acme"}}});
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.body.size(), 5u) << r.body;
  // Were the odd entries dropped instead of emptied, the second "Acme" would move from index 4 to
  // index 1 and be paired with the label "b". The size check above and the look at index 4 below
  // guard against that.
  for (int i : {1, 2, 3}) EXPECT_EQ(r.body[i], Json::array()) << i;
  EXPECT_EQ(r.body[0][0]["label"], "Acme");
  EXPECT_EQ(r.body[4][0]["id"], "7");
}

// A long chat opens on its latest 30 messages, with the count of all it holds.
TEST_F(AuditorCommands, ALongChatOpensOnItsLatestPage) {
  // Stores m1 to m35, oldest first. The latest 30 of them are m6 to m35, so the reply must begin
  // at m6 and still be in oldest-first order, with total giving 35 and not the 30 returned.
  auditor_.with_state([](testing::FakeAuditorState& s) {
    s.add_conversation("conv-long", std::nullopt);
    for (int i = 1; i <= 35; ++i)
      s.messages["conv-long"].push_back(
          Json{{"id", "m" + std::to_string(i)}, {"role", "user"}, {"content", "q"}});
  });
  auto r = call("auditor_conv_get", {{"conversationId", "conv-long"}, {"limit", nullptr}});
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.body["messages"].size(), 30u);
  EXPECT_EQ(r.body["messages"][0]["id"], "m6");
  EXPECT_EQ(r.body["messages"][29]["id"], "m35");
  EXPECT_EQ(r.body["total"], 35);
}

// Older messages come a page at a time, counted back from the newest: the offset is the number
// already held, and each page is oldest first.
TEST_F(AuditorCommands, OlderMessagesComeAPageAtATime) {
  // The same 35 messages as in the test before, now read through the paging command with an
  // explicit limit and offset.
  auditor_.with_state([](testing::FakeAuditorState& s) {
    s.add_conversation("conv-long", std::nullopt);
    for (int i = 1; i <= 35; ++i)
      s.messages["conv-long"].push_back(
          Json{{"id", "m" + std::to_string(i)}, {"role", "user"}, {"content", "q"}});
  });
  struct Case {
    int limit, offset;
    std::vector<std::string> ids;
  };
  // Take limit 2 and offset 30: skipping the newest 30 leaves m1 to m5, and the newest two of
  // those are m4 and m5, given oldest first. With limit 0 and offset 10, m1 to m25 are left and a
  // single message is taken, m25. Offsets of 35 and 400 leave nothing, which is an empty page and
  // not an error.
  const std::vector<Case> cases = {
      {30, 30, {"m1", "m2", "m3", "m4", "m5"}},
      {2, 30, {"m4", "m5"}},
      {3, 0, {"m33", "m34", "m35"}},
      {0, 10, {"m25"}},  // a limit of 0 asks for one
      {30, 35, {}},
      {30, 400, {}},
  };
  for (const auto& c : cases) {
    auto r = call("auditor_conv_messages",
                  {{"conversationId", "conv-long"}, {"limit", c.limit}, {"offset", c.offset}});
    ASSERT_EQ(r.status, 200) << r.body;
    std::vector<std::string> ids;
    for (const auto& m : r.body["messages"]) ids.push_back(m["id"].get<std::string>());
    EXPECT_EQ(ids, c.ids) << c.limit << " from " << c.offset;
    // The total does not depend on the page asked for, even when the page is empty, so the UI can
    // tell from it whether older messages remain.
    EXPECT_EQ(r.body["total"], 35) << c.limit << " from " << c.offset;
  }
}

// A chat opened on the page: its messages read leniently, and the card it waits on only when
// that card is a question (an interactive card is drawn from the chat's own frames).
TEST_F(AuditorCommands, AnOpenedChatShowsItsQuestionCardAndItsMessages) {
  // The service's own form of a card: an id and a block that holds the question. The reply gives
  // it another form, with card_id and a list named questions.
  const Json question = {{"id", "card-q"},
                         {"block", {{"type", "mcq"}, {"question", "Which month?"}}}};
  // The card types differ in where they are named: the proposal by the type inside its block, the
  // preview by a kind beside the block. Both must be recognised as something other than a
  // question.
  struct Case {
    std::string name;
    Json card;
    bool shown;
  } cases[] = {
      {"a question", question, true},
      {"a proposal", {{"id", "card-p"}, {"block", {{"type", "schedule_proposal"}}}}, false},
      {"a preview named by its kind",
       {{"id", "card-e"}, {"kind", "email_preview"}, {"block", {{"subject", "Q3"}}}},
       false},
  };
  // Every round writes conv-c, its card and its messages anew, so a row does not see the card of
  // the row before.
  for (const auto& c : cases) {
    auditor_.with_state([&](testing::FakeAuditorState& s) {
      s.add_conversation("conv-c", std::nullopt);
      s.pending_cards["conv-c"] = c.card;
      s.messages["conv-c"] = {
          Json{{"id", "m1"},
               {"kind", "attachment_event"},
               {"content", "not shown"},
               {"event", "not an object"},
               {"mentions", Json::array({Json{{"kind", "ledger"}, {"id", 5}, {"label", "Sales"}},
                                         Json{{"kind", "party"}, {"label", "no id"}}})}},
          Json{{"role", "user"}, {"content", "no id"}}};
    });
    auto r = call("auditor_conv_get", {{"conversationId", "conv-c"}, {"limit", nullptr}});
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    if (c.shown) {
      EXPECT_EQ(r.body["pending_card"]["card_id"], "card-q") << c.name;
      EXPECT_EQ(r.body["pending_card"]["questions"][0]["question"], "Which month?");
    } else {
      EXPECT_TRUE(r.body["pending_card"].is_null()) << c.name << ": " << r.body["pending_card"];
    }
    // True for all three cards, also where pending_card is null. The page thus still learns that
    // the chat is waiting on something, although the card itself is not handed over here.
    EXPECT_TRUE(r.body["conversation"]["has_pending_card"]) << c.name;
    // Two messages were stored. The one without an id is left out, and the reading of the other
    // does not fail because of it.
    ASSERT_EQ(r.body["messages"].size(), 1u) << c.name;
    const Json& m = r.body["messages"][0];
    // The remaining message is an attachment_event. Its stored content is blanked, its missing
    // role is filled in as assistant, and an event that is no object becomes null.
    EXPECT_EQ(m["content"], "");
    EXPECT_EQ(m["role"], "assistant");
    EXPECT_TRUE(m["event"].is_null());
    // The mention's numeric id 5 is handed on as the text "5", the slug it lacks is written as
    // null, and the second mention is dropped because it has no id.
    EXPECT_EQ(m["mentions"],
              (Json::array(
                  {Json{{"kind", "ledger"}, {"id", "5"}, {"label", "Sales"}, {"slug", nullptr}}})));
  }
}

// Proves that frames are passed on as they arrive and not gathered until the reply. The service is
// made to stop in the middle of its answer, and the test looks at the channel during that pause.
TEST_F(AuditorCommands, ChatFramesStreamToTheChannelBeforeTheTurnEnds) {
  ChannelFrames frames(app_);
  auto script = FakeAuditor::every_frame_script();
  // Step 0 goes out, then the service waits at step 1 until release() is called.
  script.steps.at(1).hold = true;
  auditor_.queue_chat(script);
  // Sent from a second thread because the call stays open as long as the service holds its answer,
  // while this thread has to look at the channel, try the same turn id again and then call
  // release().
  std::thread turn([&] {
    auto r =
        call("auditor_chat_send",
             {{"request",
               {{"conversationId", "conv-1"}, {"message", "How are sales?"}, {"turnId", "turn-1"}}},
              {"onFrame", "__CHANNEL__:21"}});
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(r.body.is_null());
    // The reply and the frames reach the test by separate ways, so the closing frame is waited for
    // and not taken to be there once the call has returned.
    EXPECT_TRUE(ends_closed(frames.wait(21, ends_closed)));
  });
  // The first frame arrives while the service still holds the rest back.
  auto first = frames.wait(21, [](const auto& f) { return !f.empty(); });
  // Exactly one frame may be there: step 1 is still held, so a second frame would mean that the
  // pause did not work.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].message["type"], "thinking");
  // The service answers a turn id only once while it is being answered.
  auto twice = call(
      "auditor_chat_send",
      {{"request", {{"conversationId", "conv-1"}, {"message", "And costs?"}, {"turnId", "turn-1"}}},
       {"onFrame", "__CHANNEL__:23"}});
  // Uses channel 23, apart from the running turn's 21, so that the check for no frames cannot be
  // confused by the first turn's output.
  EXPECT_EQ(twice.body["code"], "QX-AUDITOR-TURN-IN-USE") << twice.body;
  EXPECT_EQ(twice.body["detail"], "That message is already being answered. Wait for it to finish.");
  EXPECT_TRUE(frames.now(23).empty());
  // Must come before the join: the turn's thread is waiting on the held answer.
  auditor_.release();
  turn.join();
  auto all = frames.now(21);
  // The script's frames and the closing one make 18. The frame at index 16 is "done", which leaves
  // index 17 for the closing frame the turn's thread waited for.
  ASSERT_EQ(all.size(), 18u);
  EXPECT_EQ(all[16].message["type"], "done");
  // Shows that the held step went on because of release() and not because the fake gave up
  // waiting; in that case the look at the first frame would have proved nothing.
  EXPECT_EQ(auditor_.hold_timeouts(), 0);

  // A refused turn sends no frame; a finished one is no longer running, so stopping it is
  // the service's word on it.
  auto refused = call("auditor_chat_send", {{"request", {{"message", "  "}, {"turnId", "t2"}}},
                                            {"onFrame", "__CHANNEL__:22"}});
  EXPECT_EQ(refused.body["detail"], "Write a message first.");
  EXPECT_TRUE(frames.now(22).empty());
  auto stop = call("auditor_chat_stop", {{"turnId", "turn-1"}});
  ASSERT_EQ(stop.status, 200) << stop.body;
  EXPECT_EQ(stop.body, "stopping");
}

// A file's chats: the lane read creates nothing, the History list keeps only the file's own
// chats, and a stop under a company that is no longer selected is refused unless the turn was
// started under it here.
TEST_F(AuditorCommands, AFilesChatsAreItsOwnAndAStopNeedsItsTurnsCompany) {
  // Upload 12 has no lane yet. The answer is a null conversation, and the check for POST requests
  // further down confirms that asking did not create one.
  auto lane = call("auditor_lane_get", {{"vaspUploadId", 12}});
  ASSERT_EQ(lane.status, 200) << lane.body;
  EXPECT_EQ(lane.body, (Json{{"conversation_id", nullptr}}));
  // Two answers in turn for upload 13. The number 42 reaches the page as the text "42", and an
  // empty id is turned into null, so the page has a single way to recognise that there is no chat.
  auditor_.script("GET", "/api/v1/vasp-upload-lanes/13",
                  {{.body = R"({"conversation_id":42})"}, {.body = R"({"conversation_id":""})"}});
  EXPECT_EQ(call("auditor_lane_get", {{"vaspUploadId", 13}}).body["conversation_id"], "42");
  EXPECT_TRUE(call("auditor_lane_get", {{"vaspUploadId", 13}}).body["conversation_id"].is_null());
  EXPECT_TRUE(auditor_.requests_to("POST", "/api/v1/vasp-upload-lanes").empty());

  // The service is scripted to answer with more than was asked for: a chat of upload 12, one of
  // upload 99 and an unbound one. The single chat left shows that the filtering is done on this
  // side as well.
  auditor_.script("GET", "/api/v1/conversations/", {{.body = R"({"conversations":[
                      {"id":"c-1","title":"Mine","bound_vasp_upload_id":12},
                      {"id":"c-2","title":"Other file","bound_vasp_upload_id":99},
                      {"id":"c-3","title":"Unbound","bound_vasp_upload_id":null}],"total":3})"}});
  auto listed = call("auditor_conversations", {{"vaspUploadId", 12}, {"query", "   "}});
  ASSERT_EQ(listed.status, 200) << listed.body;
  ASSERT_EQ(listed.body.size(), 1u) << listed.body;
  EXPECT_EQ(listed.body[0]["id"], "c-1");
  const auto plain = auditor_.requests_to("GET", "/api/v1/conversations/");
  ASSERT_FALSE(plain.empty());
  // A query of spaces counts as no query: it is neither sent as q nor passed to the search address
  // checked below.
  EXPECT_EQ(plain.back().query.find("q="), std::string::npos) << plain.back().query;
  EXPECT_NE(plain.back().query.find("surface=vasp_upload"), std::string::npos);
  EXPECT_TRUE(auditor_.requests_to("GET", "/api/v1/conversations/search").empty());

  // Everything from here to the end of the test is refused locally. A turn id with a slash is
  // turned away first, while the company still matches.
  const auto before = auditor_.requests().size();
  EXPECT_EQ(call("auditor_chat_stop", {{"turnId", "t/1"}}).body["code"], "QX-AUDITOR-NOT-FOUND");
  // Acts out a company switch. The stop that follows still names the earlier company, and as no
  // turn t-gone was started here, the company guard refuses it.
  vault_->put("app.active_company_id", std::to_string(company_ + 1));
  auto old = app_.call("auditor_chat_stop", {{"companyId", company_}, {"turnId", "t-gone"}});
  EXPECT_EQ(old.body["code"], "QX-AGENT-COMPANY") << old.body;
  auto upload_text =
      app_.call("auditor_lane_get", {{"companyId", company_}, {"vaspUploadId", "12"}});
  // This call has two things wrong: its company is no longer active, and its upload id is text.
  // The reply is about the upload id, which shows that decoding comes before the company guard.
  ASSERT_TRUE(upload_text.body.is_string()) << upload_text.body;
  EXPECT_TRUE(upload_text.body.get<std::string>().starts_with(
      "invalid args `vaspUploadId` for command `auditor_lane_get`: "));
  EXPECT_EQ(auditor_.requests().size(), before);
}

// A preferences patch is read strictly, by key or by position; what passes goes to the service as
// only the fields given, and a day count outside 1 to 3650 is refused before anything is sent.
TEST_F(AuditorCommands, APreferencesPatchIsReadStrictlyAndSendsOnlyItsFields) {
  // Parses the body of the latest PATCH, so at least one update must have reached the service
  // before it is used. Comparing parsed JSON leaves the layout of the text out of it.
  auto sent = [&] {
    return Json::parse(auditor_.requests_to("PATCH", "/api/v1/preferences/").back().body);
  };
  // An empty patch is not an error and is not swallowed either: the request goes out with an empty
  // object.
  ASSERT_EQ(call("auditor_prefs_update", {{"patch", Json::object()}}).status, 200);
  EXPECT_EQ(sent(), Json::object());
  // An array is matched to the fields by position. Its three values fill provider, model and
  // currency, and the five positions left out are not sent as nulls.
  auto by_place = call("auditor_prefs_update", {{"patch", Json::array({"p", "m", "INR"})}});
  ASSERT_EQ(by_place.status, 200) << by_place.body;
  EXPECT_EQ(sent(),
            (Json{{"preferred_provider", "p"}, {"preferred_model", "m"}, {"currency", "INR"}}));
  // The two ends of the accepted range. The unknown key theme does not fail the patch; it is
  // dropped, as the body sent shows.
  for (const int days : {1, 3650}) {
    auto r = call("auditor_prefs_update",
                  {{"patch", {{"default_date_range_days", days}, {"theme", "x"}}}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(sent(), (Json{{"default_date_range_days", days}}));
  }

  const auto before = auditor_.requests().size();
  // One below and one above the range. Both decode as numbers, so the refusal is an error object
  // with a code, unlike the plain text of the patches that follow.
  for (const int days : {0, 3651}) {
    auto r = call("auditor_prefs_update", {{"patch", {{"default_date_range_days", days}}}});
    EXPECT_EQ(r.body["code"], "QX-AUDITOR-REFUSED") << r.body;
  }
  // Each of these fails in decoding: a day count that is not whole, a currency that is a number,
  // nine positions where there are eight fields, a null patch and a missing one. The third entry
  // is used again below by its index, so keep the order when adding to the list.
  const Json unreadable[] = {
      Json{{"patch", {{"default_date_range_days", 30.5}}}},
      Json{{"patch", {{"currency", 356}}}},
      Json{{"patch", Json::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr})}},
      Json{{"patch", nullptr}},
      Json::object(),
  };
  for (const auto& args : unreadable) {
    SCOPED_TRACE(args.dump());
    auto r = call("auditor_prefs_update", args);
    ASSERT_TRUE(r.body.is_string()) << r.body;
    EXPECT_TRUE(r.body.get<std::string>().starts_with(
        "invalid args `patch` for command `auditor_prefs_update`: "))
        << r.body;
  }
  // Repeats the nine-element patch to check the reason as well, since the loop looked only at how
  // the message begins.
  EXPECT_NE(call("auditor_prefs_update", {{"patch", unreadable[2]["patch"]}})
                .body.get<std::string>()
                .find("invalid length 9, expected fewer elements in array"),
            std::string::npos);
  EXPECT_EQ(auditor_.requests().size(), before);
}

// A bookmark's label is one of the four exactly, its note at most 1000 characters; a blank note
// and an empty label are left out, and a copy is logged whatever text was copied.
TEST_F(AuditorCommands, ABookmarksNoteAndLabelAreCheckedAndOnlyWhatIsGivenIsSent) {
  // The bookmark calls name the message id alone. The conversation is there to hold m9 in the
  // fake's state.
  auditor_.with_state([](testing::FakeAuditorState& s) {
    s.add_conversation("conv-m", std::nullopt, "Notes");
    s.messages["conv-m"].push_back({{"id", "m9"}, {"role", "assistant"}, {"content", "Ok."}});
  });
  auto body = [&] {
    return auditor_.requests_to("POST", "/api/v1/bookmarks/messages/m9").back().body;
  };
  std::string longest;
  for (int i = 0; i < 1000; ++i) longest += "\u00e9";  // 1000 characters, 2000 bytes
  auto kept = call("auditor_bookmark_add", {{"messageId", "m9"}, {"note", longest}, {"label", ""}});
  ASSERT_EQ(kept.status, 200) << kept.body;
  // The note is exactly at the limit and passes, which shows that characters are counted and not
  // bytes. The empty label does not appear in the body at all.
  EXPECT_EQ(Json::parse(body()), (Json{{"note", longest}}));
  ASSERT_EQ(
      call("auditor_bookmark_add", {{"messageId", "m9"}, {"note", "  "}, {"label", "follow_up"}})
          .status,
      200);
  EXPECT_EQ(Json::parse(body()), (Json{{"label", "follow_up"}}));

  const auto before = auditor_.requests().size();
  // "Insight" differs from an accepted label by its capital letter, and the second note is 1001
  // characters long.
  for (const Json& args : {Json{{"messageId", "m9"}, {"label", "Insight"}},
                           Json{{"messageId", "m9"}, {"note", longest + "x"}}}) {
    auto r = call("auditor_bookmark_add", args);
    EXPECT_EQ(r.body["code"], "QX-AUDITOR-REFUSED") << args.dump().substr(0, 80) << r.body;
  }
  EXPECT_EQ(auditor_.requests().size(), before);
  // An empty text is a valid copy: the command answers null, and the check below finds the one
  // request it sent.
  EXPECT_EQ(call("auditor_message_copy_log", {{"messageId", "m9"}, {"content", ""}}).body,
            Json(nullptr));
  EXPECT_EQ(auditor_.requests_to("POST", "/api/v1/messages/m9/copy").size(), 1u);
}

// A document's chat is read only when bound to that document; a card is settled only as answered
// or dismissed; a bulk action chooses its chats one way exactly, and at most 200 of them. Each
// refusal is made before any request.
TEST_F(AuditorCommands, LaneChatsCardsAndBulkActionsAreCheckedBeforeAnyRequest) {
  // One chat is bound to upload 7 and the other to none. Asked for under upload 8, both are
  // refused with the same code, so an unbound chat does not count as belonging to any file.
  auditor_.with_state([](testing::FakeAuditorState& s) {
    s.add_conversation("conv-7", 7, "Bill 7");
    s.add_conversation("conv-free", std::nullopt, "Loose");
  });
  for (const char* id : {"conv-7", "conv-free"}) {
    auto r = call("auditor_conversation", {{"vaspUploadId", 8}, {"conversationId", id}});
    EXPECT_EQ(r.body["code"], "QX-AUDITOR-LANE-OTHER-FILE") << id << r.body;
  }
  EXPECT_EQ(
      call("auditor_conversation", {{"vaspUploadId", 7}, {"conversationId", "conv-7"}}).status,
      200);

  // Ids c-0 to c-200 make 201, one more than a bulk request may name.
  std::vector<std::string> many;
  for (int i = 0; i < 201; ++i) many.push_back("c-" + std::to_string(i));
  // Taken after the lane chats were read, so the comparison below covers the rows of the table and
  // not those reads.
  const auto before = auditor_.requests().size();
  // Two rows expect plain text: the lane opening lacks an argument it needs, and the last bulk
  // request lacks its action. The other bulk rows decode but break a rule: too many ids, ids
  // together with allMatching, neither of the two, and an unknown action.
  struct Case {
    const char* command;
    Json args;
    const char* code;  // null: an argument that does not decode
  } cases[] = {
      {"auditor_lane_open", {{"vaspUploadId", 7}}, nullptr},
      {"auditor_resolve_card",
       {{"conversationId", "conv-7"}, {"cardId", "k1"}, {"status", "skipped"}},
       "QX-AUDITOR-REFUSED"},
      {"auditor_resolve_card",
       {{"conversationId", "conv-7"}, {"cardId", "k/1"}, {"status", "dismissed"}},
       "QX-AUDITOR-NOT-FOUND"},
      {"auditor_conv_bulk",
       {{"request", {{"action", "archive"}, {"ids", many}}}},
       "QX-AUDITOR-REFUSED"},
      {"auditor_conv_bulk",
       {{"request", {{"action", "archive"}, {"ids", {"conv-7"}}, {"allMatching", true}}}},
       "QX-AUDITOR-REFUSED"},
      {"auditor_conv_bulk", {{"request", {{"action", "archive"}}}}, "QX-AUDITOR-REFUSED"},
      {"auditor_conv_bulk",
       {{"request", {{"action", "star"}, {"ids", {"conv-7"}}}}},
       "QX-AUDITOR-REFUSED"},
      {"auditor_conv_bulk", {{"request", {{"ids", {"conv-7"}}}}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump().substr(0, 100));
    auto r = call(c.command, c.args);
    if (c.code) {
      EXPECT_EQ(r.body["code"], c.code) << r.body;
    } else {
      EXPECT_TRUE(r.body.is_string()) << r.body;
    }
  }
  EXPECT_EQ(auditor_.requests().size(), before);

  // The accepted counterpart: all matching chats with one exception. That is one way of choosing,
  // not two, so exceptIds may go with allMatching where ids may not.
  auto all =
      call("auditor_conv_bulk",
           {{"request", {{"action", "pin"}, {"allMatching", true}, {"exceptIds", {"conv-free"}}}}});
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_GT(auditor_.requests().size(), before);
}

// Sign-out asks the service to stop each chat turn still being answered here, with the turn's
// company, before the local session goes.
TEST_F(AuditorCommands, SignOutStopsTheChatTurnsStillRunningHere) {
  // Covers two sources of running turns: one started through the command and still streaming, and
  // then three put straight into the stream registry.
  ChannelFrames frames(app_);
  auto script = FakeAuditor::every_frame_script();
  script.steps.at(1).hold = true;
  auditor_.queue_chat(script);
  std::thread turn([&] {
    auto r =
        call("auditor_chat_send",
             {{"request",
               {{"conversationId", "conv-1"}, {"message", "How are sales?"}, {"turnId", "t-1"}}},
              {"onFrame", "__CHANNEL__:31"}});
    EXPECT_EQ(r.status, 200) << r.body;
  });
  // Waiting for the first frame makes sure that the turn is really under way. Signing out sooner
  // might find no turn to stop, and the count of stop requests would depend on timing.
  frames.wait(31, [](const auto& f) { return !f.empty(); });
  ASSERT_EQ(call("auth_sign_out").status, 200);
  // release() is not called in this test, so the turn's thread gets its reply because the sign-out
  // ended the turn.
  turn.join();
  auto stops = auditor_.requests_to("POST", "/api/v1/chat/t-1/stop");
  ASSERT_EQ(stops.size(), 1u);
  // The company travels in a header, and it has to be the one the turn was started under.
  EXPECT_EQ(stops[0].header("x-company-id"), std::to_string(company_));
  EXPECT_FALSE(vault_->peek("auth.access_token"));
  // The registry must be empty, or the next sign-out would ask for t-1 to be stopped a second
  // time.
  EXPECT_EQ(state_->streams->with([](const app::StreamRegistry& r) { return r.size(); }), 0u);

  // Turns registered by other turns of the session, each for its own company: each is asked.
  vault_->put("auth.access_token", "token-2");
  // Registers the turns without any chat request. They have no stream behind them, so the sign-out
  // can know of them from the registry alone.
  for (const char* id : {"s-1", "s-2", "s-3"})
    state_->streams->with(
        [&](app::StreamRegistry& r) { r.add_chat_turn({.turn_id = id, .company_id = company_}); });
  ASSERT_EQ(call("auth_sign_out").status, 200);
  EXPECT_FALSE(vault_->peek("auth.access_token"));
  for (const char* id : {"s-1", "s-2", "s-3"})
    EXPECT_EQ(auditor_.requests_to("POST", std::string("/api/v1/chat/") + id + "/stop").size(), 1u)
        << id;
  // Signed out: a further sign-out asks the service nothing.
  const auto asked = auditor_.requests().size();
  ASSERT_EQ(call("auth_sign_out").status, 200);
  EXPECT_EQ(auditor_.requests().size(), asked);
}

// Turns the service refuses before it streams reach the UI in its words, with no frame: an
// archived chat, a file's turn sent to the chat of another file or to no chat, and a file the
// service does not hold.
TEST_F(AuditorCommands, TurnsTheServiceRefusesSendNoFrame) {
  // These turns differ from locally refused ones in that each request does reach the service,
  // which then answers with a refusal instead of a stream.
  ChannelFrames frames(app_);
  auditor_.with_state([](testing::FakeAuditorState& s) {
    // add_conversation returns the stored record, so the archived flag can be set in the same
    // statement.
    s.add_conversation("conv-old", std::nullopt)["is_archived"] = true;
    s.add_conversation("conv-file-7", 7);
  });
  struct Case {
    Json request;
    std::string code;
    std::string detail;
  };
  const Case cases[] = {
      {{{"conversationId", "conv-old"}, {"message", "Still there?"}, {"turnId", "t-arch"}},
       "QX-AUDITOR-REFUSED",
       "This chat is archived. Start a new chat."},
      {{{"conversationId", "conv-file-7"},
        {"vaspUploadId", 8},
        {"message", "Is this bill right?"},
        {"turnId", "t-other"}},
       "QX-AUDITOR-LANE-OTHER-FILE",
       "This chat belongs to a different file. Open this file's VaspAuditor chat again."},
      {{{"vaspUploadId", 7}, {"message", "Is this bill right?"}, {"turnId", "t-no-chat"}},
       "QX-AUDITOR-LANE-NOT-OPEN",
       "Open this file's VaspAuditor chat first, then try again."},
      {{{"message", "Read this"}, {"attachmentIds", {"att-gone"}}, {"turnId", "t-gone"}},
       "QX-AUDITOR-REFUSED",
       "VaspAuditor couldn't find the file. Try again."},
  };
  // Raised before use, so the four cases take channels 41 to 44. A channel for each case keeps a
  // stray frame of one from being blamed on another.
  int channel = 40;
  for (const auto& c : cases) {
    const std::string onFrame = "__CHANNEL__:" + std::to_string(++channel);
    auto r = call("auditor_chat_send", {{"request", c.request}, {"onFrame", onFrame}});
    EXPECT_EQ(r.body["code"], c.code) << r.body;
    EXPECT_EQ(r.body["detail"], c.detail) << r.body;
    EXPECT_TRUE(frames.now(channel).empty()) << c.request;
  }
  // Four requests for four cases: the refusals checked above are the service's answers, translated
  // for the UI, and not checks made on this side.
  EXPECT_EQ(auditor_.requests_to("POST", "/api/v1/chat/stream").size(), 4u);
  // The same file's chat takes the turn.
  auto taken = call("auditor_chat_send", {{"request",
                                           {{"conversationId", "conv-file-7"},
                                            {"vaspUploadId", 7},
                                            {"message", "Is this bill right?"},
                                            {"turnId", "t-same"}}},
                                          {"onFrame", "__CHANNEL__:50"}});
  ASSERT_EQ(taken.status, 200) << taken.body;
  EXPECT_TRUE(ends_closed(frames.wait(50, ends_closed)));
}

// Follows files in both directions through one session: dropped and picked files go up, then
// attachments, artifacts and plain text are saved. The later parts use the attachment made
// earlier, so the order counts.
TEST_F(AuditorCommands, FilesAreAttachedAndSaved) {
  // A dropped file, as raw bytes with its headers.
  auto dropped = app_.call_raw("auditor_attach_upload_bytes", "%PDF-1.7 bill",
                               {{"x-company-id", std::to_string(company_)},
                                {"x-conversation-id", " conv-9 "},
                                {"x-file-name", "Bill%20March.pdf"}});
  ASSERT_EQ(dropped.status, 200) << dropped.body;
  // The name arrives percent-encoded in its header, and "%20" is turned back into a space. The
  // conversation id was sent with spaces around it and is stored without them.
  EXPECT_EQ(dropped.body["file_name"], "Bill March.pdf");
  EXPECT_EQ(dropped.body["conversation_id"], "conv-9");
  EXPECT_EQ(storage_.object_count(), 1u);
  // A second file of the same name is kept apart from the first, each under a key of the
  // four segments the service accepts: label, "vasp-uploads-invoices", user, unique-name.
  auto same_name = app_.call_raw("auditor_attach_upload_bytes", "%PDF-1.7 other bill",
                                 {{"x-company-id", std::to_string(company_)},
                                  {"x-conversation-id", "conv-9"},
                                  {"x-file-name", "Bill%20March.pdf"}});
  ASSERT_EQ(same_name.status, 200) << same_name.body;
  EXPECT_EQ(storage_.object_count(), 2u);
  // Gathers the storage key that each upload was registered under, as the service received it.
  std::vector<std::string> keys;
  for (const auto& sent : auditor_.requests_to("POST", "/api/v1/attachments"))
    keys.push_back(Json::parse(sent.body)["file_path"].get<std::string>());
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0], keys[1]);
  for (const auto& key : keys) {
    EXPECT_TRUE(qx::testing::upload_key_has_shape(key)) << key;
    // The readable end of the key is made from the file's name: "Bill March.pdf" becomes
    // "bill-march.pdf". The part before it keeps the two keys apart.
    EXPECT_TRUE(key.ends_with("-bill-march.pdf")) << key;
    // Ties the two halves of an upload together: the key given to the service must be the one that
    // the object was stored under.
    EXPECT_TRUE(storage_.object(key).has_value()) << key;
  }

  // A picked file, with its progress on the channel.
  ChannelFrames frames(app_);
  const std::string picked = dialog_path("ledger.csv");
  // The stream is a temporary that is closed at the end of this statement, so the content is on
  // disk before the upload opens the file.
  std::ofstream(picked) << "a,b\n1,2\n";
  auto attached =
      call("auditor_attach_upload",
           {{"conversationId", nullptr}, {"path", picked}, {"onProgress", "__CHANNEL__:31"}});
  ASSERT_EQ(attached.status, 200) << attached.body;
  EXPECT_EQ(attached.body["file_type"], "text/csv");
  // Waits for the frame in which sent has reached total. Earlier frames stay in the result, which
  // lets the next check look at the first one.
  auto progress = frames.wait(31, [](const auto& f) {
    return !f.empty() && f.back().message["sent"] == f.back().message["total"];
  });
  ASSERT_FALSE(progress.empty());
  // Progress begins with a frame at 0 that already carries the final total, so the page can draw
  // its bar before any byte has gone up.
  EXPECT_EQ(progress.front().message,
            (Json{{"sent", 0}, {"total", progress.back().message["total"]}}));
  // An empty inBox asks for the files that belong to no chat yet. The picked file was attached
  // with a null conversation and is the one entry; the two dropped files went to conv-9 and are
  // not listed.
  auto box = call("auditor_attach_list", {{"inBox", Json::object()}});
  ASSERT_EQ(box.body.size(), 1u);
  // A box named by anything but a text (or null) is refused, not read as the empty box.
  auto odd_box = call("auditor_attach_list", {{"inBox", {{"conversationId", 7}}}});
  EXPECT_EQ(odd_box.status, 400);
  EXPECT_NE(odd_box.body.dump().find("inBox"), std::string::npos) << odd_box.body;
  const std::string attachment = box.body[0]["id"];

  // Read back as bytes, saved to the temporary folder (never over another save) and to a
  // path the save dialog gave.
  auto [status, bytes] =
      app_.call_bytes("auditor_attach_bytes", with_company({{"attachmentId", attachment}}));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(bytes, "attachment " + attachment);
  // Sends a path as well as temp. The checks below find the file in the temporary folder, so temp
  // wins and the path is not used.
  auto temp = call("auditor_attach_save",
                   {{"attachmentId", attachment}, {"path", "/ignored"}, {"temp", true}});
  auto again = call("auditor_attach_save", {{"attachmentId", attachment}, {"temp", true}});
  ASSERT_EQ(temp.status, 200) << temp.body;
  EXPECT_NE(temp.body["path"], again.body["path"]);
  EXPECT_EQ(fs::path(temp.body["path"].get<std::string>()).parent_path(), app::auditor_temp_dir());
  EXPECT_TRUE(temp.body["path"].get<std::string>().ends_with("-ledger.csv"));
  // Each name begins with a new time-ordered id (version 7), lower case and hyphenated.
  for (const auto& saved : {temp.body, again.body}) {
    const std::string name = fs::path(saved["path"].get<std::string>()).filename().string();
    // A 36-character id and the hyphen after it take up 37 characters, so a longer name has
    // something left for the file. The check also guards the two indexes below: 14 is where a UUID
    // has its version digit, and 36 is the joining hyphen.
    ASSERT_GT(name.size(), 37u) << name;
    EXPECT_EQ(name[14], '7') << name;
    EXPECT_EQ(name[36], '-') << name;
    EXPECT_TRUE(std::ranges::none_of(name.substr(0, 36), [](char ch) { return std::isupper(ch); }))
        << name;
  }

  auditor_.with_state([](testing::FakeAuditorState& s) {
    s.artifacts["art-2"] = {{"id", "art-2"}, {"artifact_type", "report"}, {"title", "GST"}};
  });
  const std::string target = dialog_path("gst.pdf");
  auto exported =
      call("auditor_artifact_save",
           {{"artifactId", "art-2"}, {"path", target}, {"format", " pdf "}, {"temp", false}});
  ASSERT_EQ(exported.status, 200) << exported.body;
  // The format was sent as " pdf " and is trimmed before it is compared; the content read back
  // below is the service's PDF export.
  EXPECT_EQ(exported.body["path"], target);
  EXPECT_EQ(read_file(target), "%PDF-export art-2.pdf");
  // The stored file's link is fetched without our token.
  auto fetches = auditor_.requests_to("GET", "/files/exports/art-2.pdf");
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].header("authorization"), "");

  const std::string csv = dialog_path("table.csv");
  auto text = call("auditor_save_text", {{"path", " " + csv}, {"content", "x,y\n"}});
  ASSERT_EQ(text.status, 200) << text.body;
  // The reply repeats the path exactly as it was sent, with its leading space, while the file is
  // written to the trimmed path read on the next line. The 4 bytes are x, the comma, y and the
  // newline.
  EXPECT_EQ(text.body, (Json{{"path", " " + csv}, {"bytes", 4}}));
  EXPECT_EQ(read_file(csv), "x,y\n");
  // 20 MiB of text is saved; a byte more is refused and nothing is written.
  constexpr std::size_t kLargest = 20'971'520;
  // 20 times 1024 times 1024 is 20971520. The text is built in memory and travels as a JSON
  // argument, so this also shows that a call of that size gets through the host.
  const std::string largest = dialog_path("largest.csv");
  auto full =
      call("auditor_save_text", {{"path", largest}, {"content", std::string(kLargest, 'x')}});
  // On failure the message is cut to 200 characters, so that a reply echoing the large text would
  // not flood the log.
  ASSERT_EQ(full.status, 200) << full.body.dump().substr(0, 200);
  EXPECT_EQ(full.body["bytes"], kLargest);
  EXPECT_EQ(fs::file_size(largest), kLargest);
  const std::string over = dialog_path("over.csv");
  auto too_big =
      call("auditor_save_text", {{"path", over}, {"content", std::string(kLargest + 1, 'x')}});
  EXPECT_EQ(too_big.body["detail"], "That file is too large to save.") << too_big.body.dump();
  EXPECT_FALSE(fs::exists(over));
  // The path lies in the test's own folder and could be written, but it was not registered by
  // dialog_path, and that alone refuses it.
  auto foreign =
      call("auditor_save_text", {{"path", (dir_ / "other.csv").string()}, {"content", "x"}});
  EXPECT_EQ(foreign.body["code"], "QX-AUDITOR-PATH");
  EXPECT_FALSE(fs::exists(dir_ / "other.csv"));
}

// The attach and save commands' own refusals, each before the service or the storage is asked.
TEST_F(AuditorCommands, AttachAndSaveRefusalsComeBeforeAnyRequest) {
  // The folder, the empty file and the save target are all registered as dialog choices, so that
  // the rows below are refused for their own reason and not for the path.
  const std::string folder = dialog_path("a-folder");
  fs::create_directories(folder);
  const std::string empty = dialog_path("empty.pdf");
  std::ofstream(empty).close();
  const std::string target = dialog_path("report.pdf");
  const std::string company = std::to_string(company_);
  // One row serves two ways of calling. A row with headers is sent as a dropped file's raw bytes,
  // and a row that leaves them as {} gets a null there and goes through call() with its args.
  struct Case {
    std::string name;
    std::string command;
    Json args;     // a picked file's or a save's arguments
    Json headers;  // a dropped file's headers
    std::string code;
    std::string detail;
  };
  // Some rows also fix the order of the checks. The 129-letter chat id comes with the empty file,
  // yet the chat is what is refused, so the id is looked at before the file. "+" followed by the
  // company's number gets as far as the file name, so a leading plus is accepted; the name
  // "%2F%2F" decodes to two slashes and leaves nothing to use.
  const std::vector<Case> cases = {
      {"a folder",
       "auditor_attach_upload",
       {{"path", folder}},
       {},
       "QX-UPLOAD-READ",
       "Choose a file, not a folder."},
      {"an empty file",
       "auditor_attach_upload",
       {{"path", empty}},
       {},
       "QX-UPLOAD-FILE-EMPTY",
       "That file is empty."},
      {"129 letters",
       "auditor_attach_upload",
       {{"path", empty}, {"conversationId", std::string(129, 'c')}},
       {},
       "QX-AUDITOR-NOT-FOUND",
       "This chat no longer exists."},
      {"a dot in the chat",
       "auditor_attach_upload_bytes",
       {},
       {{"x-company-id", company}, {"x-conversation-id", "c.1"}, {"x-file-name", "a.pdf"}},
       "QX-AUDITOR-NOT-FOUND",
       "This chat no longer exists."},
      {"no company header",
       "auditor_attach_upload_bytes",
       {},
       {{"x-file-name", "a.pdf"}},
       "QX-AGENT-COMPANY",
       "The company is missing. Open this chat again."},
      // (HTTP drops the blanks around a header's value; one after the sign stays.)
      {"a space before the digits",
       "auditor_attach_upload_bytes",
       {},
       {{"x-company-id", "+ " + company}, {"x-file-name", "a.pdf"}},
       "QX-AGENT-COMPANY",
       "The company is missing. Open this chat again."},
      {"a decimal company",
       "auditor_attach_upload_bytes",
       {},
       {{"x-company-id", company + ".0"}, {"x-file-name", "a.pdf"}},
       "QX-AGENT-COMPANY",
       "The company is missing. Open this chat again."},
      {"an empty company",
       "auditor_attach_upload_bytes",
       {},
       {{"x-company-id", ""}, {"x-file-name", "a.pdf"}},
       "QX-AGENT-COMPANY",
       "The company is missing. Open this chat again."},
      {"no file name",
       "auditor_attach_upload_bytes",
       {},
       {{"x-company-id", company}},
       "QX-UPLOAD-FILE-TYPE",
       "The file has no name."},
      {"a name of nothing usable",
       "auditor_attach_upload_bytes",
       {},
       {{"x-company-id", "+" + company}, {"x-file-name", "%2F%2F"}},
       "QX-UPLOAD-FILE-TYPE",
       "The file has no name."},
      {"save with no path",
       "auditor_attach_save",
       {{"attachmentId", "att-1"}, {"temp", false}},
       {},
       "QX-AUDITOR-PATH",
       "Choose where to save the file."},
      {"upper-case format",
       "auditor_artifact_save",
       {{"artifactId", "art-1"}, {"path", target}, {"format", "PDF"}, {"temp", false}},
       {},
       "QX-AUDITOR-REFUSED",
       "Choose PDF or Excel."},
      {"another format",
       "auditor_artifact_save",
       {{"artifactId", "art-1"}, {"format", "docx"}, {"temp", true}},
       {},
       "QX-AUDITOR-REFUSED",
       "Choose PDF or Excel."},
      // The path is checked before the format.
      {"a bad format and no path",
       "auditor_artifact_save",
       {{"artifactId", "art-1"}, {"format", "docx"}, {"temp", false}},
       {},
       "QX-AUDITOR-PATH",
       "Choose where to save the file."},
      {"text to a path of spaces",
       "auditor_save_text",
       {{"path", "   "}, {"content", "x"}},
       {},
       "QX-AUDITOR-PATH",
       "Choose where to save the file."},
  };
  for (const auto& c : cases) {
    Reply r;
    // Tells the two kinds of row apart: {} in a row made a null, and a row with headers made an
    // object.
    if (c.headers.is_object()) {
      httplib::Headers headers;
      for (const auto& [k, v] : c.headers.items()) headers.emplace(k, v.get<std::string>());
      r = app_.call_raw(c.command, "%PDF-1.7", headers);
    } else {
      Json args = c.args;
      // The picked-file upload needs a channel argument in order to decode. Adding it here keeps
      // the rows free of it.
      if (c.command == "auditor_attach_upload") args["onProgress"] = "__CHANNEL__:61";
      r = call(c.command, args);
    }
    EXPECT_EQ(r.body["code"], c.code) << c.name << ": " << r.body;
    EXPECT_EQ(r.body["detail"], c.detail) << c.name << ": " << r.body;
  }
  // A dropped file sent as JSON rather than as its bytes is no file.
  auto as_json = call("auditor_attach_upload_bytes", {{"bytes", "%PDF-1.7"}});
  EXPECT_EQ(as_json.body["code"], "QX-UPLOAD-READ") << as_json.body;
  EXPECT_EQ(as_json.body["detail"], "The file could not be read. Try adding it again.");
  // Checked once after all the rows: neither the service nor the cloud was asked, and nothing was
  // stored. The calls after this point do send requests, so the three checks cannot move further
  // down.
  EXPECT_TRUE(auditor_.requests().empty());
  EXPECT_TRUE(cloud_.requests().empty());
  EXPECT_EQ(storage_.object_count(), 0u);

  // A missing file is named with the system's words.
  auto missing = call("auditor_attach_upload",
                      {{"path", dialog_path("gone.pdf")}, {"onProgress", "__CHANNEL__:62"}});
  // The path was registered but no file was written there, so the failure comes from opening it,
  // and the system's own text for that is passed on.
  EXPECT_EQ(missing.body["code"], "QX-UPLOAD-READ");
  EXPECT_EQ(missing.body["detail"], "Could not read the file: No such file or directory");
  // A format of spaces is no format: the artifact is downloaded, not exported.
  auditor_.with_state([](testing::FakeAuditorState& s) {
    s.artifacts["art-1"] = {{"id", "art-1"}, {"artifact_type", "report"}, {"title", "GST"}};
    s.artifact_files["art-1"] = "%PDF-1.7 gst";
  });
  auto plain = call("auditor_artifact_save",
                    {{"artifactId", "art-1"}, {"path", target}, {"format", "  "}, {"temp", false}});
  ASSERT_EQ(plain.status, 200) << plain.body;
  EXPECT_EQ(read_file(target), "%PDF-1.7 gst");
  // Goes through all the requests so far, not just the last one, to show that no export was
  // started on the way to the plain download.
  for (const auto& sent : auditor_.requests())
    EXPECT_EQ(sent.path.find("export"), std::string::npos) << sent.path;
}

// A company switch while a picked file goes up: the file is stored, but no attachment is
// registered for a company no longer open.
TEST_F(AuditorCommands, AnUploadSentAcrossACompanySwitchIsNotRegistered) {
  // Calls the application function directly instead of the command, because the test needs a
  // progress callback of its own to choose the moment of the switch.
  const std::string picked = dialog_path("march.pdf");
  std::ofstream(picked) << "%PDF-1.7 march";
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  // The switch is made when the last byte is reported as sent: after the upload has passed its
  // first company check, and before the attachment would be registered.
  ports::ProgressCallback on_progress = [&](std::uint64_t sent, std::uint64_t total) {
    progress.emplace_back(sent, total);
    if (sent == total) vault_->put("app.active_company_id", std::to_string(company_ + 1));
  };
  // Accepts any path for reading, in place of the dialog's record. The save side is left empty
  // because an upload does not write files.
  app::FileAccess access{.opened = [](const fs::path&) { return true; }, .save = {}};
  auto r = testing::block_on(app::auditor_attach_upload(state_, company_, std::nullopt, picked,
                                                        std::move(on_progress), access));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "QX-AGENT-COMPANY");
  EXPECT_EQ(r.error().detail(), "The company changed. Open this chat again.");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front().first, 0u);
  // The object is in storage although the call failed. The upload is not undone; what the company
  // switch prevents is the registration checked on the next line.
  EXPECT_EQ(storage_.object_count(), 1u);
  EXPECT_TRUE(auditor_.requests_to("POST", "/api/v1/attachments").empty());
}

// 100 MiB is the most a file may weigh, fetched or attached: at the limit it passes; a byte
// more is refused in the page's words, and nothing is written or sent. The fake streams the
// large files without holding them; the picked ones are sparse.
TEST_F(AuditorCommands, FilesAboveTheSizeLimitAreRefusedWithNothingWrittenOrSent) {
  // 100 times 1024 times 1024 is 104857600, so the limit is in binary megabytes although the
  // refusal says "100 MB".
  constexpr std::uint64_t kLimit = 104'857'600;
  auto sized = [&](bool over) { return over ? kLimit + 1 : kLimit; };
  // Sets up two of everything, tagged "full" and "over". The sizes come from large_files, keyed by
  // address; the three addresses per tag cover the ways in which an attachment or an artifact may
  // be fetched.
  auditor_.with_state([&](testing::FakeAuditorState& s) {
    for (const bool over : {false, true}) {
      const std::string tag = over ? "over" : "full";
      s.attachments["att-" + tag] = {{"id", "att-" + tag}, {"file_name", tag + ".pdf"}};
      s.artifacts["art-" + tag] = {{"id", "art-" + tag}, {"artifact_type", "report"}};
      s.artifact_files["art-" + tag] = "";
      for (const std::string& path :
           {"/files/attachments/att-" + tag, "/files/artifacts/art-" + tag,
            "/api/v1/artifacts/art-" + tag + "/file"})
        s.large_files[path] = sized(over);
    }
  });
  // Describes the four fetching commands in one form: the name of the id argument, the prefix of
  // the id, and whether the file goes to disk or into the reply.
  struct Fetch {
    const char* command;
    const char* key;
    const char* prefix;
    bool save;  // to a path the save dialog gave, else the bytes in the reply
  };
  const Fetch fetches[] = {{"auditor_artifact_bytes", "artifactId", "art-", false},
                           {"auditor_attach_bytes", "attachmentId", "att-", false},
                           {"auditor_artifact_save", "artifactId", "art-", true},
                           {"auditor_attach_save", "attachmentId", "att-", true}};
  for (const auto& f : fetches) {
    for (const bool over : {false, true}) {
      const std::string id = std::string(f.prefix) + (over ? "over" : "full");
      SCOPED_TRACE(std::string(f.command) + " " + id);
      Json error;
      if (f.save) {
        const std::string target = dialog_path(std::string(f.command) + "-" + id + ".pdf");
        auto saved = call(f.command, {{f.key, id}, {"path", target}, {"temp", false}});
        if (over) {
          error = saved.body;
          // The refusal must leave no file behind, not even a partial one.
          EXPECT_FALSE(fs::exists(target));
        } else {
          ASSERT_EQ(saved.status, 200) << saved.body;
          EXPECT_EQ(saved.body["bytes"], kLimit);
          EXPECT_EQ(fs::file_size(target), kLimit);
          // Removed at once so that files of 100 MiB do not pile up while the test runs.
          fs::remove(target);
        }
      } else {
        auto [status, bytes] = app_.call_bytes(f.command, with_company({{f.key, id}}));
        if (over) {
          EXPECT_NE(status, 200);
          // A refused byte command answers with JSON text in place of the file. The last argument
          // turns off exceptions, so a body that is not JSON is marked as discarded and does not
          // throw here.
          error = Json::parse(bytes, nullptr, false);
        } else {
          EXPECT_EQ(status, 200);
          EXPECT_EQ(bytes.size(), kLimit);
        }
      }
      if (over) {
        EXPECT_EQ(error["code"], "QX-AUDITOR-REFUSED") << error;
        EXPECT_EQ(error["detail"], "That file is too large to open here.") << error;
      }
    }
  }

  // Attaching: a picked or a dropped file a byte over the limit is refused before any request.
  auto sparse = [&](const std::string& name, std::uint64_t size) {
    // Creates the file empty and then extends it, so the size is right without the content having
    // to be written. The added part reads as zeros.
    const std::string path = dialog_path(name);
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, size);
    return path;
  };
  // Counted just before the refused uploads. For them, both the arranging of an upload at the
  // cloud and the registering at the service must be missing.
  const std::size_t cloud_before = cloud_.requests().size();
  auto picked = call("auditor_attach_upload", {{"conversationId", nullptr},
                                               {"path", sparse("over.pdf", kLimit + 1)},
                                               {"onProgress", "__CHANNEL__:41"}});
  auto dropped =
      app_.call_raw("auditor_attach_upload_bytes", std::string(kLimit + 1, '%'),
                    {{"x-company-id", std::to_string(company_)}, {"x-file-name", "over.pdf"}});
  // A picked file is read from disk and a dropped one arrives as a request body, yet both must
  // give the same code and the same words.
  for (const auto& refused : {picked, dropped}) {
    EXPECT_EQ(refused.body["code"], "QX-UPLOAD-FILE-SIZE") << refused.body;
    EXPECT_EQ(refused.body["detail"], "That file is too large to attach. The limit is 100 MB.");
  }
  EXPECT_EQ(cloud_.requests().size(), cloud_before);
  EXPECT_EQ(storage_.object_count(), 0u);
  EXPECT_TRUE(auditor_.requests_to("POST", "/api/v1/attachments").empty());
  // One of exactly the limit goes up whole.
  auto full = call("auditor_attach_upload", {{"conversationId", nullptr},
                                             {"path", sparse("full.pdf", kLimit)},
                                             {"onProgress", "__CHANNEL__:42"}});
  ASSERT_EQ(full.status, 200) << full.body;
  // The size comes from the registered attachment, so the file was measured in full, to the last
  // byte allowed.
  EXPECT_EQ(full.body["file_size"], kLimit);
  EXPECT_EQ(storage_.object_count(), 1u);
}

// A file that arrives after the user switched company is not written, to a chosen place or to
// the temporary folder; an empty file is an empty body.
TEST_F(AuditorCommands, AFileFetchedAfterACompanySwitchIsNotWritten) {
  // Sets up a report, an empty report and an attachment. The company switch is not installed yet,
  // because the first fetch below has to succeed.
  auditor_.with_state([&](testing::FakeAuditorState& s) {
    s.artifacts["art-sw"] = {{"id", "art-sw"}, {"artifact_type", "report"}, {"title", "Q3"}};
    s.artifact_files["art-sw"] = "%PDF-1.7 q3";
    s.artifacts["art-empty"] = {{"id", "art-empty"}, {"artifact_type", "report"}};
    s.artifact_files["art-empty"] = "";
    s.attachments["att-sw"] = {{"id", "att-sw"}, {"file_name", "switched-bill.pdf"}};
  });
  auto [status, bytes] =
      app_.call_bytes("auditor_artifact_bytes", with_company({{"artifactId", "art-empty"}}));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(bytes, "");

  // From here on, serving any file also switches the company. The change falls between the fetch
  // and the write, where a check made only at the start of the command would miss it.
  auditor_.with_state([&](testing::FakeAuditorState& s) {
    s.on_file_served = [this](const std::string&) {
      vault_->put("app.active_company_id", std::to_string(company_ + 1));
    };
  });
  const std::string target = dialog_path("q3.pdf");
  auto chosen =
      call("auditor_artifact_save", {{"artifactId", "art-sw"}, {"path", target}, {"temp", false}});
  vault_->put("app.active_company_id", std::to_string(company_));  // back, to switch again
  auto temp = call("auditor_attach_save", {{"attachmentId", "att-sw"}, {"temp", true}});
  // The save to a chosen path and the one to the temporary folder are refused alike.
  for (const auto& refused : {chosen, temp}) {
    EXPECT_EQ(refused.body["code"], "QX-AGENT-COMPANY") << refused.body;
    EXPECT_EQ(refused.body["detail"], "The company changed. Open this file again.");
  }
  // Each file was fetched once, so the refusals came after the download and not before it.
  EXPECT_EQ(auditor_.requests_to("GET", "/files/artifacts/art-sw").size(), 1u);
  EXPECT_EQ(auditor_.requests_to("GET", "/files/attachments/att-sw").size(), 1u);
  EXPECT_FALSE(fs::exists(target));
  // With an error code the iterator does not throw if the temporary folder does not exist; the
  // loop then has nothing to go through, which is also a pass.
  std::error_code ec;
  // The folder may hold files saved by other tests, so the search goes by this attachment's own
  // file name and does not expect an empty folder.
  for (const auto& e : fs::directory_iterator(app::auditor_temp_dir(), ec))
    EXPECT_FALSE(e.path().filename().string().ends_with("-switched-bill.pdf")) << e.path();
}

// A schedule events stream the connection drops mid-way is a failed stream: its error frame,
// then "closed".
TEST_F(AuditorCommands, AScheduleEventsStreamThatBreaksOffSendsItsErrorThenClosed) {
  // The script sends a server-sent-events comment line, then one whole event with the beginning of
  // another, and then drops the connection in the middle of that second event.
  FakeAuditor::ChatScript events;
  events.steps.push_back({": connected\n\n"});
  events.steps.push_back({"data: {\"type\":\"schedule_updated\"}\n\ndata: {\"ty"});
  events.end = FakeAuditor::StreamEnd::Drop;
  auditor_.queue_stream("GET", "/api/v1/schedules/events", events);
  ChannelFrames frames(app_);
  auto started = call("sched_events_start", {{"onEvent", "__CHANNEL__:43"}});
  ASSERT_EQ(started.status, 200) << started.body;
  const auto got = frames.wait(43, ends_closed);
  std::vector<std::string> types;
  for (const auto& f : got) types.push_back(f.message["type"]);
  // The half event gives no "event" frame of its own. It is discarded, and the break is reported
  // in its place.
  EXPECT_EQ(types, (std::vector<std::string>{"connected", "event", "error", "closed"}));
  // Guards the index below, since the EXPECT above lets the test go on with fewer frames.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2].message["code"], "QX-AUDITOR-NET-001") << got[2].message;
}

// The schedule commands at the edges of their arguments: what reaches the service, what is
// refused before it, and what a page past the end still counts.
TEST_F(AuditorCommands, ScheduleCommandsAtTheEdgesOfTheirArguments) {
  // Makes 12 schedules, each with two runs: sched-2 has run-2a and run-2b. The counts further down
  // rely on these numbers.
  auditor_.with_state([](testing::FakeAuditorState& s) {
    for (int i = 1; i <= 12; ++i) {
      const std::string id = "sched-" + std::to_string(i);
      s.schedules[id] = {{"id", id}, {"title", "S" + std::to_string(i)}, {"status", "active"}};
      s.runs[id] = {Json{{"id", "run-" + std::to_string(i) + "a"}, {"schedule_id", id}},
                    Json{{"id", "run-" + std::to_string(i) + "b"}, {"schedule_id", id}}};
    }
  });
  auto query = [&] { return auditor_.requests().back().query; };

  // Another company, or a company id that is no 64-bit integer: nothing is asked.
  const auto before = auditor_.requests().size();
  // Valid calls apart from the company, so the loop can show that the company alone refuses them,
  // whichever schedule command it is.
  const std::vector<std::pair<std::string, Json>> commands = {
      {"sched_create", {{"body", {{"title", "T"}, {"timezone", "Asia/Kolkata"}}}}},
      {"sched_get", {{"scheduleId", "sched-1"}}},
      {"sched_list", {{"status", nullptr}, {"limit", 30}, {"offset", 0}}},
      {"sched_delete", {{"scheduleId", "sched-1"}}},
      {"sched_run_now", {{"scheduleId", "sched-1"}}},
      {"sched_set_paused", {{"scheduleId", "sched-1"}, {"paused", true}}},
      {"sched_run_read", {{"scheduleId", "sched-1"}, {"runId", nullptr}}},
      {"sched_runs", {{"scheduleId", "sched-1"}, {"limit", 10}, {"offset", 0}}},
  };
  for (const auto& [command, args] : commands) {
    Json other = args;
    other["companyId"] = company_ + 1;
    auto r = app_.call(command, other);
    EXPECT_EQ(r.body["code"], "QX-AGENT-COMPANY") << command << ": " << r.body;
    EXPECT_EQ(r.body["detail"], "The company changed. Open this file again.") << command;
    // For company 1 these are the text "1" and the number 1.5. Neither is rounded or converted:
    // both fail in decoding, with words that name companyId.
    for (const Json& odd : {Json(std::to_string(company_)), Json(double(company_) + 0.5)}) {
      other["companyId"] = odd;
      auto bad = app_.call(command, other);
      ASSERT_TRUE(bad.body.is_string()) << command << ": " << bad.body;
      EXPECT_TRUE(bad.body.get<std::string>().starts_with("invalid args `companyId` for command `" +
                                                          command + "`"))
          << bad.body;
    }
  }
  EXPECT_EQ(auditor_.requests().size(), before);

  // The status filter: blank, null or left out lists every status; anything but the exact
  // word is refused.
  for (const Json& args : {Json{{"status", ""}, {"limit", 30}, {"offset", 0}},
                           Json{{"status", nullptr}, {"limit", 30}, {"offset", 0}},
                           Json{{"limit", 30}, {"offset", 0}}}) {
    auto r = call("sched_list", args);
    ASSERT_EQ(r.status, 200) << args << ": " << r.body;
    EXPECT_EQ(r.body["total"], 12) << args;
    EXPECT_EQ(query().find("status"), std::string::npos) << query();
  }
  // A status with spaces is not trimmed, unlike a title or a search term elsewhere. It is refused
  // with the list of choices, and no request is made.
  const auto asked = auditor_.requests().size();
  auto spaced = call("sched_list", {{"status", " active "}, {"limit", 30}, {"offset", 0}});
  EXPECT_EQ(spaced.body["code"], "QX-AUDITOR-REFUSED") << spaced.body;
  EXPECT_EQ(spaced.body["detail"], "Choose Active, Paused or Completed.");
  EXPECT_EQ(auditor_.requests().size(), asked);

  // The limit reaches the service bounded to 1..200; a negative, fractional or null one is
  // refused in decoding.
  for (const auto& [limit, sent] : std::vector<std::pair<std::uint32_t, std::string>>{
           {0, "limit=1"}, {500, "limit=200"}, {4294967295u, "limit=200"}}) {
    ASSERT_EQ(call("sched_list", {{"limit", limit}, {"offset", 0}}).status, 200) << limit;
    EXPECT_NE(query().find(sent), std::string::npos) << limit << ": " << query();
  }
  for (const Json& limit : {Json(-1), Json(1.5), Json(nullptr), Json(4294967296LL)}) {
    auto r = call("sched_runs", {{"scheduleId", "sched-1"}, {"limit", limit}, {"offset", 0}});
    ASSERT_TRUE(r.body.is_string()) << limit << ": " << r.body;
    EXPECT_TRUE(r.body.get<std::string>().starts_with("invalid args `limit`")) << r.body;
  }
  // Unlike the status, the offset must be present; leaving it out is a decoding failure.
  EXPECT_TRUE(call("sched_list", {{"limit", 30}})
                  .body.get<std::string>()
                  .starts_with("invalid args `offset`"));

  // A page past the end is empty and still counts them all.
  EXPECT_EQ(call("sched_list", {{"limit", 30}, {"offset", 40}}).body,
            (Json{{"items", Json::array()}, {"total", 12}}));

  // Ids that cannot name a schedule or a run are not found, without a request.
  const auto quiet = auditor_.requests().size();
  // An empty runId is refused here, whereas a null or missing one is accepted below and means all
  // runs of the schedule. The two must not be treated alike.
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"sched_get", {{"scheduleId", "a/b"}}},
           {"sched_get", {{"scheduleId", std::string(129, 's')}}},
           {"sched_run_read", {{"scheduleId", "sched-1"}, {"runId", ""}}},
           {"sched_delete", {{"scheduleId", ""}}},
       }) {
    auto r = call(command, args);
    EXPECT_EQ(r.body["code"], "QX-AUDITOR-NOT-FOUND") << command << " " << args << ": " << r.body;
  }
  EXPECT_EQ(auditor_.requests().size(), quiet);

  // Marking runs read: one run, or every run of the schedule; each answers null.
  auto one = app_.call_bytes("sched_run_read",
                             with_company({{"scheduleId", "sched-2"}, {"runId", "run-2a"}}));
  EXPECT_EQ(one, (std::pair<int, std::string>{200, "null"}));
  auto all = app_.call_bytes("sched_run_read", with_company({{"scheduleId", "sched-3"}}));
  EXPECT_EQ(all, (std::pair<int, std::string>{200, "null"}));
  // Looks into the service's state for the effect: of the two runs of sched-2 just the named one
  // is marked, while all those of sched-3 are.
  auditor_.with_state([](testing::FakeAuditorState& s) {
    EXPECT_TRUE(s.runs["sched-2"][0].contains("read_at"));
    EXPECT_FALSE(s.runs["sched-2"][1].contains("read_at"));
    for (const auto& r : s.runs["sched-3"]) EXPECT_TRUE(r.contains("read_at")) << r;
  });
  EXPECT_EQ(app_.call_bytes("sched_delete", with_company({{"scheduleId", "sched-4"}})),
            (std::pair<int, std::string>{200, "null"}));

  // A create without a time zone is refused in its words, and nothing is created.
  const auto creating = auditor_.requests().size();
  // A null in this list means that the key is left out of the body; the other value is a zone of
  // spaces, which counts as none.
  for (const Json& zone : {Json(nullptr), Json("  ")}) {
    Json body = {{"title", "Weekly"}, {"frequency", "weekly"}};
    if (!zone.is_null()) body["timezone"] = zone;
    auto r = call("sched_create", {{"body", body}});
    EXPECT_EQ(r.body["code"], "QX-AUDITOR-REFUSED") << r.body;
    EXPECT_EQ(r.body["detail"], "The schedule needs a time zone.") << r.body;
  }
  EXPECT_EQ(auditor_.requests().size(), creating);
  // 12 were set up and sched-4 was deleted above, which leaves 11, so neither refused create added
  // one.
  auditor_.with_state([](testing::FakeAuditorState& s) { EXPECT_EQ(s.schedules.size(), 11u); });
}

// Feedback on an answer: the wrapper reads only the JSON types of its input (a rating within
// 8 bits, a comment and a category of text or null); the client refuses the values.
TEST_F(AuditorCommands, FeedbackInputIsReadByTypeAndRefusedByValue) {
  // Two messages: m5 takes all the feedback, and m6 is left without any for the empty list near
  // the end.
  auditor_.with_state([](testing::FakeAuditorState& s) {
    s.add_conversation("conv-f", std::nullopt);
    s.messages["conv-f"] = {Json{{"id", "m5"}, {"role", "assistant"}, {"content", "Done."}},
                            Json{{"id", "m6"}, {"role", "assistant"}, {"content", "Also."}}};
  });
  auto posts = [&] { return auditor_.requests_to("POST", "/api/v1/feedback/messages/m5").size(); };
  // 2000 letters between blanks. The length is judged after trimming, so this passes, while 2001
  // letters further down do not.
  const std::string padded = "  " + std::string(2000, 'w') + " \n";
  struct Accepted {
    Json input;
    Json sent;  // the body the service gets
  };
  // Null fields and the unknown key tone do not reach the service; its body holds just what was
  // really given.
  const std::vector<Accepted> accepted = {
      {{{"rating", 1}}, {{"rating", 1}}},
      {{{"rating", -1}, {"comment", nullptr}, {"category", nullptr}, {"tone", "calm"}},
       {{"rating", -1}}},
      {{{"rating", -1}, {"comment", padded}, {"category", "incomplete"}},
       {{"rating", -1}, {"comment", std::string(2000, 'w')}, {"category", "incomplete"}}},
  };
  for (const auto& c : accepted) {
    auto r = call("auditor_feedback_submit", {{"messageId", "m5"}, {"input", c.input}});
    ASSERT_EQ(r.status, 200) << c.input << ": " << r.body;
    EXPECT_EQ(Json::parse(auditor_.requests().back().body), c.sent) << c.input;
    // Gathers the reply's keys in the order they were written, since that order is part of what is
    // checked. The first case gives no comment or category, and both keys must still be there.
    std::vector<std::string> keys;
    for (const auto& [k, v] : r.body.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "message_id", "rating", "comment", "category",
                                              "created_at"}))
        << r.body;
  }

  const auto before = posts();
  // 300 and -129 lie outside the -128 to 127 that a signed 8-bit number holds, so they fail in
  // decoding. 127 fits, which is why it appears among the values the client refuses below.
  for (const Json& input :
       {Json{{"rating", 300}}, Json{{"rating", -129}}, Json{{"rating", "1"}}, Json{{"rating", 1.5}},
        Json{{"comment", "no rating"}}, Json{{"rating", 1}, {"comment", 5}},
        Json{{"rating", 1}, {"category", true}}, Json(nullptr), Json("1")}) {
    auto r = call("auditor_feedback_submit", {{"messageId", "m5"}, {"input", input}});
    ASSERT_TRUE(r.body.is_string()) << input << ": " << r.body;
    EXPECT_TRUE(r.body.get<std::string>().starts_with(
        "invalid args `input` for command `auditor_feedback_submit`"))
        << r.body;
  }
  // A JSON object built in code cannot hold the same key twice, so this call is written as text.
  // The repeated rating is refused; neither the first nor the last one wins.
  auto twice = app_.call_text("auditor_feedback_submit",
                              R"({"companyId":)" + std::to_string(company_) +
                                  R"(,"messageId":"m5","input":{"rating":1,"rating":-1}})");
  ASSERT_TRUE(twice.body.is_string()) << twice.body;
  EXPECT_TRUE(twice.body.get<std::string>().starts_with("invalid args `input`")) << twice.body;

  // These have the right types and get as far as the client's rules: a rating must be 1 or -1, a
  // comment at most 2000 characters, and a category one of the known words.
  for (const Json& input : {Json{{"rating", 2}}, Json{{"rating", 0}}, Json{{"rating", 127}},
                            Json{{"rating", 1}, {"comment", std::string(2001, 'w')}},
                            Json{{"rating", 1}, {"category", "rude"}}}) {
    auto r = call("auditor_feedback_submit", {{"messageId", "m5"}, {"input", input}});
    EXPECT_EQ(r.body["code"], "QX-AUDITOR-REFUSED") << input << ": " << r.body;
    EXPECT_EQ(r.body["detail"], "VaspAuditor refused the request. Try again.") << input;
  }
  EXPECT_EQ(posts(), before);

  // A message without feedback lists "[]"; a bookmark id that names nothing asks nothing.
  EXPECT_EQ(app_.call_bytes("auditor_feedback_list", with_company({{"messageId", "m6"}})),
            (std::pair<int, std::string>{200, "[]"}));
  const auto asked = auditor_.requests().size();
  for (const char* id : {"", "b/1", "b.1"}) {
    auto r = call("auditor_bookmark_remove", {{"bookmarkId", id}});
    EXPECT_EQ(r.body["code"], "QX-AUDITOR-NOT-FOUND") << id << ": " << r.body;
  }
  auto elsewhere =
      app_.call("auditor_feedback_list", {{"companyId", company_ + 1}, {"messageId", "m5"}});
  // The message m5 does have feedback, but the company guard answers before the service is asked,
  // as the count on the next line confirms.
  EXPECT_EQ(elsewhere.body["code"], "QX-AGENT-COMPANY") << elsewhere.body;
  EXPECT_EQ(auditor_.requests().size(), asked);
}

// A schedule change sends only the fields it sets: none set is an empty body, and a null
// field is not set.
TEST_F(AuditorCommands, AScheduleChangeSendsOnlyTheFieldsItSets) {
  auditor_.with_state([](testing::FakeAuditorState& s) {
    s.schedules["sched-1"] = {{"id", "sched-1"}, {"title", "Daily"}, {"status", "active"}};
  });
  // Each pair is the body given and the body the service must get. Null means that a field is not
  // set, but an empty text is a value: the empty timezone is sent on as it is.
  const std::vector<std::pair<Json, Json>> cases = {
      {Json::object(), Json::object()},
      {{{"title", nullptr}, {"status", "paused"}}, {{"status", "paused"}}},
      {{{"title", "Weekly"}, {"frequency", "weekly"}, {"timezone", ""}},
       {{"title", "Weekly"}, {"frequency", "weekly"}, {"timezone", ""}}},
  };
  for (const auto& [body, sent] : cases) {
    auto r = call("sched_update", {{"scheduleId", "sched-1"}, {"body", body}});
    ASSERT_EQ(r.status, 200) << body << ": " << r.body;
    // Asks for the PATCH requests to this schedule and takes the last, so each round looks at its
    // own.
    const auto patches = auditor_.requests_to("PATCH", "/api/v1/schedules/sched-1");
    ASSERT_FALSE(patches.empty());
    EXPECT_EQ(Json::parse(patches.back().body), sent) << body;
  }
}

// Walks one schedule through its life: created, paused, run at once, followed on a channel,
// listed, marked read, previewed and deleted. Each step uses the ids that the steps before it
// returned.
TEST_F(AuditorCommands, AScheduleIsCreatedAndItsRunFollowed) {
  auto created = call("sched_create", {{"body",
                                        {{"title", "Daily GST check"},
                                         {"instructions", "Check GST"},
                                         {"frequency", "daily"},
                                         {"schedule_kind", "interval"},
                                         {"timezone", "Asia/Kolkata"}}}});
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string id = created.body["id"];
  EXPECT_EQ(call("sched_list", {{"status", nullptr}, {"limit", 20}, {"offset", 0}}).body["total"],
            1);
  EXPECT_EQ(call("sched_set_paused", {{"scheduleId", id}, {"paused", true}}).status, 200);
  EXPECT_EQ(call("sched_get", {{"scheduleId", id}}).body["status"], "paused");
  // The schedule is still paused at this point; asking for a run by hand works all the same.
  auto run = call("sched_run_now", {{"scheduleId", id}});
  ASSERT_EQ(run.status, 200) << run.body;
  const std::string run_id = run.body["id"];

  // The collector exists before the stream is started, so that the first frame has somewhere to
  // go.
  ChannelFrames frames(app_);
  auto stream = call("sched_run_stream_start",
                     {{"scheduleId", id}, {"runId", run_id}, {"onEvent", "__CHANNEL__:41"}});
  ASSERT_EQ(stream.status, 200) << stream.body;
  ASSERT_TRUE(stream.body.is_string());
  // A stream id is a fresh time-ordered UUID (version 7) in its 36-character lower-case form.
  const std::string stream_id = stream.body;
  EXPECT_EQ(stream_id.size(), 36u);
  EXPECT_EQ(stream_id[14], '7') << stream_id;
  auto followed = frames.wait(41, ends_closed);
  std::vector<std::string> types;
  for (const auto& f : followed) types.push_back(f.message["type"]);
  // A run's stream ends by itself: the state so far, what happens, the completion, and then the
  // closing frame, with no stop needed.
  EXPECT_EQ(types, (std::vector<std::string>{"hydrate", "activity", "completed", "closed"}));

  // The events stream runs until it is stopped; a stopped stream sends nothing more.
  auto events = call("sched_events_start", {{"onEvent", "__CHANNEL__:42"}});
  ASSERT_EQ(events.status, 200) << events.body;
  frames.wait(42, [](const auto& f) { return !f.empty(); });
  EXPECT_EQ(frames.now(42).front().message["type"], "connected");
  // The first stop finds the stream and answers true. By the second the id is no longer known, and
  // the answer is false, not an error.
  EXPECT_EQ(call("sched_stream_stop", {{"streamId", events.body}}).body, true);
  EXPECT_EQ(call("sched_stream_stop", {{"streamId", events.body}}).body, false);

  EXPECT_EQ(call("sched_runs", {{"scheduleId", id}, {"limit", 10}, {"offset", 0}}).body["total"],
            1);
  // A page past the end is empty and still counts them all.
  auto past = call("sched_runs", {{"scheduleId", id}, {"limit", 10}, {"offset", 10}});
  EXPECT_EQ(past.body, (Json{{"items", Json::array()}, {"total", 1}}));
  auto none = call("sched_list", {{"status", nullptr}, {"limit", 30}, {"offset", 30}});
  EXPECT_EQ(none.body, (Json{{"items", Json::array()}, {"total", 1}}));
  EXPECT_EQ(call("sched_run_read", {{"scheduleId", id}, {"runId", nullptr}}).status, 200);
  EXPECT_EQ(call("sched_email_preview", {{"scheduleId", id}, {"runId", run_id}}).body["subject"],
            "Run of Daily GST check");
  // As with the bulk action on chats, an unknown id does not fail the request; it is reported
  // beside the one that was deleted.
  EXPECT_EQ(call("sched_bulk_delete", {{"ids", {id, "sched-x"}}}).body,
            (Json{{"deleted", {id}}, {"not_found", {"sched-x"}}}));
}

// A chat turn's mentions and follow-up event as the page sends them: a mention's id is text, the
// list may be left out but not sent as null; an event needs its (possibly empty) list of whole
// ids. A request that does not read fails the command before the service is asked.
TEST_F(AuditorCommands, AChatTurnsMentionsAndEventReadByTheirRules) {
  const Json mention = {{"kind", "ledger"}, {"id", "5"}, {"label", "Sales"}};
  struct Case {
    Json request;
    std::string words;
  };
  // The words are the part of the message that gives the reason. A mention may also be written by
  // position, but then all four places must be there, the slug included: three values are one too
  // few. The last event holds two values where one list of ids is expected.
  const std::vector<Case> cases = {
      {{{"turnId", "t1"}, {"message", "hi"}, {"mentions", nullptr}},
       "invalid type: null, expected a sequence"},
      {{{"turnId", "t1"},
        {"message", "hi"},
        {"mentions", Json::array({{{"kind", "ledger"}, {"id", 5}, {"label", "Sales"}}})}},
       "expected a string"},
      {{{"turnId", "t1"},
        {"message", "hi"},
        {"mentions", Json::array({mention, {{"kind", "ledger"}, {"id", "6"}}})}},
       "missing field `label`"},
      {{{"turnId", "t1"},
        {"message", "hi"},
        {"mentions", Json::array({Json::array({"ledger", "5", "Sales"})})}},
       "invalid length 3, expected struct MentionRef with 4 elements"},
      {{{"turnId", "t1"}, {"conversationId", "conv-1"}, {"event", Json::object()}},
       "missing field `vaspUploadIds`"},
      {{{"turnId", "t1"}, {"conversationId", "conv-1"}, {"event", {{"vaspUploadIds", {1.5}}}}},
       "expected i64"},
      {{{"turnId", "t1"}, {"conversationId", "conv-1"}, {"event", Json::array({{4}, 5})}},
       "fewer elements in array"},
  };
  const auto before = auditor_.requests().size();
  for (const auto& c : cases) {
    auto r = call("auditor_chat_send", {{"request", c.request}, {"onFrame", "__CHANNEL__:31"}});
    EXPECT_EQ(r.status, 400) << c.request;
    ASSERT_TRUE(r.body.is_string()) << r.body;
    const auto text = r.body.get<std::string>();
    EXPECT_TRUE(text.starts_with("invalid args `request` for command `auditor_chat_send`: "))
        << text;
    // Searches inside the message instead of comparing all of it, because the reason may have
    // further text around it.
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
  }
  EXPECT_EQ(auditor_.requests().size(), before);

  // Read: a mention as its four values (no slug), a list left out, an event of no ids (which
  // the turn's own checks then judge).
  auditor_.queue_chat(FakeAuditor::answer_script("conv-1", "Sales rose."));
  auto sent = call("auditor_chat_send",
                   {{"request",
                     {{"turnId", "t2"},
                      {"conversationId", "conv-1"},
                      {"message", "How are @Sales?"},
                      {"mentions", Json::array({Json::array({"ledger", "5", "Sales", nullptr})})}}},
                    {"onFrame", "__CHANNEL__:32"}});
  // The same mention by position with its fourth place given as null, which is accepted.
  EXPECT_EQ(sent.status, 200) << sent.body;
  const auto turns = auditor_.requests_to("POST", "/api/v1/chat/stream");
  ASSERT_FALSE(turns.empty());
  // The page's id is the text "5", but the service gets the number 5, and the null slug is not
  // sent. Both sides are parsed as nlohmann::json, whose objects sort their keys, so the order of
  // the keys does not count here.
  EXPECT_EQ(nlohmann::json::parse(turns.back().body)["mentions"],
            nlohmann::json::parse(R"([{"kind":"ledger","label":"Sales","id":5}])"));
  // No answer is queued for these two turns, and how they end is left open. The one thing checked
  // is that reading the request was not what failed: one leaves the mentions out, the other has an
  // event with no ids.
  for (const Json& request : {Json{{"turnId", "t3"}, {"message", "hi"}},
                              Json{{"turnId", "t4"},
                                   {"conversationId", "conv-1"},
                                   {"event", {{"vaspUploadIds", Json::array()}}}}}) {
    auto r = call("auditor_chat_send", {{"request", request}, {"onFrame", "__CHANNEL__:33"}});
    EXPECT_FALSE(r.body.is_string() && r.body.get<std::string>().starts_with("invalid args"))
        << request << " " << r.body;
  }
}

// A stored chat as the page is given it: every key written, in its order, in compact JSON;
// whatever the service left out is null or an empty list, never a missing key.
TEST_F(AuditorCommands, AStoredChatIsWrittenWithEveryKeyInItsOrder) {
  // The conversations are added in the usual way and then replaced by records with almost nothing
  // in them, so that nearly every key in the reply has to be filled in.
  auditor_.with_state([](testing::FakeAuditorState& s) {
    s.add_conversation("conv-bare", std::nullopt);
    s.conversations["conv-bare"] = {{"id", "conv-bare"}, {"channel", "web"}};
    s.messages["conv-bare"] = {Json{{"id", "m9"}, {"role", "user"}, {"content", "hi"}}};
    s.add_conversation("conv-lane", 12);
    s.conversations["conv-lane"] = {{"id", "conv-lane"}, {"bound_vasp_upload_id", 12}};
    s.artifacts["art-bare"] = {{"id", "art-bare"}, {"artifact_type", "report"}};
  });
  // Returns the reply as the exact text the page receives. Comparing text and not parsed JSON is
  // what makes the order of the keys and the compact form part of the test.
  auto text = [&](const std::string& command, Json args) {
    args["companyId"] = company_;
    auto [status, body] = app_.call_bytes(command, args);
    EXPECT_EQ(status, 200) << command << " " << body;
    return body;
  };
  // Two kinds of gap show here: a missing list is written as [], and a missing single value as
  // null. The message's kind, which the service did not give, becomes "chat".
  EXPECT_EQ(text("auditor_conv_get", {{"conversationId", "conv-bare"}, {"limit", nullptr}}),
            R"({"conversation":{"id":"conv-bare","title":null,"created_at":null,)"
            R"("updated_at":null,"is_archived":false,"is_pinned":false,"channel":"web",)"
            R"("phone_number":null,"surface":null,"message_count":1,"last_message_preview":null,)"
            R"("has_pending_card":false,"bound_vasp_upload_id":null},"messages":[{"id":"m9",)"
            R"("role":"user","kind":"chat","content":"hi","created_at":null,"blocks":[],)"
            R"("parts":[],"activity_events":[],"attachments":[],"mentions":[],"event":null,)"
            R"("duration_ms":null,"finish_reason":null,"model":null}],"total":1,)"
            R"("pending_card":null,"outcomes":[]})");
  // The list entry is a shorter record than the conversation above, with seven keys. The unbound
  // chat conv-bare does not appear in it.
  EXPECT_EQ(text("auditor_conversations", {{"vaspUploadId", 12}, {"query", nullptr}}),
            R"([{"id":"conv-lane","title":null,"message_count":0,"created_at":null,)"
            R"("updated_at":null,"bound_vasp_upload_id":12,"has_pending_card":false}])");
  EXPECT_EQ(text("auditor_artifact_get", {{"artifactId", "art-bare"}}),
            R"({"id":"art-bare","artifact_type":"report","title":null,"description":null,)"
            R"("content_type":null,"file_size":null,"data":null,"created_at":null})");
}

// A schedule's fields as the page sends them, by key or by position (any leading run of the
// nine), are passed on holding only what was given; a schedule and its runs come back with
// every key, in order, what the service left out as null.
TEST_F(AuditorCommands, AScheduleBodyPassesOnOnlyWhatItHoldsAndASchedulesKeysAreAllWritten) {
  // The three runs differ in their progress: run-1 has none, run-2 an empty list and run-3 two
  // entries. The reply at the end must keep these apart.
  auditor_.with_state([](testing::FakeAuditorState& s) {
    s.schedules["sched-bare"] = {{"id", "sched-bare"},
                                 {"title", "T"},
                                 {"instructions", "I"},
                                 {"frequency", "manual"},
                                 {"schedule_kind", "once"},
                                 {"status", "active"},
                                 {"run_count", 3},
                                 {"timezone", "UTC"},
                                 {"delivery_method", "in_app"}};
    s.runs["sched-bare"] = {
        Json{{"id", "run-1"},
             {"schedule_id", "sched-bare"},
             {"status", "completed"},
             {"trigger_type", "manual"}},
        Json{{"id", "run-2"},
             {"schedule_id", "sched-bare"},
             {"status", "completed"},
             {"trigger_type", "manual"},
             {"progress", Json::array()}},
        Json{{"id", "run-3"},
             {"schedule_id", "sched-bare"},
             {"status", "running"},
             {"trigger_type", "scheduled"},
             {"progress", Json::array({{{"type", "step"}, {"n", 2}}, {{"type", "done"}}})}}};
  });
  struct Sent {
    Json body;
    std::string as_sent;
  };
  // The expected bodies are texts, so the order counts: timezone was given before title but is
  // sent after it. Null fields and the unknown key colour are left out. In an array a null skips
  // its place, as in the full row of nine, where the two places after "interval" are not sent. An
  // unknown frequency is passed on for the service to judge.
  const std::vector<Sent> sent = {
      {Json::object(), "{}"},
      {Json::array(), "{}"},
      {{{"timezone", "Asia/Kolkata"}, {"title", "Dues"}, {"status", nullptr}, {"colour", 1}},
       R"({"title":"Dues","timezone":"Asia/Kolkata"})"},
      {{{"frequency", "fortnightly"}}, R"({"frequency":"fortnightly"})"},
      {Json::array({"Dues"}), R"({"title":"Dues"})"},
      {Json::array({"T", "D", "I", "daily", "interval", nullptr, nullptr, "UTC", "paused"}),
       R"({"title":"T","description":"D","instructions":"I","frequency":"daily",)"
       R"("schedule_kind":"interval","timezone":"UTC","status":"paused"})"},
  };
  for (const auto& s : sent) {
    auto r = call("sched_update", {{"scheduleId", "sched-bare"}, {"body", s.body}});
    EXPECT_EQ(r.status, 200) << s.body << " " << r.body;
    EXPECT_EQ(auditor_.requests_to("PATCH", "/api/v1/schedules/sched-bare").back().body, s.as_sent)
        << s.body;
  }
  const auto before = auditor_.requests().size();
  // A frequency that is a number, a body that is null or a text, and an array of ten where there
  // are nine fields. All fail in decoding, so the service sees none of them.
  for (const Json& body : {Json{{"frequency", 1}}, Json(nullptr), Json("daily"),
                           Json::array({"T", "D", "I", "daily", "interval", nullptr, nullptr, "UTC",
                                        "paused", "x"})}) {
    auto r = call("sched_update", {{"scheduleId", "sched-bare"}, {"body", body}});
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_TRUE(r.body.is_string() && r.body.get<std::string>().starts_with(
                                          "invalid args `body` for command `sched_update`: "))
        << body << " " << r.body;
  }
  EXPECT_EQ(auditor_.requests().size(), before);

  // The accepted updates above were sent to this same schedule, so the record is put back to its
  // bare form before the reply is compared as a whole.
  auditor_.with_state([](testing::FakeAuditorState& s) {
    s.schedules["sched-bare"] = {{"id", "sched-bare"},
                                 {"title", "T"},
                                 {"instructions", "I"},
                                 {"frequency", "manual"},
                                 {"schedule_kind", "once"},
                                 {"status", "active"},
                                 {"run_count", 3},
                                 {"timezone", "UTC"},
                                 {"delivery_method", "in_app"}};
  });
  auto text = [&](const std::string& command, Json args) {
    args["companyId"] = company_;
    auto [status, body] = app_.call_bytes(command, args);
    EXPECT_EQ(status, 200) << command << " " << body;
    return body;
  };
  EXPECT_EQ(text("sched_get", {{"scheduleId", "sched-bare"}}),
            R"({"id":"sched-bare","title":"T","description":null,"instructions":"I",)"
            R"("frequency":"manual","schedule_kind":"once","cron_expression":null,"run_at":null,)"
            R"("status":"active","next_run_at":null,"last_run_at":null,"run_count":3,)"
            R"("timezone":"UTC","delivery_method":"in_app","email_template":null,)"
            R"("email_subject_template":null,"email_config":null,"email_html_anchor":null,)"
            R"("conversation_id":null,"created_at":null,"updated_at":null})");
  // progress comes back as null, as [] and as a list, one for each run, so "not given" and "empty"
  // stay different for the page. The entries inside the list are written with their keys sorted: n
  // stands before type although it was stored after it.
  EXPECT_EQ(
      text("sched_runs", {{"scheduleId", "sched-bare"}, {"limit", 10}, {"offset", 0}}),
      R"({"items":[{"id":"run-1","schedule_id":"sched-bare","conversation_id":null,)"
      R"("status":"completed","trigger_type":"manual","started_at":null,"completed_at":null,)"
      R"("summary":null,"error":null,"result_payload":null,"progress":null,"created_at":null,)"
      R"("read_at":null},{"id":"run-2","schedule_id":"sched-bare","conversation_id":null,)"
      R"("status":"completed","trigger_type":"manual","started_at":null,"completed_at":null,)"
      R"("summary":null,"error":null,"result_payload":null,"progress":[],"created_at":null,)"
      R"("read_at":null},{"id":"run-3","schedule_id":"sched-bare","conversation_id":null,)"
      R"("status":"running","trigger_type":"scheduled","started_at":null,"completed_at":null,)"
      R"("summary":null,"error":null,"result_payload":null,)"
      R"("progress":[{"n":2,"type":"step"},{"type":"done"}],"created_at":null,"read_at":null}],)"
      R"("total":3})");
}

}  // namespace
}  // namespace qx::desktop::ipc
