// What the Tally link reads of the signed-in session: the access token, the user id and the
// user's companies (the stored list, or one the cloud has just confirmed for a role check).
// They are the account handlers' own readers, named here for the link's code.
#pragma once

#include <cstdint>
#include <vector>

#include "application/session/companies.hpp"
#include "application/session/session_vault.hpp"
#include "ports/auth_gateway.hpp"

namespace qx::app {

using session::auth_companies;
using session::confirm_company_role;
using session::read_access_token;
using session::read_stored_companies;
using session::read_user_id;
using session::refresh_companies;

const ports::AuthCompany* find_company(const std::vector<ports::AuthCompany>& companies,
                                       std::int64_t id);

}  // namespace qx::app
