// The sign-up and mobile-verification commands through the dispatcher against the fake cloud,
// with a real vault file.
#include "desktop/ipc/session_test_fixture.hpp"
#include "telemetry/capture.hpp"

namespace qx::desktop::ipc {
namespace {

using testing::ScriptedReply;

// Each test starts with a running app, a fake cloud and a vault. `call` sends a command and gives
// its status and body, `entry` and `put` read and write vault entries, and `cloud` shows what was
// sent or scripts the next answer.
class OnboardingCommandsTest : public SessionFixture {
 protected:
  void SetUp() override {
    // The base fixture is set up before start() is called.
    SessionFixture::SetUp();
    start();
  }
  // signed_up_to_profile: a new sign-up whose code was proven; its e-mail.
  std::string verified_sign_up(const std::string& type = "company") {
    // The address is fixed, and several tests spell it out again when they look up the user or the
    // vault entry, so a change here has to be made there too.
    const std::string email = "new@example.in";
    // EXPECT and not ASSERT, because a fatal assertion in GoogleTest needs a function that returns
    // void. After a failure the helper therefore runs on, and the caller's own checks fail too.
    EXPECT_EQ(call("onboarding_start", {{"email", email}, {"accountType", type}}).first, 200);
    // The code is read from the fake for this address, so onboarding_start has to come first.
    auto [status, body] =
        call("onboarding_verify", {{"email", email}, {"otp", cloud.sign_up_code(email)}});
    EXPECT_EQ(status, 200) << body;
    return email;
  }
  Json profile(const std::string& email = "") {
    // The name is padded on purpose. With the default empty e-mail the handler has to fall back on
    // the address stored at sign-up, so verified_sign_up() must have run.
    return {{"email", email},
            {"full_name", " Asha Rao "},
            {"password", "Str0ng!pw"},
            {"password_confirmation", "Str0ng!pw"},
            {"terms_accepted", true}};
  }
  // True both for an absent key and for a null one. The contains() test has to come first, because
  // reading a missing key of a const Json is not allowed.
  static bool no_detail(const Json& error) {
    return !error.contains("detail") || error["detail"].is_null();
  }
};

// A key given twice inside a record argument is refused before anything is sent, at any depth
// of the record; the command's own argument keys keep the last one given, as the host's JSON does.
TEST_F(OnboardingCommandsTest, AKeyGivenTwiceInARecordArgumentIsRefused) {
  // Signed in first, so that a missing session cannot be what refuses the commands below.
  add_signed_up_user();
  ASSERT_EQ(
      call("auth_sign_in_password", {{"email", "asha@example.in"}, {"password", "correct horse"}})
          .first,
      200);
  // Counted after the sign-in, whose own requests would otherwise spoil the comparison at the end
  // of the loop.
  const std::size_t before = cloud.requests().size();
  // The arguments are raw text because a Json object cannot hold the same key twice. In the
  // journal case the repeated key sits in an element of `lines`, yet the error names just the
  // outer argument `request` and the key `ledger`, with no path between them.
  struct Case {
    std::string command, args, error;
  } cases[] = {
      {"onboarding_create_company", R"({"input": {"name": "Acme", "pan": "A", "name": "Beta"}})",
       "invalid args `input` for command `onboarding_create_company`: duplicate field `name`"},
      {"uploads_list", R"({"query": {"page": 1, "per_page": 20, "page": 2}})",
       "invalid args `query` for command `uploads_list`: duplicate field `page`"},
      {"agent_drafts", R"({"companyId": 7, "filter": {"vaspUploadId": 9, "vaspUploadId": 10}})",
       "invalid args `filter` for command `agent_drafts`: duplicate field `vaspUploadId`"},
      {"agent_push_journal",
       R"({"companyId": 7, "request": {"journalEntryId": 3, "lines": [{"index": 0, "side": "debit",
          "amountPaise": 1, "ledger": "Rent", "ledger": "Cash"}]}})",
       "invalid args `request` for command `agent_push_journal`: duplicate field `ledger`"},
  };
  for (const auto& c : cases) {
    // call_text passes the text on as written, so the duplicate reaches the command's own parsing.
    auto [status, body] = call_text(c.command, c.args);
    EXPECT_EQ(status, 400) << c.command;
    EXPECT_EQ(body, c.error) << c.command;
  }
  // An unchanged count shows that none of the four commands got as far as the cloud.
  EXPECT_EQ(cloud.requests().size(), before);

  // The same key twice among the command's own keys: the last one counts.
  auto [status, body] = call_text("onboarding_lookup_gstin",
                                  R"({"gstin": "27AAAAA0000A1Z5", "gstin": "29AAAAA0000A1Z5"})");
  (void)status;
  (void)body;
  // Neither GSTIN was added to the fake, so the answer is of no interest here. The query that was
  // sent shows which of the two values was used: the second, starting with 29.
  EXPECT_NE(cloud.last_request("GET", "/api/v1/onboarding/companies/lookup")
                .query.find("29AAAAA0000A1Z5"),
            std::string::npos);
}

TEST_F(OnboardingCommandsTest, ACompanySignUpFromEmailToSignedIn) {
  // An earlier user's session on this computer goes once the new code is proven.
  add_signed_up_user();
  ASSERT_EQ(
      call("auth_sign_in_password", {{"email", "asha@example.in"}, {"password", "correct horse"}})
          .first,
      200);

  // Padding and capitals go in; the reply and the stored e-mail must both hold the trimmed,
  // lower-case form, as later steps rely on the stored one.
  auto [start_status, started] =
      call("onboarding_start", {{"email", "  New@Example.IN "}, {"accountType", "company"}});
  ASSERT_EQ(start_status, 200) << started;
  EXPECT_EQ(
      started,
      (Json{{"state", "otp_pending"}, {"email", "new@example.in"}, {"account_type", "company"}}));
  EXPECT_EQ(entry("auth.onboarding_state"), "otp_pending");
  EXPECT_EQ(entry("auth.onboarding_email"), "new@example.in");

  // Resend trims but keeps the capitals; the fake only knows the lower-case address.
  EXPECT_EQ(call("onboarding_resend", {{"email", " new@example.in "}}),
            (std::pair<int, Json>{200, {{"message", "A new code was sent to new@example.in"}}}));
  call("onboarding_resend", {{"email", " NEW@example.in "}});
  EXPECT_EQ(Json::parse(cloud.last_request("POST", "/api/v1/onboarding/otp/resend").body)["email"],
            "NEW@example.in");

  auto [wrong_status, wrong] =
      call("onboarding_verify", {{"email", "new@example.in"}, {"otp", "000000"}});
  EXPECT_EQ(wrong_status, 400);
  EXPECT_EQ(wrong["code"], "QX-ONB-INVALID-CODE");
  EXPECT_EQ(wrong["detail"], "Invalid or expired verification code.");
  // Verification replaces the session only when the code is right, so a mistyped code must not
  // sign the earlier user out.
  EXPECT_EQ(entry("auth.user_email"), "asha@example.in");  // still the earlier session

  const std::string code = cloud.sign_up_code("new@example.in");
  // Here both inputs need tidying: the e-mail has a capital and the code a space on each side, and
  // the code must still match.
  auto [verify_status, verified] =
      call("onboarding_verify", {{"email", "New@example.in"}, {"otp", " " + code + " "}});
  ASSERT_EQ(verify_status, 200) << verified;
  // `account_type` is null in this reply, although the sign-up was started with `company`.
  EXPECT_EQ(
      verified,
      (Json{{"state", "profile_pending"}, {"email", "new@example.in"}, {"account_type", nullptr}}));
  // The earlier user's name and companies are gone, but there is an access token again: the one
  // the remaining sign-up steps use. The new user's e-mail is not yet stored as a signed-in one.
  EXPECT_FALSE(entry("auth.user_email"));
  EXPECT_FALSE(entry("auth.companies"));
  EXPECT_TRUE(entry("auth.access_token"));
  EXPECT_EQ(entry("auth.onboarding_state"), "profile_pending");

  // A blank e-mail in the profile is the stored sign-up e-mail.
  auto [profile_status, profiled] = call("onboarding_profile", {{"input", profile("  ")}});
  ASSERT_EQ(profile_status, 200) << profiled;
  EXPECT_EQ(profiled, (Json{{"state", "company_pending"},
                            {"email", "new@example.in"},
                            {"ca_firms", Json::array()},
                            {"company_seo", nullptr}}));
  // The reply alone would not show what was sent, so the request body is checked as well: the two
  // blanks were replaced before the request went out.
  EXPECT_EQ(Json::parse(cloud.last_request("PUT", "/api/v1/onboarding/profile").body)["email"],
            "new@example.in");

  // The GSTIN lookup, found and refused.
  cloud.add_gstin({.gstin = "29ABCDE1234F1Z5",
                   .legal_name = "Beta Foods Pvt Ltd",
                   .state_code = "29",
                   .state_name = "Karnataka"});
  // Fields not given to the fake come back as null keys and are not left out. The PAN was not
  // given either: it is the GSTIN without its first two and last three characters, so
  // 29ABCDE1234F1Z5 gives ABCDE1234F.
  auto [found_status, found] = call("onboarding_lookup_gstin", {{"gstin", "29ABCDE1234F1Z5"}});
  ASSERT_EQ(found_status, 200) << found;
  EXPECT_EQ(
      found,
      Json::parse(R"({"gstin":"29ABCDE1234F1Z5","legal_name":"Beta Foods Pvt Ltd","trade_name":null,
      "pan":"ABCDE1234F","constitution":null,"taxpayer_type":null,"registered_address":null,"state_code":"29",
      "state_name":"Karnataka","registration_date":null,"status":"Active"})"));
  // The refusal's detail is a string that itself holds JSON text, which is why it is compared with
  // a raw string, key order included.
  auto [missing_status, missing] = call("onboarding_lookup_gstin", {{"gstin", "27ZZZZZ9999Z1Z9"}});
  EXPECT_EQ(missing_status, 400);
  EXPECT_EQ(missing["code"], "QX-ONB-LOOKUP-FAILED");
  EXPECT_EQ(missing["detail"],
            R"({"message":"No registration found for this GSTIN","status":"not_found"})");

  // A company the cloud already has: the match, an access request, then a workspace anyway.
  const auto other = cloud.add_user({.email = "owner@beta.in", .password = "pw-12345"});
  // The company belongs to another user and has the GSTIN looked up above, which is what makes the
  // creation below collide. Its id comes back inside the match token.
  const auto beta = cloud.add_company(other, {.name = "Beta Foods", .gst = "29ABCDE1234F1Z5"});
  // The PAN is empty on purpose: a later check expects the key to be left out of the request
  // instead of being sent blank.
  const Json input = {{"name", "Beta Foods"}, {"gstin", "29ABCDE1234F1Z5"}, {"pan", ""}};
  auto [match_status, match] = call("onboarding_create_company", {{"input", input}});
  EXPECT_EQ(match_status, 400);
  EXPECT_EQ(match["code"], "QX-ONB-COMPANY-EXISTS");
  // The detail is JSON text again, so it has to be parsed before its facts can be compared.
  const Json facts = Json::parse(match["detail"].get<std::string>());
  EXPECT_EQ(facts, (Json{{"match_token", "match-" + std::to_string(beta)},
                         {"message", "A workspace for this GSTIN already exists"},
                         {"name", "Beta Foods"}}));
  // Reads the latest creation request each time it is called, so it has to be used before the next
  // onboarding_create_company.
  const auto sent_body = [&] {
    return Json::parse(cloud.last_request("POST", "/api/v1/onboarding/companies").body);
  };
  EXPECT_FALSE(sent_body().contains("confirm_new_workspace"));  // not given: not sent
  // Given as false it is sent as false, and the service still answers with the match.
  Json not_anyway = input;
  not_anyway["confirm_new_workspace"] = false;
  EXPECT_EQ(call("onboarding_create_company", {{"input", not_anyway}}).second["code"],
            "QX-ONB-COMPANY-EXISTS");
  // False and absent are kept apart on the way to the cloud: the first attempt sent no key, this
  // one sends false.
  EXPECT_EQ(sent_body()["confirm_new_workspace"], false);
  EXPECT_EQ(call("onboarding_request_access", {{"matchToken", facts["match_token"]}}),
            (std::pair<int, Json>{
                200, {{"id", 1}, {"status", "pending"}, {"company_name", "Beta Foods"}}}));
  // Asking for access does not move the sign-up on, so the user can still create a workspace of
  // their own next.
  EXPECT_EQ(entry("auth.onboarding_state"), "company_pending");

  // Starts again from the untouched input; just the confirmation differs from the refused
  // attempts.
  Json anyway = input;
  anyway["confirm_new_workspace"] = true;
  auto [created_status, created] = call("onboarding_create_company", {{"input", anyway}});
  ASSERT_EQ(created_status, 200) << created;
  EXPECT_EQ(created["state"], "active");
  EXPECT_EQ(created["company"]["trade_name"], nullptr);
  EXPECT_FALSE(sent_body().contains("pan"));
  EXPECT_EQ(sent_body()["confirm_new_workspace"], true);
  // Creating the company marks the sign-up active but leaves both vault entries in place, because
  // onboarding_finish still needs them.
  EXPECT_EQ(entry("auth.onboarding_state"), "active");
  EXPECT_EQ(entry("auth.onboarding_email"), "new@example.in");

  // Finishing turns the sign-up into an ordinary login: it returns the user and company, then both
  // sign-up entries must be gone and auth_session must report a signed-in user.
  auto [finish_status, login] = call("onboarding_finish");
  ASSERT_EQ(finish_status, 200) << login;
  EXPECT_EQ(login["user_email"], "new@example.in");
  EXPECT_EQ(login["company_name"], "Beta Foods");
  EXPECT_FALSE(entry("auth.onboarding_state"));
  EXPECT_FALSE(entry("auth.onboarding_email"));
  EXPECT_EQ(call("auth_session").second["signed_in"], true);
}

// With the built-in log filter, the profile step's span is written and records no field: the
// name, e-mail and password of a profile are nowhere in the log.
TEST_F(OnboardingCommandsTest, TheLogOfASignUpKeepsNoneOfItsValues) {
  // The sign-up is done before the capture starts, so the records checked below come from the
  // profile step.
  const std::string email = verified_sign_up();
  telemetry::LogCapture capture;
  // The e-mail is passed explicitly here, so it is among the command's arguments and the search
  // for it in the log means something.
  auto [status, body] = call("onboarding_profile", {{"input", profile(email)}});
  ASSERT_EQ(status, 200) << body;
  std::size_t in_span = 0;
  for (const auto& r : capture.records()) {
    // The whole record is searched as text, so a value would be found in a field or a span as well
    // as in the message.
    const std::string text = r.dump();
    EXPECT_EQ(text.find("Asha Rao"), std::string::npos) << text;
    EXPECT_EQ(text.find(email), std::string::npos) << text;
    EXPECT_EQ(text.find("Str0ng!pw"), std::string::npos) << text;
    if (r.contains("span") && r["span"]["name"] == "onboarding_profile") {
      ++in_span;
      // Comparing the whole span object makes the test fail as soon as the span records any field
      // besides its name.
      EXPECT_EQ(r["span"], Json({{"name", "onboarding_profile"}})) << text;
    }
  }
  // Without this count the checks above would also pass on an empty log.
  EXPECT_GT(in_span, 0u) << "nothing was logged inside the command's span";
}

TEST_F(OnboardingCommandsTest, FinishingNeedsAnActiveSignUp) {
  // With no session the command is refused locally, as the empty request list below shows.
  auto [none_status, none] = call("onboarding_finish");
  EXPECT_EQ(none_status, 400);
  EXPECT_EQ(none["code"], "QX-AUTH-401");
  EXPECT_TRUE(cloud.requests().empty());

  verified_sign_up();
  // The server cannot be asked: the stored word stands.
  cloud.script("GET", "/api/v1/onboarding/state", {.status = 503, .body = ""});
  // With the server answering 503, the step named in the detail is the one stored by the
  // verification.
  EXPECT_EQ(call("onboarding_finish").second["detail"],
            "Sign-up is not finished yet (at profile_pending).");
  // The step is compared exactly: `Active` with a capital is not `active`, so finishing is still
  // refused, and the message repeats the stored word as it is.
  put("auth.onboarding_state", "Active");
  EXPECT_EQ(call("onboarding_finish").second["detail"], "Sign-up is not finished yet (at Active).");
  // With neither a step nor an e-mail stored there is no word to quote, so the message falls back
  // to `an unknown step`.
  ASSERT_TRUE(vault->remove_now("auth.onboarding_state"));
  ASSERT_TRUE(vault->remove_now("auth.onboarding_email"));
  EXPECT_EQ(call("onboarding_finish").second["detail"],
            "Sign-up is not finished yet (at an unknown step).");

  // A sign-up finished elsewhere: the server's word lets it through, and is not stored.
  put("auth.onboarding_email", "new@example.in");
  put("auth.onboarding_state", "company_pending");
  // The fake's own user is made active as well as the scripted state reply, so that the two agree
  // when the sign-up is finished. The returned zero is not used.
  cloud.with_state([](testing::FakeCloudState& s) {
    s.user_by_email("new@example.in")->onboarding_state = "active";
    return 0;
  });
  cloud.script("GET", "/api/v1/onboarding/state",
               {.status = 200, .body = R"({"state":"active","email":"new@example.in"})"});
  // The vault still says company_pending, so getting a 200 here depends on the server's answer.
  auto [ok_status, login] = call("onboarding_finish");
  EXPECT_EQ(ok_status, 200) << login;
  EXPECT_EQ(login["user_email"], "new@example.in");
}

TEST_F(OnboardingCommandsTest, RefusalsAndTheStateOfASignUp) {
  const auto asha = add_signed_up_user();
  // A null account type is accepted as not given, so the refusal is about the account. The capital
  // in the address does not hide the existing user.
  auto [exists_status, exists] =
      call("onboarding_start", {{"email", "Asha@example.in"}, {"accountType", nullptr}});
  EXPECT_EQ(exists_status, 400);
  EXPECT_EQ(exists["code"], "QX-ONB-ACCOUNT-EXISTS");
  EXPECT_EQ(exists["detail"], "An account with this email already exists. Please sign in instead.");
  // A refused start must leave no half-begun sign-up in the vault.
  EXPECT_FALSE(entry("auth.onboarding_state"));

  // A token the server refuses for this e-mail (another user's): asked again as anyone, with
  // all six keys.
  const std::string email = verified_sign_up();
  // Overwrites the new sign-up's token with one for the other user, while the e-mail asked about
  // stays the new one.
  put("auth.access_token", cloud.sign_in(asha).first);
  auto [state_status, known] = call("onboarding_state", {{"email", " NEW@example.in"}});
  ASSERT_EQ(state_status, 200) << known;
  EXPECT_EQ(known["state"], "profile_pending");
  EXPECT_EQ(known["full_name"], nullptr);
  EXPECT_EQ(known.size(), 6u);
  // Two requests for a single command: the first with the refused token, the second without one.
  EXPECT_EQ(count_requests("GET", "/api/v1/onboarding/state"), 2u);

  // Without a token the service names no one: an unknown e-mail still waits for its code, and
  // a known sign-up is told without its id, name or phone; with its own token they come back.
  ASSERT_TRUE(vault->remove_now("auth.access_token"));
  struct Case {
    const char* email;
    const char* state;
    bool named;
  };
  const Case states[] = {{"nobody@example.in", "otp_pending", false},
                         {"asha@example.in", "active", false}};
  for (const auto& c : states) {
    auto [s, reply] = call("onboarding_state", {{"email", c.email}});
    ASSERT_EQ(s, 200) << c.email << " " << reply;
    EXPECT_EQ(reply["state"], c.state) << c.email;
    EXPECT_EQ(reply["id"], nullptr) << c.email;
    EXPECT_EQ(reply["full_name"], nullptr) << c.email;
    // What is withheld is sent as null, so the reply keeps its six keys whoever asks.
    EXPECT_EQ(reply.size(), 6u) << c.email;
  }
  put("auth.access_token", cloud.sign_in(asha).first);
  auto [own_status, own] = call("onboarding_state", {{"email", "asha@example.in"}});
  ASSERT_EQ(own_status, 200) << own;
  // The same e-mail as in the loop above, now asked with the user's own token: the id and name
  // that were null are filled in.
  EXPECT_EQ(own["id"], asha);
  EXPECT_NE(own["full_name"], nullptr);

  // Unreachable: cloud_unavailable without a detail.
  cloud.script("POST", "/api/v1/onboarding/otp/resend",
               {.status = 502, .body = "<html>bad gateway</html>"});
  auto [net_status, net] = call("onboarding_resend", {{"email", email}});
  // The command's own status is 400 although the cloud answered 502; callers tell the cases apart
  // by `type` and `code`. The HTML body must not turn up as a detail.
  EXPECT_EQ(net_status, 400);
  EXPECT_EQ(net["type"], "cloud_unavailable");
  EXPECT_EQ(net["code"], "QX-ONB-NET");
  EXPECT_TRUE(no_detail(net));

  // Too many wrong codes: the server's own words.
  cloud.script("POST", "/api/v1/onboarding/otp/verify",
               {.status = 429, .body = R"({"message":"Too many attempts. Wait."})"});
  // The reply is scripted, so the code given here plays no part in the outcome.
  auto [locked_status, locked] = call("onboarding_verify", {{"email", email}, {"otp", "1"}});
  EXPECT_EQ(locked["code"], "QX-ONB-LOCKED");
  EXPECT_EQ(locked["detail"], "Too many attempts. Wait.");
}

TEST_F(OnboardingCommandsTest, RecordArgumentsAreCheckedBeforeAnythingIsSent) {
  // A proven sign-up gives the commands a session, so that the record's contents are what they are
  // refused for.
  verified_sign_up();
  const auto before = cloud.requests().size();
  struct Case {
    const char* command;
    Json input;
    const char* reason;  // part of the rejection text
  };
  // A profile that is complete but for one key, so that the error can be about nothing else.
  Json no_terms = profile();
  no_terms.erase("terms_accepted");
  // Four ways to be wrong: a key removed, a required key never given beside another one that was,
  // null where a string is needed, and the text "true" where a boolean is needed. The last shows
  // that strings are not converted.
  for (const Case& c : {
           Case{"onboarding_profile", no_terms, "missing field `terms_accepted`"},
           Case{"onboarding_create_firm", Json{{"email", "a@b.in"}}, "missing field `name`"},
           Case{"onboarding_create_company", Json{{"name", nullptr}},
                "invalid type: null, expected a string"},
           Case{"onboarding_create_company",
                Json{{"name", "Beta"}, {"confirm_new_workspace", "true"}}, "expected a boolean"},
       }) {
    auto [status, body] = call(c.command, {{"input", c.input}});
    EXPECT_EQ(status, 400) << c.command;
    // Argument errors are plain text, unlike the handlers' errors, which are objects with a code.
    // The check is fatal because get<std::string>() would throw on anything else.
    ASSERT_TRUE(body.is_string()) << body;
    const std::string text = body.get<std::string>();
    // The start is fixed and names the argument and the command; the reason is searched for
    // separately, as more text may stand around it.
    EXPECT_TRUE(
        text.starts_with(std::string("invalid args `input` for command `") + c.command + "`"))
        << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
  }
  EXPECT_EQ(cloud.requests().size(), before);
}

TEST_F(OnboardingCommandsTest, AFirmSignUpKeepsTheSignUpEmail) {
  const std::string email = verified_sign_up("ca_firm");
  // The profile step has to succeed before the firm is created, as in a real sign-up.
  ASSERT_EQ(call("onboarding_profile", {{"input", profile(email)}}).first, 200);
  // The padded name must come back trimmed, and a null phone number is accepted as not given.
  auto [status, firm] = call("onboarding_create_firm", {{"input",
                                                         {{"name", " Rao & Co "},
                                                          {"phone_number", nullptr},
                                                          {"icai_membership_number", "123456"}}}});
  ASSERT_EQ(status, 200) << firm;
  // The membership number typed at sign-up reaches the cloud.
  EXPECT_EQ(Json::parse(cloud.last_request("POST", "/api/v1/onboarding/ca_firms").body)
                .value("icai_membership_number", ""),
            "123456");
  EXPECT_EQ(firm["state"], "active");
  // The command takes `billing_email` out of the firm record, which leaves five keys.
  EXPECT_EQ(firm["ca_firm"].size(), 5u);
  EXPECT_EQ(firm["ca_firm"]["name"], "Rao & Co");
  // Creating a firm also yields a default company, named after the trimmed firm name with ` (own
  // books)` added.
  EXPECT_EQ(firm["default_company"]["name"], "Rao & Co (own books)");
  // The input held no e-mail, and the stored one must still be the address the sign-up began with.
  EXPECT_EQ(entry("auth.onboarding_email"), email);

  // The name differs from the first firm's in capitals alone, so `rao & co` must count as taken by
  // `Rao & Co`.
  auto [taken_status, taken] = call("onboarding_create_firm", {{"input", {{"name", "rao & co"}}}});
  EXPECT_EQ(taken_status, 400);
  EXPECT_EQ(taken["code"], "QX-ONB-FIRM-NAME-TAKEN");
  EXPECT_EQ(taken["detail"], "A firm with this name already exists");
}

TEST_F(OnboardingCommandsTest, PhoneVerification) {
  for (const char* command :
       {"phone_verification_show", "phone_verification_send_code", "phone_verification_verify"}) {
    // One set of arguments serves all three commands: each reads the key it needs, if any, and the
    // rest are ignored.
    auto [status, error] = call(command, {{"phoneNumber", "9800000000"}, {"code", "1"}});
    EXPECT_EQ(error["code"], "QX-AUTH-401") << command;
  }
  EXPECT_TRUE(cloud.requests().empty());

  // A proven e-mail is enough for the phone commands; the profile has not been filled in at this
  // point.
  verified_sign_up();
  EXPECT_EQ(call("phone_verification_show"),
            (std::pair<int, Json>{200, {{"phone_number", nullptr}, {"verified", false}}}));
  // Just the outer blanks are trimmed; the spaces inside the number stay as typed.
  auto [sent_status, sent] =
      call("phone_verification_send_code", {{"phoneNumber", "  +91 98000 00000 "}});
  ASSERT_EQ(sent_status, 200) << sent;
  EXPECT_EQ(sent["phone_number"], "+91 98000 00000");

  // Three blanks are trimmed to an empty code, which is still sent. The refusal is the cloud's, as
  // the request body checked below shows.
  auto [wrong_status, wrong] = call("phone_verification_verify", {{"code", "   "}});
  EXPECT_EQ(wrong["code"], "QX-ONB-REJECTED");
  EXPECT_EQ(wrong["detail"], "The code is invalid or expired");
  EXPECT_EQ(Json::parse(cloud.last_request("POST", "/api/v1/phone_verification/verify").body),
            (Json{{"code", ""}}));

  // The fake files phone codes by user id, so the id is looked up by e-mail first.
  const auto user = cloud.with_state(
      [](testing::FakeCloudState& s) { return s.user_by_email("new@example.in")->id; });
  // The number is not given again: it is the one kept from the send-code step, now marked as
  // verified.
  EXPECT_EQ(call("phone_verification_verify", {{"code", cloud.phone_code(user)}}),
            (std::pair<int, Json>{200, {{"phone_number", "+91 98000 00000"}, {"verified", true}}}));

  // A step the cloud refuses until the number is proven.
  cloud.script(
      "POST", "/api/v1/onboarding/ca_firms",
      {.status = 422,
       .body = R"({"code":"phone_unverified","message":"Verify your mobile number first"})"});
  auto [refused_status, refused] =
      call("onboarding_create_firm", {{"input", {{"name", "Rao & Co"}}}});
  // The cloud's `phone_unverified` becomes an error code of its own, so this case can be told from
  // other refusals, and the cloud's message is passed on as the detail.
  EXPECT_EQ(refused["code"], "QX-PHONE-UNVERIFIED");
  EXPECT_EQ(refused["detail"], "Verify your mobile number first");
}

}  // namespace
}  // namespace qx::desktop::ipc
