#include "desktop/session_watch.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "application/session/renewal.hpp"
#include "application/session/session_vault.hpp"
#include "common/text/time_text.hpp"

namespace qx::desktop {

namespace {

namespace session = app::session;

// should_renew: renew now, or ask the cloud whether the token is still good (none: stop here).
Task<std::optional<bool>> should_renew(const app::AppState& state, const std::string& token) {
  auto& vault = *state.vault;
  std::optional<text::TimePoint> expiry;
  if (auto t = co_await session::read_text_trimmed(vault, session::keys::kTokenExpiresAt))
    expiry = text::parse_rfc3339(*t);
  const bool has_refresh = (co_await session::read_text(vault, session::keys::kRefreshToken)).has_value();
  const auto now = state.clock->now();
  if (expiry && *expiry <= now) co_return true;
  if (expiry && has_refresh && *expiry <= now + kRenewAhead) co_return true;
  auto restored = co_await state.auth->restore_session(token);
  if (!restored) co_return std::nullopt;  // could not ask: nothing else happens
  if (*restored) co_return std::nullopt;  // still good
  co_return true;
}

}  // namespace

Task<SessionCheck> check_session(const app::AppState& state, const std::function<void()>& expired) {
  auto& vault = *state.vault;
  auto token = co_await session::read_text_trimmed(vault, session::keys::kAccessToken);
  if (!token) co_return SessionCheck::Kept;
  if (!(co_await should_renew(state, *token)).value_or(false)) co_return SessionCheck::Kept;
  if (co_await session::renew_session(state, *token) != session::Renewal::Dead) co_return SessionCheck::Kept;
  for (auto key : {session::keys::kAccessToken, session::keys::kRefreshToken, session::keys::kTokenExpiresAt,
                   session::keys::kRefreshTokenExpiresAt})
    co_await session::remove_entry(vault, key);
  expired();
  co_return SessionCheck::Ended;
}

Task<void> session_watch_task(app::AppStatePtr state, std::function<void()> expired,
                              std::chrono::seconds period) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (;;) {
    timer.expires_after(period);
    co_await timer.async_wait(boost::asio::use_awaitable);
    co_await check_session(*state, expired);
  }
}

}  // namespace qx::desktop
