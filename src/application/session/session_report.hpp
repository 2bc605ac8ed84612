// auth_session: whether this computer is signed in, and as whom. The stored access token is
// checked with the cloud and renewed once when refused; a session the cloud refuses and that
// cannot be renewed is forgotten. A sign-up that stopped before "active" is reported without
// asking the cloud.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "common/json/record.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/account_records_json.hpp"

namespace qx::app::session {

// AuthStatus: the reply; every key always present.
struct AuthStatus {
  bool signed_in = false;
  std::optional<std::string> tenant_id;  // always null
  std::optional<std::string> user_email;
  std::optional<std::string> user_name;
  std::optional<std::string> company_name;
  std::string workspace = "company";
  std::vector<ports::AuthFirm> firms;
  std::optional<std::string> onboarding_state;
  std::optional<std::string> onboarding_email;
};

inline auto json_record(const AuthStatus*) {
  using namespace qx::json;
  return record<AuthStatus>(
      "AuthStatus", field("signed_in", &AuthStatus::signed_in),
      field("tenant_id", &AuthStatus::tenant_id), field("user_email", &AuthStatus::user_email),
      field("user_name", &AuthStatus::user_name), field("company_name", &AuthStatus::company_name),
      field("workspace", &AuthStatus::workspace), field("firms", &AuthStatus::firms),
      field("onboarding_state", &AuthStatus::onboarding_state),
      field("onboarding_email", &AuthStatus::onboarding_email));
}

// Fails only when the cloud could not be asked or answered badly, and when a refused token
// could not be renewed for a passing reason (QX-AUTH-NET-001): the session then stays stored.
Task<Result<AuthStatus, AppError>> auth_session(const AppState& state);

}  // namespace qx::app::session
