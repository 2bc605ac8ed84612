// Sign-up from the desktop and the verification of the user's mobile number. The server keeps
// where a sign-up stands; this computer keeps only the last state word it was told and the
// sign-up e-mail (`auth.onboarding_state`, `auth.onboarding_email`), so a sign-up stopped
// half-way resumes after a restart.
//
//   auto started = co_await session::onboarding_start(*state, " Asha@Example.in ", "company");
//   // started->email == "asha@example.in"; the code was e-mailed
//
// Every port failure becomes an AppError through app_error_from_onboarding; commands that
// need the sign-up's identity fail with QX-AUTH-401 before sending anything without a stored,
// non-empty access token.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/session/sign_in.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/onboarding_gateway.hpp"

namespace qx::app::session {

inline constexpr std::string_view kOnboardingTarget = "qx_application::commands::onboarding";

// OnboardingStep: where the sign-up stands, as the start and code steps answer it.
struct OnboardingStep {
  std::string state;
  std::string email;
  std::optional<std::string> account_type;
};

// ProfileReply: the profile step's answer; its tokens stay on this side.
struct ProfileReply {
  std::string state;
  std::string email;
  std::vector<ports::AuthFirm> ca_firms;
  std::optional<std::string> company_seo;
};

// GstinProfile: a GSTIN's registration facts.
struct GstinProfile {
  std::string gstin;
  std::optional<std::string> legal_name;
  std::optional<std::string> trade_name;
  std::optional<std::string> pan;
  std::optional<std::string> constitution;
  std::optional<std::string> taxpayer_type;
  std::optional<std::string> registered_address;
  std::optional<std::string> state_code;
  std::optional<std::string> state_name;
  std::optional<std::string> registration_date;
  std::optional<std::string> status;
};

// normalize_email: trimmed of Unicode white space, then fully lower-cased.
std::string normalize_email(std::string_view email);

// require_access_token: the stored token, untrimmed; QX-AUTH-401 when absent or empty.
Task<Result<std::string, AppError>> require_access_token(const AppState& state);

// store_onboarding_state: the state word, and the e-mail when given and not empty. Never fails.
Task<void> store_onboarding_state(const AppState& state, std::string_view word,
                                  std::optional<std::string_view> email);

// The sign-up steps.
Task<Result<OnboardingStep, AppError>> onboarding_start(const AppState& state, std::string email,
                                                        std::optional<std::string> account_type);
// onboarding_state: asks with the stored token, and once more without it when refused.
Task<Result<ports::OnboardingState, AppError>> onboarding_state(const AppState& state,
                                                                std::string email);
Task<Result<std::optional<std::string>, AppError>> onboarding_resend(const AppState& state,
                                                                     std::string email);
// onboarding_verify: a proven code replaces whatever session this computer held.
Task<Result<OnboardingStep, AppError>> onboarding_verify(const AppState& state, std::string email,
                                                         std::string otp);
Task<Result<ProfileReply, AppError>> onboarding_profile(const AppState& state,
                                                        ports::ProfileInput input);
Task<Result<ports::FirmResult, AppError>> onboarding_create_firm(const AppState& state,
                                                                 ports::FirmInput input);
Task<Result<GstinProfile, AppError>> onboarding_lookup_gstin(const AppState& state,
                                                             std::string gstin);
Task<Result<ports::CompanyResult, AppError>> onboarding_create_company(const AppState& state,
                                                                       ports::CompanyInput input);
Task<Result<ports::CompanyAccessRequest, AppError>> onboarding_request_access(
    const AppState& state, std::string match_token);
// onboarding_finish: turns an "active" sign-up into a signed-in session; QX-ONB-NOT-ACTIVE
// before that.
Task<Result<LoginResult, AppError>> onboarding_finish(const AppState& state);

// The mobile number: read, send a code to a number, check a code. Nothing is kept here.
Task<Result<ports::PhoneVerification, AppError>> phone_verification_show(const AppState& state);
Task<Result<ports::PhoneVerification, AppError>> phone_verification_send_code(
    const AppState& state, std::string phone_number);
Task<Result<ports::PhoneVerification, AppError>> phone_verification_verify(const AppState& state,
                                                                           std::string code);

}  // namespace qx::app::session
