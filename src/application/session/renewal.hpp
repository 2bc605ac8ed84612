// Session renewal with the refresh token kept in the vault, serialised by one process-wide
// asynchronous lock: the server revokes a refresh token once it is used, so two renewals must
// never both send it. A caller that waited for the lock finds the token written by the caller
// before it and answers Renewed without a request.
//
//   switch (co_await renew_session(*state, refused_token)) { ... }
//
// No outcome deletes a stored entry: ending the session on Dead is each caller's decision.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "application/app_state.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/auth_gateway.hpp"

namespace qx::app::session {

// Renewal: the outcome of one renewal.
enum class Renewal {
  Renewed,      // the vault holds an access token other than the refused one
  Dead,         // no refresh token, an expired one, or the server refused it
  Unreachable,  // the server could not be asked or gave no usable answer; nothing changed
};
std::string_view renewal_text(Renewal r);  // "renewed", "dead", "unreachable"

// renew_session: renews the session whose access token `refused_token` was refused.
Task<Renewal> renew_session(const AppState& state, std::string refused_token);

// auth_renew_session: the UI's renewal: "dead" at once while signed out, else renew_session
// with the stored token.
Task<Renewal> auth_renew_session(const AppState& state);

// get_user_companies_renewing: the user's companies; a refused token is renewed once and the
// request repeated once with the new token.
Task<Result<std::vector<ports::AuthCompany>, ports::AuthError>> get_user_companies_renewing(
    const AppState& state, std::string access_token);

}  // namespace qx::app::session
