/*
 * Runs one coroutine that repairs the stored Tally binding, then loops over session check and
 * heartbeat. The steps share the vault in the application state: each reads its tokens or ids
 * afresh, so a later step sees what an earlier one stored or removed. Cycles are awaited one after
 * another and never overlap within a task. The caller's callback carries the news of a dead
 * session to the UI.
 */
#include "desktop/session_watch.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>

#include "application/session/renewal.hpp"
#include "application/session/session_vault.hpp"
#include "application/tally_link/gate.hpp"
#include "application/tally_link/settings.hpp"
#include "common/text/time_text.hpp"
#include "desktop/host/host.hpp"
#include "telemetry/log.hpp"

namespace qx::desktop {

namespace {

namespace session = app::session;

constexpr std::string_view kTarget = "quorvane_desktop_lib";
constexpr std::string_view kLinkTarget = "qx_application::tally_link";

// should_renew: renew now, or ask the cloud whether the token is still good (none: stop here).
Task<std::optional<bool>> should_renew(const app::AppState& state, const std::string& token) {
  auto& vault = *state.vault;
  // Without a stored expiry both time rules below are skipped and the cloud decides.
  std::optional<text::TimePoint> expiry;
  if (auto t = co_await session::read_text_trimmed(vault, session::keys::kTokenExpiresAt))
    expiry = text::parse_rfc3339(*t);
  const bool has_refresh =
      (co_await session::read_text(vault, session::keys::kRefreshToken)).has_value();
  const auto now = state.clock->now();
  // A token already past its expiry is renewed even with no refresh token stored; the renewal's
  // result then decides.
  if (expiry && *expiry <= now) co_return true;
  // With 600 s left and a refresh token, 600 <= 900 renews now; without one, the cloud is asked
  // instead.
  if (expiry && has_refresh && *expiry <= now + kRenewAhead) co_return true;
  // The outer result says whether the cloud could be asked, the inner one whether it still accepts
  // the token.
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
  const auto renewal = co_await session::renew_session(state, *token);
  if (renewal != session::Renewal::Dead) co_return SessionCheck::Kept;
  // The tokens go before the callback runs. With no access token left, the next check returns Kept
  // at its first test and does not report the same end again.
  for (auto key : {session::keys::kAccessToken, session::keys::kRefreshToken,
                   session::keys::kTokenExpiresAt, session::keys::kRefreshTokenExpiresAt})
    co_await session::remove_entry(vault, key);
  expired();
  co_return SessionCheck::Ended;
}

Task<void> recover_tally_binding(const app::AppState& state) {
  auto& vault = *state.vault;
  const auto integration = co_await app::bound_integration_id(vault);
  if (!integration) co_return;
  const auto company = co_await app::bound_company_id(vault);
  if (!company) co_return;
  auto config = co_await app::confirm_tally_link(
      co_await state.integrations->config(*integration, *company), state);
  if (!config) {
    const std::string code(config.error().code());
    // Only this code is kept at debug level; other failures are warnings. Either way the stored
    // binding stays as it was.
    if (code == "QX-INT-NET")
      QX_DEBUG(kTarget, "tally binding recovery failed at startup", {"code", code});
    else
      QX_WARN(kTarget, "tally binding recovery failed at startup", {"code", code});
    co_return;
  }
  // A field the configuration lacks is not written, so the vault keeps its earlier value for this
  // company.
  if (config->tally_company_guid)
    co_await app::write_vault_text(vault, app::tally_company_key(*company, "company_guid"),
                                   *config->tally_company_guid);
  if (config->tally_company_name)
    co_await app::write_vault_text(vault, app::tally_company_key(*company, "company_name"),
                                   *config->tally_company_name);
  QX_INFO(kLinkTarget, "recovered Tally binding from cloud config",
          {"integration_id", *integration});
}

Task<void> watch_cycle(const app::AppState& state, const std::function<void()>& expired) {
  const auto check = co_await check_session(state, expired);
  if (check == SessionCheck::Ended) co_return;
  auto beat = co_await app::tally_heartbeat(state);
  if (beat) co_return;
  const std::string code(beat.error().code());
  QX_DEBUG(kTarget, "tally heartbeat failed", {"code", code});
  if (code != "QX-INT-401") co_return;
  // Read again because the session check above may have renewed the token during this cycle.
  auto token = co_await session::read_text_trimmed(*state.vault, session::keys::kAccessToken);
  const auto renewal = co_await session::renew_session(state, token.value_or(""));
  if (renewal == session::Renewal::Dead) expired();
}

void emit_session_expired(host::Host& host) {
  // An exception let through here would pass from the callback up through the cycle and end the
  // watch loop.
  try {
    host.emit(kSessionExpiredEvent, nullptr);
  } catch (const std::exception& e) {
    QX_DEBUG(kTarget, "session-expired emit failed", {"err", e.what()});
  }
}

// State and callback are taken by value so that the coroutine frame holds them across every
// suspension; the inner calls borrow references to them.
Task<void> session_watch_task(app::AppStatePtr state, std::function<void()> expired,
                              std::chrono::seconds period) {
  co_await recover_tally_binding(*state);
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (;;) {
    // Set anew after each cycle, so with 300 s a cycle lasting 20 s puts starts 320 s apart. The
    // first cycle also waits one full period after the recovery.
    timer.expires_after(period);
    co_await timer.async_wait(boost::asio::use_awaitable);
    co_await watch_cycle(*state, expired);
  }
}

}  // namespace qx::desktop
