// OnboardingGateway: the port to sign-up on the cloud, step by step (e-mail, code, profile,
// first company or CA firm, request for access to an existing company, GSTIN lookup), and to
// the verification of the user's mobile number.
//
// Operations 5 to 12 take the sign-up's access token first; `sign_up_state` takes it second and
// sends it only when given. The port keeps no session. Ids and tokens are opaque text values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/auth_gateway.hpp"
#include "ports/onboarding_error.hpp"
#include "ports/sign_up_records.hpp"

namespace qx::ports {

// OnboardingState: where a sign-up stands. `state` names the step ("otp_pending",
// "profile_pending", "company_pending", "active", or any further step the server sends).
struct OnboardingState {
  std::string state;
  std::string email;
  std::optional<std::string> account_type;  // "company" or "ca_firm"
  std::optional<std::int64_t> id;
  std::optional<std::string> full_name;
  std::optional<std::string> phone_number;
};

// OtpVerification: the answer to the sign-up code check.
struct OtpVerification {
  std::string state;
  std::string email;
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::int64_t> expires_in;  // seconds
  std::optional<std::string> refresh_token_expires_at;
};

struct ProfileInput {
  std::string email;
  std::optional<std::string> account_type;
  std::string full_name;
  std::optional<std::string> phone_number;
  std::string password;
  std::string password_confirmation;
  bool terms_accepted = false;
};

struct ProfileResult {
  std::string state;
  std::string email;
  std::vector<AuthFirm> ca_firms;  // the firms the user already holds a seat in
  std::optional<std::string> company_seo;
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::int64_t> expires_in;
  std::optional<std::string> refresh_token_expires_at;
};

// CompanyInput: the first company of a sign-up, with the GSTIN facts when known.
struct CompanyInput {
  std::string name;
  std::optional<std::string> gstin;
  std::optional<std::string> legal_name;
  std::optional<std::string> trade_name;
  std::optional<std::string> pan;
  std::optional<std::string> constitution;
  std::optional<std::string> taxpayer_type;
  std::optional<std::string> registered_address;
  std::optional<std::string> state_name;
  std::optional<std::string> registration_date;
  // Create it even though a similar one exists; sent only when given, false included.
  std::optional<bool> confirm_new_workspace;
};

struct OnboardingCompany {
  std::int64_t id = 0;
  std::optional<std::string> name;
  std::optional<std::string> schema_name;
  std::optional<std::string> legal_name;
  std::optional<std::string> trade_name;
  std::optional<std::string> pan;
  std::optional<std::string> registered_address;
};

struct CompanyResult {
  std::string state;
  OnboardingCompany company;
};

struct FirmInput {
  std::string name;
  std::optional<std::string> email;
  std::optional<std::string> phone_number;
  std::optional<std::string> billing_email;
  // What the accountant typed at sign-up; the cloud keeps it on the firm.
  std::optional<std::string> icai_membership_number;
};

struct CreatedFirm {
  std::int64_t id = 0;
  std::optional<std::string> name;
  std::optional<std::string> slug;
  std::optional<std::string> email;
  std::optional<std::string> phone_number;
  std::optional<std::string> billing_email;
  // What the accountant typed at sign-up; the cloud keeps it on the firm.
  std::optional<std::string> icai_membership_number;
};

struct DefaultCompany {
  std::int64_t id = 0;
  std::optional<std::string> name;
  std::optional<std::string> company_seo;
};

struct FirmResult {
  std::string state;
  CreatedFirm ca_firm;
  std::optional<DefaultCompany> default_company;
};

// CompanyAccessRequest: the answer to asking for access to an existing company.
struct CompanyAccessRequest {
  std::optional<std::int64_t> id;
  std::optional<std::string> status;
  std::optional<std::string> company_name;
};

// PhoneVerification: the user's mobile number and whether a code has proved it.
struct PhoneVerification {
  std::optional<std::string> phone_number;
  bool verified = false;
};

class OnboardingGateway {
 public:
  template <class T>
  using R = Task<Result<T, OnboardingError>>;

  virtual ~OnboardingGateway() = default;

  // 1. Starts or resumes a sign-up and e-mails a code.
  virtual R<OnboardingState> submit_email(std::string email,
                                          std::optional<std::string> account_type) = 0;
  // 2.
  virtual R<OtpVerification> verify_otp(std::string email, std::string otp) = 0;
  // 3. The server's message.
  virtual R<std::optional<std::string>> resend_otp(std::string email) = 0;
  // 4.
  virtual R<OnboardingState> sign_up_state(std::string email,
                                           std::optional<std::string> access_token) = 0;
  // 5.
  virtual R<ProfileResult> submit_profile(std::string access_token, ProfileInput input) = 0;
  // 6. The GSTIN's registration facts: "gstin", "legal_name", "trade_name", "pan",
  // "constitution", "taxpayer_type", "registered_address", "state_code", "state_name",
  // "registration_date", "status".
  virtual R<Json> lookup_gstin(std::string access_token, std::string gstin) = 0;
  // 7. The first company of the sign-up.
  virtual R<CompanyResult> create_company(std::string access_token, CompanyInput input) = 0;
  // 8. `match_token` comes from OnboardingError::company_exists.
  virtual R<CompanyAccessRequest> request_company_access(std::string access_token,
                                                         std::string match_token) = 0;
  // 9.
  virtual R<FirmResult> create_ca_firm(std::string access_token, FirmInput input) = 0;
  // 10. Operations 10 to 12 default to "mobile verification is not available".
  virtual R<PhoneVerification> phone_verification(std::string access_token);
  // 11. Sends a code to the number.
  virtual R<PhoneVerification> send_phone_code(std::string access_token, std::string phone_number);
  // 12.
  virtual R<PhoneVerification> verify_phone_code(std::string access_token, std::string code);
};

using OnboardingGatewayPtr = std::shared_ptr<OnboardingGateway>;

// StubOnboardingGateway: every sign-up step fails as unauthenticated; the phone steps answer
// their default.
class StubOnboardingGateway : public OnboardingGateway {
 public:
  R<OnboardingState> submit_email(std::string email,
                                  std::optional<std::string> account_type) override;
  R<OtpVerification> verify_otp(std::string email, std::string otp) override;
  R<std::optional<std::string>> resend_otp(std::string email) override;
  R<OnboardingState> sign_up_state(std::string email,
                                   std::optional<std::string> access_token) override;
  R<ProfileResult> submit_profile(std::string access_token, ProfileInput input) override;
  R<Json> lookup_gstin(std::string access_token, std::string gstin) override;
  R<CompanyResult> create_company(std::string access_token, CompanyInput input) override;
  R<CompanyAccessRequest> request_company_access(std::string access_token,
                                                 std::string match_token) override;
  R<FirmResult> create_ca_firm(std::string access_token, FirmInput input) override;
};

}  // namespace qx::ports
