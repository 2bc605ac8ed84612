// read_company_profile: the open company's profile and its GST registrations, from the reply
// to the company-profile request (or to the current-company request with the profile fetch
// list, which carries no tax units).
#pragma once

#include <optional>
#include <string_view>

#include "ports/tally_records.hpp"

namespace qx::adapters::tally {

// read_company_profile: the first COMPANY with a name, its fields cleaned; absent without
// one. Never fails: malformed XML ends the reading and what was gathered stands.
std::optional<ports::CompanyProfile> read_company_profile(std::string_view reply);

}  // namespace qx::adapters::tally
