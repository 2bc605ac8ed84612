// AuthGateway: the port to the cloud account: sign-in (password or e-mailed code), the session
// and its renewal, sign-out, and the signed-in user's companies.
//
// The port keeps no session: operations that need the signed-in user take the access token as
// their first argument, and the commands keep the session in the vault.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json/raw_json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/auth_error.hpp"
#include "ports/firm_records.hpp"
#include "ports/new_company.hpp"

namespace qx::ports {

// AuthCompany: a company the signed-in user may open.
struct AuthCompany {
  std::int64_t id = 0;
  std::optional<std::string> name;
  std::optional<std::string> gst;
  std::optional<std::string> company_seo;
  bool is_default = false;
  std::optional<std::string> role;  // "company_owner", "company_admin" ...
};

// AuthFirm: a CA firm the user holds a seat in.
struct AuthFirm {
  std::int64_t id = 0;
  std::optional<std::string> name;
  std::optional<std::string> slug;
  std::optional<std::string> logo_url;
  std::optional<std::string> role;
  std::optional<std::int64_t> role_id;
  std::optional<std::string> role_name;
  // role_details: the role's details exactly as the cloud sent them; written back unchanged.
  std::optional<json::RawJson> role_details;
};

// AuthSession: the signed-in session.
struct AuthSession {
  std::string access_token;
  std::optional<std::int64_t> user_id;
  std::optional<std::string> user_email;
  std::optional<std::string> user_name;
  std::optional<std::int64_t> company_id;  // the company the session opens
  std::optional<std::string> company_seo;  // its short name in web addresses
  std::vector<AuthCompany> companies;
  std::vector<AuthFirm> ca_firms;
  std::optional<std::string> default_workspace;  // "ca_firm" or "company"
  std::optional<std::string> message;
  std::optional<std::string> refresh_token;
  std::optional<std::int64_t> expires_in;  // seconds, as the server gives them (may be negative)
  std::optional<std::string> refresh_token_expires_at;
};

class AuthGateway {
 public:
  template <class T>
  using R = Task<Result<T, AuthError>>;
  using Nothing = std::monostate;

  virtual ~AuthGateway() = default;

  // 1.
  virtual R<AuthSession> sign_in_with_password(std::string email, std::string password) = 0;
  // 2. E-mails a one-time sign-in code; answers the server's message.
  virtual R<std::optional<std::string>> send_sign_in_code(std::string email) = 0;
  // 3.
  virtual R<AuthSession> sign_in_with_code(std::string email, std::string otp_code) = 0;
  // 4. True when the server accepts the token, false when it answers 401; an error only when
  // asking failed.
  virtual R<bool> authenticate_access_token(std::string access_token) = 0;
  // 5. The session of the token; empty when the token is refused. The default asks
  // `authenticate_access_token` and answers a session holding only the token.
  virtual R<std::optional<AuthSession>> restore_session(std::string access_token);
  // 6. A new session. The default fails with Unauthenticated.
  virtual R<AuthSession> refresh_session(std::string refresh_token);
  // 7.
  virtual R<Nothing> sign_out(std::string access_token) = 0;
  // 8. A further company for the signed-in user; `company_id` is the company asked from.
  virtual R<std::optional<AuthCompany>> create_company(std::string access_token,
                                                       std::optional<std::int64_t> company_id,
                                                       NewCompany input) = 0;
  // 9.
  virtual R<std::vector<AuthCompany>> user_companies(std::string access_token) = 0;
};

using AuthGatewayPtr = std::shared_ptr<AuthGateway>;

// StubAuthGateway: a signed-out program: sign-ins fail as unauthenticated, every token is
// refused, sign-out succeeds and the company list is empty.
class StubAuthGateway : public AuthGateway {
 public:
  R<AuthSession> sign_in_with_password(std::string email, std::string password) override;
  R<std::optional<std::string>> send_sign_in_code(std::string email) override;
  R<AuthSession> sign_in_with_code(std::string email, std::string otp_code) override;
  R<bool> authenticate_access_token(std::string access_token) override;
  R<Nothing> sign_out(std::string access_token) override;
  R<std::optional<AuthCompany>> create_company(std::string access_token,
                                               std::optional<std::int64_t> company_id,
                                               NewCompany input) override;
  R<std::vector<AuthCompany>> user_companies(std::string access_token) override;
};

}  // namespace qx::ports
