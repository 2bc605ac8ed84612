// The serialised forms of the sign-up records that the cloud answers (sign-up state, profile,
// first company or firm, mobile number), and of the invitation of an unfinished sign-up,
// declared with the JSON record kit.
//
//   auto state = qx::json::read_value<qx::ports::OnboardingState>(reply);
//
// Unknown keys are skipped; an optional field takes absence and null as none.
#pragma once

#include "common/json/record.hpp"
#include "ports/account_records_json.hpp"
#include "ports/onboarding_gateway.hpp"
#include "ports/sign_up_records.hpp"

namespace qx::ports {

// read_required_text: a string into an optional text; absence and null both fail.
inline bool read_required_text(json::Cursor& c, std::optional<std::string>& out) {
  std::string text;
  if (!json::Codec<std::string>::read(c, text)) return false;
  out = std::move(text);
  return true;
}

// PendingInvite: both keys are required strings; "type" fills `type`.
inline auto json_record(const PendingInvite*) {
  using namespace qx::json;
  return record<PendingInvite>(
      "PendingInvite", field("type", &PendingInvite::type),
      field("name", &PendingInvite::name).required().read_with(&read_required_text));
}

// OnboardingState: `state` is required; `email` absent gives the empty text.
inline auto json_record(const OnboardingState*) {
  using namespace qx::json;
  return record<OnboardingState>("OnboardingState", field("state", &OnboardingState::state),
                                 field("email", &OnboardingState::email).defaulted(),
                                 field("account_type", &OnboardingState::account_type),
                                 field("id", &OnboardingState::id),
                                 field("full_name", &OnboardingState::full_name),
                                 field("phone_number", &OnboardingState::phone_number));
}

// PhoneVerification: `verified` absent gives false; null or another kind fails.
inline auto json_record(const PhoneVerification*) {
  using namespace qx::json;
  return record<PhoneVerification>(
      "PhoneVerification", field("phone_number", &PhoneVerification::phone_number),
      field("verified", &PhoneVerification::verified).defaulted(false));
}

// ProfileResult: `state` and `access_token` are required; `email` and `ca_firms` default to
// empty (a null `ca_firms` fails).
inline auto json_record(const ProfileResult*) {
  using namespace qx::json;
  return record<ProfileResult>(
      "ProfileResult", field("state", &ProfileResult::state),
      field("email", &ProfileResult::email).defaulted(),
      field("ca_firms", &ProfileResult::ca_firms).defaulted(),
      field("company_seo", &ProfileResult::company_seo),
      field("access_token", &ProfileResult::access_token),
      field("refresh_token", &ProfileResult::refresh_token),
      field("expires_in", &ProfileResult::expires_in),
      field("refresh_token_expires_at", &ProfileResult::refresh_token_expires_at));
}

inline auto json_record(const OnboardingCompany*) {
  using namespace qx::json;
  return record<OnboardingCompany>(
      "OnboardingCompany", field("id", &OnboardingCompany::id),
      field("name", &OnboardingCompany::name),
      field("schema_name", &OnboardingCompany::schema_name),
      field("legal_name", &OnboardingCompany::legal_name),
      field("trade_name", &OnboardingCompany::trade_name), field("pan", &OnboardingCompany::pan),
      field("registered_address", &OnboardingCompany::registered_address));
}

inline auto json_record(const CompanyResult*) {
  using namespace qx::json;
  return record<CompanyResult>("CompanyResult", field("state", &CompanyResult::state),
                               field("company", &CompanyResult::company));
}

inline auto json_record(const CreatedFirm*) {
  using namespace qx::json;
  return record<CreatedFirm>("CreatedFirm", field("id", &CreatedFirm::id),
                             field("name", &CreatedFirm::name), field("slug", &CreatedFirm::slug),
                             field("email", &CreatedFirm::email),
                             field("phone_number", &CreatedFirm::phone_number),
                             field("billing_email", &CreatedFirm::billing_email));
}

inline auto json_record(const DefaultCompany*) {
  using namespace qx::json;
  return record<DefaultCompany>("DefaultCompany", field("id", &DefaultCompany::id),
                                field("name", &DefaultCompany::name),
                                field("company_seo", &DefaultCompany::company_seo));
}

// FirmResult: `state` and `ca_firm` are required; `default_company` absent or null gives none.
inline auto json_record(const FirmResult*) {
  using namespace qx::json;
  return record<FirmResult>("FirmResult", field("state", &FirmResult::state),
                            field("ca_firm", &FirmResult::ca_firm),
                            field("default_company", &FirmResult::default_company));
}

}  // namespace qx::ports
