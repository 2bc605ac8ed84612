// The serialised forms of the sign-up commands' arguments and answers, declared with the JSON
// record kit. Arguments: unknown keys are skipped, a repeated key, a missing required key or a
// value of the wrong type fails. Answers write every key, an absent value as null.
//
//   QX_ARG(ports::ProfileInput input, call.args().required<ports::ProfileInput>("input"));
#pragma once

#include "application/session/onboarding.hpp"
#include "common/json/record.hpp"
#include "ports/account_records_json.hpp"
#include "ports/onboarding_records_json.hpp"

namespace qx::ports {

inline auto json_record(const ProfileInput*) {
  using namespace qx::json;
  using P = ProfileInput;
  return record<P>("ProfileInput", field("email", &P::email),
                   field("account_type", &P::account_type), field("full_name", &P::full_name),
                   field("phone_number", &P::phone_number), field("password", &P::password),
                   field("password_confirmation", &P::password_confirmation),
                   field("terms_accepted", &P::terms_accepted).required());
}

inline auto json_record(const FirmInput*) {
  using namespace qx::json;
  using F = FirmInput;
  return record<F>("FirmInput", field("name", &F::name), field("email", &F::email),
                   field("phone_number", &F::phone_number),
                   field("icai_membership_number", &F::icai_membership_number));
}

// CompanyInput: `confirm_new_workspace` absent or null is none; any other kind than a boolean
// fails.
inline auto json_record(const CompanyInput*) {
  using namespace qx::json;
  using C = CompanyInput;
  return record<C>("CompanyInput", field("name", &C::name), field("gstin", &C::gstin),
                   field("legal_name", &C::legal_name), field("trade_name", &C::trade_name),
                   field("pan", &C::pan), field("constitution", &C::constitution),
                   field("taxpayer_type", &C::taxpayer_type),
                   field("registered_address", &C::registered_address),
                   field("state_name", &C::state_name),
                   field("registration_date", &C::registration_date),
                   field("confirm_new_workspace", &C::confirm_new_workspace));
}

inline auto json_record(const CompanyAccessRequest*) {
  using namespace qx::json;
  using A = CompanyAccessRequest;
  return record<A>("OnboardingAccessRequest", field("id", &A::id), field("status", &A::status),
                   field("company_name", &A::company_name));
}

}  // namespace qx::ports

namespace qx::app::session {

inline auto json_record(const OnboardingStep*) {
  using namespace qx::json;
  return record<OnboardingStep>("OnboardingStateResult", field("state", &OnboardingStep::state),
                                field("email", &OnboardingStep::email),
                                field("account_type", &OnboardingStep::account_type));
}

inline auto json_record(const ProfileReply*) {
  using namespace qx::json;
  return record<ProfileReply>("OnboardingProfileResult", field("state", &ProfileReply::state),
                              field("email", &ProfileReply::email),
                              field("ca_firms", &ProfileReply::ca_firms),
                              field("company_seo", &ProfileReply::company_seo));
}

inline auto json_record(const GstinProfile*) {
  using namespace qx::json;
  using G = GstinProfile;
  return record<G>("GstinProfile", field("gstin", &G::gstin), field("legal_name", &G::legal_name),
                   field("trade_name", &G::trade_name), field("pan", &G::pan),
                   field("constitution", &G::constitution),
                   field("taxpayer_type", &G::taxpayer_type),
                   field("registered_address", &G::registered_address),
                   field("state_code", &G::state_code), field("state_name", &G::state_name),
                   field("registration_date", &G::registration_date), field("status", &G::status));
}

}  // namespace qx::app::session
