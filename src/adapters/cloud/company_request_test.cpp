/*
 * Runs company-scoped API calls against a scripted fake server and checks the request that goes
 * out, the JSON or CloudError each reply becomes, and the handling of 429 replies. Most tests go
 * through Frame, whose client points at the fake and whose sleeper records waits, so retries cost
 * no real time. The describe helper flattens an error to one line, which lets the reply table
 * compare plain text. The last two tests call the header and field helpers directly, with no
 * server.
 */
#include "adapters/cloud/company_request.hpp"

#include <gtest/gtest.h>

#include "telemetry/capture.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::CloudError;
using qx::testing::block_on;
using qx::testing::FakeCloud;
using qx::testing::ScriptedReply;

// The member order matters: the constructor needs cloud running to ask for its address. The
// sleeper captures this, so a Frame has to stay where it was built while its client is in use.
struct Frame {
  FakeCloud cloud{FakeCloud::Mode::Scripted};
  CloudClientPtr client;
  std::vector<std::chrono::seconds> waits;  // the rate-limit waits, recorded instead of slept

  Frame() {
    // The surplus slashes check that the client trims its base URL; BuildsTheScopedRequest expects
    // a target with a single leading slash.
    CloudConfig config{.base_url = cloud.base_url() + "///"};
    client = *new_cloud_client(config);
    client->set_sleeper([this](std::chrono::seconds s) -> Task<void> {
      waits.push_back(s);
      co_return;
    });
  }
  // Blocks until the task finishes, so tests stay plain functions. Token "tok" and company 42 are
  // fixed, and no body is sent.
  Result<Json, CloudError> get(std::string path, ports::QueryPairs query = {}) {
    return block_on(send_company_request(*client, "GET", std::move(path), "tok", 42,
                                         std::move(query), std::nullopt));
  }
};

// Conflict and Throttled carry data of their own and get their own cases. The other kinds print
// their name, then the text only if there is some, so a bare "NotFound" has no trailing space.
std::string describe(const CloudError& e) {
  switch (e.kind()) {
    case CloudError::Kind::Conflict:
      return "Conflict " + e.code() + " | " + e.message();
    case CloudError::Kind::Throttled:
      return "Throttled " + std::to_string(e.seconds());
    default:
      return std::string(CloudError::kind_name(e.kind())) +
             (e.text().empty() ? "" : " " + e.text());
  }
}

TEST(CompanyFrame, BuildsTheScopedRequest) {
  Frame f;
  // The fake matches on the decoded path, so a segment sent as "a%2Fb" is scripted as "a/b". The
  // recorded target further down keeps the encoded form.
  f.cloud.script("POST", "/api/v1/clients/a/b", {.body = R"({"data":{"id":1}})"});
  auto r = block_on(
      send_company_request(*f.client, "POST", "/clients/" + http::percent_encode_segment("a/b"),
                           "tok", -3, {{"q", "a b+c@d"}, {"page", "2"}}, Json{{"b", 1}, {"a", 2}}));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(unwrap_data(std::move(*r)), (Json{{"id", 1}}));
  auto got = f.cloud.requests().at(0);
  // Query values are form-encoded: a space becomes "+", so a real "+" has to become "%2B" to stay
  // distinct. Pairs keep the order they were given in.
  EXPECT_EQ(got.target, "/api/v1/clients/a%2Fb?q=a+b%2Bc%40d&page=2");
  EXPECT_EQ(got.header("authorization"), "Bearer tok");
  EXPECT_EQ(got.header("x-company-id"), "-3");
  // Compared as text, so this also pins that members keep their insertion order, "b" before "a".
  EXPECT_EQ(got.body, R"({"b":1,"a":2})");
}

TEST(CompanyFrame, ReplyMapping) {
  struct Case {
    int status;
    std::string body;
    std::string expected;  // describe() of the error, or "ok <json>"
  };
  // A blank 2xx body reads as null, but a non-JSON one is a decode error. A 409 is a Conflict only
  // with a non-blank string code; otherwise it is Rejected like other 4xx replies. Non-string
  // entries of "errors" are skipped, giving "a; b". A blank "message" gives way to "error", while
  // a non-blank one keeps its outer spaces.
  const std::vector<Case> cases = {
      {200, "", "ok null"},
      {200, " \n ", "ok null"},
      {200, "[1,2]", "ok [1,2]"},
      {200, "<html>", "Decode expected value at line 1"},
      {204, "", "ok null"},
      {401, R"({"message":"x"})", "Unauthenticated"},
      {404, "whatever", "NotFound"},
      {409, R"({"code":"dup","message":"Already there"})", "Conflict dup | Already there"},
      {409, R"({"code":"dup"})", "Conflict dup | Request was rejected."},
      {409, R"({"code":"  ","message":"m"})", "Rejected m"},
      {409, R"({"code":7})", "Rejected Request was rejected."},
      {422, R"({"errors":["a",1,"b"]})", "Rejected a; b"},
      {422, R"({"message":"  ","error":"from error"})", "Rejected from error"},
      {422, R"({"message":" keep ","code":"c"})", "Rejected  keep "},
      {403, "", "Rejected Request was rejected."},
      {500, "<html>oops</html>", "Network server returned status 500"},
      {503, R"({"message":"maintenance"})", "Network maintenance"},
      {302, "", "Network server returned status 302"},
  };
  Frame f;
  for (const auto& c : cases) {
    f.cloud.script("GET", "/api/v1/x", {.status = c.status, .body = c.body});
    auto r = f.get("/x");
    std::string got = r ? "ok " + r->dump() : describe(r.error());
    // Only the start is compared, because the Decode row leaves out the rest of the parser's
    // message.
    EXPECT_TRUE(got.starts_with(c.expected)) << c.status << " " << c.body << " -> " << got;
  }
  // Mapped directly, since a 429 sent through the client would enter the retry loop. With no
  // header to read, the wait is the default 5 seconds.
  EXPECT_EQ(describe(cloud_error_from_reply(429, "")), "Throttled 5");
}

TEST(CompanyFrame, RateLimitRetriesTwiceAtMost) {
  // A null argument leaves the Retry-After header out altogether, which differs from sending it
  // empty.
  auto limited = [](const char* after) {
    ScriptedReply r{.status = 429, .body = "{}"};
    if (after) r.headers.emplace("Retry-After", after);
    return r;
  };
  {
    Frame f;
    telemetry::LogCapture cap;
    f.cloud.script_sequence("GET", "/api/v1/x",
                            {limited("7"), limited(nullptr), {.body = R"({"ok":true})"}});
    auto r = f.get("/x");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(f.cloud.requests().size(), 3u);
    // The first wait comes from the header, 7; the second reply has none, so the default 5
    // applies.
    EXPECT_EQ(f.waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(7),
                                                          std::chrono::seconds(5)}));
    auto recs = cap.records_for("qx_adapter_cloud::uploads");
    ASSERT_EQ(recs.size(), 2u);
    // Attempts are counted from 1, so the record of the second wait says 2.
    EXPECT_EQ(recs[1]["fields"]["attempt"], 2);
    EXPECT_EQ(recs[1]["fields"]["path"], "/x");
  }
  {
    Frame f;
    // The first two replies are waited out and use up both retries. The third is returned as the
    // error, its 120 seconds capped to 30, with no further wait recorded.
    f.cloud.script_sequence("GET", "/api/v1/x", {limited("1"), limited("2"), limited("120")});
    auto r = f.get("/x");
    ASSERT_FALSE(r);
    EXPECT_EQ(describe(r.error()), "Throttled 30");
    EXPECT_EQ(f.cloud.requests().size(), 3u);
    EXPECT_EQ(f.waits.size(), 2u);
  }
  {
    // A transport failure is not retried.
    CloudConfig config{.base_url = "http://127.0.0.1:1"};
    // Relies on nothing listening on port 1 of the local machine, so the connection itself fails
    // and there is no HTTP status to map.
    auto down = *new_cloud_client(config);
    auto r = block_on(send_company_request(*down, "GET", "/x", "t", 1, {}, std::nullopt));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), CloudError::Kind::Network);
  }
}

TEST(CompanyFrame, RetryAfter) {
  struct Case {
    std::optional<std::string> value;
    std::uint64_t secs;
  };
  // Whole seconds are clamped to 1..30, so "0" gives 1 and "120" gives 30. Outer blanks and a
  // leading plus are accepted. What cannot be read as such a number gives 5: a negative, a
  // fraction, a date, a control character, or a value too large for 64 bits, which is not capped
  // to 30.
  const Case cases[] = {{std::nullopt, 5},
                        {"0", 1},
                        {"120", 30},
                        {" 7\t", 7},
                        {"+9", 9},
                        {"-3", 5},
                        {"", 5},
                        {"+", 5},
                        {"1.5", 5},
                        {"Wed, 21 Oct 2026 07:28:00 GMT", 5},
                        {"99999999999999999999", 5},
                        {"3\x01", 5},
                        {"30", 30}};
  for (const auto& c : cases) {
    std::vector<http::Header> headers;
    if (c.value) headers.push_back({"retry-after", *c.value});
    EXPECT_EQ(retry_after_secs(headers), c.secs) << c.value.value_or("(absent)");
  }
}

TEST(CompanyFrame, FieldReaders) {
  const Json v = Json::parse(R"({"s":"x","e":"","n":0,"f":1.5,"t":true,"o":{},"z":null})");
  EXPECT_EQ(json_field_text(v, "s"), "x");
  // The two readers differ on purpose-built inputs: json_field_text treats an empty string as
  // absent and turns a number into text, while json_string_field keeps the empty string and
  // refuses the number.
  EXPECT_EQ(json_field_text(v, "e"), std::nullopt);
  EXPECT_EQ(json_field_text(v, "n"), "0");
  EXPECT_EQ(json_field_text(v, "t"), std::nullopt);
  EXPECT_EQ(json_field_text(v, "missing"), std::nullopt);
  EXPECT_EQ(json_string_field(v, "e"), "");
  EXPECT_EQ(json_string_field(v, "n"), std::nullopt);

  struct IntCase {
    Json in;
    std::optional<std::int64_t> out;
  };
  // Text is trimmed and may carry a sign. The lowest 64-bit value is accepted, and one past the
  // highest is refused both as text and as a number. 1.0 is refused although it is whole, because
  // it is a floating-point value.
  const std::vector<IntCase> ints = {
      {42, 42},
      {" 42 ", 42},
      {"+7", 7},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {Json::parse("9223372036854775808"), std::nullopt},
      {"+", std::nullopt},
      {1.0, std::nullopt},
      {"1e3", std::nullopt},
      {true, std::nullopt}};
  for (const auto& c : ints) EXPECT_EQ(json_integer(c.in), c.out) << c.in.dump();

  struct AmountCase {
    Json in;
    std::optional<double> out;
  };
  // Both comma groupings are read, so "1,23,456.50" gives 123456.5 and "1,234.50" gives 1234.5. A
  // doubled sign and "nan" give no amount.
  const std::vector<AmountCase> amounts = {
      {"1,23,456.50", 123456.5}, {"1,234.50", 1234.5},  {12, 12.0},      {"", std::nullopt},
      {true, std::nullopt},      {"abc", std::nullopt}, {" +2.5 ", 2.5}, {"-1,000", -1000.0},
      {"+-1", std::nullopt},     {"nan", std::nullopt}};
  for (const auto& c : amounts) EXPECT_EQ(json_amount(c.in), c.out) << c.in.dump();

  // A "data" member that is present but null still counts, so the result is null and not the whole
  // reply. Only a reply without the member comes back unchanged.
  EXPECT_EQ(unwrap_data(Json::parse(R"({"data":null,"x":1})")), Json(nullptr));
  EXPECT_EQ(unwrap_data(Json::parse("[1]")), Json::parse("[1]"));
  EXPECT_EQ(unwrap_data(Json::parse(R"({"x":1})")), Json::parse(R"({"x":1})"));

  EXPECT_EQ(safe_path_segment(" abc_1 "), "abc_1");
  // 200 characters is the longest segment accepted; 201 is refused, not shortened.
  EXPECT_EQ(safe_path_segment(std::string(200, 'a')), std::string(200, 'a'));
  EXPECT_EQ(safe_path_segment(std::string(201, 'a')), std::nullopt);
  EXPECT_EQ(safe_path_segment("a/b"), std::nullopt);
  EXPECT_EQ(safe_path_segment(".."), std::nullopt);
  EXPECT_EQ(safe_path_segment(""), std::nullopt);
}

}  // namespace
}  // namespace qx::adapters::cloud
