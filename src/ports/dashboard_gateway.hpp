// DashboardGateway: reads one section of the company dashboard from the cloud.
//
// The operation takes the signed-in user's access token and the cloud company id first; the
// port keeps no session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/dashboard_error.hpp"
#include "ports/vocabularies.hpp"

namespace qx::ports {

class DashboardGateway {
 public:
  virtual ~DashboardGateway() = default;

  // 1. The section's `data` member (or the whole answer when it has none).
  virtual Task<Result<Json, DashboardError>> dashboard_data(std::string token,
                                                            std::int64_t company_id,
                                                            DashboardSection section) = 0;
};

using DashboardGatewayPtr = std::shared_ptr<DashboardGateway>;

// StubDashboardGateway: the signed-out gateway; fails with Unauthenticated.
class StubDashboardGateway : public DashboardGateway {
 public:
  Task<Result<Json, DashboardError>> dashboard_data(std::string token, std::int64_t company_id,
                                                    DashboardSection section) override;
};

}  // namespace qx::ports
