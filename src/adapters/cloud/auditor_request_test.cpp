/*
 * Runs the auditor request routine against a scripted FakeAuditor and checks both what is sent and
 * what each reply turns into. A test scripts the replies for a method and path, drives the
 * coroutine to its end with `block_on`, then compares the value, or the error flattened by
 * `describe`, with the requests and waits that were recorded. The client's sleeper is replaced, so
 * rate-limit tests take no real time. The parsing and filtering helpers are called directly,
 * without a server.
 */
#include "adapters/cloud/auditor_request.hpp"

#include <gtest/gtest.h>

#include "telemetry/capture.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_auditor.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::AuditorError;
using qx::testing::block_on;
using qx::testing::FakeAuditor;
using qx::testing::ScriptedReply;

// Flattens an error to one line, so a single string comparison covers kind, status, code and
// message: a 409 with code "lane_not_open" reads "Api 409 lane_not_open | Open it.". A kind
// without text gives its bare name with no trailing space, as in "Unauthenticated".
std::string describe(const AuditorError& e) {
  switch (e.kind()) {
    case AuditorError::Kind::Service:
      return "Api " + std::to_string(e.service().status) + " " + e.service().code + " | " +
             e.service().message;
    case AuditorError::Kind::Throttled:
      return "Throttled " + std::to_string(e.seconds());
    default:
      return std::string(AuditorError::kind_name(e.kind())) +
             (e.text().empty() ? "" : " " + e.text());
  }
}

// The sleeper captures `this`, so a Frame must stay where it was built; a copy or move would leave
// the lambda writing to the old object's `waits`. `auditor` is declared first, so it is ready when
// the constructor asks for its URL and is destroyed after `http`.
struct Frame {
  FakeAuditor auditor;
  AuditorHttp http;
  std::vector<std::chrono::seconds> waits;  // recorded instead of slept

  Frame() {
    http = new_auditor_http(auditor_config_from_env_value(auditor.base_url().c_str()));
    http.sleeper = [this](std::chrono::seconds s) -> Task<void> {
      waits.push_back(s);
      co_return;
    };
  }
  // Runs the coroutine to completion before returning, so the result is plain and `waits` is final
  // once this returns.
  Result<Json, AuditorError> get(std::string path, ports::QueryPairs query = {}) {
    return block_on(send_auditor_request(http, "GET", std::move(path), "tok", 42, std::move(query),
                                         std::nullopt));
  }
};

// An empty argument leaves the header out altogether instead of sending an empty one, so
// `too_many("")` tests the absent case.
ScriptedReply too_many(std::string retry_after) {
  ScriptedReply r{.status = 429, .body = "{}"};
  if (!retry_after.empty()) r.headers.emplace("Retry-After", retry_after);
  return r;
}

TEST(AuditorRequest, SendsTheScopedRequestAndReadsTheBareValue) {
  Frame f;
  f.auditor.script("POST", "/api/v1/things", {{.body = R"({"id":"t1"})"}});
  // The keys are out of alphabetical order, so the body check below also fails if serialization
  // sorts them.
  Json body = {{"b", 1}, {"a", 2}};
  auto r = block_on(send_auditor_request(f.http, "POST", "/api/v1/things", "tok", -3,
                                         {{"q", "a b+c"}, {"page", "2"}}, std::move(body)));
  ASSERT_TRUE(r) << describe(r.error());
  EXPECT_EQ(*r, (Json{{"id", "t1"}}));
  auto got = f.auditor.requests().at(0);
  // In form encoding a space becomes '+', so a literal plus has to become "%2B" to stay distinct:
  // "a b+c" goes out as "a+b%2Bc". The pairs keep the caller's order.
  EXPECT_EQ(got.target, "/api/v1/things?q=a+b%2Bc&page=2");
  EXPECT_EQ(got.header("authorization"), "Bearer tok");
  EXPECT_EQ(got.header("x-company-id"), "-3");
  EXPECT_EQ(got.header("user-agent"), "Quorvane-Desktop/0.23.1");
  EXPECT_EQ(got.header("content-type"), "application/json");
  EXPECT_EQ(got.body, R"({"b":1,"a":2})");

  // White space alone counts as no body and gives null; handed to the JSON parser it would be a
  // decode error.
  f.auditor.script("GET", "/api/v1/blank", {{.body = " \n "}});
  EXPECT_EQ(f.get("/api/v1/blank").value(), Json(nullptr));
}

TEST(AuditorRequest, RefusalsAndBadRepliesBecomeTheirErrors) {
  // Pins which part of a reply wins. A 401 ignores the body's code, and `module_disabled` replaces
  // the code only when it is true. Messages are trimmed ("  Open it.  " becomes "Open it.") but
  // codes are not, hence the doubled spaces around "spaced". Input cut short reads as Eof,
  // malformed input as Syntax.
  struct Case {
    ScriptedReply reply;
    std::string want;
  } cases[] = {
      {{.status = 401, .body = R"({"error":{"code":"lane_not_open"}})"}, "Unauthenticated"},
      {{.status = 403, .body = ""},
       "Api 403 forbidden | You don't have access to VaspAuditor for this company."},
      {{.status = 404, .body = "<html>"},
       "Api 404 not_found | That file or chat can't be found. It may have been deleted."},
      {{.status = 500, .body = ""},
       "Api 500 refused | VaspAuditor refused the request. Try again."},
      {{.status = 409, .body = R"({"error":{"code":"lane_not_open","message":"  Open it.  "}})"},
       "Api 409 lane_not_open | Open it."},
      {{.status = 403, .body = R"({"code":"forbidden","module_disabled":true})"},
       "Api 403 module_disabled | VaspAuditor is turned off for this company."},
      {{.status = 403, .body = R"({"code":"x","module_disabled":false})"},
       "Api 403 x | VaspAuditor refused the request. Try again."},
      // The top-level member decides: a number is no message, so the code's sentence is used.
      {{.status = 422,
        .body = R"({"message":5,"detail":{"message":"Use me","code":"message_too_long"}})"},
       "Api 422 message_too_long | That message is too long. Keep it under 10,000 characters."},
      // An empty top-level message still decides: no message, and the code comes from the status.
      {{.status = 409, .body = R"({"message":"","detail":{"message":"Not me"}})"},
       "Api 409 refused | VaspAuditor refused the request. Try again."},
      {{.status = 404, .body = R"({"code":""})"},
       "Api 404 not_found | That file or chat can't be found. It may have been deleted."},
      {{.status = 422, .body = R"({"detail":"text","code":" spaced "})"},
       "Api 422  spaced  | VaspAuditor refused the request. Try again."},
      {{.status = 200, .body = "{not json"}, "Decode response: Syntax"},
      {{.status = 200, .body = "[1,"}, "Decode response: Eof"},
  };
  for (auto& c : cases) {
    // A new Frame for each case keeps one case's script and recorded requests out of the next.
    Frame f;
    f.auditor.script("GET", "/api/v1/x", {c.reply});
    auto r = f.get("/api/v1/x");
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(describe(r.error()), c.want) << c.reply.body;
  }
}

TEST(AuditorRequest, RateLimitWaitsTwiceThenThrottles) {
  {
    Frame f;
    // The three replies ask for 12 s, 3 s and nothing. Only the first two are waited out; the
    // third uses up the last permitted send.
    f.auditor.script("GET", "/api/v1/x", {too_many(" 12 "), too_many("+3"), too_many("")});
    telemetry::LogCapture cap;
    auto r = f.get("/api/v1/x");
    // Each wait is told once, as a warning with the wait and the attempt; the third 429 is not.
    std::vector<std::pair<std::uint64_t, int>> told;
    for (const auto& rec : cap.records_for("qx_adapter_cloud"))
      if (rec["fields"]["message"] == "VaspAuditor rate-limited the request, waiting") {
        EXPECT_EQ(rec["level"], "WARN");
        told.emplace_back(rec["fields"]["wait_secs"].get<std::uint64_t>(),
                          rec["fields"]["attempt"].get<int>());
      }
    EXPECT_EQ(told, (std::vector<std::pair<std::uint64_t, int>>{{12, 1}, {3, 2}}));
    ASSERT_FALSE(r);
    // The 5 is the default for the third reply's missing header; neither earlier wait is carried
    // over or added up.
    EXPECT_EQ(describe(r.error()), "Throttled 5");
    EXPECT_EQ(f.auditor.requests().size(), 3u);
    EXPECT_EQ(f.waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(12),
                                                          std::chrono::seconds(3)}));
  }
  {
    Frame f;
    // A request for 120 s is cut to the 30 s cap, and the success that follows is returned as if
    // no 429 had come.
    f.auditor.script("GET", "/api/v1/x", {too_many("120"), {.body = R"({"ok":true})"}});
    auto r = f.get("/api/v1/x");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Json{{"ok", true}}));
    EXPECT_EQ(f.waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(30)}));
  }
}

// Zero is a valid reading and means no wait, not the default. A number over the cap is cut to 30,
// but one too large for 64 bits counts as unreadable and gives 5.
TEST(AuditorRequest, RetryAfterReadings) {
  const std::pair<const char*, std::uint64_t> cases[] = {{"7", 7},
                                                         {" 12 ", 12},
                                                         {"+3", 3},
                                                         {"120", 30},
                                                         {"0", 0},
                                                         {"-1", 5},
                                                         {"1.5", 5},
                                                         {"Wed, 21 Oct 2026 07:28:00 GMT", 5},
                                                         {"", 5},
                                                         {"+", 5},
                                                         {"99999999999999999999999", 5}};
  for (auto [value, want] : cases)
    EXPECT_EQ(auditor_retry_after_secs({{"Retry-After", value}}), want) << value;
  EXPECT_EQ(auditor_retry_after_secs({}), 5u);
}

TEST(AuditorRequest, NotConfiguredAndTransportFailuresSendNothing) {
  // A default-constructed config has no base URL, which is reported as its own kind and not as a
  // network failure.
  AuditorHttp none = new_auditor_http(AuditorConfig{});
  auto r = block_on(send_auditor_request(none, "GET", "/api/v1/x", "t", 1, {}, std::nullopt));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AuditorError::Kind::NotConfigured);

  // An address nobody listens on: a Network error, no retry.
  AuditorHttp dead = new_auditor_http(auditor_config_from_env_value("http://127.0.0.1:1"));
  auto n = block_on(send_auditor_request(dead, "GET", "/api/v1/x", "t", 1, {}, std::nullopt));
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().kind(), AuditorError::Kind::Network);

  // The environment value may name only https or a loopback http address.
  EXPECT_FALSE(auditor_config_from_env_value("http://auditor.example").base_url);
  // Only an absent variable selects the built-in address. A refused one, as above, leaves no base
  // URL, so a bad setting disables the client and does not quietly send requests elsewhere.
  EXPECT_EQ(auditor_config_from_env_value(nullptr).base_url, std::string(kBuiltinAuditorUrl));
}

TEST(AuditorRequest, JsonI64AndAllowedPairsAndIds) {
  // Out-of-range numbers saturate: 1e300 and the largest unsigned value both give the int64
  // maximum. A fraction is never rounded, in a number or in text, and booleans do not count as 0
  // or 1. Text may have outer spaces and one sign, so "+-1" fails.
  const std::pair<Json, std::optional<std::int64_t>> cases[] = {
      {5, 5},
      {5.0, 5},
      {"5", 5},
      {" -12 ", -12},
      {"+7", 7},
      {5.5, std::nullopt},
      {"5.5", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {1e300, std::numeric_limits<std::int64_t>::max()},
      {Json(std::uint64_t{18446744073709551615u}), std::numeric_limits<std::int64_t>::max()}};
  for (const auto& [value, want] : cases) EXPECT_EQ(json_i64(value), want) << value.dump();

  // Blankness is judged on the trimmed value but the original is returned, so " 2 " keeps its
  // spaces. The second "page" is dropped for being blank, not for being a repeat.
  ports::QueryPairs pairs = {{"page", " 2 "}, {"size", "9"}, {"page", "   "}};
  EXPECT_EQ(allowed_query_pairs(pairs, {"page"}), (ports::QueryPairs{{"page", " 2 "}}));

  // Covers both sides of the length limit, 128 and 129. The last bad id is a UTF-8 letter, whose
  // bytes lie outside ASCII.
  EXPECT_TRUE(valid_path_id(std::string(128, 'a')));
  for (std::string bad : {std::string(129, 'a'), std::string(), std::string("a.b"),
                          std::string("a b"), std::string("a/b"), std::string("\xc3\xa9")})
    EXPECT_FALSE(valid_path_id(bad)) << bad;
}

}  // namespace
}  // namespace qx::adapters::cloud
