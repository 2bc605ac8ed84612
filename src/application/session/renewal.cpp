#include "application/session/renewal.hpp"

#include "application/session/session_vault.hpp"
#include "common/async_mutex.hpp"
#include "common/text/time_text.hpp"
#include "telemetry/log.hpp"

namespace qx::app::session {

namespace {

AsyncMutex& renewal_lock() {
  static AsyncMutex lock;
  return lock;
}

}  // namespace

std::string_view renewal_text(Renewal r) {
  switch (r) {
    case Renewal::Renewed:
      return "renewed";
    case Renewal::Dead:
      return "dead";
    case Renewal::Unreachable:
      break;
  }
  return "unreachable";
}

Task<Renewal> renew_session(const AppState& state, std::string refused_token) {
  auto& vault = *state.vault;
  auto held = co_await renewal_lock().lock();

  auto current = co_await read_text_trimmed(vault, keys::kAccessToken);
  if (current && *current != refused_token) co_return Renewal::Renewed;

  auto refresh_token = co_await read_text_trimmed(vault, keys::kRefreshToken);
  if (!refresh_token) co_return Renewal::Dead;

  if (auto expiry = co_await read_text_trimmed(vault, keys::kRefreshTokenExpiresAt)) {
    // An unreadable expiry leaves the decision to the server.
    if (auto at = qx::text::parse_rfc3339(*expiry); at && *at <= state.clock->now())
      co_return Renewal::Dead;
  }

  auto renewed = co_await state.auth->refresh_session(std::move(*refresh_token));
  if (renewed) {
    SessionTokens tokens = tokens_of(*renewed);
    co_await persist_session_tokens(vault, std::move(tokens), state.clock->now());
    QX_INFO(kLogTarget, "session renewed with the refresh token");
    co_return Renewal::Renewed;
  }
  using K = ports::AuthError::Kind;
  switch (renewed.error().kind()) {
    case K::Unauthenticated:
    case K::Rejected:
      co_return Renewal::Dead;
    case K::OnboardingIncomplete:
    case K::Network:
    case K::Decode:
      break;
  }
  QX_WARN(kLogTarget, "could not reach the server to renew the session",
          {"error", renewed.error().display()});
  co_return Renewal::Unreachable;
}

Task<Renewal> auth_renew_session(const AppState& state) {
  auto token = co_await read_access_token(*state.vault);
  if (!token) co_return Renewal::Dead;
  co_return co_await renew_session(state, std::move(*token));
}

Task<Result<std::vector<ports::AuthCompany>, ports::AuthError>> get_user_companies_renewing(
    const AppState& state, std::string access_token) {
  auto first = co_await state.auth->user_companies(access_token);
  if (first || first.error().kind() != ports::AuthError::Kind::Unauthenticated) co_return first;
  const Renewal renewal = co_await renew_session(state, std::move(access_token));
  switch (renewal) {
    case Renewal::Unreachable:
      co_return fail(ports::AuthError::network("could not reach the server to renew the session"));
    case Renewal::Dead:
      co_return fail(ports::AuthError::unauthenticated());
    case Renewal::Renewed:
      break;
  }
  auto token = co_await read_access_token(*state.vault);
  if (!token) co_return fail(ports::AuthError::unauthenticated());
  co_return co_await state.auth->user_companies(std::move(*token));
}

}  // namespace qx::app::session
