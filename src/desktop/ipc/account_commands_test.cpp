// The sign-in, session, renewal and sign-out commands through the dispatcher against the fake
// cloud, with a real vault file.
#include <sys/resource.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <csignal>

#include "application/session/renewal.hpp"
#include "desktop/ipc/session_test_fixture.hpp"
#include "telemetry/capture.hpp"

namespace qx::desktop::ipc {
namespace {

using testing::ScriptedReply;

class AccountCommandsTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    start();
  }
  // sign_in: a password sign-in through the dispatcher; its reply.
  Json sign_in(const std::string& email = "asha@example.in") {
    auto [status, body] =
        call("auth_sign_in_password", {{"email", email}, {"password", "correct horse"}});
    EXPECT_EQ(status, 200) << body;
    return body;
  }
};

TEST_F(AccountCommandsTest, PasswordSignInStoresTheSessionAndTheReportFollowsIt) {
  const auto user = add_signed_up_user();
  EXPECT_EQ(call("auth_session"), (std::pair<int, Json>{200, Json::parse(R"({"signed_in":false,
      "tenant_id":null,"user_email":null,"user_name":null,"company_name":null,"workspace":"company",
      "firms":[],"onboarding_state":null,"onboarding_email":null})")}));

  const Json login = sign_in();
  EXPECT_EQ(login, (Json{{"user_email", "asha@example.in"},
                         {"user_name", "Asha Rao"},
                         {"company_id", company_id},
                         {"company_name", "Acme Traders"},
                         {"multi_company", false},
                         {"message", "Signed in successfully"},
                         {"workspace", "company"},
                         {"firms", Json::array()}}));
  EXPECT_EQ(entry("auth.user_id"), std::to_string(user));
  EXPECT_EQ(entry("auth.company_id"), std::to_string(company_id));
  EXPECT_EQ(entry("auth.ca_firms"), "[]");
  ASSERT_TRUE(entry("auth.companies"));
  EXPECT_EQ(
      *entry("auth.companies"),
      R"([{"id":)" + std::to_string(company_id) +
          R"(,"name":"Acme Traders","company_seo":"acme","is_default":true,"gst":null,"role":"company_owner"}])");
  ASSERT_TRUE(entry("auth.token_expires_at"));
  EXPECT_TRUE(entry("auth.token_expires_at")->ends_with("+00:00"));

  auto [status, report] = call("auth_session");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(report["signed_in"], true);
  EXPECT_EQ(report["user_email"], "asha@example.in");
  EXPECT_EQ(report["user_name"], "Asha Rao");
  EXPECT_EQ(report["company_name"], "Acme Traders");
  EXPECT_EQ(report["workspace"], "company");
}

// What a live sign-in keeps and answers for the shapes a session reply takes: which company
// the answer names, the user name stored trimmed but answered as sent, an older e-mail kept when
// the reply has none, and the token entries a reply leaves out deleted.
TEST_F(AccountCommandsTest, ASignInAnswersAndKeepsWhatItsReplyHolds) {
  auto company = [](std::int64_t id, const char* name, bool is_default) {
    return Json{{"id", id}, {"name", name}, {"is_default", is_default}};
  };
  const Json two_plain = Json::array({company(1, "One", false), company(2, "Two", false)});
  const Json default_second = Json::array({company(1, "One", false), company(2, "Two", true)});
  const struct Case {
    const char* name;
    Json session;  // over the base reply below; null members are left out
    Json answer;   // the members of the answer checked
    std::map<std::string, std::optional<std::string>> vault;  // entries after the sign-in
  } cases[] = {
      {"two companies, no default, no id",
       {{"companies", two_plain}, {"company_id", nullptr}},
       {{"company_name", nullptr}, {"multi_company", true}},
       {}},
      {"the only company, not the default",
       {{"companies", Json::array({company(5, "Solo", false)})}, {"company_id", nullptr}},
       {{"company_name", "Solo"}, {"multi_company", false}},
       {}},
      {"an id that no listed company has",
       {{"companies", default_second}, {"company_id", 99}},
       {{"company_name", "Two"}, {"company_id", 99}},
       {{"auth.company_id", "99"}}},
      {"a padded name, no e-mail",
       {{"full_name", "  Ravi Kumar  "}, {"user_email", nullptr}},
       {{"user_name", "  Ravi Kumar  "}, {"user_email", nullptr}},
       {{"auth.user_name", "Ravi Kumar"}, {"auth.user_email", "older@example.in"}}},
      {"an empty refresh token and no lifetime",
       {{"refresh_token", ""}, {"expires_in", nullptr}, {"refresh_token_expires_at", nullptr}},
       {{"workspace", "company"}, {"firms", Json::array()}},
       {{"auth.refresh_token", std::nullopt},
        {"auth.token_expires_at", std::nullopt},
        {"auth.refresh_token_expires_at", std::nullopt},
        {"auth.ca_firms", "[]"}}},
  };
  for (const auto& c : cases) {
    put("auth.user_email", "older@example.in");
    put("auth.refresh_token", "refresh-old");
    put("auth.token_expires_at", "2026-01-01T00:00:00+00:00");
    put("auth.refresh_token_expires_at", "2026-02-01T00:00:00Z");
    Json session = {{"access_token", "access-1"},
                    {"refresh_token", "refresh-1"},
                    {"expires_in", 3600},
                    {"refresh_token_expires_at", "2027-01-01T00:00:00Z"},
                    {"user_id", 11},
                    {"user_email", "asha@example.in"},
                    {"full_name", "Asha Rao"},
                    {"company_id", 1},
                    {"companies", Json::array({company(1, "One", true)})},
                    {"ca_firms", Json::array()}};
    for (const auto& [key, value] : c.session.items()) {
      if (value.is_null())
        session.erase(key);
      else
        session[key] = value;
    }
    cloud.script("POST", "/api/v1/sign_in_with_password", testing::data_reply(session, "Hi"));
    const Json login = sign_in();
    for (const auto& [key, want] : c.answer.items())
      EXPECT_EQ(login[key], want) << c.name << ": " << key << " in " << login.dump();
    EXPECT_EQ(entry("auth.access_token"), "access-1") << c.name;
    for (const auto& [key, want] : c.vault) EXPECT_EQ(entry(key), want) << c.name << ": " << key;
  }
}

// A full disk: the session cannot be stored, so the sign-in fails and says why, and nothing is
// left that would sign the user in now or after a restart.
TEST_F(AccountCommandsTest, ASessionThatCannotBeSavedIsAFailedSignIn) {
  add_signed_up_user();
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  const rlimit tiny{16, before.rlim_max};  // no file of this process grows past 16 bytes
  ::setrlimit(RLIMIT_FSIZE, &tiny);
  auto [status, body] =
      call("auth_sign_in_password", {{"email", "asha@example.in"}, {"password", "correct horse"}});
  ::setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_EQ(status, 400) << body;
  EXPECT_EQ(body["code"], "QX-AUTH-SAVE") << body;
  EXPECT_NE(body.dump().find("Check that the disk is not full"), std::string::npos) << body;
  EXPECT_FALSE(std::filesystem::exists(dir() / "vault.json.tmp"));
  EXPECT_FALSE(entry("auth.access_token"));
  EXPECT_EQ(call("auth_session").second["signed_in"], false);
  auto reopened =
      adapters::vault::FileVault::open(dir() / "vault.json", {.use_secret_service = false});
  EXPECT_FALSE(reopened->get_now("auth.access_token"));
  // With room again, the same sign-in succeeds.
  EXPECT_EQ(sign_in()["message"], "Signed in successfully");
}

TEST_F(AccountCommandsTest, CodeSignInAndItsRefusals) {
  add_signed_up_user();
  auto [sent_status, sent] = call("auth_send_otp", {{"email", "asha@example.in"}});
  EXPECT_EQ(sent_status, 200);
  EXPECT_EQ(sent, (Json{{"message", "A sign-in code was sent to asha@example.in"}}));

  auto [wrong_status, wrong] =
      call("auth_verify_otp", {{"email", "asha@example.in"}, {"otpCode", "000000x"}});
  EXPECT_EQ(wrong_status, 400);
  EXPECT_EQ(wrong["type"], "unauthenticated");
  EXPECT_EQ(wrong["code"], "QX-AUTH-401");
  EXPECT_FALSE(entry("auth.access_token"));

  const std::string code = cloud.sign_in_code("asha@example.in");
  auto [ok_status, login] =
      call("auth_verify_otp", {{"email", "asha@example.in"}, {"otpCode", code}});
  EXPECT_EQ(ok_status, 200) << login;
  EXPECT_EQ(login["company_name"], "Acme Traders");
  EXPECT_TRUE(entry("auth.access_token"));

  // A missing argument never reaches the handler.
  EXPECT_EQ(call("auth_verify_otp", {{"email", "asha@example.in"}}),
            (std::pair<int, Json>{400,
                                  "invalid args `otpCode` for command `auth_verify_otp`: command "
                                  "auth_verify_otp missing required key otpCode"}));
  // Other refusals keep the server's sentence.
  auto [unknown_status, unknown] = call("auth_send_otp", {{"email", "nobody@example.in"}});
  EXPECT_EQ(unknown_status, 400);
  EXPECT_EQ(unknown["code"], "QX-AUTH-REJECTED");
  EXPECT_EQ(unknown["detail"], "No account uses this email");
}

TEST_F(AccountCommandsTest, AnUnfinishedSignUpKeepsItsTokensAndIsReportedWithoutAskingTheCloud) {
  add_signed_up_user("old@example.in");
  sign_in("old@example.in");
  put("busy.7.password", "busy-secret");
  cloud.add_user({.email = "new@example.in",
                  .password = "correct horse",
                  .onboarding_state = "company_pending",
                  .account_type = "company",
                  .pending_invite_type = "ca_firm",
                  .pending_invite_name = "Rao & Co"});

  auto [status, error] =
      call("auth_sign_in_password", {{"email", "New@Example.IN"}, {"password", "correct horse"}});
  EXPECT_EQ(status, 400);
  EXPECT_EQ(error["type"], "invalid_input");
  EXPECT_EQ(error["code"], "QX-AUTH-ONBOARDING-INCOMPLETE");
  EXPECT_EQ(
      error["detail"],
      R"({"account_type":"company","email":"New@Example.IN","has_token":true,"pending_invite":{"name":"Rao & Co","type":"ca_firm"},"state":"company_pending"})");
  // The previous user's entries and Busy login are gone; the sign-up's are stored.
  EXPECT_FALSE(entry("auth.user_email"));
  EXPECT_FALSE(entry("auth.companies"));
  EXPECT_FALSE(entry("busy.7.password"));
  EXPECT_TRUE(entry("auth.access_token"));
  EXPECT_EQ(entry("auth.onboarding_state"), "company_pending");
  EXPECT_EQ(entry("auth.onboarding_email"), "new@example.in");

  const auto before = cloud.requests().size();
  auto [report_status, report] = call("auth_session");
  EXPECT_EQ(report_status, 200);
  EXPECT_EQ(report["signed_in"], false);
  EXPECT_EQ(report["onboarding_state"], "company_pending");
  EXPECT_EQ(report["onboarding_email"], "new@example.in");
  EXPECT_EQ(cloud.requests().size(), before);
}

TEST_F(AccountCommandsTest, RenewalOutcomes) {
  EXPECT_EQ(call("auth_renew_session"), (std::pair<int, Json>{200, "dead"}));  // signed out
  EXPECT_EQ(count_requests("POST", "/api/v1/refresh_token"), 0u);

  add_signed_up_user();
  sign_in();
  const auto first_token = entry("auth.access_token");
  EXPECT_EQ(call("auth_renew_session"), (std::pair<int, Json>{200, "renewed"}));
  EXPECT_NE(entry("auth.access_token"), first_token);
  EXPECT_EQ(count_requests("POST", "/api/v1/refresh_token"), 1u);
  // An expiry that does not read as a time does not stop the request.
  put("auth.refresh_token_expires_at", "next tuesday");
  EXPECT_EQ(call("auth_renew_session"), (std::pair<int, Json>{200, "renewed"}));
  EXPECT_EQ(count_requests("POST", "/api/v1/refresh_token"), 2u);

  // The server cannot answer: nothing stored changes.
  const auto token = entry("auth.access_token");
  const auto refresh = entry("auth.refresh_token");
  for (ScriptedReply reply : {ScriptedReply{.status = 500, .body = R"({"message":"boom"})"},
                              ScriptedReply{.status = 200, .body = R"({"data":{"access_tok)"}}) {
    cloud.script("POST", "/api/v1/refresh_token", reply);
    EXPECT_EQ(call("auth_renew_session"), (std::pair<int, Json>{200, "unreachable"})) << reply.body;
    EXPECT_EQ(entry("auth.access_token"), token);
    EXPECT_EQ(entry("auth.refresh_token"), refresh);
  }

  // The server refuses the refresh token: dead, and still nothing is deleted by the renewal.
  for (int status : {401, 422}) {
    cloud.script("POST", "/api/v1/refresh_token",
                 {.status = status, .body = R"({"message":"no"})"});
    EXPECT_EQ(call("auth_renew_session"), (std::pair<int, Json>{200, "dead"})) << status;
    EXPECT_EQ(entry("auth.access_token"), token);
  }

  // A stored expiry that has passed: dead without a request.
  const auto requests = count_requests("POST", "/api/v1/refresh_token");
  put("auth.refresh_token_expires_at", "2020-01-01T00:00:00Z");
  EXPECT_EQ(call("auth_renew_session"), (std::pair<int, Json>{200, "dead"}));
  EXPECT_EQ(count_requests("POST", "/api/v1/refresh_token"), requests);
  // A blank refresh token: dead without a request.
  put("auth.refresh_token", "   ");
  ASSERT_TRUE(vault->remove_now("auth.refresh_token_expires_at"));
  EXPECT_EQ(call("auth_renew_session"), (std::pair<int, Json>{200, "dead"}));
  EXPECT_EQ(count_requests("POST", "/api/v1/refresh_token"), requests);
}

TEST_F(AccountCommandsTest, RenewalsStartedTogetherShareOneRequest) {
  add_signed_up_user();
  sign_in();
  const std::string refused = *entry("auth.access_token");
  Runtime rt(4);
  auto a = boost::asio::co_spawn(rt.executor(), app::session::renew_session(*state, refused),
                                 boost::asio::use_future);
  auto b = boost::asio::co_spawn(rt.executor(), app::session::renew_session(*state, refused),
                                 boost::asio::use_future);
  EXPECT_EQ(a.get(), app::session::Renewal::Renewed);
  EXPECT_EQ(b.get(), app::session::Renewal::Renewed);
  EXPECT_EQ(count_requests("POST", "/api/v1/refresh_token"), 1u);
  EXPECT_NE(entry("auth.access_token"), refused);
}

TEST_F(AccountCommandsTest, ARefusedTokenIsRenewedOnceAndOnlyARefusedRenewalEndsTheSession) {
  add_signed_up_user();
  sign_in();
  put("busy.companies", "[7]");
  put("busy.7.password", "busy-secret");
  put("busy.7.port", "981");

  // The access token has expired on the server: the report renews and goes on signed in.
  cloud.advance_clock(std::chrono::hours(2));
  auto [renewed_status, renewed] = call("auth_session");
  EXPECT_EQ(renewed_status, 200);
  EXPECT_EQ(renewed["signed_in"], true);
  EXPECT_EQ(count_requests("POST", "/api/v1/refresh_token"), 1u);

  // Refused again, and the renewal cannot reach the server: an error, and the session stays.
  cloud.advance_clock(std::chrono::hours(2));
  cloud.script("POST", "/api/v1/refresh_token", {.status = 503, .body = R"({"message":"down"})"});
  auto [down_status, down] = call("auth_session");
  EXPECT_EQ(down_status, 400);
  EXPECT_EQ(down["type"], "cloud_unavailable");
  EXPECT_EQ(down["code"], "QX-AUTH-NET-001");
  EXPECT_TRUE(entry("auth.access_token"));
  EXPECT_EQ(entry("busy.7.password"), "busy-secret");

  // The refresh token is refused: signed out, every session entry and the Busy login gone.
  cloud.script("POST", "/api/v1/refresh_token",
               {.status = 401, .body = R"({"message":"expired"})"});
  auto [dead_status, dead] = call("auth_session");
  EXPECT_EQ(dead_status, 200);
  EXPECT_EQ(dead["signed_in"], false);
  for (const char* gone : {"auth.access_token", "auth.refresh_token", "auth.companies",
                           "auth.user_email", "busy.7.password", "busy.companies"})
    EXPECT_FALSE(entry(gone)) << gone;
  EXPECT_EQ(entry("busy.7.port"), "981");
}

// The cloud accepts the token but its reply says nothing readable about the session: the user is
// signed in, and who they are, their company and their firms are the ones stored at sign-in.
TEST_F(AccountCommandsTest, AnAcceptedTokenWithAnUnreadableReplyReportsWhatTheVaultHolds) {
  add_signed_up_user();
  sign_in();
  const std::string firms = R"([{"id":4,"name":"Rao & Co","role":"partner"}])";
  put("auth.ca_firms", firms);
  for (const char* body : {"plain text", "", "{}", R"({"data":null})", R"({"data":[1]})",
                           R"({"data":{"user_email":"other@example.in","user_id":"x"}})",
                           R"({"data":{"companies":[{"id":"1"}],"ca_firms":[{"id":9}]}})"}) {
    cloud.script("GET", "/api/v1/authenticate_access_token", {.body = body});
    auto [status, report] = call("auth_session");
    EXPECT_EQ(status, 200) << body << " -> " << report;
    EXPECT_EQ(report["signed_in"], true) << body;
    EXPECT_EQ(report["user_email"], "asha@example.in") << body;
    EXPECT_EQ(report["user_name"], "Asha Rao") << body;
    EXPECT_EQ(report["company_name"], "Acme Traders") << body;
    EXPECT_EQ(report["workspace"], "ca_firm") << body;
    ASSERT_EQ(report["firms"].size(), 1u) << body;
    EXPECT_EQ(report["firms"][0]["name"], "Rao & Co") << body;
    EXPECT_EQ(entry("auth.ca_firms"), firms) << body;
    EXPECT_TRUE(entry("auth.access_token")) << body;
  }
}

// Where the reply is silent the report reads the vault, and the vault's damage is no error.
TEST_F(AccountCommandsTest, SessionReportEdgeCases) {
  const auto checks = [&] { return count_requests("GET", "/api/v1/authenticate_access_token"); };
  // A stored sign-up state without a token: the plain signed-out report.
  put("auth.onboarding_state", "profile_pending");
  EXPECT_EQ(call("auth_session").second, Json::parse(R"({"signed_in":false,"tenant_id":null,
      "user_email":null,"user_name":null,"company_name":null,"workspace":"company","firms":[],
      "onboarding_state":null,"onboarding_email":null})"));

  add_signed_up_user();
  sign_in();
  // A state with spaces around it is read trimmed; the cloud is not asked until it is "active".
  put("auth.onboarding_state", "  profile_pending ");
  put("auth.onboarding_email", " new@example.in ");
  auto before = checks();
  auto [pending_status, pending] = call("auth_session");
  EXPECT_EQ(pending_status, 200);
  EXPECT_EQ(pending["signed_in"], false);
  EXPECT_EQ(pending["onboarding_state"], "profile_pending");
  EXPECT_EQ(pending["onboarding_email"], "new@example.in");
  EXPECT_EQ(checks(), before);
  EXPECT_TRUE(entry("auth.access_token"));
  put("auth.onboarding_state", " active ");
  EXPECT_EQ(call("auth_session").second["signed_in"], true);
  EXPECT_EQ(checks(), before + 1);

  struct Case {
    const char* what;
    const char* reply;        // the token check's `data`
    const char* ca_firms;     // auth.ca_firms before (nullptr: absent)
    const char* firms_after;  // auth.ca_firms afterwards (nullptr: absent)
    std::size_t firms;
    const char* workspace;
  };
  const std::string one_firm = R"([{"id":4,"name":"Rao & Co"}])";
  const Case cases[] = {
      {"firms kept from the vault", R"({"access_token":"t"})", one_firm.c_str(), one_firm.c_str(),
       1, "ca_firm"},
      {"a default workspace only", R"({"access_token":"t","default_workspace":"company"})",
       one_firm.c_str(), "[]", 0, "company"},
      {"stored firms that are not JSON", R"({"access_token":"t"})", "not json", "not json", 0,
       "company"},
      {"stored firms absent", R"({"access_token":"t"})", nullptr, nullptr, 0, "company"},
  };
  for (const auto& c : cases) {
    if (c.ca_firms)
      put("auth.ca_firms", c.ca_firms);
    else
      ASSERT_TRUE(vault->remove_now("auth.ca_firms"));
    cloud.script("GET", "/api/v1/authenticate_access_token",
                 {.body = std::string(R"({"data":)") + c.reply + "}"});
    auto [status, report] = call("auth_session");
    EXPECT_EQ(status, 200) << c.what << " " << report;
    EXPECT_EQ(report["signed_in"], true) << c.what;
    EXPECT_EQ(report["firms"].size(), c.firms) << c.what;
    EXPECT_EQ(report["workspace"], c.workspace) << c.what;
    EXPECT_EQ(entry("auth.ca_firms"),
              c.firms_after ? std::optional<std::string>(c.firms_after) : std::nullopt)
        << c.what;
  }

  // A stored company id that is not in the list, with two companies and no default: no name.
  put("auth.companies",
      R"([{"id":1,"name":"One","is_default":false},{"id":2,"name":"Two","is_default":false}])");
  put("auth.company_id", " 99 ");
  EXPECT_EQ(call("auth_session").second["company_name"], nullptr);
  put("auth.company_id", " 2 ");
  EXPECT_EQ(call("auth_session").second["company_name"], "Two");
}

TEST_F(AccountCommandsTest, SignOutStopsStreamsAndForgetsEveryLoginEvenWhenTheCloudIsDown) {
  add_signed_up_user();
  sign_in();
  auto [id, running] = app::register_stream(*state->streams, company_id);
  put("app.active_company_id", std::to_string(company_id));
  put("tally." + std::to_string(company_id) + ".integration_id", "17");
  // The list names only company 3; company 9's login is out of step with it.
  put("busy.companies", "[3]");
  for (const char* name :
       {"busy.3.user", "busy.3.password", "busy.9.user", "busy.9.password", "busy.9.port"})
    put(name, "x");
  cloud.script("POST", "/api/v1/sign_out", {.status = 502, .body = ""});

  telemetry::LogCapture capture;
  EXPECT_EQ(call("auth_sign_out"), (std::pair<int, Json>{200, nullptr}));
  EXPECT_FALSE(running->load());
  EXPECT_EQ(state->streams->with([](const app::StreamRegistry& r) { return r.size(); }), 0u);
  for (const char* gone :
       {"auth.access_token", "auth.refresh_token", "auth.token_expires_at", "auth.user_id",
        "auth.companies", "auth.ca_firms", "app.active_company_id", "busy.companies", "busy.3.user",
        "busy.3.password", "busy.9.user", "busy.9.password"})
    EXPECT_FALSE(entry(gone)) << gone;
  EXPECT_EQ(entry("busy.9.port"), "x");
  EXPECT_EQ(entry("tally." + std::to_string(company_id) + ".integration_id"), "17");
  bool warned = false;
  for (auto& r : capture.records_for("qx_application::commands::auth"))
    warned = warned ||
             r["fields"]["message"] == "server-side sign-out failed; clearing local session anyway";
  EXPECT_TRUE(warned);
  EXPECT_EQ(call("auth_session").second["signed_in"], false);

  // Signed out: no server is asked.
  const auto before = cloud.requests().size();
  EXPECT_EQ(call("auth_sign_out"), (std::pair<int, Json>{200, nullptr}));
  EXPECT_EQ(cloud.requests().size(), before);
}

TEST_F(AccountCommandsTest, SignOutForgetsEveryBusyLoginWhenTheListIsDamaged) {
  add_signed_up_user();
  for (const char* damaged : {"{\"7\":1}", "[1.5]", "[7] trailing", "not json", ""}) {
    sign_in();
    put("busy.companies", damaged);
    for (const char* name : {"busy.7.user", "busy.7.password", "busy.12.password"}) put(name, "x");
    EXPECT_EQ(call("auth_sign_out"), (std::pair<int, Json>{200, nullptr})) << damaged;
    for (const char* gone :
         {"busy.companies", "busy.7.user", "busy.7.password", "busy.12.password"})
      EXPECT_FALSE(entry(gone)) << damaged << " " << gone;
  }
}

}  // namespace
}  // namespace qx::desktop::ipc
