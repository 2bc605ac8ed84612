/*
 * Tests the auth gateway, its refusal reading and the company payload against an in-process fake
 * cloud. The fake runs in two modes: stateful, where it keeps users, companies and tokens and the
 * calls build on each other, and scripted, where it returns a prepared reply for a method and
 * path. Results are flattened to short strings by describe and outcome, so operations with
 * different result types can share one table of expectations. block_on runs a gateway coroutine to
 * its end inside a plain test body.
 */
#include "adapters/cloud/auth_client.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "adapters/cloud/company_payload.hpp"
#include "common/json/writer.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::AuthError;
using qx::testing::block_on;
using qx::testing::FakeCloud;
using qx::testing::FakeUser;
using qx::testing::ScriptedReply;

std::string describe(const AuthError& e) {
  std::string out(AuthError::kind_name(e.kind()));
  if (e.kind() == AuthError::Kind::OnboardingIncomplete)
    return out + " " + e.onboarding().state + " <" + e.onboarding().email + ">";
  if (!e.text().empty()) out += " " + e.text();
  return out;
}

// Errors go through describe. A bool and an optional session show their value, because false and
// "none" are successes with a meaning of their own; other successes are just "ok".
template <class T>
std::string outcome(const Result<T, AuthError>& r) {
  if (!r) return describe(r.error());
  if constexpr (std::is_same_v<T, bool>) return *r ? "true" : "false";
  if constexpr (std::is_same_v<T, std::optional<ports::AuthSession>>)
    return *r ? "session" : "none";
  return "ok";
}

// A gateway wired to its own fake cloud, so tests and table rows share no state. A non-empty base
// points the client elsewhere, which the network-failure case uses.
struct Gateway {
  // Declared first, because the constructor needs its URL to build the client, and destroyed last,
  // so the cloud outlives the client that talks to it.
  FakeCloud cloud;
  CloudClientPtr client;
  std::shared_ptr<CloudAuthGateway> auth;

  explicit Gateway(FakeCloud::Mode mode = FakeCloud::Mode::Stateful, std::string base = "")
      : cloud(mode) {
    // The added slash makes the base end in one; the tests still expect paths such as
    // /api/v1/companies, so joining must not double it.
    client =
        *new_auth_client(CloudConfig{.base_url = base.empty() ? cloud.base_url() + "/" : base});
    auth = std::make_shared<CloudAuthGateway>(client);
  }
};

// One user's life in order; later steps depend on the tokens and companies left by earlier ones,
// so the steps cannot be rearranged freely.
TEST(CloudAuth, SignInSessionRenewalAndSignOutAgainstTheCloud) {
  Gateway g;
  const auto user =
      g.cloud.add_user({.email = "asha@firm.in", .password = "pw-1", .full_name = "Asha Rao"});
  const auto company =
      g.cloud.add_company(user, {.name = "Acme Traders", .gst = "27AAAPL1234C1Z5"});
  g.cloud.add_firm(user, {.name = "Rao & Co"});

  auto wrong = block_on(g.auth->sign_in_with_password("asha@firm.in", "nope"));
  EXPECT_EQ(outcome(wrong), "Unauthenticated");

  auto s = block_on(g.auth->sign_in_with_password("asha@firm.in", "pw-1"));
  ASSERT_TRUE(s) << s.error().debug();
  EXPECT_EQ(s->user_name, "Asha Rao");
  EXPECT_EQ(s->company_id, company);
  EXPECT_EQ(s->message, "Signed in successfully");  // the envelope's message
  ASSERT_EQ(s->companies.size(), 1u);
  EXPECT_TRUE(s->companies[0].is_default);
  ASSERT_EQ(s->ca_firms.size(), 1u);
  ASSERT_TRUE(s->ca_firms[0].role_details);
  // Compared as text, so the key order and spacing of role_details are part of the check.
  EXPECT_EQ(s->ca_firms[0].role_details->text(),
            R"({"id":1,"key":"partner","name":"Partner","system_role":true})");
  EXPECT_EQ(s->expires_in, 3600);

  EXPECT_EQ(outcome(block_on(g.auth->authenticate_access_token(s->access_token))), "true");
  // Restoring with the live token must give back that same token together with the user's details.
  auto restored = block_on(g.auth->restore_session(s->access_token));
  ASSERT_TRUE(restored && *restored);
  EXPECT_EQ((*restored)->access_token, s->access_token);
  EXPECT_EQ((*restored)->user_email, "asha@firm.in");

  // The blanks and the tab around the name must be gone both from the request body and from the
  // created company.
  ports::NewCompany input{.name = "  Beta Exports\t"};
  // A negative id shows that the number goes into the header unchecked and with its sign.
  auto created = block_on(g.auth->create_company(s->access_token, -7, input));
  ASSERT_TRUE(created && *created) << describe(created.error());
  EXPECT_EQ((*created)->name, "Beta Exports");
  EXPECT_EQ(g.cloud.last_request("POST", "/api/v1/companies").header("x-company-id"), "-7");
  EXPECT_EQ(g.cloud.last_request("POST", "/api/v1/companies").body, R"({"name":"Beta Exports"})");
  // The same input without a company id: now the header must be absent, not empty or zero.
  ASSERT_TRUE(block_on(g.auth->create_company(s->access_token, std::nullopt, input)));
  EXPECT_EQ(g.cloud.last_request("POST", "/api/v1/companies").headers.count("x-company-id"), 0u);
  auto companies = block_on(g.auth->user_companies(s->access_token));
  ASSERT_TRUE(companies);
  // Acme Traders plus the two companies created above, which share one name.
  EXPECT_EQ(companies->size(), 3u);

  // The refresh token renews once; the access token expires on the cloud's clock.
  auto renewed = block_on(g.auth->refresh_session(*s->refresh_token));
  ASSERT_TRUE(renewed) << renewed.error().debug();
  EXPECT_NE(renewed->access_token, s->access_token);
  // The first refresh used this token up, so the second attempt with it is refused.
  EXPECT_EQ(outcome(block_on(g.auth->refresh_session(*s->refresh_token))), "Unauthenticated");
  // Two hours is well past the 3600 seconds a session lasts, so the renewed token has expired
  // without any real waiting.
  g.cloud.advance_clock(std::chrono::hours(2));
  EXPECT_EQ(outcome(block_on(g.auth->authenticate_access_token(renewed->access_token))), "false");
  // The same expired token gets three answers: false from the check, no session from the restore,
  // and an error from the company list.
  EXPECT_EQ(outcome(block_on(g.auth->restore_session(renewed->access_token))), "none");
  EXPECT_EQ(outcome(block_on(g.auth->user_companies(renewed->access_token))), "Unauthenticated");

  // Sign-in by e-mailed code, then sign-out ends the session.
  auto sent = block_on(g.auth->send_sign_in_code("asha@firm.in"));
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, "A sign-in code was sent to asha@firm.in");
  // A wrong code is refused without using up the right one, which still signs in below.
  EXPECT_EQ(outcome(block_on(g.auth->sign_in_with_code("asha@firm.in", "000000"))),
            "Unauthenticated");
  auto by_code =
      block_on(g.auth->sign_in_with_code("asha@firm.in", g.cloud.sign_in_code("asha@firm.in")));
  ASSERT_TRUE(by_code) << by_code.error().debug();
  EXPECT_EQ(outcome(block_on(g.auth->sign_out(by_code->access_token))), "ok");
  EXPECT_EQ(outcome(block_on(g.auth->authenticate_access_token(by_code->access_token))), "false");
  EXPECT_EQ(outcome(block_on(g.auth->sign_out(by_code->access_token))),
            "ok");  // 401 is the end too
}

// A correct password for an account whose sign-up is incomplete must give an error that holds
// enough to resume: state, invite and tokens.
TEST(CloudAuth, AnUnfinishedSignUpCarriesWhereItStopped) {
  Gateway g;
  g.cloud.add_user({.email = "new@co.in",
                    .password = "pw",
                    .onboarding_state = "company_pending",
                    .account_type = "ca_firm",
                    .pending_invite_type = "ca_firm",
                    .pending_invite_name = "Rao & Co"});
  auto r = block_on(g.auth->sign_in_with_password("new@co.in", "pw"));
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().kind(), AuthError::Kind::OnboardingIncomplete);
  const auto& info = r.error().onboarding();
  EXPECT_EQ(info.state, "company_pending");
  EXPECT_EQ(info.email, "new@co.in");  // from the request; the body holds none
  EXPECT_EQ(info.account_type, "ca_firm");
  ASSERT_TRUE(info.pending_invite);
  EXPECT_EQ(info.pending_invite->name, "Rao & Co");
  ASSERT_TRUE(info.tokens);
  // The token group comes with the refusal, so the caller can go on with the sign-up without a
  // session.
  EXPECT_EQ(info.tokens->expires_in, 3600);
  // The display text is fixed and names no detail of the account.
  EXPECT_EQ(r.error().display(), "sign-up not finished");
  // The debug text goes into logs and test output, so the access token must not appear in it.
  EXPECT_EQ(r.error().debug().find(info.tokens->access_token), std::string::npos);
}

// Every operation against the replies that must not pass as success.
TEST(CloudAuth, EveryOperationMapsRefusalsGarbledAndCutOffReplies) {
  // One gateway operation with the method and path it must call. The path matters: the scripted
  // reply is registered under it, so a call sent elsewhere would not receive it.
  struct Op {
    const char* name;
    const char* method;
    const char* path;
    // Runs the operation with fixed arguments and flattens its result, which hides the differing
    // result types from the loop.
    std::function<std::string(CloudAuthGateway&)> run;
  };
  // The order here is the row order of `expected`; a new operation needs a row at the same
  // position.
  const std::vector<Op> ops = {
      {"sign_in_with_password", "POST", "/api/v1/sign_in_with_password",
       [](auto& a) { return outcome(block_on(a.sign_in_with_password("u@x.in", "p"))); }},
      {"send_sign_in_code", "POST", "/api/v1/sign_in_otp_code",
       [](auto& a) { return outcome(block_on(a.send_sign_in_code("u@x.in"))); }},
      {"sign_in_with_code", "POST", "/api/v1/sign_in",
       [](auto& a) { return outcome(block_on(a.sign_in_with_code("u@x.in", "123456"))); }},
      {"authenticate_access_token", "GET", "/api/v1/authenticate_access_token",
       [](auto& a) { return outcome(block_on(a.authenticate_access_token("t"))); }},
      {"restore_session", "GET", "/api/v1/authenticate_access_token",
       [](auto& a) { return outcome(block_on(a.restore_session("t"))); }},
      {"refresh_session", "POST", "/api/v1/refresh_token",
       [](auto& a) { return outcome(block_on(a.refresh_session("r"))); }},
      {"sign_out", "POST", "/api/v1/sign_out",
       [](auto& a) { return outcome(block_on(a.sign_out("t"))); }},
      {"create_company", "POST", "/api/v1/companies",
       [](auto& a) {
         return outcome(block_on(a.create_company("t", 5, ports::NewCompany{.name = "A"})));
       }},
      {"user_companies", "GET", "/api/v1/users/user_companies",
       [](auto& a) { return outcome(block_on(a.user_companies("t"))); }},
  };
  // One reply that is played to every operation in turn.
  struct Scenario {
    const char* name;
    ScriptedReply reply;
  };
  // A well-formed session reply of 328 bytes, above the 200-byte cap set below. Since it would
  // read as a session, the failure can only come from its size.
  const std::string big = R"({"data":{"access_token":")" + std::string(300, 'x') + R"("}})";
  // The order here is the column order of `expected`, whose rows hold one more entry at the end
  // for the failed connection.
  const std::vector<Scenario> scenarios = {
      {"401", {.status = 401, .body = R"({"message":"Bad token"})"}},
      {"422", {.status = 422, .body = R"({"message":"Nope","code":"x"})"}},
      {"422 html", {.status = 422, .body = "<html>no</html>", .content_type = "text/html"}},
      {"onboarding",
       {.status = 403,
        .body = R"({"code":"onboarding_incomplete","onboarding_state":"otp_pending"})"}},
      {"500 message", {.status = 500, .body = R"({"message":"down"})"}},
      {"503 empty", {.status = 503, .body = ""}},
      {"200 html", {.status = 200, .body = "<html>ok</html>", .content_type = "text/html"}},
      {"200 cut off", {.status = 200, .body = R"({"data":{"access_token":"t")"}},
      {"past the cap", {.status = 200, .body = big}},
  };
  // One row per operation, one column per scenario, then the network failure.
  const std::vector<std::vector<std::string>> expected = {
      {"Unauthenticated", "Rejected Nope", "Rejected Request was rejected.",
       "OnboardingIncomplete otp_pending <u@x.in>", "Network down",
       "Network server returned status 503", "Decode error decoding response body",
       "Decode error decoding response body", "Network reply too large",
       "Network connection failed"},
      {"Unauthenticated", "Rejected Nope", "Rejected Request was rejected.",
       "OnboardingIncomplete otp_pending <u@x.in>", "Network down",
       "Network server returned status 503", "Decode error decoding response body",
       "Decode error decoding response body", "Network reply too large",
       "Network connection failed"},
      {"Unauthenticated", "Rejected Nope", "Rejected Request was rejected.",
       "OnboardingIncomplete otp_pending <u@x.in>", "Network down",
       "Network server returned status 503", "Decode error decoding response body",
       "Decode error decoding response body", "Network reply too large",
       "Network connection failed"},
      {"false", "Rejected Nope", "Rejected Request was rejected.",
       "OnboardingIncomplete otp_pending <>", "Network down", "Network server returned status 503",
       "true", "true", "Network reply too large", "Network connection failed"},
      // The token check: a 2xx the client cannot read is still an accepted token.
      {"none", "Rejected Nope", "Rejected Request was rejected.",
       "OnboardingIncomplete otp_pending <>", "Network down", "Network server returned status 503",
       "session", "session", "Network reply too large", "Network connection failed"},
      {"Unauthenticated", "Rejected Nope", "Rejected Request was rejected.",
       "OnboardingIncomplete otp_pending <>", "Network down", "Network server returned status 503",
       "Decode error decoding response body", "Decode error decoding response body",
       "Network reply too large", "Network connection failed"},
      {"ok", "Rejected Nope", "Rejected Request was rejected.",
       "OnboardingIncomplete otp_pending <>", "Network down", "Network server returned status 503",
       "ok", "ok", "Network reply too large", "Network connection failed"},
      {"Unauthenticated", "Rejected Nope", "Rejected Request was rejected.",
       "OnboardingIncomplete otp_pending <>", "Network down", "Network server returned status 503",
       "Decode error decoding response body", "Decode error decoding response body",
       "Network reply too large", "Network connection failed"},
      {"Unauthenticated", "Rejected Nope", "Rejected Request was rejected.",
       "OnboardingIncomplete otp_pending <>", "Network down", "Network server returned status 503",
       "Decode error decoding response body", "Decode error decoding response body",
       "Network reply too large", "Network connection failed"},
  };
  for (std::size_t o = 0; o < ops.size(); ++o) {
    // One gateway serves the whole row, so a reply that left something behind in it would show up
    // in the next column.
    Gateway g(FakeCloud::Mode::Scripted);
    // The other replies in the table are far shorter than this, so the cap affects only the "past
    // the cap" column.
    g.client->set_max_reply_bytes(200);
    for (std::size_t s = 0; s < scenarios.size(); ++s) {
      // Scripted right before the call, so the reply belongs to this scenario and not to the one
      // before.
      g.cloud.script(ops[o].method, ops[o].path, scenarios[s].reply);
      const std::string got = ops[o].run(*g.auth);
      // Compares only the start, because Decode errors go on with the JSON reader's own detail.
      EXPECT_TRUE(got.starts_with(expected[o][s]))
          << ops[o].name << " / " << scenarios[s].name << " -> " << got;
    }
    // Points at a loopback port where no service is expected to answer, so the connection itself
    // fails and no reply is read.
    Gateway down(FakeCloud::Mode::Scripted, "http://127.0.0.1:1");
    const std::string got = ops[o].run(*down.auth);
    // The last entry of the row is the network failure, which has no matching scenario.
    EXPECT_TRUE(got.starts_with(expected[o].back())) << ops[o].name << " / network -> " << got;
  }
}

// Replies with status 200 whose bodies are odd: each table fixes which of them an operation
// accepts and which it reports as Decode.
TEST(CloudAuth, SuccessBodiesThatAreNotASession) {
  struct Case {
    const char* body;
    std::string expected;
  };
  // Sign-in needs a readable `data`. The session's own message beats the envelope's, a repeated
  // unknown key does no harm, and text after the JSON or a null list spoils the whole reply.
  const Case sign_in[] = {
      {R"({"data":null,"message":"hi"})", "Decode response missing `data`"},
      {R"({"message":"hi"})", "Decode response missing `data`"},
      {R"({"data":{"access_token":"t","message":"own"},"message":"env"})", "ok own"},
      {R"({"data":{"access_token":"t"},"message":"env","code":"x","code":"y"})", "ok env"},
      {R"({"data":{"access_token":"t"}} trailing)", "Decode error decoding response body"},
      {R"({"data":{"access_token":"t","companies":null}})",
       "Decode error decoding response body: invalid type: null"},
      {R"({"data":{"access_token":"t","expires_in":-5}})", "ok -5"},
  };
  for (const auto& c : sign_in) {
    Gateway g(FakeCloud::Mode::Scripted);
    g.cloud.script("POST", "/api/v1/sign_in", {.body = c.body});
    auto r = block_on(g.auth->sign_in_with_code("u@x.in", "1"));
    // Shows the expiry when there is one and the message otherwise, so "ok -5" proves that a
    // negative expiry is kept, and "ok own" which message won.
    std::string got =
        r ? "ok " + (r->expires_in ? std::to_string(*r->expires_in) : r->message.value_or("-"))
          : describe(r.error());
    EXPECT_TRUE(got.starts_with(c.expected)) << c.body << " -> " << got;
  }

  // Sending a code needs no session, so absent and null `data` both pass. An empty object fails,
  // because a `data` that is present is read as a session and lacks its token.
  const Case code[] = {
      {R"({"message":"sent"})", "ok sent"},
      {"{}", "ok -"},
      {R"({"data":null})", "ok -"},
      {R"({"data":{}})", "Decode error decoding response body: missing field `access_token`"}};
  for (const auto& c : code) {
    Gateway g(FakeCloud::Mode::Scripted);
    g.cloud.script("POST", "/api/v1/sign_in_otp_code", {.body = c.body});
    auto r = block_on(g.auth->send_sign_in_code("u@x.in"));
    // The dash stands for a success without a message.
    std::string got = r ? "ok " + r->value_or("-") : describe(r.error());
    EXPECT_TRUE(got.starts_with(c.expected)) << c.body << " -> " << got;
  }

  // The restore accepts every body here, since the 200 alone settles that the token is good; the
  // cases differ in how much of the session is taken from the body.
  const Case restore[] = {
      {R"({"data":{"user_email":"a@b.in"}})", "ok a@b.in"},  // the checked token is put in
      {R"({"data":{"access_token":"other","user_email":"c@d.in"}})", "ok c@d.in"},
      // The cloud accepted the token but says nothing readable about the session: the session
      // holds the sent token only.
      {R"({"data":null})", "ok -"},
      {R"({"user_email":"a@b.in"})", "ok -"},
      {"plain text", "ok -"},
      {"", "ok -"},
      {R"([{"data":{"user_email":"a@b.in"}}])", "ok -"},
      {R"({"data":"a@b.in"})", "ok -"},
      {R"({"data":{"user_id":"x","user_email":"a@b.in"}})", "ok -"},
      {R"({"data":{"user_email":"a@b.in","companies":[{"id":"1"}]}})", "ok -"},
  };
  for (const auto& c : restore) {
    Gateway g(FakeCloud::Mode::Scripted);
    g.cloud.script("GET", "/api/v1/authenticate_access_token", {.body = c.body});
    // "checked" is the token sent. It must come back even where the body names "other", or the
    // result reads "wrong token".
    auto r = block_on(g.auth->restore_session("checked"));
    std::string got;
    if (!r)
      got = describe(r.error());
    else
      got =
          (*r)->access_token == "checked" ? "ok " + (*r)->user_email.value_or("-") : "wrong token";
    EXPECT_TRUE(got.starts_with(c.expected)) << c.body << " -> " << got;
  }

  // Null and absent lists both count as no companies, but one entry with a string id fails the
  // whole list rather than being skipped.
  const Case companies[] = {{R"({"data":null})", "ok 0"},
                            {"{}", "ok 0"},
                            {R"({"data":[{"id":1,"seo":"a"}]})", "ok 1"},
                            {R"({"data":[{"id":"1"}]})", "Decode"}};
  for (const auto& c : companies) {
    Gateway g(FakeCloud::Mode::Scripted);
    g.cloud.script("GET", "/api/v1/users/user_companies", {.body = c.body});
    auto r = block_on(g.auth->user_companies("t"));
    std::string got = r ? "ok " + std::to_string(r->size()) : describe(r.error());
    EXPECT_TRUE(got.starts_with(c.expected)) << c.body << " -> " << got;
  }

  // A creation that returns no company is an error, in contrast to the empty company list above.
  Gateway g(FakeCloud::Mode::Scripted);
  g.cloud.script("POST", "/api/v1/companies", {.body = R"({"data":null})"});
  EXPECT_EQ(outcome(block_on(g.auth->create_company("t", std::nullopt, {}))),
            "Decode create company response missing `data`");
}

// Calls read_auth_refusal directly, without a cloud, to fix the order of its checks and its
// fallbacks.
TEST(CloudAuth, RefusalReading) {
  struct Case {
    long status;
    const char* body;
    std::string expected;
  };
  // The second case shows the onboarding code winning over 401. Upper-case codes do not match, an
  // empty message is kept, and a non-string message falls back to the stock text. Status 302 is
  // not in the 400 range, so it becomes Network.
  const Case cases[] = {
      {401, R"({"message":"x"})", "Unauthenticated"},
      {401, R"({"code":"onboarding_incomplete"})", "OnboardingIncomplete  <>"},
      {500, R"({"code":"onboarding_incomplete","onboarding_state":"active"})",
       "OnboardingIncomplete active <>"},
      {422, R"({"code":"ONBOARDING_INCOMPLETE","message":"m"})", "Rejected m"},
      {422, R"({"message":""})", "Rejected"},
      {422, "<html>", "Rejected Request was rejected."},
      {422, R"({"message":7})", "Rejected Request was rejected."},
      {503, "", "Network server returned status 503"},
      {500, R"({"message":"down"})", "Network down"},
      {302, "", "Network server returned status 302"},
      {404, "[]", "Rejected Request was rejected."},
  };
  for (const auto& c : cases) {
    // No request is involved here, so the e-mail of an onboarding error stays empty, shown as
    // "<>".
    const std::string got = describe(read_auth_refusal(c.status, c.body));
    EXPECT_EQ(got, c.expected) << c.status << " " << c.body;
  }
}

// Fixes which parts of an onboarding body survive when others are missing or malformed.
TEST(CloudAuth, OnboardingRefusalParts) {
  struct Case {
    const char* body;
    std::string expected;  // "-" for none, else state|invite|account|tokens
  };
  // Prints an absent part as an empty field, so "|||" means an onboarding refusal was recognised
  // but nothing in it was usable, while "-" means it was not recognised.
  auto show = [](const std::optional<AuthError::OnboardingIncomplete>& i) -> std::string {
    if (!i) return "-";
    std::string s =
        i->state + "|" +
        (i->pending_invite ? i->pending_invite->type + ":" + i->pending_invite->name.value_or("")
                           : "") +
        "|" + i->account_type.value_or("") + "|";
    // The token part lists access token, refresh token, expiry and refresh expiry, so "a,,-1,soon"
    // has no refresh token. With no token group even the commas are missing.
    if (i->tokens)
      s += i->tokens->access_token + "," + i->tokens->refresh_token.value_or("") + "," +
           (i->tokens->expires_in ? std::to_string(*i->tokens->expires_in) : "") + "," +
           i->tokens->refresh_token_expires_at.value_or("");
    return s;
  };
  // A null or missing piece of the invite drops the invite, while an extra key is ignored. An
  // empty access token drops the refresh token beside it, and 3600.0 or "3600" leaves the expiry
  // out but keeps the tokens.
  const Case cases[] = {
      {R"({"code":"onboarding_incomplete"})", "|||"},
      {R"({"code":"Onboarding_incomplete"})", "-"},
      {R"({"code":7})", "-"},
      {"{}", "-"},
      {R"([{"code":"onboarding_incomplete"}])", "-"},
      {R"({"code":"onboarding_incomplete","onboarding_state":5,"account_type":""})", "|||"},
      {R"({"code":"onboarding_incomplete","pending_invite":{"type":"company","name":null}})",
       "|||"},
      {R"({"code":"onboarding_incomplete","pending_invite":{"name":"X"}})", "|||"},
      {R"({"code":"onboarding_incomplete","pending_invite":{"type":"ca_firm","name":"X","extra":1}})",
       "|ca_firm:X||"},
      {R"({"code":"onboarding_incomplete","access_token":"","refresh_token":"r"})", "|||"},
      {R"({"code":"onboarding_incomplete","access_token":"a","refresh_token":"","expires_in":3600.0})",
       "|||a,,,"},
      {R"({"code":"onboarding_incomplete","access_token":"a","expires_in":-1,"refresh_token_expires_at":"soon"})",
       "|||a,,-1,soon"},
      {R"({"code":"onboarding_incomplete","access_token":"a","expires_in":"3600"})", "|||a,,,"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(show(onboarding_incomplete_from_json(Json::parse(c.body))), c.expected) << c.body;
}

// Covers the JSON built for a new company, which create_company sends as its body.
TEST(CompanyPayload, TrimsLeavesOutBlanksAndOrdersKeys) {
  struct Case {
    ports::NewCompany in;
    const char* out;
  };
  // The e-mail is padded with blanks to show that trimming reaches fields other than the name.
  ports::NewCompany full{.name = "Acme", .email = " a@b.in ", .website = "w"};
  // Three entries go in and two come out: the one with a blank number is dropped. The blank date
  // of the last entry becomes null, just like the date the first one never set.
  full.gsts = {{.gst_number = " 27AAA ", .is_primary = true},
               {.gst_number = "  ", .is_primary = false},
               {.gst_number = "29BBB", .registration_date = "  "}};
  // The tax number is wrapped in no-break spaces, so trimming has to know more than ASCII blanks.
  // The city moves into a nested `address` object.
  ports::NewCompany address{.name = "X", .pan = "\u00A0ABCDE1234F\u00A0", .city = " Pune "};
  // The trailing blank is deliberate: values in this map must come through untrimmed.
  address.value_sources = {{"name", "tally "}};
  // The name is kept even when it trims to nothing, giving {"name":""}, whereas a blank optional
  // field such as `pan` vanishes. Keys come out in alphabetical order, not in the order of the
  // struct.
  const Case cases[] = {
      {ports::NewCompany{.name = " \tAcme Traders  "}, R"({"name":"Acme Traders"})"},
      {ports::NewCompany{.name = "   ", .pan = "   "}, R"({"name":""})"},
      {full,
       R"({"email":"a@b.in","gsts":[{"gst_number":"27AAA","is_primary":true,"registration_date":null},)"
       R"({"gst_number":"29BBB","is_primary":false,"registration_date":null}],"name":"Acme","website":"w"})"},
      {address,
       R"({"address":{"city":"Pune"},"name":"X","pan":"ABCDE1234F","value_sources":{"name":"tally "}})"},
  };
  // Compares the written text rather than parsed JSON, so a change in key order fails the test
  // too.
  for (const auto& c : cases) EXPECT_EQ(json::write_compact(company_input_to_json(c.in)), c.out);
}

}  // namespace
}  // namespace qx::adapters::cloud
