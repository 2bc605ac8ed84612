/*
 * Signs out in two stages: the remote calls that need the stored token, then the local clean-up,
 * which runs with or without one. Each chat turn gets its own detached coroutine, and a shared
 * channel counts the finished ones so that a single time limit covers them all.
 */
#include "application/session/sign_out.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "application/auditor/temp_dir.hpp"
#include "application/session/local_session.hpp"
#include "application/session/session_vault.hpp"
#include "common/race.hpp"
#include "telemetry/log.hpp"

namespace qx::app::session {

namespace {

namespace asio = boost::asio;
using Done = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// Arguments are taken by value because this coroutine is detached and may still be running after
// the caller stopped waiting.
Task<void> stop_turn(ports::AuditorLanesPtr lanes, std::string token, ChatTurn turn,
                     std::shared_ptr<Done> done) {
  try {
    (void)co_await lanes->chat_stop(std::move(token), turn.company_id, std::move(turn.turn_id));
  } catch (const std::exception&) {
    // A stop that fails is as good as one that is not answered.
  }
  // Sent after success and failure alike, so each turn counts once towards all_done.
  done->try_send(boost::system::error_code{});
}

Task<void> all_done(std::shared_ptr<Done> done, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) co_await done->async_receive(asio::use_awaitable);
}

// stop_chat_turns: the stops run together; the wait ends when all have answered or after 4 s.
Task<void> stop_chat_turns(const AppState& state, const std::string& token) {
  // The turns are taken out under the registry's guard, and the waiting happens after it is
  // released.
  auto turns = state.streams->with([](StreamRegistry& r) { return r.drain_streams(); });
  if (turns.empty()) co_return;
  auto ex = co_await asio::this_coro::executor;
  // One slot per turn lets try_send succeed even when nobody is receiving any more.
  auto done = std::make_shared<Done>(ex, turns.size());
  for (auto& turn : turns)
    asio::co_spawn(ex, stop_turn(state.auditor_lanes, token, std::move(turn), done),
                   asio::detached);
  auto all = all_done(done, turns.size());
  co_await ends_within(std::move(all), kChatStopWait);
}

}  // namespace

Task<void> auth_sign_out(const AppState& state) {
  if (auto token = co_await read_access_token(*state.vault)) {
    co_await stop_chat_turns(state, *token);
    // The chat stops come first because they use the same token, which this call is about to end.
    auto ended = co_await state.auth->sign_out(std::move(*token));
    if (!ended)
      QX_WARN(kLogTarget, "server-side sign-out failed; clearing local session anyway",
              {"error", ended.error().display()});
  }
  stop_all_streams(*state.streams);
  clear_auditor_temp_dir();
  co_await clear_local_session(state);
}

}  // namespace qx::app::session
