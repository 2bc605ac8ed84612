// The live-event subscription commands: the UI's interest in one channel of the live-events
// connection. They only queue the request with the client and answer at once.
#include <map>

#include "application/named_errors.hpp"
#include "desktop/ipc/app_state_call.hpp"
#include "desktop/ipc/dispatcher.hpp"

namespace qx::desktop::ipc {

namespace {

Task<void> change_subscription(CommandCall& call, bool subscribe) {
  QX_ARG(std::string channel, call.string("channel"));
  QX_ARG(auto params, call.args().optional<std::map<std::string, std::string>>("params"));
  auto state = app_state_of(call);
  if (!state) co_return;
  Json given = Json::object();
  if (params)
    for (auto& [name, value] : *params) given[name] = std::move(value);
  auto& feed = *state->live_events;
  Result<void, std::string> done;
  if (subscribe)
    done = co_await feed.subscribe(std::move(channel), std::move(given));
  else
    done = co_await feed.unsubscribe(std::move(channel), std::move(given));
  if (!done) {
    reject_app_error(call, app::events_channel_error(done.error()));
    co_return;
  }
  call.resolve(nullptr);
}

}  // namespace

Task<void> cmd_events_subscribe(CommandCall& call) { return change_subscription(call, true); }

Task<void> cmd_events_unsubscribe(CommandCall& call) { return change_subscription(call, false); }

}  // namespace qx::desktop::ipc
