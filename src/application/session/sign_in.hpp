// Sign-in with an e-mail and a one-time code or a password, and the writing of the session
// the cloud hands back. A sign-in refused because the user's sign-up is unfinished keeps the
// refusal's tokens, so the sign-up can resume on this computer.
//
//   auto login = co_await auth_sign_in_password(*state, email, password);
//   if (login) reply(json::write(*login));
//
// The e-mail, code and password go to the cloud exactly as typed; none is ever logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "common/json/record.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/account_records_json.hpp"
#include "ports/auth_gateway.hpp"

namespace qx::app::session {

// LoginResult: the reply of both sign-in commands.
struct LoginResult {
  std::optional<std::string> user_email;
  std::optional<std::string> user_name;  // as received, not trimmed
  std::optional<std::int64_t> company_id;
  std::optional<std::string> company_name;
  bool multi_company = false;
  std::optional<std::string> message;
  std::string workspace;  // "ca_firm" or "company"
  std::vector<ports::AuthFirm> firms;
};

inline auto json_record(const LoginResult*) {
  using namespace qx::json;
  return record<LoginResult>(
      "LoginResult", field("user_email", &LoginResult::user_email),
      field("user_name", &LoginResult::user_name), field("company_id", &LoginResult::company_id),
      field("company_name", &LoginResult::company_name),
      field("multi_company", &LoginResult::multi_company), field("message", &LoginResult::message),
      field("workspace", &LoginResult::workspace), field("firms", &LoginResult::firms));
}

// OtpSendResult: the reply of auth_send_otp.
struct OtpSendResult {
  std::optional<std::string> message;
};

inline auto json_record(const OtpSendResult*) {
  using namespace qx::json;
  return record<OtpSendResult>("OtpSendResult", field("message", &OtpSendResult::message));
}

// workspace_of: "ca_firm" with at least one firm seat, else "company".
std::string workspace_of(const std::vector<ports::AuthFirm>& firms);

// establish_session: writes the signed-in session into the vault (ending any sign-up in
// progress) and makes the reply. Fails (QX-AUTH-SAVE) only when the access token could not be
// stored: a session that would be gone at the next start is not a sign-in.
Task<Result<LoginResult, AppError>> establish_session(const AppState& state,
                                                      ports::AuthSession session);

// keep_unfinished_signup: for an unfinished sign-up refused with tokens: the previous user's
// entries go, the tokens and the sign-up state stay, the e-mail trimmed and lower-cased.
Task<void> keep_unfinished_signup(const AppState& state, const ports::AuthError& error,
                                  const std::string& email);

Task<Result<OtpSendResult, AppError>> auth_send_otp(const AppState& state, std::string email);
Task<Result<LoginResult, AppError>> auth_verify_otp(const AppState& state, std::string email,
                                                    std::string otp_code);
Task<Result<LoginResult, AppError>> auth_sign_in_password(const AppState& state, std::string email,
                                                          std::string password);

}  // namespace qx::app::session
