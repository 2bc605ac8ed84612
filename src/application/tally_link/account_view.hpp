// What the Tally link reads of the signed-in session: the access token, the user id and the
// user's companies (stored at sign-in, or confirmed by the cloud just now for a role check).
//
// These stand in for the account handlers' own readers until those land; they follow the same
// vault entries and rules, so swapping them changes no behaviour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/auth_gateway.hpp"

namespace qx::app {

inline constexpr std::string_view kAccessTokenKey = "auth.access_token";
inline constexpr std::string_view kUserIdKey = "auth.user_id";
inline constexpr std::string_view kUserEmailKey = "auth.user_email";
inline constexpr std::string_view kStoredCompaniesKey = "auth.companies";

Task<std::optional<std::string>> read_access_token(ports::CredentialVault& vault);
Task<std::optional<std::int64_t>> read_user_id(ports::CredentialVault& vault);
// read_stored_companies: `auth.companies`; anything unreadable gives an empty list.
Task<std::vector<ports::AuthCompany>> read_stored_companies(ports::CredentialVault& vault);
// auth_companies: the stored list when it is not empty, else the cloud's (stored again); a
// failed fetch falls back to the stored list. Never fails.
Task<std::vector<ports::AuthCompany>> auth_companies(const AppState& state);
// refresh_companies: the cloud's list (stored), else the stored list. Never fails.
Task<std::vector<ports::AuthCompany>> refresh_companies(const AppState& state);
// confirm_company_role: the list the cloud gives right now, for a role check. QX-AUTH-EXPIRED
// when signed out or refused, QX-LINK-UNCONFIRMED when the cloud cannot be asked.
Task<Result<std::vector<ports::AuthCompany>, AppError>> confirm_company_role(const AppState& state);

const ports::AuthCompany* find_company(const std::vector<ports::AuthCompany>& companies,
                                       std::int64_t id);

}  // namespace qx::app
