/*
 * Answers each dashboard request with Unauthenticated, whatever the token, company or section,
 * without any I/O.
 */
#include "ports/dashboard_gateway.hpp"

namespace qx::ports {

Task<Result<Json, DashboardError>> StubDashboardGateway::dashboard_data(std::string, std::int64_t,
                                                                        DashboardSection) {
  co_return qx::fail(DashboardError::unauthenticated());
}

}  // namespace qx::ports
