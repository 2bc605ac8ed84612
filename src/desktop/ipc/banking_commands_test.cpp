// The banking commands through the dispatcher, as the web UI calls them, against the fake
// cloud with the real cloud clients: the pass-through and its refusals, an export saved to a
// path the save dialog gave (and a foreign path refused), and the statement import.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "adapters/cloud/agent_client.hpp"
#include "adapters/cloud/cloud_config.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "application/app_state.hpp"
#include "desktop/host/dialog_paths.hpp"
#include "desktop/ipc/dispatcher_test_host.hpp"
#include "telemetry/capture.hpp"
#include "telemetry/filter.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_agent.hpp"
#include "testing/fake_cloud_banking.hpp"
#include "testing/memory_vault.hpp"

namespace qx::desktop::ipc {
namespace {

using testing::FakeCloud;

// Binary mode keeps the bytes as they are on disk, so the result can be compared exactly with what
// an export wrote. A file that can't be opened reads as an empty string, not as an error.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A test gets its own fixture object, and with it a new fake cloud, vault, host and directory.
// What tests in one process still share is the singletons: the dialog paths and the telemetry
// pipeline.
class BankingCommands : public ::testing::Test {
 protected:
  // The order matters: the user and the company are made first because their ids go into the
  // vault, the vault is filled before the app starts, and the gateways need the fake server's
  // address.
  void SetUp() override {
    static int serial = 0;
    // The process id keeps test processes running side by side apart, and the serial keeps the
    // tests of one process apart: process 4321 uses qx_banking_4321_1, then qx_banking_4321_2.
    dir_ = std::filesystem::temp_directory_path() /
           ("qx_banking_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::filesystem::create_directories(dir_);
    const auto user = cloud_.add_user({.email = "asha@acme.in", .password = "pw"});
    user_ = user;
    company_ = cloud_.add_company(user, {.name = "Acme Traders", .company_seo = "acme"}, true);
    // These vault entries stand in for a finished sign-in. Commands find the session here, so a
    // test can sign the user out by removing the token.
    vault_->put("auth.access_token", cloud_.sign_in(user).first);
    // The company a command's `companyId` is held against; a call for another id is refused with
    // QX-AGENT-COMPANY.
    vault_->put("app.active_company_id", std::to_string(company_));
    vault_->put("auth.user_id", std::to_string(user));
    // The company list is kept as JSON text. For company 7 it reads
    // [{"id":7,"company_seo":"acme"}], and the slug has to be the one given to add_company above.
    vault_->put("auth.companies",
                R"([{"id":)" + std::to_string(company_) + R"(,"company_seo":"acme"}])");
    const adapters::cloud::CloudConfig config{.base_url = cloud_.base_url()};
    app::AppState::Adapters a;
    a.vault = vault_;
    // The gateways are the real ones, pointed at the fake server, so the tests also cover how
    // requests are built and replies read. The vault is the one adapter replaced by a fake.
    a.agent = std::make_shared<adapters::cloud::CloudAgentGateway>(
        *adapters::cloud::new_cloud_client(config));
    a.uploads = std::make_shared<adapters::cloud::CloudUploadsGateway>(
        *adapters::cloud::new_cloud_client(config));
    app_.start(app::AppState::create(std::move(a)));
  }
  void TearDown() override {
    // The host is stopped before the directory is removed, so that no command still at work finds
    // its target folder gone.
    app_.stop();
    std::filesystem::remove_all(dir_);
  }

  // dialog_path: a path as the native save dialog returns it.
  std::string dialog_path(const std::string& name) {
    // The path is registered but no file is made. Registrations are not taken back at the end of a
    // test; the directory name, unique to the test, keeps a path given here from counting as given
    // in another one.
    const auto p = dir_ / name;
    host::DialogPaths::instance().add(p);
    return p.string();
  }

  // Counts the requests whose path begins with the prefix, so deeper paths count too:
  // "/api/v1/vasp_uploads" would also count "/api/v1/vasp_uploads/5". The bool from starts_with
  // adds 0 or 1.
  std::size_t requests_to(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& r : cloud_.requests()) n += r.path.starts_with(prefix);
    return n;
  }

  // Declared before the host, so it is destroyed after it: members go in reverse order, and the
  // server outlives the app that calls it.
  FakeCloud cloud_;
  // Shared with the app state, so a change made here after the start is seen by the next command.
  std::shared_ptr<testing::MemoryVault> vault_ = std::make_shared<testing::MemoryVault>();
  DispatcherTestHost app_;
  std::int64_t company_ = 0;
  std::int64_t user_ = 0;
  std::filesystem::path dir_;
};

// Two statuses are at play in these tests: the outer one is that of the IPC call, the one inside
// the body is that of the service. A service refusal is therefore a 422 inside a 200, and an outer
// 400 means the command itself refused.
TEST_F(BankingCommands, PassThroughAnswersTheServersOwnWords) {
  // The query travels as a list of pairs, not as an object: [["status","active"]] reaches the
  // service as status=active. The null body counts as no body.
  const Json list = {{"companyId", company_},
                     {"call", {{"op", "bank_accounts_list"}}},
                     {"query", Json::array({Json::array({"status", "active"})})},
                     {"body", nullptr}};
  auto ok = app_.call("banking_call", list);
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.body["status"], 200);
  EXPECT_EQ(ok.body["timed_out"], false);
  EXPECT_EQ(ok.body["body"]["data"].size(), 2u);  // the archived account is filtered out
  EXPECT_EQ(cloud_.requests().back().query, "status=active");

  // A refusal of the server is an answer carrying its body.
  auto refused = app_.call("banking_call", {{"companyId", company_},
                                            {"call", {{"op", "bank_account_create"}}},
                                            {"body", {{"bank_name", ""}}}});
  ASSERT_EQ(refused.status, 200);
  EXPECT_EQ(refused.body["status"], 422);
  EXPECT_EQ(refused.body["body"]["error"], "Enter the bank name.");

  // `query` and `body` may be left out.
  EXPECT_EQ(
      app_.call("banking_call", {{"companyId", company_}, {"call", {{"op", "summary"}}}}).status,
      200);

  // An empty list of pairs is no pairs; an answer that is not JSON keeps its status, body null.
  const std::string path = cloud_.requests().back().path;
  cloud_.script("GET", path,
                {.status = 502, .body = "<html>Bad gateway</html>", .content_type = "text/html"});
  // The gateway's 502 page must come through as an answer, not as a failed command, so the page
  // can tell a service fault from a refused call.
  auto html =
      app_.call("banking_call",
                {{"companyId", company_}, {"call", {{"op", "summary"}}}, {"query", Json::array()}});
  ASSERT_EQ(html.status, 200) << html.body;
  // The whole object is compared, so an extra member, such as the HTML text passed along, would
  // fail here as well.
  EXPECT_EQ(html.body, (Json{{"status", 502}, {"body", nullptr}, {"timed_out", false}}));
  EXPECT_EQ(cloud_.requests().back().query, "");
  // With `body` left out, nothing is sent at all, not even the text null.
  EXPECT_EQ(cloud_.requests().back().body, "");
}

// One bank account read by its id and by its slug, and deleted: the account's own paths, not
// the uploads' review records of the same collection.
TEST_F(BankingCommands, ABankAccountIsShownAndDeleted) {
  // Checks the outer status alone and hands back the answer; the service's status is left to the
  // caller, since 404 and 422 are among the results expected below.
  auto call = [&](const Json& c) {
    auto r = app_.call("banking_call", {{"companyId", company_}, {"call", c}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  };
  const Json list = call({{"op", "bank_accounts_list"}});
  Json icici, hdfc;
  // The accounts are picked by bank name and not by position, so the test does not depend on the
  // order of the list. The assertion after the loop stops the test if either is gone from the
  // seed.
  for (const auto& a : list["body"]["data"]) {
    if (a["bank_name"] == "ICICI Bank") icici = a;
    if (a["bank_name"] == "HDFC Bank") hdfc = a;
  }
  ASSERT_TRUE(icici.is_object() && hdfc.is_object()) << list.dump();
  // Both keys are texts: dump() turns the numeric id 12 into "12", while the slug is a text
  // already. The one `key` argument has to find the same account either way.
  for (const Json& key : {Json(icici["id"].dump()), icici["slug"]}) {
    const Json shown = call({{"op", "bank_account_show"}, {"key", key}});
    EXPECT_EQ(shown["status"], 200) << key << shown.dump();
    EXPECT_EQ(shown["body"]["data"]["account_number"], "000401234567") << key;
  }
  // This account has statements, so its delete is refused; the last line of the test reads it
  // again to show that it was kept.
  const Json kept = call({{"op", "bank_account_delete"}, {"id", hdfc["id"]}});
  EXPECT_EQ(kept["status"], 422) << kept.dump();
  EXPECT_EQ(kept["body"]["error"], "This account has statements. Archive it instead.");

  const Json deleted = call({{"op", "bank_account_delete"}, {"id", icici["id"]}});
  EXPECT_EQ(deleted["status"], 200) << deleted.dump();
  EXPECT_EQ(deleted["body"]["message"], "Bank account deleted.");
  // The deleted account is gone by its slug while the other still answers, so the delete took the
  // one account and left its neighbour.
  EXPECT_EQ(call({{"op", "bank_account_show"}, {"key", icici["slug"]}})["status"], 404);
  EXPECT_EQ(call({{"op", "bank_account_show"}, {"key", hdfc["slug"]}})["status"], 200);
}

// The records the statement and account sheets read, as the service writes them: a statement and
// its lines with their records' members only, a statement's deletion impact in its eight counts,
// its categories, an account's statement coverage of the financial year, and forgetting a statement
// password that is not saved refused as not found.
TEST_F(BankingCommands, TheSheetsReadTheServicesRecordsAndItsRefusals) {
  auto call = [&](const Json& c) {
    auto r = app_.call("banking_call", {{"companyId", company_}, {"call", c}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  };
  testing::seed_banking(cloud_, company_);
  // A copy of the seeded state, used for ids and expectations. Changes made later through
  // with_state reach the server but not this copy.
  const auto banking = testing::fake_banking_state(cloud_).companies.at(company_);
  Json ready;
  for (const auto& s : banking.statements)
    if (s["status"] == "ready") ready = s;
  ASSERT_TRUE(ready.is_object());
  // A statement's read carries only the members of the service's statement record and its
  // details.
  const std::set<std::string> statement_members = {"id",
                                                   "vasp_upload_id",
                                                   "account_index",
                                                   "file_name",
                                                   "status",
                                                   "failure_reason",
                                                   "attention_reasons",
                                                   "gap_months_before",
                                                   "duplicate_of",
                                                   "account",
                                                   "period",
                                                   "lines_count",
                                                   "credits",
                                                   "debits",
                                                   "opening_balance",
                                                   "closing_balance",
                                                   "opening_balance_source",
                                                   "closing_balance_source",
                                                   "progress",
                                                   "parsing_progress",
                                                   "approval",
                                                   "deletion",
                                                   "uploaded_at",
                                                   "uploaded_by",
                                                   "source",
                                                   "approved_at",
                                                   "reconciliation_started_at",
                                                   "imported_lines_count",
                                                   "skipped_lines_count",
                                                   "warnings",
                                                   "details_missing",
                                                   "tally",
                                                   "date_order_breaks",
                                                   "unreadable_lines_count",
                                                   "possible_duplicate_lines_count",
                                                   "already_imported_lines_count",
                                                   "edited_lines_count",
                                                   "excluded_lines_count",
                                                   "added_lines_count",
                                                   "largest_lines",
                                                   "existing_account",
                                                   "siblings"};
  // Statements in every seeded state are read, because the members can differ by state. The check
  // goes one way: a member outside the set fails, while one that is absent passes. The list below
  // is held to the same set.
  for (const auto& s : banking.statements) {
    const Json shown = call({{"op", "statement_show"}, {"id", s["id"]}})["body"]["data"];
    for (const auto& [k, v] : shown.items())
      EXPECT_TRUE(statement_members.contains(k)) << k << " on " << s["status"];
  }
  for (const auto& s : call({{"op", "statements_list"}})["body"]["data"])
    for (const auto& [k, v] : s.items()) EXPECT_TRUE(statement_members.contains(k)) << k;

  const std::set<std::string> line_members = {"id",
                                              "transaction_date",
                                              "value_date",
                                              "description",
                                              "reference",
                                              "debit",
                                              "credit",
                                              "balance",
                                              "excluded",
                                              "origin",
                                              "edited",
                                              "original_values",
                                              "already_imported",
                                              "chain_break",
                                              "date_out_of_order",
                                              "outside_period"};
  // Counts the lines read, so that the loop can't pass just because there were no lines to look
  // at.
  std::size_t lines_read = 0;
  for (const auto& s : banking.statements)
    for (const auto& l : call({{"op", "statement_lines"}, {"id", s["id"]}})["body"]["data"]) {
      ++lines_read;
      for (const auto& [k, v] : l.items()) EXPECT_TRUE(line_members.contains(k)) << k;
    }
  EXPECT_GT(lines_read, 0u);

  // The ready statement holds a line in each of six states, one of them posted.
  const Json impact =
      call({{"op", "statement_deletion_impact"}, {"id", ready["id"]}})["body"]["data"];
  const std::set<std::string> counts = {"lines_count",
                                        "reconciled_count",
                                        "posted_count",
                                        "matched_documents_count",
                                        "drafted_count",
                                        "in_progress_count",
                                        "undoable_postings_count",
                                        "kept_postings_count"};
  // Compared as whole sets, unlike the member checks above: here a count that is missing fails as
  // well as one too many.
  std::set<std::string> keys;
  for (const auto& [k, v] : impact.items()) keys.insert(k);
  EXPECT_EQ(keys, counts) << impact.dump();
  EXPECT_EQ(impact["lines_count"], 6);
  EXPECT_EQ(impact["reconciled_count"], 1) << "the matched line";
  EXPECT_EQ(impact["posted_count"], 1);
  // The one posted line has to fall under one of the two counts, undoable or kept. The sum is
  // checked so that the test does not depend on which.
  EXPECT_EQ(impact["undoable_postings_count"].get<int>() + impact["kept_postings_count"].get<int>(),
            1);
  EXPECT_EQ(impact["drafted_count"], 0);
  EXPECT_EQ(impact["in_progress_count"], 0);

  const Json categories =
      call({{"op", "statement_categories"}, {"id", ready["id"]}})["body"]["data"];
  EXPECT_TRUE(categories["categories"].is_array()) << categories.dump();
  // All six lines of the statement are uncovered, which agrees with the lines_count of 6 in the
  // deletion impact, and none has a document.
  EXPECT_EQ(categories["not_covered"]["lines_count"], 6);
  EXPECT_EQ(categories["documents"]["lines_count"], 0);
  EXPECT_TRUE(categories["rules_count"].is_number());
  EXPECT_FALSE(categories.contains("groups"));

  // The cloud's today is in October 2025: the year's months up to September are looked at. The
  // account's reconciled statement covers June and July; the draft one (waiting for review)
  // is not in its books.
  const Json hdfc = banking.accounts.front();
  // Edits the server's live state so that the periods are known before the coverage is asked for.
  // The periods are set by status, which gives one reconciled span, June to July, and one draft
  // span, August.
  cloud_.with_state([](testing::FakeCloudState& st) {
    for (auto& [id, co] : st.area<testing::FakeBankingState>().companies)
      for (auto& s : co.statements) {
        if (s["status"] == "reconciled")
          s["period"] = {{"start", "2025-06-01"}, {"end", "2025-07-31"}, {"source", nullptr}};
        if (s["status"] == "pending_review")
          s["period"] = {{"start", "2025-08-01"}, {"end", "2025-08-31"}, {"source", nullptr}};
      }
  });
  const Json coverage =
      call({{"op", "bank_account_statement_coverage"}, {"id", hdfc["id"]}})["body"]["data"];
  EXPECT_EQ(coverage["financial_year"]["label"], "2025-26") << coverage.dump();
  EXPECT_EQ(coverage["financial_year"]["start"], "2025-04-01");
  EXPECT_EQ(coverage["financial_year"]["end"], "2026-03-31");
  EXPECT_EQ(coverage["through"], "2025-09");
  // April to September is six months; June and July are covered by the reconciled statement, which
  // leaves four. August stays missing although the draft's period spans it.
  EXPECT_EQ(coverage["missing_months"], (Json{"2025-04", "2025-05", "2025-08", "2025-09"}));
  EXPECT_FALSE(coverage.contains("months"));

  // The seed has a password saved for this account, so the first call succeeds and the second
  // finds nothing left to forget. The same request is sent both times.
  const Json forget = {{"op", "bank_account_forget_statement_password"}, {"id", hdfc["id"]}};
  EXPECT_EQ(call(forget)["status"], 200);
  const Json again = call(forget);
  EXPECT_EQ(again["status"], 404) << again.dump();
  EXPECT_EQ(again["body"]["message"], "No saved statement password for this account.");
  const Json shown = call({{"op", "bank_account_show"}, {"key", hdfc["id"].dump()}});
  EXPECT_EQ(shown["body"]["data"]["statement_password_saved"], false) << shown.dump();
  // The flag comes under one name, statement_password_saved; a second member saying the same would
  // fail here.
  EXPECT_FALSE(shown["body"]["data"].contains("has_statement_password"));
}

// One bank ledger's figures, read by its id: what is posted to it from the accounts linked to it.
TEST_F(BankingCommands, ABankLedgersFiguresAreReadByItsId) {
  // Leaving the second argument out sends a null body, which the command treats like an absent
  // one, so one helper serves both the reads and the update.
  auto call = [&](const Json& c, const Json& body = nullptr) {
    auto r = app_.call("banking_call", {{"companyId", company_}, {"call", c}, {"body", body}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  };
  Json hdfc, ledger;
  for (const auto& a : call({{"op", "bank_accounts_list"}})["body"]["data"])
    if (a["bank_name"] == "HDFC Bank") hdfc = a;
  for (const auto& l : call({{"op", "ledgers_list"}})["body"]["data"])
    if (l["name"] == "HDFC Bank") ledger = l;
  ASSERT_TRUE(hdfc.is_object() && ledger.is_object());
  // The reading before the link is the baseline: with no entries and no last date at first, the
  // figures further down can come from nothing but the link.
  const Json before = call({{"op", "ledger_show"}, {"id", ledger["id"]}});
  EXPECT_EQ(before["status"], 200) << before.dump();
  EXPECT_EQ(before["body"]["data"]["transaction_count"], 0) << before.dump();
  EXPECT_TRUE(before["body"]["data"]["last_transaction_date"].is_null());
  // Linked, the seeded statement's one posted line is the ledger's one entry.
  EXPECT_EQ(call({{"op", "bank_account_update"}, {"id", hdfc["id"]}},
                 {{"account_id", ledger["id"]}})["status"],
            200);
  const Json figures = call({{"op", "ledger_show"}, {"id", ledger["id"]}})["body"]["data"];
  EXPECT_EQ(figures["name"], "HDFC Bank");
  // The same group goes by two member names: account_group in the ledger list and parent_name in a
  // single ledger's figures.
  EXPECT_EQ(figures["parent_name"], ledger["account_group"]);
  EXPECT_EQ(figures["transaction_count"], 1) << figures.dump();
  EXPECT_EQ(figures["closing_balance"], -45000.0);  // the posted line paid 45,000 out
  EXPECT_EQ(figures["last_transaction_date"], "2026-04-05");
  // An id that is well formed but unknown goes out to the service, whose 404 comes back as an
  // answer. The id 0 below is refused by the app itself.
  EXPECT_EQ(call({{"op", "ledger_show"}, {"id", 987654}})["status"], 404);
  // Cleared here so that the final check speaks for the id 0 call alone.
  cloud_.server().clear_requests();
  auto none = app_.call("banking_call",
                        {{"companyId", company_}, {"call", {{"op", "ledger_show"}, {"id", 0}}}});
  EXPECT_NE(none.status, 200) << none.body;
  EXPECT_TRUE(cloud_.requests().empty());
}

// The cases fail at successive points: the company check, the reading of the arguments, the id
// check and the sign-in. None of them may send a request.
TEST_F(BankingCommands, RefusedBeforeAnyRequest) {
  // Starts the request log empty, so that anything found in it later was sent by the calls below.
  cloud_.server().clear_requests();
  auto other =
      app_.call("banking_call", {{"companyId", company_ + 1}, {"call", {{"op", "summary"}}}});
  EXPECT_EQ(other.status, 400);
  EXPECT_EQ(other.body["code"], "QX-AGENT-COMPANY");
  EXPECT_EQ(other.body["detail"], "The company changed. Open this file again.");

  // Arguments that can't be read are answered with a plain text, not with a record holding `code`
  // and `detail`, hence the is_string check. Only the start is compared, as the list of known
  // operations goes on after it.
  auto unknown =
      app_.call("banking_call", {{"companyId", company_}, {"call", {{"op", "statements_import"}}}});
  EXPECT_EQ(unknown.status, 400);
  ASSERT_TRUE(unknown.body.is_string());
  EXPECT_TRUE(unknown.body.get<std::string>().starts_with(
      "invalid args `call` for command `banking_call`: unknown variant `statements_import`, "
      "expected one of `statements_list`"))
      << unknown.body;

  auto no_id =
      app_.call("banking_call", {{"companyId", company_}, {"call", {{"op", "statement_show"}}}});
  EXPECT_EQ(no_id.body, "invalid args `call` for command `banking_call`: missing field `id`");

  // An id of 0 is a valid number, so it passes the reading of the arguments that the missing id
  // above failed. The handler refuses it afterwards, and the answer is a record with a code.
  auto zero = app_.call("banking_call",
                        {{"companyId", company_}, {"call", {{"op", "statement_show"}, {"id", 0}}}});
  EXPECT_EQ(zero.body["code"], "QX-UPLOAD-REJECTED");
  EXPECT_EQ(zero.body["detail"], "This record could not be found.");
  EXPECT_TRUE(cloud_.requests().empty());

  // The removal is asynchronous and is waited for, so the token is gone before the next call. The
  // app is already running, so this also shows that the token is looked up at the time of the
  // call.
  testing::block_on(vault_->remove("auth.access_token"));
  auto signed_out =
      app_.call("banking_call", {{"companyId", company_}, {"call", {{"op", "summary"}}}});
  EXPECT_EQ(signed_out.body["type"], "unauthenticated");
  EXPECT_EQ(signed_out.body["code"], "QX-UPLOAD-NO-TOKEN");
  EXPECT_TRUE(cloud_.requests().empty());
}

// An unlock is accepted and the file read again in the background; a wrong password comes back
// as the statement locked once more, with the reader's own reason, never as a refusal.
TEST_F(BankingCommands, AnUnlockIsAcceptedAndAWrongPasswordComesBackLocked) {
  testing::seed_banking(cloud_, company_);
  // Relies on the seed's order, so the status is asserted next: a reordered seed then fails here
  // with a clear cause. This is a copy and keeps its status; the current one is read through
  // show().
  const auto locked = testing::fake_banking_state(cloud_).companies.at(company_).statements[1];
  ASSERT_EQ(locked["status"], "locked");
  const auto unlock = [&](const std::string& password) {
    return app_.call("banking_call",
                     {{"companyId", company_},
                      {"call", {{"op", "statement_unlock"}, {"id", locked["id"]}}},
                      {"body", {{"password", password}, {"remember_password", false}}}});
  };
  const auto show = [&] {
    return app_
        .call("banking_call",
              {{"companyId", company_}, {"call", {{"op", "statement_show"}, {"id", locked["id"]}}}})
        .body["body"]["data"];
  };
  auto wrong = unlock("not-it");
  ASSERT_EQ(wrong.status, 200) << wrong.body;
  // 202 says that the password was taken for a try, not that it was right. The outcome is found by
  // reading the statement again, and a right password gets the same 202 further down.
  EXPECT_EQ(wrong.body["status"], 202);
  EXPECT_EQ(wrong.body["body"]["message"], "Opening the statement.");
  const Json again = show();
  EXPECT_EQ(again["status"], "locked");
  EXPECT_EQ(again["failure_reason"], "That password did not open the file.");

  auto right = unlock("open-sesame");
  ASSERT_EQ(right.status, 200) << right.body;
  EXPECT_EQ(right.body["status"], 202);
  // The statement goes from locked to pending_review, even after the failed try: a wrong password
  // does not bar the next one. The read follows at once, so the fake has to finish its reading by
  // then.
  EXPECT_EQ(show()["status"], "pending_review");
}

// A draft started from a bank line is a staged resource of the agent rails, named by
// `staged_resource_id`; the same line and kind asked again answers the same draft.
TEST_F(BankingCommands, ABankLinesDraftIsAStagedResourceStartedOnce) {
  testing::seed_banking(cloud_, company_);
  const auto line = testing::fake_banking_state(cloud_).companies.at(company_).lines.at(0);
  const auto start = [&](const std::string& kind) {
    auto r = app_.call("banking_call", {{"companyId", company_},
                                        {"call", {{"op", "entry_draft"}, {"id", line["id"]}}},
                                        {"body", {{"kind", kind}}}});
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["status"], 200) << r.body;
    return r.body["body"]["data"]["staged_resource_id"];
  };
  const Json first = start("journal_entry");
  // Checked before the comparison below, because two missing ids would both be null and would
  // compare as equal.
  ASSERT_TRUE(first.is_number_integer()) << first;
  EXPECT_EQ(start("journal_entry"), first);
  // Another kind on the same line gives another draft, so a draft is identified by the line and
  // the kind together.
  const Json invoice = start("sales_invoice");
  ASSERT_TRUE(invoice.is_number_integer());
  EXPECT_NE(invoice, first);
  // Copied after the three starts, so it holds the drafts they made. The contains check comes
  // first because at() throws on an unknown id.
  const auto drafts = testing::fake_agent_state(cloud_).drafts;
  ASSERT_TRUE(drafts.contains(first.get<std::int64_t>()));
  EXPECT_EQ(drafts.at(first.get<std::int64_t>())["kind"], "journal_entry");
  EXPECT_EQ(drafts.at(first.get<std::int64_t>())["status"], "pending");
}

// The record a bank line's draft becomes is linked to that line: the line names it as its
// document and reads as matched; undoing the approval lets the line go again.
TEST_F(BankingCommands, ARecordMadeFromABankLineIsLinkedToIt) {
  testing::seed_banking(cloud_, company_);
  const auto lines = testing::fake_banking_state(cloud_).companies.at(company_).lines;
  struct Case {
    std::string status;  // the seeded line's state
    std::string kind;
    std::string record_type;
  };
  // Each case starts from a different line state and makes a different kind of record, so the two
  // runs use two different lines of the seed.
  const Case cases[] = {{"unmatched", "journal_entry", "JournalEntry"},
                        {"awaiting_matching", "sales_invoice", "SalesInvoice"}};
  for (const auto& c : cases) {
    Json line;
    for (const auto& l : lines)
      if (l["reconciliation_status"] == c.status) line = l;
    ASSERT_TRUE(line.is_object()) << c.status;
    // Runs one operation on this case's line and returns the service's body. Both statuses must be
    // 200, so a refused step is reported under its operation's name.
    const auto banking = [&](const std::string& op, Json body = nullptr) {
      auto r = app_.call("banking_call", {{"companyId", company_},
                                          {"call", {{"op", op}, {"id", line["id"]}}},
                                          {"body", std::move(body)}});
      EXPECT_EQ(r.status, 200) << op << " " << r.body;
      EXPECT_EQ(r.body["status"], 200) << op << " " << r.body;
      return r.body["body"];
    };
    const Json draft = banking("entry_draft", {{"kind", c.kind}})["data"]["staged_resource_id"];
    ASSERT_TRUE(draft.is_number_integer()) << c.kind;
    auto approved = app_.call("agent_drafts_approve", {{"companyId", company_}, {"ids", {draft}}});
    ASSERT_EQ(approved.status, 200) << approved.body;
    // One id was sent, so one entry must come back as approved; the next line reads that entry by
    // its index.
    ASSERT_EQ(approved.body["approved"].size(), 1u) << approved.body;
    // The id of the record that was created, which differs in meaning from the draft's id: the
    // line is linked to the record, while the undo below is asked for by draft.
    const Json record = approved.body["approved"][0]["created"]["id"];
    ASSERT_TRUE(record.is_number_integer()) << approved.body;

    const Json linked = banking("entry_show")["data"];
    EXPECT_EQ(linked["candidate_type"], c.record_type) << c.kind << " " << linked;
    EXPECT_EQ(linked["candidate_id"], record) << c.kind;
    EXPECT_EQ(linked["reconciliation_status"], "matched") << c.kind;

    auto undone = app_.call("agent_draft_undo", {{"companyId", company_}, {"id", draft}});
    ASSERT_EQ(undone.status, 200) << undone.body;
    const Json released = banking("entry_show")["data"];
    // The link is left out altogether after the undo, not set to null.
    EXPECT_FALSE(released.contains("candidate_id")) << c.kind << " " << released;
    // Both cases end as unmatched, including the line that began as awaiting_matching: the undo
    // releases the line and does not restore its earlier state.
    EXPECT_EQ(released["reconciliation_status"], "unmatched") << c.kind;
  }
}

// The Issues filter of a statement's lines holds the lines carrying a warning flag: a balance
// that stops following the line before it is one.
TEST_F(BankingCommands, TheIssuesFilterHoldsTheLinesWithAWarningFlag) {
  testing::seed_banking(cloud_, company_);
  // Kept as a named copy because `co` refers into it and is used below.
  const auto state = testing::fake_banking_state(cloud_);
  const auto& co = state.companies.at(company_);
  Json draft;
  for (const auto& s : co.statements)
    if (s["status"] == "pending_review") draft = s;
  ASSERT_TRUE(draft.is_object());
  // Returns the whole body, since the tests need total_count beside `data`. A page of 100 is asked
  // for so that the lines of the seeded statement fit on one page.
  const auto lines = [&](const std::string& filter) {
    auto r =
        app_.call("banking_call", {{"companyId", company_},
                                   {"call", {{"op", "statement_lines"}, {"id", draft["id"]}}},
                                   {"query", Json::array({Json::array({"filter", filter}),
                                                          Json::array({"per_page", "100"})})}});
    EXPECT_EQ(r.body["status"], 200) << r.body;
    return r.body["body"];
  };
  const Json all = lines("all")["data"];
  ASSERT_GE(all.size(), 2u);
  // The seed may already hold lines with issues, so the count before the edit is the base for the
  // comparison.
  const Json before = lines("issues");
  // The second line's balance misread by 1,000: it no longer follows the first.
  const Json second = all[1];
  // The edit names the line by its id and gives the changed member alone.
  auto edit = app_.call(
      "banking_call",
      {{"companyId", company_},
       {"call", {{"op", "statement_lines_update"}, {"id", draft["id"]}}},
       {"body",
        {{"lines", Json::array({{{"id", second["id"]},
                                 {"balance", second["balance"].get<double>() + 1000.0}}})}}}});
  ASSERT_EQ(edit.body["status"], 200) << edit.body;
  const Json after = lines("issues");
  // One wrong balance breaks the chain twice. With balances 100, 150 and 170, reading the second
  // as 1,150 means it no longer follows 100, and the third, still 170, no longer follows 1,150.
  EXPECT_EQ(after["total_count"].get<int>(), before["total_count"].get<int>() + 2);
  bool flagged = false;
  // Finds the edited line by its id among the issues. The flag is read with false as its default,
  // so a line without the member counts as not flagged.
  for (const auto& l : after["data"])
    flagged = flagged || (l["id"] == second["id"] && l.value("chain_break", false));
  EXPECT_TRUE(flagged) << after.dump();
}

TEST_F(BankingCommands, NoBankingBodyReachesTheLog) {
  // The widest level is let through, so text that would be logged at trace alone is caught too.
  // The filter belongs to the whole process, not to this test.
  telemetry::Pipeline::instance().override_filter(*telemetry::LevelFilter::parse("trace"));
  telemetry::LogCapture capture;
  testing::seed_banking(cloud_, company_);
  const auto locked = testing::fake_banking_state(cloud_).companies.at(company_).statements[1];
  // The text sits under `hint`, a key that does not say it is a password, so hiding values by such
  // key names would not be enough to pass.
  auto r = app_.call("banking_call", {{"companyId", company_},
                                      {"call", {{"op", "statement_unlock"}, {"id", locked["id"]}}},
                                      {"body", {{"hint", "open-sesame"}}}});
  // The default filter is put back before the first ASSERT, which leaves the test on failure and
  // would otherwise leave trace on for the tests after it.
  telemetry::Pipeline::instance().override_filter(
      *telemetry::LevelFilter::parse(telemetry::kDefaultDirectives));
  ASSERT_EQ(r.status, 200) << r.body;
  // Without this the loop below would pass on an empty capture and prove nothing.
  EXPECT_FALSE(capture.records().empty());
  for (const auto& record : capture.records())
    EXPECT_EQ(record.dump().find("open-sesame"), std::string::npos) << record.dump();
}

TEST_F(BankingCommands, ExportIsSavedOnlyToAPathTheDialogGave) {
  cloud_.script(
      "GET", "/api/v1/bank_reconciliations",
      {.status = 200, .body = "date,amount\n2026-04-01,100\n", .content_type = "text/csv"});
  // The file is there beforehand with more text than the export holds, so a write that did not cut
  // off the old end would show in the comparison below.
  const std::string chosen = dialog_path("lines.csv");
  { std::ofstream(chosen) << "an older, longer export that is replaced whole"; }
  auto saved = app_.call(
      "banking_export",
      {{"companyId", company_},
       {"format", "csv"},
       {"query", Json::array({Json::array({"page", "3"}), Json::array({"bank_detail_id", "9"})})},
       {"path", chosen}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  // The 27 bytes are the header line with its newline, 12, and the data line with its newline, 15.
  EXPECT_EQ(saved.body, (Json{{"path", chosen}, {"bytes", 27}}));
  EXPECT_EQ(read_file(chosen), "date,amount\n2026-04-01,100\n");
  // The query is not passed on as given: page=3 is dropped, so the export is not cut to one page
  // of the list, bank_detail_id=9 is kept, and the format is added as export_format.
  EXPECT_EQ(cloud_.requests().back().query, "bank_detail_id=9&export_format=csv");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // no temp left

  // A path the dialog never gave is refused before anything is fetched or written.
  cloud_.server().clear_requests();
  // In the same folder as the accepted file, and just as writable: what it lacks is being
  // registered. A path is matched as a whole, so one chosen file does not open its folder.
  const std::string foreign = (dir_ / "elsewhere.csv").string();
  auto refused = app_.call(
      "banking_export",
      {{"companyId", company_}, {"format", "csv"}, {"query", nullptr}, {"path", foreign}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body["code"], "QX-AUDITOR-PATH");
  EXPECT_EQ(refused.body["detail"], "Choose where to save the file.");
  EXPECT_FALSE(std::filesystem::exists(foreign));
  EXPECT_TRUE(cloud_.requests().empty());

  // The path rules hold for a dialog path too.
  auto program =
      app_.call("banking_export",
                {{"companyId", company_}, {"format", "csv"}, {"path", dialog_path("run.sh")}});
  // run.sh was registered by dialog_path, so this refusal comes from the rule on kinds of file and
  // not from the dialog check.
  EXPECT_EQ(program.body["detail"],
            "That kind of file can't be saved here. Use a name like report.pdf.");
  auto folder = app_.call("banking_export",
                          {{"companyId", company_}, {"format", "csv"}, {"path", dir_.string()}});
  EXPECT_EQ(folder.body["code"], "QX-AUDITOR-PATH");
}

TEST_F(BankingCommands, ImportOfOneToTwentyFiles) {
  // The three required members; the optional ones are left out, so the request sent below shows
  // what is filled in for them.
  const Json one = {{"name", "a.pdf"}, {"file_path", "https://s/a"}, {"s3_key", "a"}};
  // The counts just outside the allowed range of 1 to 20, one on each side.
  for (std::size_t n : {0u, 21u}) {
    auto r = app_.call("banking_import_statements",
                       {{"companyId", company_}, {"items", Json(std::vector<Json>(n, one))}});
    EXPECT_EQ(r.body["code"], "QX-BANKING-IMPORT");
    EXPECT_EQ(r.body["detail"], "Add between 1 and 20 statement files.");
  }
  // Checked after both refusals: neither an empty list nor one too long reaches the service.
  EXPECT_EQ(requests_to("/api/v1/vasp_uploads"), 0u);
  // An item may come as the array of its values too, its optional ones left off.
  std::vector<Json> items(19, one);
  // The values stand in the order of the record's fields: name, file_path, s3_key. This is the
  // twentieth item, which brings the list to its upper limit, and it lands at index 19 in the
  // request.
  items.push_back(Json::array({"b.pdf", "https://s/b", "b"}));
  auto twenty =
      app_.call("banking_import_statements", {{"companyId", company_}, {"items", Json(items)}});
  ASSERT_EQ(twenty.status, 200) << twenty.body;
  EXPECT_EQ(twenty.body["timed_out"], false);
  // The twenty files go out as one import, not as a request for each file.
  EXPECT_EQ(requests_to("/api/v1/vasp_uploads"), 1u);
  const Json sent = Json::parse(cloud_.last_request("POST", "/api/v1/vasp_uploads").body);
  ASSERT_EQ(sent["vasp_uploads"].size(), 20u);
  // The item gave no document_intent, so this value was filled in on the way out. The same goes
  // for `source`, which the command's item has no field for.
  EXPECT_EQ(sent["vasp_uploads"][19]["document_intent"], "bank_statement");
  EXPECT_EQ(sent["vasp_uploads"][19]["s3_key"], "b");
  EXPECT_EQ(sent["vasp_uploads"][19]["source"], "vasp_uploads");
}

}  // namespace
}  // namespace qx::desktop::ipc
