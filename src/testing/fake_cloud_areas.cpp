// The areas of the fake cloud that a stateful FakeCloud installs. Add one line per area.
#include "testing/fake_cloud.hpp"

namespace qx::testing {

void install_auth_routes(FakeCloud& cloud);
void install_onboarding_routes(FakeCloud& cloud);
void install_push_routes(FakeCloud& cloud);
void install_link_routes(FakeCloud& cloud);
void install_firm_routes(FakeCloud& cloud);
void install_dashboard_routes(FakeCloud& cloud);
void install_recon_routes(FakeCloud& cloud);
void install_uploads_routes(FakeCloud& cloud);
void install_agent_routes(FakeCloud& cloud);
void install_mentions_routes(FakeCloud& cloud);
// Last: its fallbacks for the uploads and books paths yield to those areas' own routes.
void install_banking_routes(FakeCloud& cloud);

std::vector<FakeCloud::Area> FakeCloud::all_areas() {
  return {
      &install_auth_routes,     &install_onboarding_routes, &install_push_routes,
      &install_link_routes,     &install_firm_routes,       &install_dashboard_routes,
      &install_recon_routes,    &install_uploads_routes,    &install_agent_routes,
      &install_mentions_routes, &install_banking_routes,
  };
}

}  // namespace qx::testing
