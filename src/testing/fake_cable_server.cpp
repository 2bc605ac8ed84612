/*
 * Runs a small server on a free loopback port that plays the cloud side of a ticketed WebSocket
 * cable: it hands out tickets over HTTP, takes socket upgrades and answers subscriptions. One
 * thread runs the io_context, and each connection is a coroutine on it, going from serve to
 * read_loop for sockets. A test steers it from its own thread: settings and records sit behind one
 * mutex, while anything that touches a socket is posted to the io thread. A ticket reply therefore
 * also decides which later sockets are let in. HTTP requests other than the ticket call go to an
 * upstream if one is set, or get 404.
 */
#include "testing/fake_cable_server.hpp"

#include <httplib.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "common/json.hpp"
#include "common/task.hpp"

namespace qx::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
// With this token an awaited operation returns its error code as the first tuple element instead
// of throwing, so the loops below end by testing ec.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

}  // namespace

// form_decoded: a query value in application/x-www-form-urlencoded form, decoded.
static std::string form_decoded(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '+') {
      out += ' ';
    } else if (value[i] == '%' && i + 2 < value.size() &&
               std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
      out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

// Holds all state shared by the public methods and the coroutines. Each coroutine takes a
// shared_ptr to what it uses, so a connection can't outlive its data. Fields from mu downwards are
// guarded by mu; no coroutine holds the lock across a co_await, since the one io thread would then
// block itself or the test.
struct FakeCableServer::Impl : std::enable_shared_from_this<Impl> {
  struct Socket {
    explicit Socket(tcp::socket s) : ws(std::move(s)) {}
    websocket::stream<beast::tcp_stream> ws;
    // Messages waiting to be sent, the front one being in flight. Like writing and open, it is
    // used on the io thread only, which is why send takes no lock.
    std::deque<std::string> out;
    bool writing = false;
    bool open = true;
  };

  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  // Set once in start before the thread exists and not changed afterwards, so base_url reads it
  // without the lock.
  unsigned short port = 0;

  mutable std::mutex mu;
  int ticket_status = 200;
  std::string ticket_body = R"({"data":{"ticket":"tk-1"}})";
  // holds_ticket: the socket URL's "ticket" is the one the ticket route gives now.
  bool holds_ticket(const std::string& target) const {
    if (ticket_status < 200 || ticket_status > 299) return false;
    const Json body = Json::parse(ticket_body, nullptr, false);
    if (!body.is_object() || !body.contains("data") || !body["data"].is_object() ||
        !body["data"].contains("ticket") || !body["data"]["ticket"].is_string())
      return false;
    const auto query = target.find('?');
    if (query == std::string::npos) return false;
    for (std::size_t at = query + 1; at < target.size();) {
      // The last pair has no '&' after it; find then returns npos and min cuts that to the end of
      // the target. For "/cable?x=1&ticket=tk-1" the pairs are "x=1" and "ticket=tk-1", and the
      // first ticket pair decides.
      const std::size_t end = std::min(target.find('&', at), target.size());
      const std::string pair = target.substr(at, end - at);
      if (pair.starts_with("ticket="))
        return form_decoded(pair.substr(7)) == body["data"]["ticket"].get<std::string>();
      at = end + 1;
    }
    return false;
  }
  bool welcome = true;
  bool accept_upgrade = true;
  bool stall_upgrade = false;
  // Keeps stalled connections alive; destroying a stream would close it, and the client would see
  // an error instead of silence.
  std::vector<std::shared_ptr<beast::tcp_stream>> stalled;
  std::set<std::string> rejected;
  std::vector<TicketRequest> tickets;
  std::vector<Upgrade> upgrades;
  std::vector<std::string> received;
  std::shared_ptr<Socket> newest;
  std::vector<std::weak_ptr<Socket>> sockets;
  int open_count = 0;
  int closed_count = 0;
  std::string upstream;  // where other HTTP requests are passed on, or empty

  // Can't be part of the constructor, because shared_from_this needs an owning shared_ptr to exist
  // already.
  void start() {
    // Port 0 lets the system choose a free port, so several servers can run side by side; the real
    // number is read back after the bind.
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(ep.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(ep);
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    // Spawned before the thread starts, because io.run returns at once when it has no work.
    asio::co_spawn(io, accept_loop(shared_from_this()), asio::detached);
    thread = std::thread([this] { io.run(); });
  }

  static Task<void> accept_loop(std::shared_ptr<Impl> self) {
    for (;;) {
      auto [ec, s] = co_await self->acceptor.async_accept(kTuple);
      if (ec) co_return;
      asio::co_spawn(self->io, serve(self, std::move(s)), asio::detached);
    }
  }

  // Call on the io thread. A WebSocket stream allows one write at a time, so text is queued and a
  // write_loop is started only when none is running; a running loop picks the new text up itself.
  // Text for a closed socket is dropped.
  void send(const std::shared_ptr<Socket>& sock, std::string text) {
    if (!sock->open) return;
    sock->out.push_back(std::move(text));
    if (sock->writing) return;
    sock->writing = true;
    asio::co_spawn(io, write_loop(sock), asio::detached);
  }

  static Task<void> write_loop(std::shared_ptr<Socket> sock) {
    while (!sock->out.empty()) {
      sock->ws.text(true);
      // The buffer points into the front string, so it is popped only after the write completes.
      // Appending to a deque meanwhile leaves that string where it is.
      auto [ec, n] = co_await sock->ws.async_write(asio::buffer(sock->out.front()), kTuple);
      (void)n;
      sock->out.pop_front();
      if (ec) break;
    }
    sock->writing = false;
  }

  static Task<void> serve(std::shared_ptr<Impl> self, tcp::socket s) {
    beast::tcp_stream stream(std::move(s));
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    auto [ec, n] = co_await http::async_read(stream, buffer, req, kTuple);
    (void)n;
    if (ec) co_return;

    if (websocket::is_upgrade(req)) {
      bool accept;
      {
        std::lock_guard lk(self->mu);
        // Recorded before any decision, so stalled and refused upgrades are counted too.
        self->upgrades.push_back(
            {std::string(req.target()), std::string(req[http::field::origin])});
        accept = self->accept_upgrade;
        if (self->stall_upgrade) {  // keep the connection open, say nothing
          self->stalled.push_back(std::make_shared<beast::tcp_stream>(std::move(stream)));
          co_return;
        }
      }
      if (!accept) {
        // A plain 200 instead of 101 makes the client's handshake fail although the server is
        // reachable.
        http::response<http::string_body> res{http::status::ok, req.version()};
        res.body() = "no";
        res.prepare_payload();
        co_await http::async_write(stream, res, kTuple);
        co_return;
      }
      // The WebSocket stream takes over the raw TCP socket; from here the Socket is shared by this
      // coroutine, the writers and newest.
      auto sock = std::make_shared<Socket>(stream.release_socket());
      auto [aec] = co_await sock->ws.async_accept(req, kTuple);
      if (aec) co_return;
      bool welcome;
      bool ticket_held;
      {
        std::lock_guard lk(self->mu);
        self->newest = sock;
        self->sockets.push_back(sock);
        ++self->open_count;
        welcome = self->welcome;
        ticket_held = self->holds_ticket(std::string(req.target()));
      }
      // The ticket in the socket URL is the only credential: a socket without the ticket the
      // ticket route gave is turned away as unauthorized, and not to come back.
      if (!ticket_held)
        self->send(sock, R"({"type":"disconnect","reason":"unauthorized","reconnect":false})");
      else if (welcome)
        self->send(sock, R"({"type":"welcome"})");
      co_await read_loop(self, sock);
      co_return;
    }

    http::response<http::string_body> res;
    res.version(req.version());
    // One request per connection: the reply announces the close, and the sending side is shut down
    // after it.
    res.keep_alive(false);
    if (req.method() == http::verb::post && req.target() == "/api/v1/cable_tickets") {
      std::lock_guard lk(self->mu);
      const std::string authorization(req[http::field::authorization]);
      // Requests without a bearer token are recorded as well, with whatever headers they carried.
      self->tickets.push_back({authorization, std::string(req["X-Company-Id"]),
                               std::string(req[http::field::user_agent])});
      res.set(http::field::content_type, "application/json");
      // A ticket goes only to a signed-in caller, as the cloud API gives it.
      const bool bearer = authorization.starts_with("Bearer ") &&
                          authorization.find_first_not_of(
                              " \t", std::string_view("Bearer ").size()) != std::string::npos;
      if (!bearer) {
        res.result(http::status::unauthorized);
        res.body() = R"({"message":"Unauthorized"})";
      } else {
        res.result(static_cast<unsigned>(self->ticket_status));
        res.body() = self->ticket_body;
      }
    } else if (std::string up = self->upstream_url(); !up.empty()) {
      forward(up, req, res);
    } else {
      res.result(http::status::not_found);
    }
    res.prepare_payload();
    co_await http::async_write(stream, res, kTuple);
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  std::string upstream_url() const {
    std::lock_guard lk(mu);
    return upstream;
  }

  // forward: one request passed on to the upstream and its answer copied back. It blocks this
  // server's one thread while the upstream answers, which the fakes behind it do at once.
  static void forward(const std::string& up, const http::request<http::string_body>& req,
                      http::response<http::string_body>& res) {
    httplib::Client client(up);
    client.set_read_timeout(60, 0);
    httplib::Request out;
    out.method = std::string(req.method_string());
    out.path = std::string(req.target());
    for (const auto& field : req) {
      const std::string name(field.name_string());
      // These headers belong to the connection between the caller and this server; the client sets
      // its own for the upstream.
      if (beast::iequals(name, "host") || beast::iequals(name, "content-length") ||
          beast::iequals(name, "connection"))
        continue;
      out.headers.emplace(name, std::string(field.value()));
    }
    out.body = req.body();
    auto answer = client.send(out);
    if (!answer) {
      res.result(http::status::bad_gateway);
      return;
    }
    res.result(static_cast<unsigned>(answer->status));
    for (const auto& [name, value] : answer->headers) {
      // The body has already been read whole, so its old framing no longer applies;
      // prepare_payload in serve sets the new length.
      if (beast::iequals(name, "content-length") || beast::iequals(name, "transfer-encoding") ||
          beast::iequals(name, "connection") || beast::iequals(name, "keep-alive"))
        continue;
      // insert rather than set, so a header sent several times, such as Set-Cookie, keeps all its
      // values.
      res.insert(name, value);
    }
    res.body() = answer->body;
  }

  static Task<void> read_loop(std::shared_ptr<Impl> self, std::shared_ptr<Socket> sock) {
    for (;;) {
      beast::flat_buffer buffer;
      auto [ec, n] = co_await sock->ws.async_read(buffer, kTuple);
      (void)n;
      if (ec) break;
      std::string text = beast::buffers_to_string(buffer.data());
      std::optional<std::string> reply;
      {
        std::lock_guard lk(self->mu);
        self->received.push_back(text);
        const Json frame = Json::parse(text, nullptr, false);
        if (frame.is_object() && frame.value("command", "") == "subscribe") {
          // The identifier is itself JSON inside a string, such as "{\"channel\":\"A\"}". It is
          // parsed only to find the channel and is echoed back unchanged, so the client can match
          // the answer to its subscription.
          const std::string identifier = frame.value("identifier", "");
          const Json id = Json::parse(identifier, nullptr, false);
          const std::string channel = id.is_object() ? id.value("channel", "") : "";
          Json answer = {{"identifier", identifier},
                         {"type", self->rejected.count(channel) ? "reject_subscription"
                                                                : "confirm_subscription"}};
          reply = to_compact(answer);
        }
      }
      if (reply) self->send(sock, std::move(*reply));
    }
    // Reached once per opened socket, whether the client closed it or drop did, so the open and
    // closed counts stay in step.
    std::lock_guard lk(self->mu);
    sock->open = false;
    ++self->closed_count;
    --self->open_count;
  }

  // shut_down: closes the acceptor and every connection so each coroutine ends on its own.
  void shut_down() {
    beast::error_code ignored;
    acceptor.close(ignored);
    std::lock_guard lk(mu);
    newest.reset();
    for (auto& weak : sockets)
      if (auto s = weak.lock()) beast::get_lowest_layer(s->ws).socket().close(ignored);
    for (auto& s : stalled) s->socket().close(ignored);
    stalled.clear();
  }

  // Runs f on the io thread with the latest opened socket, in the order of the calls. Without any
  // socket yet, f is skipped. A newer connection takes the place of an older one that is still
  // open.
  template <class F>
  void on_newest(F f) {
    asio::post(io, [self = shared_from_this(), f = std::move(f)] {
      std::shared_ptr<Socket> sock;
      {
        std::lock_guard lk(self->mu);
        sock = self->newest;
      }
      if (sock) f(*self, sock);
    });
  }
};

FakeCableServer::FakeCableServer() : impl_(std::make_shared<Impl>()) { impl_->start(); }

FakeCableServer::~FakeCableServer() {
  // Posted because sockets may only be touched on the io thread. The raw pointer holds, as impl_
  // lives until after the join.
  asio::post(impl_->io, [impl = impl_.get()] { impl->shut_down(); });
  // The io_context runs out once every connection has ended; a client that keeps its socket
  // open past this point is cut off.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!impl_->io.stopped() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  impl_->io.stop();
  impl_->thread.join();
}

std::string FakeCableServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void FakeCableServer::set_ticket_reply(int status, std::string body) {
  std::lock_guard lk(impl_->mu);
  impl_->ticket_status = status;
  impl_->ticket_body = std::move(body);
}
// Read when a socket opens, so it must be set before the client connects.
void FakeCableServer::set_welcome(bool welcome) {
  std::lock_guard lk(impl_->mu);
  impl_->welcome = welcome;
}
void FakeCableServer::reject_channel(std::string channel) {
  std::lock_guard lk(impl_->mu);
  impl_->rejected.insert(std::move(channel));
}
void FakeCableServer::set_accept_upgrade(bool accept) {
  std::lock_guard lk(impl_->mu);
  impl_->accept_upgrade = accept;
}

void FakeCableServer::forward_to(std::string base_url) {
  std::lock_guard lk(impl_->mu);
  impl_->upstream = std::move(base_url);
}

void FakeCableServer::set_stall_upgrade(bool stall) {
  std::lock_guard lk(impl_->mu);
  impl_->stall_upgrade = stall;
}

void FakeCableServer::push(std::string text) {
  impl_->on_newest([text = std::move(text)](Impl& self, const std::shared_ptr<Impl::Socket>& s) {
    self.send(s, text);
  });
}
// Sends only the message; the socket stays open until the client closes it or drop is called.
void FakeCableServer::disconnect(bool reconnect) {
  push(reconnect ? R"({"type":"disconnect","reason":"restart","reconnect":true})"
                 : R"({"type":"disconnect","reason":"unauthorized","reconnect":false})");
}
// Closes the TCP socket without a WebSocket close frame, as a broken link would look to the
// client.
void FakeCableServer::drop() {
  impl_->on_newest([](Impl&, const std::shared_ptr<Impl::Socket>& s) {
    beast::error_code ignored;
    beast::get_lowest_layer(s->ws).socket().close(ignored);
  });
}

std::vector<FakeCableServer::TicketRequest> FakeCableServer::ticket_requests() const {
  std::lock_guard lk(impl_->mu);
  return impl_->tickets;
}
std::vector<FakeCableServer::Upgrade> FakeCableServer::upgrades() const {
  std::lock_guard lk(impl_->mu);
  return impl_->upgrades;
}
std::vector<std::string> FakeCableServer::received() const {
  std::lock_guard lk(impl_->mu);
  return impl_->received;
}
int FakeCableServer::open_sockets() const {
  std::lock_guard lk(impl_->mu);
  return impl_->open_count;
}
int FakeCableServer::closed_sockets() const {
  std::lock_guard lk(impl_->mu);
  return impl_->closed_count;
}

// Polls every 5 ms without holding the lock, so done may call the getters above. The last check
// after the deadline means that even a zero limit tests done once.
bool FakeCableServer::wait_until(const std::function<bool()>& done,
                                 std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace qx::testing
