/*
 * Checks the cloud configuration, the request sender and its text helpers, mostly against a
 * FakeCloud that answers from a script and keeps the requests it received. Sender tests run the
 * coroutine with `block_on`, then compare three views of the same call: the result, the requests
 * that arrived, and the records held by a LogCapture. A capture has to exist before the send whose
 * record it is to hold.
 */
#include "adapters/cloud/cloud_request.hpp"

#include <gtest/gtest.h>

#include "adapters/cloud/cloud_config.hpp"
#include "telemetry/capture.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::adapters::cloud {
namespace {

using qx::testing::block_on;
using qx::testing::FakeCloud;

// Uses EXPECT because gtest's ASSERT macros need a function that returns void.
CloudClientPtr client_for(const std::string& base) {
  auto c = CloudClient::create(config_from_env_value(base.c_str()));
  EXPECT_TRUE(c);
  return *c;
}

TEST(CloudConfig, EnvironmentValueIsTakenAsItStands) {
  struct Case {
    const char* env;  // nullptr: unset
    const char* base_url;
    std::size_t pins;
    const char* client_base;
    bool https_only;
  };
  const Case cases[] = {
      {nullptr, "https://api.quorvane.com", 1, "https://api.quorvane.com", true},
      {"https://api.quorvane.com/", "https://api.quorvane.com/", 1, "https://api.quorvane.com",
       true},
      {"https://api.quorvane.com.evil.in", "https://api.quorvane.com.evil.in", 1,
       "https://api.quorvane.com.evil.in", true},
      {"http://127.0.0.1:4010///", "http://127.0.0.1:4010///", 0, "http://127.0.0.1:4010", false},
      {" https://api.quorvane.com", " https://api.quorvane.com", 0, " https://api.quorvane.com",
       false},
      {"", "", 0, "", false},  // set but empty: kept, and every request then fails
      {"///", "///", 0, "", false},
      {"https://x\xC3\x28", "https://api.quorvane.com", 1, "https://api.quorvane.com",
       true},  // not UTF-8
  };
  for (const auto& c : cases) {
    auto config = config_from_env_value(c.env);
    EXPECT_EQ(config.base_url, c.base_url) << (c.env ? c.env : "(unset)");
    EXPECT_EQ(config.spki_pins.size(), c.pins) << config.base_url;
    EXPECT_EQ(config.timeout, std::chrono::seconds(30));
    auto client = CloudClient::create(config);
    // ASSERT, since the lines below dereference the client.
    ASSERT_TRUE(client);
    EXPECT_EQ((*client)->base_url(), c.client_base);
    EXPECT_EQ((*client)->https_only(), c.https_only) << config.base_url;
    // With the base "///" the client base is empty, so the URL is just "/api/v1/sign_in", which
    // has no host and is refused at sending.
    EXPECT_EQ((*client)->api_url("/sign_in"), std::string(c.client_base) + "/api/v1/sign_in");
  }
}

TEST(CloudSender, SendsOnceWithTheHeadersAndLogsWithoutSecrets) {
  FakeCloud cloud(FakeCloud::Mode::Scripted);
  // A 422 shows that an error status still comes back as a reply and is logged as one.
  cloud.script("POST", "/api/v1/things", {.status = 422, .body = R"({"message":"no"})"});
  // The extra slashes must vanish, or the request path would not match the scripted
  // "/api/v1/things".
  auto client = client_for(cloud.base_url() + "//");
  telemetry::LogCapture cap;
  // Three secrets travel in three places: the token in a header, the signature in the query and
  // the password in the body.
  CloudRequest req{.method = "POST",
                   .url = client->api_url("/things?sig=s3cr3t"),
                   .bearer = "tok-123",
                   .headers = {{"X-Company-Id", "-7"}},
                   .json_body = R"({"password":"pw"})"};
  auto r = block_on(send_cloud_request(*client, std::move(req)));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status, 422);  // any status is a reply here
  auto got = cloud.requests();
  // Exactly one request: the sender does not retry.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header("authorization"), "Bearer tok-123");
  EXPECT_EQ(got[0].header("x-company-id"), "-7");
  EXPECT_EQ(got[0].header("user-agent"), "Quorvane-Desktop/0.23.1");
  EXPECT_EQ(got[0].header("content-type"), "application/json");
  EXPECT_EQ(got[0].body, R"({"password":"pw"})");

  auto recs = cap.records_for("qx_adapter_cloud::http");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0]["fields"]["message"], "cloud API request");
  EXPECT_EQ(recs[0]["fields"]["path"], "/api/v1/things");
  EXPECT_EQ(recs[0]["fields"]["x_company_id"], "-7");
  EXPECT_EQ(recs[0]["fields"]["status"], 422);
  // The whole record is searched as text, so a secret in any field fails the test.
  const std::string line = recs[0].dump();
  for (const char* secret : {"tok-123", "s3cr3t", "pw"})
    EXPECT_EQ(line.find(secret), std::string::npos) << secret;

  // A company id that is not visible ASCII is logged as "-".
  CloudRequest odd{.url = client->api_url("/things"), .headers = {{"X-Company-Id", "\xC3\xA9"}}};
  // Bytes above 0x7f are allowed in a header value, so this request is sent and only its log field
  // changes.
  ASSERT_TRUE(block_on(send_cloud_request(*client, std::move(odd))));
  // The capture still holds the first record, so the new one is at index 1.
  recs = cap.records_for("qx_adapter_cloud::http");
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1]["fields"]["x_company_id"], "-");
}

TEST(CloudSender, RefusesBeforeSendingAndLogsNothing) {
  FakeCloud cloud(FakeCloud::Mode::Scripted);
  // A loopback http base gives a client that is not https-only; its requests therefore get past
  // the scheme check and reach the token and header checks.
  auto loopback = client_for(cloud.base_url());
  auto https = client_for("https://api.quorvane.com");
  struct Case {
    const char* what;
    CloudClientPtr client;
    CloudRequest request;
    const char* text;
  };
  // The rows cover each refusal in `prepare`: token destination, scheme, header values (a plain
  // header, then the token inside Authorization) and a URL without a host.
  const std::vector<Case> cases = {
      {"token over plain http to another host", loopback,
       CloudRequest{.url = "http://api.quorvane.com/api/v1/x", .bearer = "t"},
       "builder error: credentials"},
      {"plain http from an https client", https,
       CloudRequest{.url = cloud.base_url() + "/api/v1/x"},
       "builder error: URL scheme is not allowed"},
      {"header with a line break", loopback,
       CloudRequest{.url = cloud.base_url() + "/x",
                    .headers = {{"X-Company-Id", "1\r\nX-Evil: 1"}}},
       "builder error: invalid header value"},
      {"token with a line break", loopback,
       CloudRequest{.url = cloud.base_url() + "/x", .bearer = "a\nb"},
       "builder error: invalid header value"},
      {"no usable URL", client_for(""), CloudRequest{.url = "/api/v1/x"},
       "builder error: invalid URL"},
  };
  for (const auto& c : cases) {
    // A new capture for each row ties any stray record to the row that caused it.
    telemetry::LogCapture cap;
    // `c` is const, so the request is copied and the row stays intact.
    auto r = block_on(send_cloud_request(*c.client, c.request));
    ASSERT_FALSE(r) << c.what;
    // Only the beginning is compared, because the token refusal goes on with the message from the
    // bearer check.
    EXPECT_TRUE(r.error().text.starts_with(c.text)) << c.what << ": " << r.error().text;
    EXPECT_TRUE(cap.records_for("qx_adapter_cloud::http").empty()) << c.what;
  }
  // Checked after all rows: three of them address this server, and none may have reached it.
  EXPECT_EQ(cloud.requests().size(), 0u);
}

TEST(CloudSender, RedirectsAreNotFollowedAndLongBodiesAreCut) {
  FakeCloud cloud(FakeCloud::Mode::Scripted);
  // A second server stands as the redirect target, so a followed redirect would show up in its
  // request list.
  FakeCloud other(FakeCloud::Mode::Scripted);
  cloud.script(
      "GET", "/api/v1/moved",
      {.status = 302, .body = "", .headers = {{"Location", other.base_url() + "/api/v1/steal"}}});
  // The body is 2002 bytes, a bracket on each side of 2000 spaces, which is past the cap of 1000
  // set below.
  cloud.script("GET", "/api/v1/big", {.body = "[" + std::string(2000, ' ') + "]"});
  auto client = client_for(cloud.base_url());
  // The cap is read when a request is prepared, so setting it after the client was created still
  // takes effect.
  client->set_max_reply_bytes(1000);

  auto moved =
      block_on(send_cloud_request(*client, {.url = client->api_url("/moved"), .bearer = "t"}));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(other.requests().size(), 0u);  // the token went nowhere else

  // Created after the redirect call, so the only record expected is that of the oversized reply.
  telemetry::LogCapture cap;
  auto big = block_on(send_cloud_request(*client, {.url = client->api_url("/big?sig=abc")}));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text, "reply too large: reply body larger than 1000 bytes");
  auto recs = cap.records_for("qx_adapter_cloud::http");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0]["fields"]["message"], "cloud API request failed");
  EXPECT_EQ(recs[0]["fields"]["cause"], "-");

  // Relies on nothing listening on port 1 of the loopback host, so the connection itself fails and
  // no reply exists.
  auto down = client_for("http://127.0.0.1:1");
  auto refused = block_on(send_cloud_request(*down, {.url = down->api_url("/x")}));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text.starts_with("connection failed")) << refused.error().text;
}

TEST(CloudRequestTexts, DefaultsAndPaths) {
  EXPECT_EQ(message_or_request_rejected(std::nullopt), "Request was rejected.");
  // An empty message is still a message and does not turn into the default.
  EXPECT_EQ(message_or_request_rejected(std::string()), "");
  EXPECT_EQ(request_rejected_text().size(), 21u);
  EXPECT_EQ(server_status_text(503), "server returned status 503");
  // The escaped slash stays escaped: the path is cut out of the URL, not decoded.
  EXPECT_EQ(url_path("https://h:1/api/v1/a%2Fb?x=1#f"), "/api/v1/a%2Fb");
  // A URL with no slash after its host has the root path.
  EXPECT_EQ(url_path("https://h"), "/");
  EXPECT_EQ(without_query("https://h/p?sig=1"), "https://h/p");
}

}  // namespace
}  // namespace qx::adapters::cloud
