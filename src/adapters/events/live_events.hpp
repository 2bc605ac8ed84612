// LiveEvents: the live-events client. One websocket to the cloud's ActionCable service turns
// the server's broadcasts into Event::Live app events.
//
// The handle only queues commands (subscribe, unsubscribe, connect as); the reconnect loop,
// a task of its own, owns the subscription registry, the connection target, the refused flag
// and the back-offs, and runs at most one connection at a time: cable ticket, socket, session.
// A connection the server refuses is tried again on the next connect-as, or after a longer
// back-off of its own (60 s doubling up to 15 min) for the same session.
//
//   auto [events, loop] = LiveEvents::create(rt.executor(), api_base_url, bus);
//   co_spawn(rt.executor(), std::move(loop), detached);
//   events->connect_as_target(token, company_id);
//   co_await events->subscribe("VaspUploadsChannel", std::nullopt);
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "adapters/events/cable_protocol.hpp"
#include "adapters/events/cable_socket.hpp"
#include "http/http_client.hpp"
#include "ports/clock.hpp"
#include "ports/event_bus.hpp"
#include "ports/live_event_feed.hpp"

namespace qx::adapters::events {

// ConnectTarget: whom a socket is opened for.
struct ConnectTarget {
  std::string access_token;
  std::int64_t company_id = 0;
};

namespace commands {
struct Subscribe {
  SubscriptionKey key;
};
struct Unsubscribe {
  SubscriptionKey key;
};
struct ConnectAs {
  std::optional<ConnectTarget> target;
};
}  // namespace commands
using LiveCommand = std::variant<commands::Subscribe, commands::Unsubscribe, commands::ConnectAs>;

// SessionOutcome: how one connection ended.
enum class SessionOutcome { Lost, Retarget, Refused, Closed };

// LiveEventsOptions: the timing and the collaborators, injectable for tests.
struct LiveEventsOptions {
  SocketTimeouts socket;
  std::chrono::milliseconds ticket_timeout{15000};
  std::chrono::milliseconds silence_limit{20000};
  // sleep: the back-off wait; raced against the command queue, so it must be cancellable.
  // Empty: a steady timer.
  std::function<Task<void>(std::chrono::milliseconds)> sleep;
  ports::ClockPtr clock;     // receipt times; empty: the system clock
  http::HttpClientPtr http;  // the cable-ticket request; empty: a new client
};

class LiveEvents final : public ports::LiveEventFeed {
 public:
  struct Created {
    std::shared_ptr<LiveEvents> handle;
    Task<void> loop;  // the reconnect loop, for the caller to spawn
  };
  static Created create(boost::asio::any_io_executor ex, std::string api_base_url,
                        ports::EventBusPtr bus, LiveEventsOptions options = {});

  ~LiveEvents() override;  // closes the queue; the loop then ends

  // connect_as_target: connects as (token, company) when both are given, else disconnects
  // and idles. Returns at once.
  void connect_as_target(std::optional<std::string> access_token,
                         std::optional<std::int64_t> company_id);

  // LiveEventFeed
  void write_debug_name(std::ostream& out) const override;
  Task<Result<void, std::string>> subscribe(std::string channel,
                                            std::optional<Json> params) override;
  Task<Result<void, std::string>> unsubscribe(std::string channel,
                                              std::optional<Json> params) override;
  Task<void> connect_as(std::optional<std::string> access_token,
                        std::optional<std::int64_t> company_id) override;

  struct Queue;

 private:
  explicit LiveEvents(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
  Task<Result<void, std::string>> queue_key(bool subscribe, std::string channel,
                                            std::optional<Json> params);
  std::shared_ptr<Queue> queue_;
};

}  // namespace qx::adapters::events
