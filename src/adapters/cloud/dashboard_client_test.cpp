// The dashboard gateway's reading of the cloud's answers, status by status.
#include "adapters/cloud/dashboard_client.hpp"

#include <gtest/gtest.h>

#include "adapters/cloud/cloud_config.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::DashboardError;
using testing::block_on;
using testing::FakeCloud;

TEST(DashboardGatewayReplies, EachStatusBecomesTheSectionOrItsError) {
  FakeCloud cloud(FakeCloud::Mode::Scripted);
  CloudDashboardGateway gateway(*new_cloud_client(CloudConfig{.base_url = cloud.base_url()}));
  const std::string path = "/api/v1/dashboards/liquidity";
  struct Case {
    int status;
    std::string body;
    std::optional<DashboardError> error;  // none: the section is {"cash": 5}
  };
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
      EXPECT_EQ(r.error(), *c.error) << c.status << " " << c.body;
    } else {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(*r, Json({{"cash", 5}}));
    }
  }
  EXPECT_EQ(cloud.last_request("GET", path).header("x-company-id"), "7");

  cloud.script("GET", path, {.status = 200, .body = "{not json"});
  auto unreadable = block_on(gateway.dashboard_data("t", 7, ports::DashboardSection::Liquidity));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind(), DashboardError::Kind::Decode);
}

}  // namespace
}  // namespace qx::adapters::cloud
