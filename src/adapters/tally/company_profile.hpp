// read_company_profile: the open company's profile and its GST registrations, from the reply
// to the company-profile request (or to the current-company request with the profile fetch
// list, which carries no tax units).
#pragma once

#include <string_view>

#include "adapters/tally/read_list.hpp"
#include "ports/tally_records.hpp"

namespace qx::adapters::tally {

// read_company_profile: the first COMPANY with a name (at most one item), its fields cleaned.
// A reply that broke off has a fault: a profile read from it could lack registrations.
ReadList<ports::CompanyProfile> read_company_profile(std::string_view reply);

}  // namespace qx::adapters::tally
