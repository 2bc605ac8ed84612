// The serialised forms of the account records (sign-in session, companies, firms, the sign-up
// code check), declared with the JSON record kit. Kept apart from the port headers so that only
// the code that reads or writes them pulls in the kit.
//
//   auto session = qx::json::read_value<qx::ports::AuthSession>(envelope["data"]);
#pragma once

#include "common/json/record.hpp"
#include "ports/auth_gateway.hpp"
#include "ports/firm_records_json.hpp"
#include "ports/onboarding_gateway.hpp"

namespace qx::ports {

// AuthCompany: `company_seo` also reads from "seo"; `is_default` absent gives false, null fails.
inline auto json_record(const AuthCompany*) {
  using namespace qx::json;
  // Written in the order of the stored list and the UI's form.
  return record<AuthCompany>("AuthCompany", field("id", &AuthCompany::id),
                             field("name", &AuthCompany::name),
                             field("company_seo", &AuthCompany::company_seo).alias("seo"),
                             field("is_default", &AuthCompany::is_default).defaulted(false),
                             field("gst", &AuthCompany::gst), field("role", &AuthCompany::role));
}

// AuthFirm: `role_details` is kept whole as the cloud wrote it; null or absence gives none.
inline auto json_record(const AuthFirm*) {
  using namespace qx::json;
  return record<AuthFirm>("AuthFirm", field("id", &AuthFirm::id), field("name", &AuthFirm::name),
                          field("slug", &AuthFirm::slug), field("logo_url", &AuthFirm::logo_url),
                          field("role", &AuthFirm::role), field("role_id", &AuthFirm::role_id),
                          field("role_name", &AuthFirm::role_name),
                          field("role_details", &AuthFirm::role_details));
}

// AuthSession: `access_token` is required; `user_name` also reads from "full_name"; the two lists
// are empty when absent, and null fails ("a sequence").
inline auto json_record(const AuthSession*) {
  using namespace qx::json;
  return record<AuthSession>(
      "AuthSession", field("access_token", &AuthSession::access_token),
      field("user_id", &AuthSession::user_id), field("user_email", &AuthSession::user_email),
      field("user_name", &AuthSession::user_name).alias("full_name"),
      field("company_id", &AuthSession::company_id),
      field("company_seo", &AuthSession::company_seo),
      field("companies", &AuthSession::companies).defaulted(),
      field("ca_firms", &AuthSession::ca_firms).defaulted(),
      field("default_workspace", &AuthSession::default_workspace),
      field("message", &AuthSession::message), field("refresh_token", &AuthSession::refresh_token),
      field("expires_in", &AuthSession::expires_in),
      field("refresh_token_expires_at", &AuthSession::refresh_token_expires_at));
}

// OtpVerification: `state`, `email` and `access_token` are required; the other three may be
// absent or null (both absent).
inline auto json_record(const OtpVerification*) {
  using namespace qx::json;
  return record<OtpVerification>(
      "OtpVerification", field("state", &OtpVerification::state),
      field("email", &OtpVerification::email),
      field("access_token", &OtpVerification::access_token),
      field("refresh_token", &OtpVerification::refresh_token),
      field("expires_in", &OtpVerification::expires_in),
      field("refresh_token_expires_at", &OtpVerification::refresh_token_expires_at));
}

}  // namespace qx::ports
