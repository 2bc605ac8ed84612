/*
 * Polls the vault and tells the feed when the session there has changed. Each look reads a
 * LiveSession, compares it with the last one handled and then remembers it; the loop ends once the
 * feed is gone.
 */
#include "application/session/live_events_watcher.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "application/session/session_vault.hpp"
#include "telemetry/log.hpp"

namespace qx::app::session {

namespace {
constexpr std::string_view kWatcherTarget = "qx_application";
}  // namespace

Task<std::optional<LiveSession>> read_live_session(ports::CredentialVault& vault) {
  auto token = co_await read_access_token(vault);
  if (!token) co_return std::nullopt;
  auto company = co_await read_id(vault, keys::kActiveCompanyId);
  if (!company) company = co_await read_id(vault, keys::kCompanyId);
  if (!company) co_return std::nullopt;
  co_return LiveSession{std::move(*token), *company};
}

Task<void> LiveEventsWatcher::look() {
  auto now = co_await read_live_session(*vault_);
  // The lock is held for this look only, which keeps the feed alive across the awaited connect_as.
  auto feed = feed_.lock();
  if (!feed) co_return;
  // An empty last_ means either nothing reported yet or signed out already reported; acted_ tells
  // the two apart.
  const bool first = !acted_;
  if (now) {
    // The comparison covers token and company, so a renewed token counts as a change too.
    if (first || now != last_) {
      QX_INFO(kWatcherTarget, "live events: session changed", {"company_id", now->company_id});
      co_await feed->connect_as(now->access_token, now->company_id);
    }
  } else if (first || last_) {
    QX_INFO(kWatcherTarget, "live events: signed out");
    co_await feed->connect_as(std::nullopt, std::nullopt);
  }
  acted_ = true;
  last_ = std::move(now);
}

Task<void> live_events_session_watcher(ports::CredentialVaultPtr vault,
                                       std::weak_ptr<ports::LiveEventFeed> feed,
                                       std::chrono::milliseconds period) {
  LiveEventsWatcher watcher(std::move(vault), feed);
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  while (!feed.expired()) {
    co_await watcher.look();
    // The period starts when a look ends, so looks never overlap.
    timer.expires_after(period);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

}  // namespace qx::app::session
