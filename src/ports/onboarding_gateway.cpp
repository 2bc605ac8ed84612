/*
 * Supplies fixed failures for the sign-up port: the base class answers the three phone operations,
 * and the stub answers the other nine. No argument is read and nothing is kept, so the order of
 * calls makes no difference.
 */
#include "ports/onboarding_gateway.hpp"

namespace qx::ports {
namespace {

// The kind is Rejected, whose display() is this text unchanged, so the wording reaches whoever
// shows the error.
std::unexpected<OnboardingError> not_available() {
  return qx::fail(OnboardingError::rejected("mobile verification is not available"));
}

}  // namespace

// OnboardingGateway defaults

auto OnboardingGateway::phone_verification(std::string) -> R<PhoneVerification> {
  // The base has a body here, so a gateway may override the phone operations one by one or not at
  // all. The stub overrides none and therefore answers Rejected here, not Unauthenticated.
  co_return not_available();
}

auto OnboardingGateway::send_phone_code(std::string, std::string) -> R<PhoneVerification> {
  co_return not_available();
}

auto OnboardingGateway::verify_phone_code(std::string, std::string) -> R<PhoneVerification> {
  co_return not_available();
}

// StubOnboardingGateway

auto StubOnboardingGateway::submit_email(std::string, std::optional<std::string>)
    -> R<OnboardingState> {
  co_return qx::fail(OnboardingError::unauthenticated());
}

auto StubOnboardingGateway::verify_otp(std::string, std::string) -> R<OtpVerification> {
  co_return qx::fail(OnboardingError::unauthenticated());
}

auto StubOnboardingGateway::resend_otp(std::string) -> R<std::optional<std::string>> {
  co_return qx::fail(OnboardingError::unauthenticated());
}

auto StubOnboardingGateway::sign_up_state(std::string, std::optional<std::string>)
    -> R<OnboardingState> {
  co_return qx::fail(OnboardingError::unauthenticated());
}

auto StubOnboardingGateway::submit_profile(std::string, ProfileInput) -> R<ProfileResult> {
  co_return qx::fail(OnboardingError::unauthenticated());
}

auto StubOnboardingGateway::lookup_gstin(std::string, std::string) -> R<Json> {
  co_return qx::fail(OnboardingError::unauthenticated());
}

// Never fails with CompanyExists, so the stub yields no match token for request_company_access.
auto StubOnboardingGateway::create_company(std::string, CompanyInput) -> R<CompanyResult> {
  co_return qx::fail(OnboardingError::unauthenticated());
}

auto StubOnboardingGateway::request_company_access(std::string, std::string)
    -> R<CompanyAccessRequest> {
  co_return qx::fail(OnboardingError::unauthenticated());
}

auto StubOnboardingGateway::create_ca_firm(std::string, FirmInput) -> R<FirmResult> {
  co_return qx::fail(OnboardingError::unauthenticated());
}

}  // namespace qx::ports
