/*
 * Keeps a live-events connection going and publishes the messages it receives on the event bus.
 * Callers put commands on a queue, and one loop takes them off, whether it is idle, waiting to
 * retry or in a session. Each attempt fetches a cable ticket, opens a socket with it and runs a
 * session, whose SessionOutcome tells the loop whether to stop, reconnect at once or wait first.
 * The subscription registry and the target live in LoopState, so they survive a lost connection,
 * and the registry is replayed after every welcome. Only the loop's task touches that state; the
 * handle shares nothing with it but the queue.
 */
#include "adapters/events/live_events.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <ostream>

#include "adapters/events/async_queue.hpp"
#include "common/race.hpp"
#include "common/version.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::events {

// Defined here so that the header can forward-declare Queue and do without async_queue.hpp.
struct LiveEvents::Queue : AsyncQueue<LiveCommand> {
  using AsyncQueue<LiveCommand>::AsyncQueue;
};

namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

constexpr std::string_view kTarget = "qx_adapter_events";
constexpr auto kFirstBackoff = std::chrono::milliseconds(1s);
constexpr auto kMaxBackoff = std::chrono::milliseconds(30s);
// After the server refuses a connection the same session is tried again only after this
// longer back-off (doubling up to the cap), so a refusal does not end live events for the rest
// of the session and a refused client does not hammer the server.
constexpr auto kFirstRefusedBackoff = std::chrono::milliseconds(60s);
constexpr auto kMaxRefusedBackoff = std::chrono::milliseconds(15min);

// LoopState: what outlives a connection; owned by the reconnect loop's task alone.
struct LoopState {
  std::string api_base_url;
  ports::EventBusPtr bus;
  LiveEventsOptions options;
  std::shared_ptr<LiveEvents::Queue> queue;
  // Wanted subscriptions with their counts; kept across reconnects and also changed while no
  // socket is open.
  SubscriptionRegistry registry;
  // Empty means idle: the loop then waits for a command and opens nothing.
  std::optional<ConnectTarget> target;
  bool refused = false;
  std::chrono::milliseconds backoff = kFirstBackoff;
  std::chrono::milliseconds refused_backoff = kFirstRefusedBackoff;
  bool tls_refusal_said = false;  // warned of a TLS refusal since the last connected socket
};

// Applies a command while no session is running. Subscriptions only change the registry here,
// since the next welcome sends them. A connect-as replaces the target, possibly with an empty one,
// and clears the refusal so that the new target does not inherit the old one's wait.
void apply_idle_command(LoopState& st, LiveCommand cmd) {
  if (auto* s = std::get_if<commands::Subscribe>(&cmd)) {
    hold(st.registry, s->key);
  } else if (auto* u = std::get_if<commands::Unsubscribe>(&cmd)) {
    release(st.registry, u->key);
  } else {
    st.target = std::move(std::get<commands::ConnectAs>(cmd).target);
    st.refused = false;
    st.refused_backoff = kFirstRefusedBackoff;
  }
}

// Rejects control characters except tab, so a CR or LF in a token cannot start another header
// line. The cast matters where char is signed: byte 0xC3 would be -61 and fall below 0x20, but as
// unsigned it is 195 and passes.
bool valid_header_value(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7f;
  });
}

// Every failure, from a bad token to an unexpected body, gives nullopt, which events_connect turns
// into Lost and so into a retry after the back-off.
Task<std::optional<std::string>> fetch_cable_ticket(const LoopState& st,
                                                    const ConnectTarget& target) {
  const std::string token_header = "Bearer " + target.access_token;
  if (!valid_header_value(token_header)) co_return std::nullopt;
  http::Request req;
  req.method = "POST";
  req.url = std::string(trim_trailing_slashes(st.api_base_url)) + "/api/v1/cable_tickets";
  req.headers.push_back({"Authorization", token_header});
  req.headers.push_back({"X-Company-Id", std::to_string(target.company_id)});
  req.headers.push_back(
      {"User-Agent", std::string("Quorvane-Desktop/") + std::string(kAppVersion)});
  req.timeout = st.options.ticket_timeout;
  // Connecting may not be given longer than the whole request.
  req.connect_timeout = std::min(st.options.ticket_timeout, req.connect_timeout);
  auto client = st.options.http ? st.options.http : http::HttpClient::create();
  auto reply = co_await client->send(std::move(req));
  if (!reply) co_return std::nullopt;
  const long status = reply->status;
  if (status < 200 || status > 299) {
    if (status == 401) {
      QX_INFO(kTarget, "cable ticket refused", {"status", status});
    } else {
      QX_WARN(kTarget, "cable ticket refused", {"status", status});
    }
    co_return std::nullopt;
  }
  // With false as the last argument a malformed body gives a discarded value instead of an
  // exception. The accepted shape is an object "data" holding a string "ticket".
  const Json body = Json::parse(reply->body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) co_return std::nullopt;
  auto data = body.find("data");
  if (data == body.end() || !data->is_object()) co_return std::nullopt;
  auto ticket = data->find("ticket");
  if (ticket == data->end() || !ticket->is_string()) co_return std::nullopt;
  co_return ticket->get<std::string>();
}

// Reads the socket until it ends, handing every message to the session's queue.
Task<void> pump_reads(std::shared_ptr<CableSocket> socket,
                      std::shared_ptr<AsyncQueue<SocketRead>> reads) {
  for (;;) {
    SocketRead r = co_await socket->read();
    // Saved first because r is moved away on the next line. The ended message is queued as well,
    // since that is how the session learns the socket is gone.
    const bool ended = r.ended;
    reads->push(std::move(r));
    if (ended) co_return;
  }
}

// Runs one connection until it ends, waiting each turn for a command, a socket message or the
// silence timer. Lost asks the loop for a back-off and Retarget for an immediate new start;
// Refused brings the longer wait, and Closed ends the loop.
Task<SessionOutcome> run_session(LoopState& st, std::shared_ptr<CableSocket> socket,
                                 const ConnectTarget& target) {
  auto ex = co_await asio::this_coro::executor;
  auto reads = std::make_shared<AsyncQueue<SocketRead>>(ex);
  // Reading in a coroutine of its own keeps the socket read out of the race below, where losing a
  // turn would cancel it halfway through a message.
  asio::co_spawn(ex, pump_reads(socket, reads), asio::detached);
  // Closes the socket on every way out, exceptions included. The pump holds its own reference and
  // would otherwise go on waiting in read.
  struct DropSocket {
    std::shared_ptr<CableSocket>& s;
    ~DropSocket() { s->close(); }
  } drop{socket};

  auto clock = st.options.clock ? st.options.clock : std::make_shared<ports::SystemClock>();
  bool welcomed = false;
  bool prefer_commands = false;
  for (;;) {
    // A new timer each turn, so the limit counts from the last command or message handled.
    asio::steady_timer silence(ex, st.options.silence_limit);
    // Commands and socket messages take turns at being looked at first, so a busy side
    // cannot starve the other.
    prefer_commands = !prefer_commands;
    std::variant<std::optional<LiveCommand>, std::optional<SocketRead>, std::monostate> next;
    // Race readiness, then take from the winner only, so the loser never drops an item.
    std::size_t winner;  // 0 commands, 1 socket, 2 silence
    if (prefer_commands) {
      auto commands = st.queue->ready();
      auto socket_reads = reads->ready();
      auto quiet = silence.async_wait(asio::use_awaitable);
      auto r = co_await (std::move(commands) || std::move(socket_reads) || std::move(quiet));
      winner = r.index();
    } else {
      auto socket_reads = reads->ready();
      auto commands = st.queue->ready();
      auto quiet = silence.async_wait(asio::use_awaitable);
      auto r = co_await (std::move(socket_reads) || std::move(commands) || std::move(quiet));
      // The index follows the order of the operands, which is swapped in this branch: 0 is the
      // socket and 1 the commands, so they are mapped back to the numbering above.
      winner = r.index() == 0 ? 1 : r.index() == 1 ? 0 : 2;
    }
    if (winner == 0) {
      next.emplace<0>(st.queue->try_pop());
    } else if (winner == 1) {
      next.emplace<1>(reads->try_pop());
    } else {
      next.emplace<2>();
    }
    if (next.index() == 2) {
      QX_DEBUG(kTarget, "live events: silent socket, reconnecting");
      co_return SessionOutcome::Lost;
    }
    if (next.index() == 0) {
      auto& cmd = std::get<0>(next);
      // Nothing to pop after ready() means the queue was closed, which ~LiveEvents does.
      if (!cmd) co_return SessionOutcome::Closed;
      if (auto* s = std::get_if<commands::Subscribe>(&*cmd)) {
        std::string frame = subscribe_frame(s->key);
        QX_DEBUG(kTarget, "live events: subscribe asked for", {"channel", s->key.channel},
                 {"welcomed", welcomed});
        // Before the welcome only the registry changes, and the replay sends the subscription
        // later; sending here too would subscribe twice.
        if (hold(st.registry, s->key) && welcomed) {
          if (!co_await socket->send_text(std::move(frame))) co_return SessionOutcome::Lost;
        }
      } else if (auto* u = std::get_if<commands::Unsubscribe>(&*cmd)) {
        std::string frame = unsubscribe_frame(u->key);
        QX_DEBUG(kTarget, "live events: unsubscribe asked for", {"channel", u->key.channel},
                 {"welcomed", welcomed});
        if (release(st.registry, u->key) && welcomed) {
          if (!co_await socket->send_text(std::move(frame))) co_return SessionOutcome::Lost;
        }
      } else {
        st.refused = false;
        st.refused_backoff = kFirstRefusedBackoff;
        st.target = std::move(std::get<commands::ConnectAs>(*cmd).target);
        co_return SessionOutcome::Retarget;
      }
      continue;
    }
    auto& read = std::get<1>(next);
    if (!read || read->ended) co_return SessionOutcome::Lost;
    CableFrame frame = parse_cable_frame(read->data);
    if (std::holds_alternative<frames::Welcome>(frame)) {
      welcomed = true;
      QX_DEBUG(kTarget, "live events: welcomed, replaying subscriptions",
               {"wanted", st.registry.size()});
      // The registry stays unchanged across these awaits because commands wait in the queue until
      // this coroutine takes them, so the iteration stays valid.
      for (const auto& [key, count] : st.registry) {
        (void)count;
        if (!co_await socket->send_text(subscribe_frame(key))) co_return SessionOutcome::Lost;
      }
    } else if (auto* c = std::get_if<frames::Confirmed>(&frame)) {
      QX_DEBUG(kTarget, "live events: subscription confirmed", {"identifier", c->identifier});
    } else if (auto* r = std::get_if<frames::Rejected>(&frame)) {
      QX_WARN(kTarget, "live events: subscription rejected", {"identifier", r->identifier});
    } else if (auto* m = std::get_if<frames::Message>(&frame)) {
      auto channel = channel_of_identifier(m->identifier);
      if (!channel) continue;
      QX_DEBUG(kTarget, "live events: frame", {"channel", *channel}, {"event", m->event});
      // The company comes from the session's target and the time from the local clock, not from
      // the frame.
      ports::Event event = ports::events::Live{.company_id = target.company_id,
                                               .channel = std::move(*channel),
                                               .event = std::move(m->event),
                                               .at = rfc3339_utc(clock->now()),
                                               .data = std::move(m->data)};
      // Waiting for the publish keeps events in order; messages arriving meanwhile collect in
      // reads.
      co_await st.bus->publish(std::move(event));
    } else if (auto* d = std::get_if<frames::Disconnect>(&frame)) {
      // A disconnect that allows reconnecting is treated like a dropped line, with the short
      // back-off.
      if (d->reconnect) co_return SessionOutcome::Lost;
      QX_WARN(kTarget, "live events: server refused the connection");
      st.refused = true;
      co_return SessionOutcome::Refused;
    }
  }
}

Task<SessionOutcome> events_connect(LoopState& st, ConnectTarget target) {
  // The bearer token goes only where the socket would also be allowed to go.
  auto probe = socket_url(st.api_base_url, "", target.company_id);
  const std::string ticket_url =
      std::string(trim_trailing_slashes(st.api_base_url)) + "/api/v1/cable_tickets";
  // Both checks come before the ticket request, so an unusable base URL never receives the token.
  if (!probe || !http::check_bearer_url(ticket_url)) {
    QX_WARN(kTarget, "live events: unusable API base URL");
    co_return SessionOutcome::Lost;
  }
  auto ticket = co_await fetch_cable_ticket(st, target);
  if (!ticket) co_return SessionOutcome::Lost;
  auto url = socket_url(st.api_base_url, *ticket, target.company_id);
  if (!url) {
    QX_WARN(kTarget, "live events: unusable API base URL");
    co_return SessionOutcome::Lost;
  }
  std::string origin = origin_of(st.api_base_url);
  if (!valid_header_value(origin) || !split_url(*url)) {
    QX_WARN(kTarget, "live events: could not build the upgrade");
    co_return SessionOutcome::Lost;
  }
  auto socket = co_await open_cable_socket(*url, std::move(origin), st.options.socket);
  if (!socket) {
    // A handshake the trust roots refuse (a proxy's certificate) does not heal by retrying: the
    // first of a run of them is a warning, the rest (one per back-off) are debug, as a server
    // that is down or unreachable is.
    if (socket.error().tls && !st.tls_refusal_said) {
      st.tls_refusal_said = true;
      QX_WARN(kTarget, "live events: connect failed", {"err", socket.error().text});
    } else {
      QX_DEBUG(kTarget, "live events: connect failed", {"err", socket.error().text});
    }
    co_return SessionOutcome::Lost;
  }
  // A later TLS refusal is news again after a socket has opened, so it will be logged as a
  // warning.
  st.tls_refusal_said = false;
  QX_INFO(kTarget, "live events: connected", {"company_id", target.company_id});
  co_return co_await run_session(st, std::move(*socket), target);
}

Task<void> steady_sleep(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

// Each turn does one of three things: idles without a target, sits out a refusal, or makes one
// connection attempt. Holding st by value keeps the state alive for as long as the coroutine runs.
Task<void> events_run_loop(std::shared_ptr<LoopState> st) {
  for (;;) {
    if (!st->target) {
      auto cmd = co_await st->queue->pop();
      if (!cmd) co_return;
      apply_idle_command(*st, std::move(*cmd));
      continue;
    }
    if (st->refused) {
      // A new target (any connect-as) tries at once; otherwise the same one after the wait.
      QX_DEBUG(kTarget, "live events: refused, trying again later",
               {"backoff_secs",
                std::chrono::duration_cast<std::chrono::seconds>(st->refused_backoff).count()});
      auto sleep = st->options.sleep(st->refused_backoff);
      auto commands = st->queue->ready();
      auto waited = co_await (std::move(sleep) || std::move(commands));
      // Index 1 means a command came before the wait was over. If it was a connect-as, refused is
      // now clear, and the next turn connects at once or idles.
      if (waited.index() == 1) {
        auto cmd = st->queue->try_pop();
        if (!cmd) co_return;
        apply_idle_command(*st, std::move(*cmd));
        continue;
      }
      st->refused = false;
      // Successive refusals of the same target wait 60, 120, 240, 480 and then 900 s, as 960 is
      // over the cap.
      st->refused_backoff = std::min(st->refused_backoff * 2, kMaxRefusedBackoff);
    }
    // A copy, because a connect-as overwrites st->target while the session still refers to this
    // one.
    ConnectTarget target = *st->target;
    const auto connected = co_await events_connect(*st, std::move(target));
    switch (connected) {
      case SessionOutcome::Closed:
        co_return;
      case SessionOutcome::Retarget:
      case SessionOutcome::Refused:
        // Neither outcome is a network failure, so the next lost connection starts again at 1 s. A
        // refusal does its waiting at the top of the loop.
        st->backoff = kFirstBackoff;
        continue;
      case SessionOutcome::Lost:
        break;
    }
    QX_DEBUG(
        kTarget, "live events: reconnecting",
        {"backoff_secs", std::chrono::duration_cast<std::chrono::seconds>(st->backoff).count()});
    auto sleep = st->options.sleep(st->backoff);
    auto commands = st->queue->ready();
    auto waited = co_await (std::move(sleep) || std::move(commands));
    // Any command cuts the wait short; it is applied and the loop goes straight on to its next
    // attempt, or idles if the target was emptied.
    if (waited.index() == 1) {
      auto cmd = st->queue->try_pop();
      if (!cmd) co_return;
      apply_idle_command(*st, std::move(*cmd));
    }
    // Waits grow 1, 2, 4, 8, 16 and then 30 s, where doubling would give 32.
    st->backoff = std::min(st->backoff * 2, kMaxBackoff);
  }
}

// to_params: the UI's params object as texts; strings as they are, other values as JSON.
Params to_params(const std::optional<Json>& params) {
  Params out;
  if (!params || !params->is_object()) return out;
  for (const auto& [name, value] : params->items()) {
    if (value.is_null()) continue;
    // {"id": 7, "name": "a", "x": null} becomes id "7" and name "a", with x left out. Sending
    // strings through to_compact would add quotes to them.
    out[name] = value.is_string() ? value.get<std::string>() : to_compact(value);
  }
  return out;
}

}  // namespace

// Starts nothing itself: commands may be queued straight away, but they are handled only once the
// caller spawns the returned loop.
LiveEvents::Created LiveEvents::create(asio::any_io_executor ex, std::string api_base_url,
                                       ports::EventBusPtr bus, LiveEventsOptions options) {
  if (!options.sleep) options.sleep = steady_sleep;
  auto queue = std::make_shared<Queue>(ex);
  auto st = std::make_shared<LoopState>();
  st->api_base_url = std::move(api_base_url);
  st->bus = std::move(bus);
  st->options = std::move(options);
  st->queue = queue;
  // The loop races its queues, the socket and timers against each other.
  return Created{std::shared_ptr<LiveEvents>(new LiveEvents(queue)),
                 on_strand(events_run_loop(st))};
}

// The loop sees the closed queue when it next waits for a command. While a connection is being
// opened nothing looks at the queue, so the end comes after that attempt has succeeded or failed.
LiveEvents::~LiveEvents() { queue_->close(); }

// With only one of the two values the target stays empty, which disconnects. An unchanged target
// still ends the open session and connects anew, as nothing compares it with the old one.
void LiveEvents::connect_as_target(std::optional<std::string> access_token,
                                   std::optional<std::int64_t> company_id) {
  commands::ConnectAs cmd;
  if (access_token && company_id) cmd.target = ConnectTarget{std::move(*access_token), *company_id};
  queue_->push(std::move(cmd));
}

void LiveEvents::write_debug_name(std::ostream& out) const { out << "LiveEvents"; }

Task<Result<void, std::string>> LiveEvents::queue_key(bool subscribe, std::string channel,
                                                      std::optional<Json> params) {
  SubscriptionKey key{std::move(channel), to_params(params)};
  // Checked before queueing, so the caller gets the refusal and a bad key never reaches the
  // registry. Success means the command was queued, not that the server confirmed it.
  if (auto refusal = check_channel(key.channel, key.params)) co_return qx::fail(*refusal);
  if (subscribe) {
    queue_->push(commands::Subscribe{std::move(key)});
  } else {
    queue_->push(commands::Unsubscribe{std::move(key)});
  }
  co_return Result<void, std::string>{};
}

Task<Result<void, std::string>> LiveEvents::subscribe(std::string channel,
                                                      std::optional<Json> params) {
  return queue_key(true, std::move(channel), std::move(params));
}

Task<Result<void, std::string>> LiveEvents::unsubscribe(std::string channel,
                                                        std::optional<Json> params) {
  return queue_key(false, std::move(channel), std::move(params));
}

Task<void> LiveEvents::connect_as(std::optional<std::string> access_token,
                                  std::optional<std::int64_t> company_id) {
  // Completes once the command is queued, without waiting for a connection.
  connect_as_target(std::move(access_token), company_id);
  co_return;
}

}  // namespace qx::adapters::events
