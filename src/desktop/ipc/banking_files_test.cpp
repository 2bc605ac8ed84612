// The banking commands that move whole files, through the dispatcher against the fake cloud
// and the fake object store: a statement file stored through its presigned form (two of one
// name kept apart) and then imported, the upload's refusals, and a statement's own file saved
// from the link the server gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

#include "adapters/cloud/agent_client.hpp"
#include "adapters/cloud/cloud_config.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "application/app_state.hpp"
#include "desktop/host/dialog_paths.hpp"
#include "desktop/ipc/dispatcher_test_host.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_cloud_banking.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/fake_storage.hpp"
#include "testing/memory_vault.hpp"

namespace qx::desktop::ipc {
namespace {

using testing::FakeCloud;

// Each test starts as a signed-in user with one active company. The session is placed straight in
// the vault, and commands then go through the dispatcher host to real gateways that talk to the
// fake cloud.
class BankingFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart, and the counter keeps tests
    // within one process apart, so no test finds files left by another.
    static int serial = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("qx_banking_files_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::filesystem::create_directories(dir_);
    user_ = cloud_.add_user({.email = "asha@acme.in", .password = "pw", .full_name = "Ravi Kumar"});
    company_ = cloud_.add_company(user_, {.name = "Acme Traders", .company_seo = "acme"}, true);
    // Must come before any upload: it ties the cloud's presigned forms to this fixture's own
    // store, which is where the tests look for the stored objects.
    testing::use_fake_storage(cloud_, storage_.url());
    // The vault is filled before the app state is created from it. The vault holds strings, so ids
    // go in as decimal text and the company list as JSON text.
    vault_->put("auth.access_token", cloud_.sign_in(user_).first);
    vault_->put("app.active_company_id", std::to_string(company_));
    vault_->put("auth.user_id", std::to_string(user_));
    // The company_seo here becomes the first segment of every object key, which the upload test
    // checks as "acme/". It has to agree with the company added to the cloud above.
    vault_->put("auth.companies",
                R"([{"id":)" + std::to_string(company_) + R"(,"company_seo":"acme"}])");
    const adapters::cloud::CloudConfig config{.base_url = cloud_.base_url()};
    // Only the vault and the two gateways are set; a test for a command that needs another adapter
    // has to add it here.
    app::AppState::Adapters a;
    a.vault = vault_;
    a.agent = std::make_shared<adapters::cloud::CloudAgentGateway>(
        *adapters::cloud::new_cloud_client(config));
    a.uploads = std::make_shared<adapters::cloud::CloudUploadsGateway>(
        *adapters::cloud::new_cloud_client(config));
    app_.start(app::AppState::create(std::move(a)));
  }
  void TearDown() override {
    // The app stops before the directory goes, so that no command is still using a file in it.
    app_.stop();
    std::filesystem::remove_all(dir_);
  }

  // Registers the path in the process-wide list of paths chosen in a dialog, as if the user had
  // picked it there, and returns it as text for a command's "path". Entries are not taken out
  // again, but the directory differs for each test, so one test's entry never matches another's
  // path.
  std::string dialog_path(const std::string& name) {
    const auto p = dir_ / name;
    host::DialogPaths::instance().add(p);
    return p.string();
  }

  // Members are destroyed in reverse order, so the app host goes before the vault, the store and
  // the cloud that it uses. Keep the fakes declared above it.
  FakeCloud cloud_;
  testing::FakeStorage storage_;
  std::shared_ptr<testing::MemoryVault> vault_ = std::make_shared<testing::MemoryVault>();
  DispatcherTestHost app_;
  std::int64_t company_ = 0;
  std::int64_t user_ = 0;
  std::filesystem::path dir_;
};

TEST_F(BankingFiles, StatementUploadedThroughItsFormThenImported) {
  const std::string pdf = "%PDF-1.7 statement bytes";
  // The company id may carry a leading plus sign, as here, or be bare digits, as in the second
  // upload below. The file name travels percent-encoded: %20 is a space, %28 and %29 are the
  // brackets.
  const httplib::Headers headers = {{"x-company-id", "+" + std::to_string(company_)},
                                    {"x-file-name", "HDFC%20April%20%282026%29.pdf"}};
  auto stored = app_.call_raw("banking_upload_statement_bytes", pdf, headers);
  ASSERT_EQ(stored.status, 200) << stored.body;
  EXPECT_EQ(stored.body["name"], "HDFC April (2026).pdf");
  EXPECT_EQ(stored.body["document_intent"], "bank_statement");
  // Neither member is known from the upload alone, so both are left out rather than sent as zero
  // or null.
  EXPECT_FALSE(stored.body.contains("page_count"));
  EXPECT_FALSE(stored.body.contains("expected_bank_detail_id"));
  const std::string key = stored.body["s3_key"];
  // The key runs company, fixed folder, user id, then file name. For user 7 it would be
  // "acme/vasp-uploads-invoices/7/<unique>-hdfc-april-2026.pdf": lower case, with each run of
  // spaces and brackets turned into one hyphen, and none left before the extension.
  EXPECT_TRUE(key.starts_with("acme/vasp-uploads-invoices/" + std::to_string(user_) + "/")) << key;
  // Four segments: the unique part leads the file name.
  EXPECT_TRUE(key.ends_with("-hdfc-april-2026.pdf")) << key;
  EXPECT_EQ(std::count(key.begin(), key.end(), '/'), 3) << key;
  // Trailing slashes are dropped so that the join below has exactly one between base and key.
  std::string base = storage_.url();
  while (base.ends_with("/")) base.pop_back();
  EXPECT_EQ(stored.body["file_path"], base + "/" + key);
  auto object = storage_.object(key);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->bytes, pdf);
  EXPECT_EQ(object->content_type, "application/pdf");

  // Letters sent percent-encoded come back decoded; a character Windows does not allow in a
  // file name comes back replaced.
  auto accented = app_.call_raw(
      "banking_upload_statement_bytes", pdf,
      {{"x-company-id", std::to_string(company_)}, {"x-file-name", "Cr%C3%A9dit%3AMai.pdf"}});
  ASSERT_EQ(accented.status, 200) << accented.body;
  // %C3%A9 is the UTF-8 form of the accented e and is kept; %3A is a colon and becomes an
  // underscore.
  EXPECT_EQ(accented.body["name"], "Cr\u00e9dit_Mai.pdf");

  // The same name again is a second object; the first is never overwritten.
  auto again = app_.call_raw("banking_upload_statement_bytes", "%PDF other", headers);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_NE(again.body["s3_key"], key);
  EXPECT_EQ(storage_.object(key)->bytes, pdf);

  // The upload's answers serve as import items, changed to show what the import does with each
  // member: a page count is passed on, an expected account of 0 counts as none and is dropped, 44
  // is kept, and an intent of "workbook" is still sent as "bank_statement".
  Json first = stored.body;
  first["page_count"] = 3;
  first["expected_bank_detail_id"] = 0;
  Json second = again.body;
  second["document_intent"] = "workbook";
  second["expected_bank_detail_id"] = 44;
  auto imported = app_.call("banking_import_statements",
                            {{"companyId", company_}, {"items", Json::array({first, second})}});
  ASSERT_EQ(imported.status, 200) << imported.body;
  // The outer status is the dispatcher's own; the one in the body is what the cloud answered.
  EXPECT_EQ(imported.body["status"], 201);
  EXPECT_EQ(imported.body["timed_out"], false);
  const Json sent = Json::parse(cloud_.last_request("POST", "/api/v1/vasp_uploads").body);
  // The whole item is compared, so an extra member, such as the zero expected_bank_detail_id,
  // fails the test. The source is added by the import; the upload's answer is not asked for it.
  EXPECT_EQ(sent["vasp_uploads"][0].dump(), Json({{"name", "HDFC April (2026).pdf"},
                                                  {"file_path", stored.body["file_path"]},
                                                  {"s3_key", key},
                                                  {"document_intent", "bank_statement"},
                                                  {"page_count", 3},
                                                  {"source", "vasp_uploads"}})
                                                .dump());
  EXPECT_EQ(sent["vasp_uploads"][1]["document_intent"], "bank_statement");
  EXPECT_EQ(sent["vasp_uploads"][1]["expected_bank_detail_id"], 44);
}

// A statement sheet imported through the commands is read to its own lines: the account it
// names, its figures and period from the lines, and who sent it when.
TEST_F(BankingFiles, ImportedStatementSheetIsReadToItsLines) {
  const std::int64_t kept = testing::seed_bank_account(
      cloud_, company_,
      {.bank_name = "HDFC Bank", .account_number = "50100099990001", .ledger_name = "HDFC Bank"});
  // Lets the fake cloud read an uploaded file's bytes from the object store by key; a key with no
  // object gives nullopt. The callback holds this fixture, so it must not be called after the
  // fixture is gone.
  testing::read_statement_files_from(cloud_, [this](const std::string& key) {
    auto object = storage_.object(key);
    return object ? std::optional<std::string>(object->bytes) : std::nullopt;
  });
  // Two lines of account facts come before the header row. Amounts with a thousands comma, and the
  // description with a comma, are quoted so that they stay one field. The second row has no
  // reference, which is allowed.
  const std::string sheet =
      "Account number,50100099990001\r\nOpening balance,\"1,000.00\"\r\n"
      "Date,Description,Reference,Debit,Credit\r\n"
      "2026-04-01,\"NEFT CR Mehta, Foods\",UTR1,,\"2,500.00\"\r\n"
      "2026-04-03,CHGS GST ON SMS ALERTS,,118.00,\r\n";
  const httplib::Headers headers = {{"x-company-id", "+" + std::to_string(company_)},
                                    {"x-file-name", "april.csv"}};
  auto stored = app_.call_raw("banking_upload_statement_bytes", sheet, headers);
  ASSERT_EQ(stored.status, 200) << stored.body;
  // Taken from the cloud's clock before it is moved on below; read later, it would be 30 seconds
  // past the upload time it is compared with.
  const std::int64_t sent_at = cloud_.with_state([](auto& st) { return st.now; });
  auto imported = app_.call("banking_import_statements",
                            {{"companyId", company_}, {"items", Json::array({stored.body})}});
  ASSERT_EQ(imported.status, 200) << imported.body;
  // The fake's clock is moved by hand, so the reading of the statement completes without the test
  // waiting.
  cloud_.advance_clock(std::chrono::seconds(30));
  // The cloud's answer comes back inside the command's own, hence the "body" within the body
  // below.
  auto listed = app_.call("banking_call", {{"companyId", company_},
                                           {"call", {{"op", "statements_list"}}},
                                           {"query", Json::array()},
                                           {"body", nullptr}});
  ASSERT_EQ(listed.status, 200) << listed.body;
  const Json& rows = listed.body["body"]["data"];
  // Stops the test here if the list is empty, before its first row is read.
  ASSERT_EQ(rows.size(), 1u) << rows.dump();
  const Json& s = rows[0];
  EXPECT_EQ(s["status"], "pending_review");
  EXPECT_EQ(s["file_name"], "april.csv");
  EXPECT_EQ(s["lines_count"], 2);
  EXPECT_EQ(s["credits"]["amount"], 2500.0);
  EXPECT_EQ(s["credits"]["count"], 1);
  EXPECT_EQ(s["debits"]["amount"], 118.0);
  EXPECT_EQ(s["debits"]["count"], 1);
  EXPECT_EQ(s["opening_balance"], 1000.0);
  // The sheet gives no closing balance; it is worked out as 1,000 + 2,500 - 118 = 3,382.
  EXPECT_EQ(s["closing_balance"], 3382.0);
  EXPECT_EQ(s["period"]["start"], "2026-04-01");
  EXPECT_EQ(s["period"]["end"], "2026-04-03");
  // The sheet states no period either, so it runs from the first line's day to the last's, and the
  // source says so.
  EXPECT_EQ(s["period"]["source"], "transactions");
  // The account number in the sheet is that of the account seeded above, so the statement joins it
  // and no new one is proposed.
  EXPECT_EQ(s["account"]["bank_detail_id"], kept);
  EXPECT_EQ(s["account"]["resolution"], "existing");
  EXPECT_EQ(s["uploaded_by"]["name"], "Ravi Kumar");
  const std::time_t at = static_cast<std::time_t>(sent_at);
  std::tm utc{};
  gmtime_r(&at, &utc);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
  EXPECT_EQ(s["uploaded_at"], when);
}

// A statement file that is no sheet (a PDF) is read to the cloud's sample lines: six, each on a
// calendar day written YYYY-MM-DD, so that what is posted from any of them carries its date.
TEST_F(BankingFiles, AStatementPdfIsReadToLinesEachOnACalendarDay) {
  testing::seed_bank_account(
      cloud_, company_,
      {.bank_name = "HDFC Bank", .account_number = "50100099990001", .ledger_name = "HDFC Bank"});
  const httplib::Headers headers = {{"x-company-id", "+" + std::to_string(company_)},
                                    {"x-file-name", "april.pdf"}};
  auto stored = app_.call_raw("banking_upload_statement_bytes", "%PDF-1.7 statement", headers);
  ASSERT_EQ(stored.status, 200) << stored.body;
  auto imported = app_.call("banking_import_statements",
                            {{"companyId", company_}, {"items", Json::array({stored.body})}});
  ASSERT_EQ(imported.status, 200) << imported.body;
  cloud_.advance_clock(std::chrono::seconds(30));
  auto listed = app_.call("banking_call", {{"companyId", company_},
                                           {"call", {{"op", "statements_list"}}},
                                           {"query", Json::array()},
                                           {"body", nullptr}});
  ASSERT_EQ(listed.status, 200) << listed.body;
  // Read from the fake's own state, since the statement list shows totals and not the lines. The
  // lines are copied, so they do not depend on how long that state lives.
  const auto lines = testing::fake_banking_state(cloud_).companies.at(company_).lines;
  ASSERT_EQ(lines.size(), 6u);
  for (const auto& line : lines)
    for (const char* member : {"date", "transaction_date", "value_date"}) {
      const std::string day = line[member];
      // The length is tested first, so the indexes and substr calls after it stay in range. Only
      // the eight digits are joined for the digit test: "2026-04-03" gives "20260403".
      const bool shaped =
          day.size() == 10 && day[4] == '-' && day[7] == '-' &&
          std::ranges::all_of(day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2),
                              [](char c) { return c >= '0' && c <= '9'; });
      // Text of the wrong shape becomes 0-0-0, which keeps stoi from throwing and lets the check
      // below report the text. The calendar test adds what shape cannot show: "2026-04-31" is well
      // shaped but not ok, as April has 30 days.
      const std::chrono::year_month_day read{
          std::chrono::year{shaped ? std::stoi(day.substr(0, 4)) : 0},
          std::chrono::month{shaped ? static_cast<unsigned>(std::stoi(day.substr(5, 2))) : 0u},
          std::chrono::day{shaped ? static_cast<unsigned>(std::stoi(day.substr(8, 2))) : 0u}};
      EXPECT_TRUE(shaped && read.ok()) << member << " " << day;
    }
}

// What is no statement sheet is not read as one (the reader then gives its sample read).
TEST(StatementSheet, OnlyAWellFormedSheetIsRead) {
  // Each row below goes wrong in one way, so a refusal can be put down to that. In "1OO.00" the
  // zeros before the point are letters, and the short row has three fields where the header has
  // five.
  const std::string head = "Date,Description,Reference,Debit,Credit\n";
  const struct {
    const char* why;
    std::string bytes;
  } refused[] = {
      {"a PDF", "%PDF-1.7 statement bytes"},
      {"no header", "2026-04-01,NEFT,UTR1,,100.00\n"},
      {"both sides", head + "2026-04-01,NEFT,UTR1,5.00,100.00\n"},
      {"neither side", head + "2026-04-01,NEFT,UTR1,,\n"},
      {"a day not YYYY-MM-DD", head + "01/04/2026,NEFT,UTR1,,100.00\n"},
      {"an amount not a number", head + "2026-04-01,NEFT,UTR1,,1OO.00\n"},
      {"a short row", head + "2026-04-01,NEFT,100.00\n"},
  };
  for (const auto& r : refused) EXPECT_FALSE(testing::read_statement_sheet(r.bytes)) << r.why;
  // A header with no rows is still a sheet: it is read, with no lines. Its opening balance is
  // absent, not zero, so a missing figure cannot pass for a real one.
  const auto read = testing::read_statement_sheet(head);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->lines.empty());
  EXPECT_FALSE(read->opening_balance);
}

TEST_F(BankingFiles, UploadRefusedBeforeAnythingIsSent) {
  struct Case {
    httplib::Headers headers;
    std::string bytes;
    const char* code;
    // Null where only the code is checked.
    const char* detail;
  };
  const std::string c = std::to_string(company_);
  // Each case has a single fault. The company must be present, a number, and the active one; the
  // id one higher is well formed but belongs to another company. The JSON file has a permitted
  // type, so only its size, one byte over 10 MiB (10,485,761), can refuse it.
  const Case cases[] = {
      {{{"x-file-name", "a.pdf"}},
       "x",
       "QX-AGENT-COMPANY",
       "The company changed. Open this file again."},
      {{{"x-company-id", "1a"}, {"x-file-name", "a.pdf"}}, "x", "QX-AGENT-COMPANY", nullptr},
      {{{"x-company-id", ""}, {"x-file-name", "a.pdf"}}, "x", "QX-AGENT-COMPANY", nullptr},
      {{{"x-company-id", std::to_string(company_ + 1)}, {"x-file-name", "a.pdf"}},
       "x",
       "QX-AGENT-COMPANY",
       nullptr},
      {{{"x-company-id", c}}, "x", "QX-UPLOAD-FILE-TYPE", "The file has no name."},
      {{{"x-company-id", c}, {"x-file-name", ""}},
       "x",
       "QX-UPLOAD-FILE-TYPE",
       "The file has no name."},
      {{{"x-company-id", c}, {"x-file-name", "a.zip"}}, "x", "QX-UPLOAD-FILE-TYPE", nullptr},
      {{{"x-company-id", c}, {"x-file-name", "big.json"}},
       std::string(10 * 1048576 + 1, ' '),
       "QX-UPLOAD-FILE-SIZE",
       nullptr},
  };
  for (const auto& k : cases) {
    auto r = app_.call_raw("banking_upload_statement_bytes", k.bytes, k.headers);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body["code"], k.code);
    // A null detail must not reach the comparison.
    if (k.detail) {
      EXPECT_EQ(r.body["detail"], k.detail);
    }
  }
  // No request under this path means that not even a presigned form was asked for, and the empty
  // store shows that no bytes left the app.
  for (const auto& r : cloud_.requests()) EXPECT_FALSE(r.path.starts_with("/api/v1/vasp_uploads"));
  EXPECT_EQ(storage_.object_count(), 0u);
}

TEST_F(BankingFiles, StatementFileSavedFromItsLinkOrRefusedWithTheServersWords) {
  const auto statement = testing::add_statement_with_file(cloud_, company_,
                                                          {.key = "acme/s/april.pdf",
                                                           .file_name = "april.pdf",
                                                           .content_type = "application/pdf",
                                                           .bytes = "%PDF-1.7 april"});
  const std::string chosen = dialog_path("april.pdf");
  auto saved = app_.call("banking_statement_save",
                         {{"companyId", company_}, {"statementId", statement}, {"path", chosen}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  // 14 is the length of "%PDF-1.7 april", counted in bytes written.
  EXPECT_EQ(saved.body, (Json{{"path", chosen}, {"bytes", 14}}));
  std::ifstream in(chosen, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-1.7 april");
  // The last request is the fetch of the link itself. It must carry no authorization, so the
  // user's token is not handed to whatever host a link names.
  const auto fetched_file = cloud_.requests().back();
  EXPECT_TRUE(fetched_file.path.starts_with("/storage/files/")) << fetched_file.path;
  EXPECT_EQ(fetched_file.header("authorization"), "");

  // The first statement in the fake's state is a sample with no file, unlike the one added above.
  const auto sample = testing::fake_banking_state(cloud_).companies.at(company_).statements.front();
  // The path is registered here too, so that the refusal comes from the missing file and not from
  // the path.
  auto none = app_.call(
      "banking_statement_save",
      {{"companyId", company_}, {"statementId", sample["id"]}, {"path", dialog_path("none.pdf")}});
  EXPECT_EQ(none.body["code"], "QX-BANKING-NO-FILE");
  EXPECT_EQ(none.body["detail"], "This statement has no file.");

  // A link that is not https (nor loopback) or is blank is never fetched.
  const std::string download = "/api/v1/bank_statements/" + std::to_string(statement) + "/download";
  // Replaces the cloud's answer for this statement's link; the path matches the one the command
  // asks for.
  cloud_.script("GET", download,
                {.status = 200, .body = R"({"url":"http://files.example.com/a"})"});
  auto plain = app_.call("banking_statement_save",
                         {{"companyId", company_}, {"statementId", statement}, {"path", chosen}});
  EXPECT_EQ(plain.status, 400);
  // Three spaces count as no link. The code is the same as for a statement without a file, and
  // only the detail tells the two apart.
  cloud_.script("GET", download, {.status = 200, .body = R"({"url":"   "})"});
  auto blank = app_.call("banking_statement_save",
                         {{"companyId", company_}, {"statementId", statement}, {"path", chosen}});
  EXPECT_EQ(blank.body["code"], "QX-BANKING-NO-FILE");
  EXPECT_EQ(blank.body["detail"], "This statement's file could not be opened.");
  // The request for the link is still the last one the cloud saw, so no fetch of a file followed
  // it.
  EXPECT_EQ(cloud_.requests().back().path, download);
}

}  // namespace
}  // namespace qx::desktop::ipc
