// CloudAuthGateway: the AuthGateway over the cloud API: sign-in by password or e-mailed code,
// the token check and session reload, renewal, sign-out, and the user's companies.
//
//   auto client = new_auth_client(api_base_url(), http);      // Result<CloudClientPtr, AuthError>
//   ports::AuthGatewayPtr auth = std::make_shared<CloudAuthGateway>(*client);
//
// Refusals go through `read_auth_refusal`: an "onboarding_incomplete" body first, then 401,
// then the body's "message". A 2xx reply whose body is not the JSON read here is Decode, never
// an empty success. The gateway holds nothing between calls.
#pragma once

#include <optional>
#include <string_view>

#include "adapters/cloud/cloud_client.hpp"
#include "common/json.hpp"
#include "ports/auth_error.hpp"
#include "ports/auth_gateway.hpp"

namespace qx::adapters::cloud {

Result<CloudClientPtr, ports::AuthError> new_auth_client(const CloudConfig& config,
                                                         http::HttpClientPtr http = nullptr);

// read_auth_refusal: the AuthError of a reply whose status is outside 200-299.
ports::AuthError read_auth_refusal(long status, std::string_view body);

// onboarding_incomplete_from_json: the parts of an "onboarding_incomplete" refusal body, or
// none for any other body. Never fails; `email` is left empty.
std::optional<ports::AuthError::OnboardingIncomplete> onboarding_incomplete_from_json(
    const Json& body);

class CloudAuthGateway final : public ports::AuthGateway {
 public:
  explicit CloudAuthGateway(CloudClientPtr client) : client_(std::move(client)) {}

  // AuthGateway
  R<ports::AuthSession> sign_in_with_password(std::string email, std::string password) override;
  R<std::optional<std::string>> send_sign_in_code(std::string email) override;
  R<ports::AuthSession> sign_in_with_code(std::string email, std::string otp_code) override;
  R<bool> authenticate_access_token(std::string access_token) override;
  R<std::optional<ports::AuthSession>> restore_session(std::string access_token) override;
  R<ports::AuthSession> refresh_session(std::string refresh_token) override;
  R<Nothing> sign_out(std::string access_token) override;
  R<std::optional<ports::AuthCompany>> create_company(std::string access_token,
                                                      std::optional<std::int64_t> company_id,
                                                      ports::NewCompany input) override;
  R<std::vector<ports::AuthCompany>> user_companies(std::string access_token) override;

 private:
  R<ports::AuthSession> send_auth_request(std::string path, Json body);

  CloudClientPtr client_;
};

}  // namespace qx::adapters::cloud
