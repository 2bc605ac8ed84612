/*
 * Scans the list in order; the returned pointer is valid only while that list stays unchanged.
 */
#include "application/tally_link/account_view.hpp"

namespace qx::app {

const ports::AuthCompany* find_company(const std::vector<ports::AuthCompany>& companies,
                                       std::int64_t id) {
  for (const auto& c : companies)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace qx::app
