// CloudDashboardGateway: one dashboard section per call, GET "/api/v1/dashboards/<section>"
// with the company in "X-Company-Id", sent once (no retry, 429 included). A 2xx reply gives its
// "data" member, whatever it holds; a reply without one, and an empty body, is a decode
// failure, never null.
//
//   auto client = new_dashboard_client(config);
//   ports::DashboardGatewayPtr dashboard = std::make_shared<CloudDashboardGateway>(*client);
#pragma once

#include "adapters/cloud/cloud_client.hpp"
#include "adapters/cloud/company_request.hpp"
#include "ports/dashboard_gateway.hpp"

namespace qx::adapters::cloud {

class CloudDashboardGateway final : public ports::DashboardGateway {
 public:
  explicit CloudDashboardGateway(CloudClientPtr client) : client_(std::move(client)) {}
  Task<Result<Json, ports::DashboardError>> dashboard_data(
      std::string token, std::int64_t company_id, ports::DashboardSection section) override;

 private:
  CloudClientPtr client_;
};

}  // namespace qx::adapters::cloud
