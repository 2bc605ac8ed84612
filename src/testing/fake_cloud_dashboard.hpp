// The fake cloud's dashboard figures: a section of a company answers the figures set for it,
// as the cloud computes them from the company's books (see fake_cloud_dashboard.cpp).
//
//   set_dashboard_section(cloud, 1, "profitability",
//                         {{"year_to_date", Json::array({{{"label", "Revenue"},
//                                                         {"amount_paise", 12'500'000}}})}});
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "common/json.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::testing {

struct FakeDashboardState {
  std::map<std::pair<std::int64_t, std::string>, Json> sections;  // (company, section) -> data
};

// set_dashboard_section: the figures the section answers for the company from now on ("section"
// and "company_id" are added to them).
void set_dashboard_section(FakeCloud& cloud, std::int64_t company_id, const std::string& section,
                           Json figures);

}  // namespace qx::testing
