/*
 * Supplies the fallback behaviour of the account port and a stub that answers without contacting
 * anything. The stub overrides neither restore_session nor refresh_session, so it runs the
 * defaults here: its false from authenticate_access_token makes restore_session answer an empty
 * optional.
 */
#include "ports/auth_gateway.hpp"

#include <utility>

namespace qx::ports {

// AuthGateway defaults

auto AuthGateway::restore_session(std::string access_token) -> R<std::optional<AuthSession>> {
  // The token is passed as a copy because it is still needed below, where it is moved into the
  // session.
  QX_CO_TRY(bool accepted, co_await authenticate_access_token(access_token));
  if (!accepted) co_return std::optional<AuthSession>{};
  // Only the token is set; user, companies and refresh token stay empty.
  co_return AuthSession{.access_token = std::move(access_token)};
}

auto AuthGateway::refresh_session(std::string) -> R<AuthSession> {
  co_return qx::fail(AuthError::unauthenticated());
}

// StubAuthGateway

auto StubAuthGateway::sign_in_with_password(std::string, std::string) -> R<AuthSession> {
  co_return qx::fail(AuthError::unauthenticated());
}

auto StubAuthGateway::send_sign_in_code(std::string) -> R<std::optional<std::string>> {
  co_return qx::fail(AuthError::unauthenticated());
}

auto StubAuthGateway::sign_in_with_code(std::string, std::string) -> R<AuthSession> {
  co_return qx::fail(AuthError::unauthenticated());
}

// A refusal is a successful answer of false, not an error.
auto StubAuthGateway::authenticate_access_token(std::string) -> R<bool> { co_return false; }

auto StubAuthGateway::sign_out(std::string) -> R<Nothing> { co_return Nothing{}; }

auto StubAuthGateway::create_company(std::string, std::optional<std::int64_t>, NewCompany)
    -> R<std::optional<AuthCompany>> {
  co_return qx::fail(AuthError::unauthenticated());
}

auto StubAuthGateway::user_companies(std::string) -> R<std::vector<AuthCompany>> {
  co_return std::vector<AuthCompany>{};
}

}  // namespace qx::ports
