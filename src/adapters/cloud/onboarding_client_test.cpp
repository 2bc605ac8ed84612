/*
 * These tests drive the onboarding gateway through real HTTP requests to a fake cloud and compare
 * what comes back, and often what was sent. Two sign-up stories run against the fake in its
 * stateful mode, where each step needs the account, code or token left by the step before. The
 * other gateway tests use its scripted mode, in which a canned reply is set for a method and path
 * just before the call that consumes it. Errors are flattened to one string, so that kind and
 * payload are checked together. The refusal reader and the text trimmer are also called directly,
 * without a gateway.
 */
#include "adapters/cloud/onboarding_client.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::OnboardingError;
using Kind = OnboardingError::Kind;
using qx::testing::block_on;
using qx::testing::FakeCloud;
using qx::testing::ScriptedReply;

// Builds the kind name, then a space and the payload, with the payload's parts split by `|`. A 409
// for company "A" with token "mt" and message "Exists" gives `CompanyExists A|mt|Exists`. The
// expected strings in the tables below depend on this exact format.
std::string describe(const OnboardingError& e) {
  std::string out(OnboardingError::kind_name(e.kind()));
  // This kind and the lookup kind carry structs of their own, so they return before `text()` is
  // consulted.
  if (e.kind() == Kind::CompanyExists)
    return out + " " + e.company().name + "|" + e.company().match_token + "|" + e.company().message;
  if (e.kind() == Kind::LookupFailed)
    return out + " " + e.lookup().status + "|" + e.lookup().message;
  // An empty text adds no trailing space, so a bare kind name such as `Unauthenticated` also
  // asserts that there is no message.
  if (!e.text().empty()) out += " " + e.text();
  return out;
}

// Success collapses to "ok" whatever the value holds, which lets operations with different result
// types share one table. A test that cares about the value has to inspect the result itself.
template <class T>
std::string outcome(const Result<T, OnboardingError>& r) {
  return r ? "ok" : describe(r.error());
}

// The fake is declared first because members are built in order and destroyed in reverse: its
// address is needed to build the client, and it outlives both client and gateway. The client is
// kept beside the gateway so that a test can change its reply cap.
struct Gateway {
  FakeCloud cloud;
  CloudClientPtr client;
  std::shared_ptr<CloudOnboardingGateway> onboarding;

  // An empty `base` selects the fake's own address. Any other value points the client elsewhere,
  // and the fake then sees none of its requests.
  explicit Gateway(FakeCloud::Mode mode = FakeCloud::Mode::Stateful, std::string base = "")
      : cloud(mode) {
    client =
        *new_onboarding_client(CloudConfig{.base_url = base.empty() ? cloud.base_url() : base});
    onboarding = std::make_shared<CloudOnboardingGateway>(client);
  }
};

TEST(CloudOnboarding, ACompanyOwnerSignsUpAgainstTheCloud) {
  Gateway g;
  // This one owner sets up two later conflicts: the e-mail is already registered, and the company
  // already holds the GSTIN that the new user will submit.
  const auto other = g.cloud.add_user({.email = "owner@acme.in", .password = "pw"});
  g.cloud.add_company(other, {.name = "Acme Traders", .gst = "27AAAPL1234C1Z5"});
  g.cloud.add_gstin({.gstin = "27AAAPL1234C1Z5",
                     .legal_name = "Acme Traders LLP",
                     .state_code = "27",
                     .state_name = "Maharashtra"});
  auto& ob = *g.onboarding;

  EXPECT_EQ(outcome(block_on(ob.submit_email("owner@acme.in", "company"))), "AccountExists");
  // The `+` in the address is deliberate: in a query string a bare `+` means a space, so the
  // address survives only if it is percent-encoded.
  auto started = block_on(ob.submit_email("new+1@acme.in", "company"));
  ASSERT_TRUE(started) << describe(started.error());
  EXPECT_EQ(started->state, "otp_pending");
  EXPECT_EQ(started->account_type, "company");
  auto resent = block_on(ob.resend_otp("new+1@acme.in"));
  ASSERT_TRUE(resent);
  EXPECT_EQ(*resent, "A new code was sent to new+1@acme.in");

  // A single wrong code is refused without ending the sign-up; the right code is still accepted on
  // the next line.
  EXPECT_EQ(outcome(block_on(ob.verify_otp("new+1@acme.in", "000000"))), "InvalidCode");
  auto tokens = block_on(ob.verify_otp("new+1@acme.in", g.cloud.sign_up_code("new+1@acme.in")));
  ASSERT_TRUE(tokens) << describe(tokens.error());
  EXPECT_EQ(tokens->state, "profile_pending");
  EXPECT_EQ(tokens->expires_in, 3600);

  auto state = block_on(ob.sign_up_state("new+1@acme.in", tokens->access_token));
  ASSERT_TRUE(state) << describe(state.error());
  EXPECT_EQ(state->state, "profile_pending");
  // `+` must arrive as `%2B` and `@` as `%40`.
  EXPECT_EQ(g.cloud.requests().back().target, "/api/v1/onboarding/state?email=new%2B1%40acme.in");

  // Each padded or blank field shows a different rule: e-mail and name are trimmed, a blank phone
  // number becomes null, and the password and its confirmation keep their spaces, since trimming
  // them would change the secret the user chose.
  ports::ProfileInput profile{.email = " new+1@acme.in ",
                              .account_type = "company",
                              .full_name = " Ravi Kumar ",
                              .phone_number = "   ",
                              .password = " secret-pw ",
                              .password_confirmation = " secret-pw ",
                              .terms_accepted = true};
  auto saved = block_on(ob.submit_profile(tokens->access_token, profile));
  ASSERT_TRUE(saved) << describe(saved.error());
  EXPECT_EQ(saved->state, "company_pending");
  EXPECT_TRUE(saved->ca_firms.empty());
  // Both sides are parsed, so key order does not matter, but an extra or missing key fails.
  // `account_type` is set in the input and is not part of the body; the blank phone number is sent
  // as an explicit null.
  EXPECT_EQ(
      Json::parse(g.cloud.requests().back().body),
      Json::parse(
          R"({"email":"new+1@acme.in","full_name":"Ravi Kumar","phone_number":null,)"
          R"("password":" secret-pw ","password_confirmation":" secret-pw ","terms_accepted":true})"));
  // Later steps use the token returned by the profile step, not the one from the code step.
  const std::string token = saved->access_token;

  auto facts = block_on(ob.lookup_gstin(token, " 27AAAPL1234C1Z5\t"));
  ASSERT_TRUE(facts) << describe(facts.error());
  EXPECT_EQ((*facts)["legal_name"], "Acme Traders LLP");
  // Indexing a non-const JSON object yields null for an absent key too, so this holds whether the
  // key is null or left out.
  EXPECT_EQ((*facts)["trade_name"], nullptr);
  EXPECT_EQ(outcome(block_on(ob.lookup_gstin(token, "29XXXXX0000X1Z0"))),
            "LookupFailed not_found|No registration found for this GSTIN");

  // The blank legal name is dropped from the body altogether, unlike the profile's blank phone
  // number, which is sent as null.
  ports::CompanyInput company{
      .name = " Acme Traders ", .gstin = "27AAAPL1234C1Z5", .legal_name = "  "};
  auto exists = block_on(ob.create_company(token, company));
  ASSERT_FALSE(exists);
  ASSERT_EQ(exists.error().kind(), Kind::CompanyExists);
  EXPECT_EQ(exists.error().company().name, "Acme Traders");
  EXPECT_EQ(Json::parse(g.cloud.requests().back().body),
            Json::parse(R"({"name":"Acme Traders","gstin":"27AAAPL1234C1Z5"})"));
  // The match token carried by the CompanyExists error is all that is needed to ask for access, so
  // the refusal leads straight into this call.
  auto asked = block_on(ob.request_company_access(token, exists.error().company().match_token));
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->status, "pending");
  EXPECT_EQ(asked->company_name, "Acme Traders");

  // The input is passed by value, so the same struct can be sent again. With the flag set, the
  // GSTIN that was refused a moment ago is accepted for a second company.
  company.confirm_new_workspace = true;
  auto created = block_on(ob.create_company(token, company));
  ASSERT_TRUE(created) << describe(created.error());
  EXPECT_EQ(created->state, "active");
  EXPECT_EQ(created->company.name, "Acme Traders");
  EXPECT_FALSE(created->company.legal_name);

  // The mobile number: none, sent a code, proved.
  auto phone = block_on(ob.phone_verification(token));
  ASSERT_TRUE(phone);
  EXPECT_FALSE(phone->phone_number);
  EXPECT_EQ(g.cloud.requests().back().body, "");
  auto sent = block_on(ob.send_phone_code(token, "919876543210"));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->phone_number, "919876543210");
  EXPECT_FALSE(sent->verified);
  // The wording resembles a wrong sign-up code, yet the kind stays Rejected: turning such a
  // message into InvalidCode belongs to `verify_otp` alone.
  EXPECT_EQ(outcome(block_on(ob.verify_phone_code(token, "000000"))),
            "Rejected The code is invalid or expired");
  // The fake keeps phone codes by user id, so the id is looked up from the e-mail first.
  const auto user_id =
      g.cloud.with_state([](auto& st) { return st.user_by_email("new+1@acme.in")->id; });
  auto proved = block_on(ob.verify_phone_code(token, g.cloud.phone_code(user_id)));
  ASSERT_TRUE(proved) << describe(proved.error());
  EXPECT_TRUE(proved->verified);
}

TEST(CloudOnboarding, ACharteredAccountantCreatesAFirm) {
  Gateway g;
  auto& ob = *g.onboarding;
  ASSERT_TRUE(block_on(ob.submit_email("ca@rao.in", "ca_firm")));
  // Five failures use up the allowance. The sixth attempt carries the correct code and is still
  // refused as Locked, which shows that the lock is checked ahead of the code.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(outcome(block_on(ob.verify_otp("ca@rao.in", "1"))), "InvalidCode");
  EXPECT_EQ(outcome(block_on(ob.verify_otp("ca@rao.in", g.cloud.sign_up_code("ca@rao.in")))),
            "Locked Too many attempts. Try again in 10 minutes.");
  // Clearing the counter stands in for waiting out the lock, so the test needs no clock.
  g.cloud.with_state([](auto& st) { return st.failed_code_attempts.clear(); });
  auto tokens = block_on(ob.verify_otp("ca@rao.in", g.cloud.sign_up_code("ca@rao.in")));
  ASSERT_TRUE(tokens) << describe(tokens.error());

  // The firm is created with the token from the code step; no profile is submitted here. The blank
  // e-mail is left out of the body and the other fields are trimmed.
  auto firm =
      block_on(ob.create_ca_firm(tokens->access_token, {.name = " Rao & Co ",
                                                        .email = " ",
                                                        .phone_number = " 9876 ",
                                                        .icai_membership_number = " 123456 "}));
  ASSERT_TRUE(firm) << describe(firm.error());
  EXPECT_EQ(firm->ca_firm.name, "Rao & Co");
  EXPECT_EQ(firm->ca_firm.phone_number, "9876");
  ASSERT_TRUE(firm->default_company);
  EXPECT_EQ(firm->default_company->name, "Rao & Co (own books)");
  EXPECT_EQ(Json::parse(g.cloud.requests().back().body),
            Json::parse(
                R"({"name":"Rao & Co","phone_number":"9876","icai_membership_number":"123456"})"));
  // The name differs from the existing firm only in letter case and still counts as taken.
  EXPECT_EQ(outcome(block_on(ob.create_ca_firm(tokens->access_token, {.name = "rao & co"}))),
            "FirmNameTaken A firm with this name already exists");
}

// Every operation against the replies that must not pass as success.
TEST(CloudOnboarding, EveryOperationMapsRefusalsGarbledAndCutOffReplies) {
  // `path` has no query string, because replies are scripted by method and path only. `run` turns
  // each operation's own result type into the common outcome string.
  struct Op {
    const char* name;
    const char* method;
    const char* path;
    std::function<std::string(CloudOnboardingGateway&)> run;
  };
  // Holds all twelve operations the gateway overrides, each with the smallest arguments that
  // produce a request. An operation added to the gateway gets this coverage only once it has a row
  // here.
  const std::vector<Op> ops = {
      {"submit_email", "POST", "/api/v1/onboarding/email",
       [](auto& o) { return outcome(block_on(o.submit_email("e@x.in", std::nullopt))); }},
      {"verify_otp", "POST", "/api/v1/onboarding/otp/verify",
       [](auto& o) { return outcome(block_on(o.verify_otp("e@x.in", "1"))); }},
      {"resend_otp", "POST", "/api/v1/onboarding/otp/resend",
       [](auto& o) { return outcome(block_on(o.resend_otp("e@x.in"))); }},
      {"sign_up_state", "GET", "/api/v1/onboarding/state",
       [](auto& o) { return outcome(block_on(o.sign_up_state("e@x.in", "t"))); }},
      {"submit_profile", "PUT", "/api/v1/onboarding/profile",
       [](auto& o) { return outcome(block_on(o.submit_profile("t", {}))); }},
      {"lookup_gstin", "GET", "/api/v1/onboarding/companies/lookup",
       [](auto& o) { return outcome(block_on(o.lookup_gstin("t", "G"))); }},
      {"create_company", "POST", "/api/v1/onboarding/companies",
       [](auto& o) { return outcome(block_on(o.create_company("t", {}))); }},
      {"request_company_access", "POST", "/api/v1/onboarding/company_access_requests",
       [](auto& o) { return outcome(block_on(o.request_company_access("t", "m"))); }},
      {"create_ca_firm", "POST", "/api/v1/onboarding/ca_firms",
       [](auto& o) { return outcome(block_on(o.create_ca_firm("t", {}))); }},
      {"phone_verification", "GET", "/api/v1/phone_verification",
       [](auto& o) { return outcome(block_on(o.phone_verification("t"))); }},
      {"send_phone_code", "POST", "/api/v1/phone_verification/send_code",
       [](auto& o) { return outcome(block_on(o.send_phone_code("t", "91"))); }},
      {"verify_phone_code", "POST", "/api/v1/phone_verification/verify",
       [](auto& o) { return outcome(block_on(o.verify_phone_code("t", "1"))); }},
  };
  // `expected` is a prefix, not the whole outcome, because decode errors go on with details that
  // differ by operation.
  struct Scenario {
    const char* name;
    ScriptedReply reply;
    std::string expected;  // for every operation unless overridden below
  };
  // The body is 10 + 300 + 2 = 312 bytes of valid JSON, so with the cap of 200 set below it can
  // fail only because of its size. The other scripted bodies stay under the cap.
  const std::string big = R"({"state":")" + std::string(300, 'x') + R"("})";
  // Several rows pit the status against the body. A 401 is Unauthenticated even with a
  // `phone_unverified` code, and a 503 is Network even with `company_exists`, so the code counts
  // only for the remaining refusals. An unknown code with a `status` string becomes LookupFailed,
  // and without one it becomes Rejected. The 200 rows keep a body that is not JSON apart from a
  // valid JSON null, which parses but does not fit most operations.
  const std::vector<Scenario> scenarios = {
      {"401",
       {.status = 401, .body = R"({"code":"phone_unverified","message":"m"})"},
       "Unauthenticated"},
      {"422", {.status = 422, .body = R"({"message":"Nope","code":"other"})"}, "Rejected Nope"},
      {"404 html",
       {.status = 404, .body = "<html></html>", .content_type = "text/html"},
       "Rejected Request was rejected."},
      {"409 company",
       {.status = 409,
        .body =
            R"({"code":"company_exists","message":"Exists","meta":{"company":{"name":"A","match_token":"mt"}}})"},
       "CompanyExists A|mt|Exists"},
      {"422 firm", {.status = 422, .body = R"({"code":"firm_name_taken"})"}, "FirmNameTaken"},
      {"422 phone",
       {.status = 422, .body = R"({"code":"phone_unverified","message":"Verify first"})"},
       "PhoneUnverified Verify first"},
      {"422 status",
       {.status = 422, .body = R"({"code":"x","status":"inactive","message":"Cancelled"})"},
       "LookupFailed inactive|Cancelled"},
      {"503 code",
       {.status = 503, .body = R"({"code":"company_exists","message":"busy"})"},
       "Network busy"},
      {"502 empty", {.status = 502, .body = ""}, "Network server returned status 502"},
      {"200 html",
       {.status = 200, .body = "<html>", .content_type = "text/html"},
       "Decode error decoding response body"},
      {"200 cut off",
       {.status = 200, .body = R"({"state":"a")"},
       "Decode error decoding response body"},
      {"200 null", {.status = 200, .body = "null"}, "Decode invalid type: null"},
      {"past the cap", {.status = 200, .body = big}, "Network reply too large"},
  };
  // Where an operation reads a reply otherwise: (operation, scenario) -> expected.
  const std::map<std::pair<std::string, std::string>, std::string> overrides = {
      {{"resend_otp", "200 null"}, "ok"},
      {{"request_company_access", "200 null"}, "ok"},
      {{"lookup_gstin", "200 null"}, "Decode lookup response missing `data`"},
  };
  for (const auto& op : ops) {
    // Each operation gets a fresh fake and client, and the small cap has to be set on each new
    // client.
    Gateway g(FakeCloud::Mode::Scripted);
    g.client->set_max_reply_bytes(200);
    for (const auto& sc : scenarios) {
      g.cloud.script(op.method, op.path, sc.reply);
      auto it = overrides.find({op.name, sc.name});
      const std::string& want = it == overrides.end() ? sc.expected : it->second;
      const std::string got = op.run(*g.onboarding);
      EXPECT_TRUE(got.starts_with(want)) << op.name << " / " << sc.name << " -> " << got;
    }
    // The client is aimed at a loopback port where no server is expected, so the connection itself
    // fails. This covers the path on which there is no reply to read.
    Gateway down(FakeCloud::Mode::Scripted, "http://127.0.0.1:1");
    const std::string got = op.run(*down.onboarding);
    EXPECT_TRUE(got.starts_with("Network connection failed")) << op.name << " / network -> " << got;
  }
}

TEST(CloudOnboarding, RefusalReadingAndRewording) {
  struct Case {
    long status;
    const char* body;
    std::string expected;
  };
  // These rows pin the fallbacks. A missing message becomes "Request was rejected.", while an
  // empty one stays empty. A missing or non-string company name, such as 5, reads as empty without
  // losing the CompanyExists kind. A code that is empty or not a string counts as no code, so
  // `{"code":7,"status":"s"}` is decided by its status and gives LookupFailed.
  const Case refusals[] = {
      {401, R"({"code":"company_exists"})", "Unauthenticated"},
      {409, R"({"code":"company_exists"})", "CompanyExists ||Request was rejected."},
      {409,
       R"({"code":"company_exists","message":"m","meta":{"company":{"name":5,"match_token":"t"}}})",
       "CompanyExists |t|m"},
      {422, R"({"code":"","message":"plain"})", "Rejected plain"},
      {422, R"({"code":7,"status":"s"})", "LookupFailed s|Request was rejected."},
      {422, R"({"message":""})", "Rejected"},
      {422, R"({"code":"firm_name_taken"})", "FirmNameTaken Request was rejected."},
      {403, R"({"code":"phone_unverified"})", "PhoneUnverified Request was rejected."},
      {422, R"({"code":"phone_unverified","message":""})", "PhoneUnverified"},
      {302, "", "Rejected Request was rejected."},
      {500, "<html>", "Network server returned status 500"},
  };
  for (const auto& c : refusals) {
    // Parsing runs without exceptions and marks bad input as discarded. That marker is replaced by
    // null, the form in which `onboarding_refusal` expects a body that is not JSON.
    auto v = Json::parse(c.body, nullptr, false);
    EXPECT_EQ(describe(onboarding_refusal(c.status, v.is_discarded() ? Json(nullptr) : v)),
              c.expected)
        << c.body;
  }

  struct Reword {
    const char* path;
    int status;
    const char* message;
    std::string expected;
  };
  // Rewording matches phrases in the message regardless of case, and only once the status has made
  // the error a plain refusal: "already exists" under 503 stays Network, and "too many" under 401
  // stays Unauthenticated. When a message holds both the lock phrase and the invalid-code phrase,
  // Locked wins and keeps the text.
  const Reword rewords[] = {
      {"/api/v1/onboarding/email", 422, "Email ALREADY EXISTS", "AccountExists"},
      {"/api/v1/onboarding/email", 422, "That address is already taken",
       "Rejected That address is already taken"},
      {"/api/v1/onboarding/email", 503, "already exists", "Network already exists"},
      {"/api/v1/onboarding/otp/verify", 422, "Too Many attempts; code invalid or expired",
       "Locked Too Many attempts; code invalid or expired"},
      {"/api/v1/onboarding/otp/verify", 422, "Code Invalid Or Expired", "InvalidCode"},
      {"/api/v1/onboarding/otp/verify", 401, "too many", "Unauthenticated"},
      {"/api/v1/onboarding/otp/verify", 422, "Wrong", "Rejected Wrong"},
  };
  for (const auto& c : rewords) {
    Gateway g(FakeCloud::Mode::Scripted);
    g.cloud.script("POST", c.path,
                   {.status = c.status, .body = Json{{"message", c.message}}.dump()});
    // The end of the path picks the operation, so a row for any third path would wrongly run
    // `verify_otp`.
    const std::string got = std::string(c.path).ends_with("email")
                                ? outcome(block_on(g.onboarding->submit_email("e", {})))
                                : outcome(block_on(g.onboarding->verify_otp("e", "1")));
    EXPECT_EQ(got, c.expected) << c.message;
  }
}

TEST(CloudOnboarding, ReplyShapesAndRequestBodies) {
  Gateway g(FakeCloud::Mode::Scripted);
  auto& ob = *g.onboarding;
  // The status is left at the scripted reply's default, which the gateway reads as success, so the
  // failures in this test come from the shape of the body.
  auto reply = [&](const char* method, const char* path, const char* body) {
    g.cloud.script(method, path, {.body = body});
  };

  reply("POST", "/api/v1/onboarding/email", R"({"state":"otp_pending"})");
  // Only `state` is required here: a missing e-mail reads as an empty string and a missing id as
  // no value.
  auto st = block_on(ob.submit_email("a@b.in", std::nullopt));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->email, "");
  EXPECT_FALSE(st->id);
  // This compares raw text, so key order is pinned as well, along with the absent account type
  // being sent as null.
  EXPECT_EQ(g.cloud.requests().back().body, R"({"email":"a@b.in","account_type":null})");
  reply("POST", "/api/v1/onboarding/email", R"({"email":"a@b.in"})");
  EXPECT_EQ(outcome(block_on(ob.submit_email("a@b.in", {}))), "Decode missing field `state`");
  // A fractional id fails the whole reply here, while the access request further down treats one
  // as absent.
  reply("POST", "/api/v1/onboarding/email", R"({"state":"s","id":1.5})");
  EXPECT_TRUE(outcome(block_on(ob.submit_email("a@b.in", {}))).starts_with("Decode invalid type"));

  reply("POST", "/api/v1/onboarding/otp/verify",
        R"({"state":"s","email":"e","refresh_token":null})");
  EXPECT_EQ(outcome(block_on(ob.verify_otp("e", "1"))), "Decode missing field `access_token`");
  reply("POST", "/api/v1/onboarding/otp/verify",
        R"({"state":"s","email":"e","access_token":"a","refresh_token":null})");
  auto v = block_on(ob.verify_otp("e", "1"));
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->refresh_token);
  EXPECT_EQ(g.cloud.requests().back().body, R"({"email":"e","otp":"1"})");

  // A message that is not a string is read as no message, yet an empty string is kept as a value;
  // callers can tell the two apart.
  reply("POST", "/api/v1/onboarding/otp/resend", R"({"message":7})");
  EXPECT_EQ(block_on(ob.resend_otp("e")).value(), std::nullopt);
  reply("POST", "/api/v1/onboarding/otp/resend", R"({"message":""})");
  EXPECT_EQ(block_on(ob.resend_otp("e")).value(), "");

  reply("GET", "/api/v1/onboarding/state", R"({"state":"active"})");
  ASSERT_TRUE(block_on(ob.sign_up_state("x y@b.in", std::nullopt)));
  // The query uses form encoding, where a space becomes `+`.
  EXPECT_EQ(g.cloud.requests().back().query, "email=x+y%40b.in");
  // Without a token the header is left out entirely, not sent empty.
  EXPECT_EQ(g.cloud.requests().back().headers.count("authorization"), 0u);

  reply("PUT", "/api/v1/onboarding/profile",
        R"({"state":"s","access_token":"a","expires_in":3600.5})");
  // A lifetime of 3600.5 is refused, while null, in the next reply, simply means no lifetime was
  // given.
  EXPECT_TRUE(outcome(block_on(ob.submit_profile("t", {}))).starts_with("Decode invalid type"));
  reply("PUT", "/api/v1/onboarding/profile",
        R"({"state":"s","access_token":"a","expires_in":null})");
  auto p = block_on(ob.submit_profile("t", {.phone_number = " 98 ", .terms_accepted = false}));
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->expires_in);
  EXPECT_EQ(Json::parse(g.cloud.requests().back().body)["phone_number"], "98");
  reply("PUT", "/api/v1/onboarding/profile", R"({"state":"s"})");
  EXPECT_EQ(outcome(block_on(ob.submit_profile("t", {}))), "Decode missing field `access_token`");

  reply("GET", "/api/v1/onboarding/companies/lookup", R"({"data":{"legal_name":"X"}})");
  // A blank GSTIN is trimmed to nothing but still sent, as `gstin=`. The facts come back with a
  // `gstin` of "" although the reply has none.
  auto facts = block_on(ob.lookup_gstin("t", "  "));
  ASSERT_TRUE(facts);
  EXPECT_EQ((*facts)["gstin"], "");
  EXPECT_EQ((*facts)["legal_name"], "X");
  EXPECT_EQ((*facts)["status"], nullptr);
  EXPECT_EQ(g.cloud.requests().back().query, "gstin=");
  // A null `data` and a missing one are reported differently: the first is a wrong type, the
  // second has a message of its own.
  reply("GET", "/api/v1/onboarding/companies/lookup", R"({"data":null})");
  EXPECT_TRUE(
      outcome(block_on(ob.lookup_gstin("t", "G"))).starts_with("Decode invalid type: null"));
  reply("GET", "/api/v1/onboarding/companies/lookup", "{}");
  EXPECT_EQ(outcome(block_on(ob.lookup_gstin("t", "G"))), "Decode lookup response missing `data`");

  reply("POST", "/api/v1/onboarding/companies", R"({"company":{"id":1}})");
  EXPECT_EQ(outcome(block_on(ob.create_company("t", {.name = "  "}))),
            "Decode missing field `state`");
  // The name is sent even when trimming leaves it empty, whereas blank optional fields are
  // dropped. The workspace confirmation is also absent when it was not set.
  EXPECT_EQ(g.cloud.requests().back().body, R"({"name":""})");

  // This reply is read leniently: the fractional id is dropped, the status is kept, and even `{}`
  // below counts as success. The match token goes out with its spaces, since it is an opaque value
  // to be returned as received.
  reply("POST", "/api/v1/onboarding/company_access_requests",
        R"({"data":{"id":12.5,"status":"pending"}})");
  auto a = block_on(ob.request_company_access("t", " mt "));
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->id);
  EXPECT_EQ(a->status, "pending");
  EXPECT_FALSE(a->company_name);
  EXPECT_EQ(g.cloud.requests().back().body, R"({"match_token":" mt "})");
  reply("POST", "/api/v1/onboarding/company_access_requests", "{}");
  EXPECT_EQ(outcome(block_on(ob.request_company_access("t", "m"))), "ok");

  // A null default company means there is none, but `ca_firm` must be an object: the next two
  // replies show a missing key and a null each failing with a different message.
  reply("POST", "/api/v1/onboarding/ca_firms",
        R"({"state":"active","ca_firm":{"id":3},"default_company":null})");
  auto f = block_on(ob.create_ca_firm("t", {.name = "F"}));
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->default_company);
  reply("POST", "/api/v1/onboarding/ca_firms", R"({"state":"active"})");
  EXPECT_EQ(outcome(block_on(ob.create_ca_firm("t", {.name = "F"}))),
            "Decode missing field `ca_firm`");
  reply("POST", "/api/v1/onboarding/ca_firms", R"({"state":"active","ca_firm":null})");
  EXPECT_EQ(outcome(block_on(ob.create_ca_firm("t", {.name = "F"}))),
            "Decode invalid type: null, expected struct CreatedFirm");
  // An optional company is still checked strictly once present, so its bad id fails the reply
  // instead of being read as no company.
  reply("POST", "/api/v1/onboarding/ca_firms",
        R"({"state":"active","ca_firm":{"id":3},"default_company":{"id":7.5}})");
  EXPECT_TRUE(outcome(block_on(ob.create_ca_firm("t", {.name = "F"})))
                  .starts_with("Decode invalid type: floating point"));

  // The string "yes" is not accepted in place of a boolean.
  reply("GET", "/api/v1/phone_verification", R"({"verified":"yes"})");
  EXPECT_TRUE(outcome(block_on(ob.phone_verification("t"))).starts_with("Decode invalid type"));
  reply("POST", "/api/v1/phone_verification/send_code", "{}");
  ASSERT_TRUE(block_on(ob.send_phone_code("t", " 91 ")));
  // The number is sent exactly as given, spaces included, unlike the profile's phone number, which
  // is trimmed.
  EXPECT_EQ(g.cloud.requests().back().body, R"({"phone_number":" 91 "})");
}

TEST(CloudOnboarding, PutTrimmedText) {
  // The object starts with a value so the test can show both effects: absent or blank text adds no
  // key, and real text overwrites an existing one.
  Json o = {{"k", "old"}};
  put_trimmed_text(o, "a", std::nullopt);
  put_trimmed_text(o, "b", std::string("  \t"));
  // A no-break space and an em space surround the word. Both take several bytes in UTF-8, so
  // trimming only ASCII blanks would leave them in place.
  put_trimmed_text(o, "k", std::string("\u00A0new\u2003"));
  EXPECT_EQ(o, (Json{{"k", "new"}}));
}

}  // namespace
}  // namespace qx::adapters::cloud
