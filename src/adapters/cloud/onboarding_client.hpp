// CloudOnboardingGateway: the OnboardingGateway over the cloud API: sign-up step by step
// (e-mail, code, profile, first company or CA firm, access to an existing company, GSTIN
// lookup) and the verification of the user's mobile number.
//
//   auto client = new_onboarding_client(api_base_url(), http);
//   ports::OnboardingGatewayPtr onboarding = std::make_shared<CloudOnboardingGateway>(*client);
//
// Every request goes through `send_onboarding_request`, which hands back the reply as one JSON
// value or reads a refusal with `onboarding_refusal`. Nothing is kept between calls.
#pragma once

#include <optional>
#include <string>

#include "adapters/cloud/cloud_client.hpp"
#include "adapters/cloud/cloud_request.hpp"
#include "common/json.hpp"
#include "ports/onboarding_error.hpp"
#include "ports/onboarding_gateway.hpp"

namespace qx::adapters::cloud {

Result<CloudClientPtr, ports::OnboardingError> new_onboarding_client(
    const CloudConfig& config, http::HttpClientPtr http = nullptr);

// onboarding_refusal: the OnboardingError of a status outside 200-299 and its body value (null
// when the body is not JSON). Never gives the account-exists, invalid-code or locked kinds.
ports::OnboardingError onboarding_refusal(long status, const Json& body);

// send_onboarding_request: the 2xx reply as one JSON value (null included), or the error.
Task<Result<Json, ports::OnboardingError>> send_onboarding_request(const CloudClient& client,
                                                                   CloudRequest request);

// put_trimmed_text: stores the text trimmed of Unicode white space under `key`, unless it is
// absent or nothing is left.
void put_trimmed_text(Json& object, const char* key, const std::optional<std::string>& text);

class CloudOnboardingGateway final : public ports::OnboardingGateway {
 public:
  explicit CloudOnboardingGateway(CloudClientPtr client) : client_(std::move(client)) {}

  // OnboardingGateway
  R<ports::OnboardingState> submit_email(std::string email,
                                         std::optional<std::string> account_type) override;
  R<ports::OtpVerification> verify_otp(std::string email, std::string otp) override;
  R<std::optional<std::string>> resend_otp(std::string email) override;
  R<ports::OnboardingState> sign_up_state(std::string email,
                                          std::optional<std::string> access_token) override;
  R<ports::ProfileResult> submit_profile(std::string access_token,
                                         ports::ProfileInput input) override;
  R<Json> lookup_gstin(std::string access_token, std::string gstin) override;
  R<ports::CompanyResult> create_company(std::string access_token,
                                         ports::CompanyInput input) override;
  R<ports::CompanyAccessRequest> request_company_access(std::string access_token,
                                                        std::string match_token) override;
  R<ports::FirmResult> create_ca_firm(std::string access_token, ports::FirmInput input) override;
  R<ports::PhoneVerification> phone_verification(std::string access_token) override;
  R<ports::PhoneVerification> send_phone_code(std::string access_token,
                                              std::string phone_number) override;
  R<ports::PhoneVerification> verify_phone_code(std::string access_token,
                                                std::string code) override;

 private:
  CloudRequest onboarding_request(std::string method, std::string_view path,
                                  std::optional<std::string> token, const Json* body) const;
  CloudClientPtr client_;
};

}  // namespace qx::adapters::cloud
