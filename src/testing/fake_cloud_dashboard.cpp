// The dashboard endpoint of the fake cloud: GET /api/v1/dashboards/:section for the company in
// "X-Company-Id", which must be one of the bearer's companies. Each known section answers
// {"data": {...}}: the figures set for it (set_dashboard_section), else figures that name the
// section and the company, so a test sees which one was asked; an unknown section answers 404
// as the real server's router does.
#include "testing/fake_cloud_dashboard.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "testing/fake_cloud.hpp"

namespace qx::testing {
namespace {

constexpr std::array<std::string_view, 12> kSections = {"overview_cards",
                                                        "overview_graphs",
                                                        "overview_tables",
                                                        "overview_receivables_payables",
                                                        "overview_accounts",
                                                        "profitability",
                                                        "liquidity",
                                                        "efficiency",
                                                        "taxation",
                                                        "growth_performance",
                                                        "growth_performance_graphs",
                                                        "risk_compliance"};

}  // namespace

void install_dashboard_routes(FakeCloud& cloud) {
  cloud.route("GET", "/api/v1/dashboards/:section", [](FakeCall& c) {
    FakeUser* u = c.state.bearer_user(c.request);
    if (!u) return message_reply(401, "Access token is invalid or expired");
    const std::string& section = c.params["section"];
    if (std::ranges::find(kSections, section) == kSections.end())
      return message_reply(404, "Not found");
    std::int64_t company = 0;
    try {
      company = std::stoll(c.request.header("x-company-id"));
    } catch (...) {
      return message_reply(422, "X-Company-Id is required");
    }
    if (std::ranges::find(u->company_ids, company) == u->company_ids.end())
      return message_reply(403, "You do not have access to this company");
    const auto& set = c.state.area<FakeDashboardState>().sections;
    if (auto it = set.find({company, section}); it != set.end()) {
      Json data = it->second;
      data["section"] = section;
      data["company_id"] = company;
      return data_reply(data);
    }
    return data_reply(
        {{"section", section},
         {"company_id", company},
         {"cards",
          Json::array(
              {{{"key", "revenue"}, {"label", "Revenue"}, {"amount_paise", 12'500'000}},
               {{"key", "expenses"}, {"label", "Expenses"}, {"amount_paise", 7'300'000}}})}});
  });
}

void set_dashboard_section(FakeCloud& cloud, std::int64_t company_id, const std::string& section,
                           Json figures) {
  cloud.with_state([&](FakeCloudState& st) {
    st.area<FakeDashboardState>().sections[{company_id, section}] = std::move(figures);
  });
}

}  // namespace qx::testing
