// The signed-in user's companies: the list kept in `auth.companies`, its refresh from the
// server behind a process-wide pause, the role check the Tally link commands ask for, and
// the creation of a company from the desktop.
//
//   std::vector<ports::AuthCompany> list = co_await auth_companies(*state);
//
// A list fresh from the server is also how the program notices that the company selected
// here no longer exists for this user: its selection and Tally binding are then dropped, but
// only on a complete, readable reply that lacks it; an error or an empty list never drops it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/auth_gateway.hpp"
#include "ports/new_company.hpp"

namespace qx::app::session {

// session_company: the first company whose id is `company_id`; else the first default one;
// else the only one; else none.
const ports::AuthCompany* session_company(const std::vector<ports::AuthCompany>& companies,
                                          std::optional<std::int64_t> company_id);

// store_companies / read_stored_companies: `auth.companies` as a compact JSON array. The
// reader accepts white space around the array and objects with only an `id`; anything else
// (no entry, not such an array, an element without `id`, text after the array) reads as an
// empty list. store_companies answers whether the vault took the list (a refusal is logged).
Task<bool> store_companies(ports::CredentialVault& vault,
                           const std::vector<ports::AuthCompany>& list);
Task<std::vector<ports::AuthCompany>> read_stored_companies(ports::CredentialVault& vault);

// accept_company_list: stores a list just fetched; drops the selected company when a
// non-empty list lacks it; pauses refreshes for 60 s once the list is stored (a list the vault
// refused is asked for again at the next read).
Task<void> accept_company_list(const AppState& state, const std::vector<ports::AuthCompany>& list);

// refresh_companies: the server's list (renewing once), else the stored one with refreshes
// paused for 30 s; empty while signed out.
Task<std::vector<ports::AuthCompany>> refresh_companies(const AppState& state);

// auth_companies: the stored list while refreshes are paused and it is not empty, else a
// refresh. Never fails.
Task<std::vector<ports::AuthCompany>> auth_companies(const AppState& state);

// confirm_company_role: a list the server has just given (never the stored one), for a role
// check: QX-AUTH-EXPIRED when the session is gone, QX-LINK-UNCONFIRMED when the server could
// not be asked.
Task<Result<std::vector<ports::AuthCompany>, AppError>> confirm_company_role(const AppState& state);

// auth_create_company: creates the company, brings the stored list up to date and selects it.
Task<Result<ports::AuthCompany, AppError>> auth_create_company(const AppState& state,
                                                               ports::NewCompany input);

}  // namespace qx::app::session
