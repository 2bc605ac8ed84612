// The company list, the role check and company creation through the dispatcher against the
// fake cloud, with a real vault file.
#include "application/session/companies.hpp"
#include "application/session/session_vault.hpp"
#include "desktop/ipc/session_test_fixture.hpp"
#include "ports/account_records_json.hpp"
#include "telemetry/capture.hpp"

namespace qx::desktop::ipc {
namespace {

using testing::ScriptedReply;

// Scripts and request counts both match on this path, so a count of it covers the list requests
// alone and leaves out sign-in, token renewal and company creation.
constexpr const char* kList = "/api/v1/users/user_companies";

// Each test starts with the dispatcher running and nobody signed in. A test that needs a session
// calls sign_in() itself, which lets the signed-out answers be checked first in the same test.
class CompanyCommandsTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    start();
  }
  // The ASSERT ends only this helper when it fails; the calling test runs on with no session, so
  // the first failure in the output is the one to read.
  void sign_in() {
    add_signed_up_user();
    auto [status, body] = call("auth_sign_in_password",
                               {{"email", "asha@example.in"}, {"password", "correct horse"}});
    ASSERT_EQ(status, 200) << body;
  }
  // bind: company `id` selected here with a Tally binding and a push marker of its GUID.
  void select_bound(std::int64_t id) {
    // The binding is kept per company id: select_bound(999) writes tally.999.integration_id and
    // tally.999.company_guid. Only app.active_company_id says which of the bindings is in use.
    const std::string key = "tally." + std::to_string(id);
    put("app.active_company_id", std::to_string(id));
    put(key + ".integration_id", "17");
    put(key + ".company_guid", "guid-1");
  }
  // Counts the records of one log target whose message equals the text exactly, so a changed word
  // in the logged message makes the count 0. The capture has to exist before the call that logs.
  static std::size_t warnings(telemetry::LogCapture& capture, std::string_view text) {
    std::size_t n = 0;
    for (auto& r : capture.records_for("qx_application::commands::auth"))
      n += r["fields"]["message"] == text;
    return n;
  }
};

TEST_F(CompanyCommandsTest, FreshListIsServedFromTheVaultUntilItGoesStale) {
  // Having no session is not an error for this command: it answers 200 with an empty array and the
  // cloud is not asked.
  EXPECT_EQ(call("auth_companies"), (std::pair<int, Json>{200, Json::array()}));  // signed out
  EXPECT_EQ(count_requests("GET", kList), 0u);

  sign_in();
  auto [status, list] = call("auth_companies");  // sign-in made the list stale
  EXPECT_EQ(status, 200);
  EXPECT_EQ(
      list,
      Json::parse(
          R"([{"id":)" + std::to_string(company_id) +
          R"(,"name":"Acme Traders","company_seo":"acme","is_default":true,"gst":null,"role":"company_owner"}])"));
  EXPECT_EQ(count_requests("GET", kList), 1u);
  // The count stays at 1, so this equal answer came from the vault.
  EXPECT_EQ(call("auth_companies").second, list);
  EXPECT_EQ(count_requests("GET", kList), 1u);

  // An unreadable stored list is asked for again, even while fresh.
  put("auth.companies", R"([{"name":"no id"}])");
  // The stored row has no id and can't be read as a company. The count goes from 1 to 2 although
  // the list was fetched a moment ago, and the good list is returned.
  EXPECT_EQ(call("auth_companies").second, list);
  EXPECT_EQ(count_requests("GET", kList), 2u);
}

TEST_F(CompanyCommandsTest, AFailedRefreshAnswersTheStoredListAndKeepsTheSelection) {
  sign_in();
  select_bound(company_id);
  // Taken before any failure, so the comparison in the loop shows that the stored text itself is
  // left as it was, not just that an equal list is answered.
  const auto stored = entry("auth.companies");
  // Three ways to fail: an error status, a 200 whose JSON is cut off, and a 200 with well-formed
  // JSON whose row lacks an id. A 200 alone therefore does not count as a refresh.
  for (ScriptedReply reply :
       {ScriptedReply{.status = 503, .body = R"({"message":"down"})"},
        ScriptedReply{.status = 200, .body = R"({"data":[{"id":1},{"na)"},
        ScriptedReply{.status = 200, .body = R"({"data":[{"name":"no id"}]})"}}) {
    // A zero pause makes the next call ask the cloud at once. Without it the wait begun by the
    // previous pass's failure would still hold, and this pass's reply would never be requested.
    app::session::pause_company_refresh(std::chrono::seconds(0));
    cloud.script("GET", kList, reply);
    // A new capture in each pass keeps the expected count at 1 instead of adding up over the three
    // replies.
    telemetry::LogCapture capture;
    auto [status, list] = call("auth_companies");
    EXPECT_EQ(status, 200) << reply.body;
    ASSERT_EQ(list.size(), 1u) << reply.body;
    EXPECT_EQ(list[0]["id"], company_id);
    EXPECT_EQ(warnings(capture, "could not refresh the company list; using the last known one"),
              1u);
    EXPECT_EQ(entry("auth.companies"), stored);
    EXPECT_EQ(entry("app.active_company_id"), std::to_string(company_id));
    EXPECT_EQ(entry("tally." + std::to_string(company_id) + ".integration_id"), "17");
    // Refreshes wait a while after a failure.
    const auto asked = count_requests("GET", kList);
    // The second call falls inside the wait: same list, no further request.
    EXPECT_EQ(call("auth_companies").second, list);
    EXPECT_EQ(count_requests("GET", kList), asked);
  }
}

TEST_F(CompanyCommandsTest, OnlyACompleteListThatLacksTheSelectedCompanyDropsIt) {
  sign_in();
  // An empty list never clears the selection.
  select_bound(999);
  // The reply is complete and is stored as "[]", yet company 999, which it does not contain, stays
  // selected with its binding.
  cloud.script("GET", kList, {.status = 200, .body = R"({"data":[]})"});
  EXPECT_EQ(call("auth_companies"), (std::pair<int, Json>{200, Json::array()}));
  EXPECT_EQ(entry("auth.companies"), "[]");
  EXPECT_EQ(entry("app.active_company_id"), "999");
  EXPECT_EQ(entry("tally.999.integration_id"), "17");

  // A list without it: the selection and its Tally binding go.
  app::session::pause_company_refresh(std::chrono::seconds(0));
  // This list is not empty and holds only id 5, so it is evidence that 999 is gone. The zero pause
  // above is needed because the empty list was fetched just before and would still be fresh.
  cloud.script("GET", kList, {.status = 200, .body = R"({"data":[{"id":5,"name":"Other"}]})"});
  telemetry::LogCapture capture;
  auto [status, list] = call("auth_companies");
  EXPECT_EQ(status, 200);
  // The row gave only an id and a name: the absent texts become null and the absent default mark
  // becomes false.
  EXPECT_EQ(
      list,
      Json::parse(
          R"([{"id":5,"name":"Other","company_seo":null,"is_default":false,"gst":null,"role":null}])"));
  EXPECT_EQ(
      warnings(capture, "selected company no longer exists on the server; clearing the selection"),
      1u);
  for (const char* gone :
       {"app.active_company_id", "tally.999.integration_id", "tally.999.company_guid"})
    EXPECT_FALSE(entry(gone)) << gone;
}

TEST_F(CompanyCommandsTest, TheRoleCheckAsksTheServerEveryTime) {
  // Calls the session function directly instead of going through the dispatcher, so the error
  // codes are read from the result and not from a reply body.
  auto check = [&] { return testing::block_on(app::session::confirm_company_role(*state)); };
  auto signed_out = check();
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().code(), "QX-AUTH-EXPIRED");

  sign_in();
  ASSERT_TRUE(check());
  ASSERT_TRUE(check());  // no pause and no stored answer
  // Two checks make exactly two requests, which also shows that sign-in requests no list.
  EXPECT_EQ(count_requests("GET", kList), 2u);

  cloud.script("GET", kList, {.status = 503, .body = ""});
  auto unreachable = check();
  ASSERT_FALSE(unreachable);
  // An unreachable server gets its own code, distinct from an expired session. The stored list is
  // still there, as the next check shows, but it is not accepted as an answer.
  EXPECT_EQ(unreachable.error().code(), "QX-LINK-UNCONFIRMED");
  EXPECT_TRUE(entry("auth.companies"));

  // Refused even after one renewal.
  cloud.script("GET", kList, {.status = 401, .body = R"({"message":"no"})"});
  auto refused = check();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "QX-AUTH-EXPIRED");
  // Exactly one renewal: a second 401 ends the check instead of starting another round.
  EXPECT_EQ(count_requests("POST", "/api/v1/refresh_token"), 1u);
}

TEST_F(CompanyCommandsTest, CreatingACompanySelectsItAndKeepsTheListInStep) {
  // The name is checked before the session.
  auto [blank_status, blank] = call("auth_create_company", {{"input", {{"name", " \u3000 "}}}});
  EXPECT_EQ(blank_status, 400);
  EXPECT_EQ(blank["code"], "QX-COMPANY-NAME-REQUIRED");
  EXPECT_EQ(blank["detail"], "Company name is required.");
  EXPECT_EQ(call("auth_create_company", {{"input", {{"name", "Beta"}}}}).second["code"],
            "QX-AUTH-401");

  sign_in();
  auto [status, created] = call(
      "auth_create_company", {{"input", {{"name", "Beta Foods"}, {"gstin", "29ABCDE1234F1Z5"}}}});
  ASSERT_EQ(status, 200) << created;
  EXPECT_EQ(created["name"], "Beta Foods");
  EXPECT_EQ(created["gst"], "29ABCDE1234F1Z5");
  const auto beta = created["id"].get<std::int64_t>();
  // Nothing was selected before this creation, so the request carries no company header.
  EXPECT_EQ(cloud.last_request("POST", "/api/v1/companies").headers.count("x-company-id"), 0u);
  EXPECT_EQ(entry("app.active_company_id"), std::to_string(beta));
  EXPECT_EQ(json::read_text<std::vector<ports::AuthCompany>>(*entry("auth.companies"))->size(), 2u);

  // With a selection the request names it; a failed list request appends the new company.
  put("app.practice_view", "1");
  // Only the list request that follows the creation fails; the creation itself still succeeds and
  // answers 200.
  cloud.script("GET", kList, {.status = 503, .body = ""});
  telemetry::LogCapture capture;
  auto [second_status, second] = call("auth_create_company", {{"input", {{"name", "Gamma"}}}});
  ASSERT_EQ(second_status, 200) << second;
  // The header names Beta, the company selected when the request was sent, not the one being
  // created.
  EXPECT_EQ(cloud.last_request("POST", "/api/v1/companies").header("x-company-id"),
            std::to_string(beta));
  EXPECT_EQ(warnings(capture, "could not refresh company list after create"), 1u);
  auto stored = json::read_text<std::vector<ports::AuthCompany>>(*entry("auth.companies"));
  ASSERT_TRUE(stored);
  // Two companies were stored and the new one is appended last, giving 3. It becomes the
  // selection, and the practice view entry set above is removed.
  ASSERT_EQ(stored->size(), 3u);
  EXPECT_EQ(stored->back().id, second["id"].get<std::int64_t>());
  EXPECT_EQ(entry("app.active_company_id"), std::to_string(stored->back().id));
  EXPECT_FALSE(entry("app.practice_view"));

  // A refusal changes nothing here.
  cloud.script("POST", "/api/v1/companies",
               {.status = 422, .body = R"({"message":"Name is taken"})"});
  auto [refused_status, refused] = call("auth_create_company", {{"input", {{"name", "Gamma"}}}});
  // The cloud's 422 reaches the caller as 400, with the server's message as the detail.
  EXPECT_EQ(refused_status, 400);
  EXPECT_EQ(refused["detail"], "Name is taken");
  EXPECT_EQ(entry("app.active_company_id"), std::to_string(stored->back().id));
}

// A new company's registrations read by key or by position: a row of the GSTIN alone is not the
// main one and has no date; a null in place of the main mark, or in place of the list, fails
// the command before the cloud is asked.
TEST_F(CompanyCommandsTest, ANewCompanysRegistrationsReadByKeyOrInOrder) {
  sign_in();
  auto [status, created] =
      call("auth_create_company",
           {{"input",
             {{"name", "Beta Foods"},
              {"gsts", Json::array({{{"gst_number", "27AAAAA0000A1Z5"}, {"note", "typed"}},
                                    Json::array({"29BBBBB0000B1Z5"}),
                                    Json::array({"33CCCCC0000C1Z5", true, "2024-04-01"})})}}}});
  ASSERT_EQ(status, 200) << created;
  const Json sent = Json::parse(cloud.last_request("POST", "/api/v1/companies").body);
  // Whatever form a row came in, it is sent by key with all three fields written out, and "note"
  // is not passed on.
  EXPECT_EQ(
      sent["gsts"],
      Json::parse(
          R"([{"gst_number":"27AAAAA0000A1Z5","is_primary":false,"registration_date":null},)"
          R"({"gst_number":"29BBBBB0000B1Z5","is_primary":false,"registration_date":null},)"
          R"({"gst_number":"33CCCCC0000C1Z5","is_primary":true,"registration_date":"2024-04-01"}])"))
      << sent;

  // Counts requests of every kind, so the final comparison rules out a list or renewal request as
  // well as a creation.
  const auto before = cloud.requests().size();
  // Leaving out the main mark or the whole list is accepted, but an explicit null is not. A
  // positional row may have neither 0 nor 4 elements.
  for (const auto& [gsts, words] : std::vector<std::pair<Json, std::string>>{
           {Json::array({{{"gst_number", "27AAAAA0000A1Z5"}, {"is_primary", nullptr}}}),
            "invalid type: null, expected a boolean"},
           {nullptr, "invalid type: null, expected a sequence"},
           {Json::array({Json::array()}), "invalid length 0, expected struct NewCompanyGst"},
           {Json::array({Json::array({"27AAAAA0000A1Z5", false, nullptr, 1})}),
            "fewer elements in array"},
       }) {
    auto [refused_status, refused] =
        call("auth_create_company", {{"input", {{"name", "Gamma"}, {"gsts", gsts}}}});
    EXPECT_EQ(refused_status, 400) << gsts;
    // Argument errors come back as a plain string, unlike the refusals above with their code and
    // detail. The type is checked first because reading another type as a string would throw.
    ASSERT_TRUE(refused.is_string()) << refused;
    const auto text = refused.get<std::string>();
    EXPECT_TRUE(text.starts_with("invalid args `input` for command `auth_create_company`: "))
        << text;
    EXPECT_NE(text.find(words), std::string::npos) << text;
  }
  EXPECT_EQ(cloud.requests().size(), before);
}

// The new company's record: a missing name or registration number is an argument error and
// nothing is sent; a registration that does not say it is primary is not.
TEST_F(CompanyCommandsTest, TheNewCompanyIsReadByItsRules) {
  sign_in();
  const auto posts = [&] { return count_requests("POST", "/api/v1/companies"); };
  const struct {
    Json input;
    const char* words;
  } refused[] = {
      {{{"gstin", "29ABCDE1234F1Z5"}}, "missing field `name`"},
      {{{"name", "Beta"}, {"gsts", Json::array({Json{{"is_primary", true}}})}},
       "missing field `gst_number`"},
      {{{"name", "Beta"}, {"gsts", Json::array({Json{{"gst_number", 29}}})}}, "invalid type"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.input.dump());
    const auto before = posts();
    auto [status, text] = call("auth_create_company", {{"input", c.input}});
    EXPECT_EQ(status, 400);
    ASSERT_TRUE(text.is_string()) << text;
    EXPECT_TRUE(text.get<std::string>().starts_with("invalid args `input`")) << text;
    EXPECT_NE(text.get<std::string>().find(c.words), std::string::npos) << text;
    EXPECT_EQ(posts(), before);
  }
  // The only registration in the list is still not made primary for being alone; the mark is sent
  // as false.
  auto [status, created] = call(
      "auth_create_company",
      {{"input",
        {{"name", "Beta"}, {"gsts", Json::array({Json{{"gst_number", "29ABCDE1234F1Z5"}}})}}}});
  ASSERT_EQ(status, 200) << created;
  const Json sent = Json::parse(cloud.last_request("POST", "/api/v1/companies").body);
  ASSERT_EQ(sent["gsts"].size(), 1u) << sent;
  EXPECT_EQ(sent["gsts"][0]["is_primary"], false) << sent;
}

}  // namespace
}  // namespace qx::desktop::ipc
