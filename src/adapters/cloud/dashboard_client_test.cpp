/*
 * Drives CloudDashboardGateway against a scripted fake server and checks the request sent, the
 * result of each kind of reply, and that no reply leads to a second request. The first two tests
 * use the Dashboard fixture, which prints results as text; the last builds its own gateway and
 * compares error values directly. Each fake records the requests of its whole test, so request
 * counts add up from call to call.
 */
#include "adapters/cloud/dashboard_client.hpp"

#include <gtest/gtest.h>

#include "adapters/cloud/cloud_config.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::DashboardError;
using qx::testing::block_on;
using qx::testing::FakeCloud;
using qx::testing::ScriptedReply;

// Built in order: the fake gives the address, the client is made from it, and the gateway shares
// that client.
struct Dashboard {
  FakeCloud cloud{FakeCloud::Mode::Scripted};
  CloudClientPtr client;
  std::shared_ptr<CloudDashboardGateway> gateway;

  Dashboard() {
    // The trailing slashes must be trimmed by the client, or the exact target checked in the first
    // test would not match.
    client = *new_dashboard_client(CloudConfig{.base_url = cloud.base_url() + "//"});
    gateway = std::make_shared<CloudDashboardGateway>(client);
  }
  // "ok <json>", or the error's kind and text.
  std::string fetch(ports::DashboardSection section, std::int64_t company = 42) {
    auto r = block_on(gateway->dashboard_data("tok", company, section));
    // A null section prints as "ok null", which keeps it apart from a failure.
    if (r) return "ok " + r->dump();
    // The brackets make an empty text visible: "Rejected []" is a message that was sent empty, not
    // one that was missing.
    return std::string(DashboardError::kind_name(r.error().kind())) + " [" + r.error().text() + "]";
  }
};

TEST(DashboardSection, AsksForTheSectionOfTheCompanyOnce) {
  Dashboard d;
  const auto section = ports::DashboardSection::OverviewReceivablesPayables;
  d.cloud.script("GET", "/api/v1/dashboards/overview_receivables_payables",
                 {.body = R"({"data":{"due":3}})"});
  EXPECT_EQ(d.fetch(section), R"(ok {"due":3})");
  // Asserted, not just expected, because the next line indexes the first request.
  ASSERT_EQ(d.cloud.requests().size(), 1u);
  const auto sent = d.cloud.requests()[0];
  EXPECT_EQ(sent.target, "/api/v1/dashboards/overview_receivables_payables");
  EXPECT_EQ(sent.header("authorization"), "Bearer tok");
  EXPECT_EQ(sent.header("x-company-id"), "42");
  EXPECT_TRUE(sent.body.empty());

  // A 429 is answered as it stands: one request, no wait, no second try.
  d.cloud.script("GET", "/api/v1/dashboards/overview_receivables_payables",
                 {.status = 429, .body = R"({"message":"Slow down"})"});
  // With status 429 in the 4xx range, the result is Rejected with the server's own message. The
  // negative company id shows that the sign reaches the header.
  EXPECT_EQ(d.fetch(section, -7), "Rejected [Slow down]");
  ASSERT_EQ(d.cloud.requests().size(), 2u);
  EXPECT_EQ(d.cloud.requests()[1].header("x-company-id"), "-7");
}

TEST(DashboardSection, RepliesAndTheirMeaning) {
  struct Case {
    ScriptedReply reply;
    std::string expected;
  };
  // A null "data" is a valid section, but a blank body is a decode error. An empty string message
  // is kept as it is, while a missing or non-string one gives the standard text. The "error"
  // member is not consulted here, as the 422 row shows.
  const std::vector<Case> cases = {
      {{.body = R"({"data":null,"meta":1})"}, "ok null"},
      {{.body = R"({"data":[1,2],"meta":1})"}, "ok [1,2]"},
      {{.body = ""}, "Decode ["},
      {{.body = "  "}, "Decode ["},
      {{.status = 401, .body = R"({"message":"Expired"})"}, "Unauthenticated []"},
      {{.status = 404, .body = R"({"message":"No such section"})"}, "Rejected [No such section]"},
      {{.status = 404, .body = "<html>"}, "Rejected [Request was rejected.]"},
      {{.status = 403, .body = R"({"message":""})"}, "Rejected []"},
      {{.status = 403, .body = R"({"message":7})"}, "Rejected [Request was rejected.]"},
      {{.status = 422, .body = R"({"error":"not this member"})"},
       "Rejected [Request was rejected.]"},
      {{.status = 502, .body = "<html>Bad gateway</html>"}, "Network [server returned status 502]"},
      {{.status = 500, .body = R"({"message":"Figures are being computed"})"},
       "Network [Figures are being computed]"},
  };
  Dashboard d;
  for (const auto& c : cases) {
    d.cloud.script("GET", "/api/v1/dashboards/taxation", c.reply);
    const std::string got = d.fetch(ports::DashboardSection::Taxation);
    // The Decode rows stop at the opening bracket, since the parser's wording follows it. The rows
    // that include the closing bracket pin the whole text.
    EXPECT_TRUE(got.starts_with(c.expected))
        << c.reply.status << " " << c.reply.body << " -> " << got;
  }
  // One request per row, counted over the whole table, so a retry on any of these statuses would
  // show up here.
  EXPECT_EQ(d.cloud.requests().size(), cases.size());
}

TEST(DashboardGatewayReplies, EachStatusBecomesTheSectionOrItsError) {
  FakeCloud cloud(FakeCloud::Mode::Scripted);
  // Uses new_cloud_client, where the fixture uses new_dashboard_client; the gateway accepts the
  // client from either.
  CloudDashboardGateway gateway(*new_cloud_client(CloudConfig{.base_url = cloud.base_url()}));
  const std::string path = "/api/v1/dashboards/liquidity";
  struct Case {
    int status;
    std::string body;
    std::optional<DashboardError> error;  // none: the section is {"cash": 5}
  };
  // The two bodies for 503 give the same error: an empty body and an HTML page both lack a message
  // to show, so the status text is used.
  const std::vector<Case> cases = {
      {200, R"({"data":{"cash":5}})", std::nullopt},
      {401, R"({"message":"Expired"})", DashboardError::unauthenticated()},
      {403, R"({"message":"Not yours."})", DashboardError::rejected("Not yours.")},
      {404, "", DashboardError::rejected("Request was rejected.")},
      {503, "", DashboardError::network("server returned status 503")},
      {503, "<html>busy</html>", DashboardError::network("server returned status 503")},
      {500, R"({"message":"Down for a bit."})", DashboardError::network("Down for a bit.")},
  };
  for (const auto& c : cases) {
    cloud.script("GET", path, {.status = c.status, .body = c.body});
    auto r = block_on(gateway.dashboard_data("t", 7, ports::DashboardSection::Liquidity));
    if (c.error) {
      ASSERT_FALSE(r) << c.status << " " << c.body;
      // Compares the error value itself, so there is no prefix leeway as in the table above.
      EXPECT_EQ(r.error(), *c.error) << c.status << " " << c.body;
    } else {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(*r, Json({{"cash", 5}}));
    }
  }
  EXPECT_EQ(cloud.last_request("GET", path).header("x-company-id"), "7");

  // Success status with broken JSON: only the kind is checked, because the text comes from the
  // parser.
  cloud.script("GET", path, {.status = 200, .body = "{not json"});
  auto unreadable = block_on(gateway.dashboard_data("t", 7, ports::DashboardSection::Liquidity));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind(), DashboardError::Kind::Decode);
}

}  // namespace
}  // namespace qx::adapters::cloud
