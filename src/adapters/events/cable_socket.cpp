/*
 * Opens a websocket over plain TCP or TLS with Boost.Beast and hands it back behind the
 * CableSocket interface. Opening goes in a fixed order: split the URL, resolve the host, connect,
 * do the TLS handshake for "wss", then the websocket upgrade. The first step to fail ends it with
 * a SocketError, and each network step has its own time limit. On an open socket, closing the TCP
 * layer is what ends a read or write that is still waiting.
 */
#include "adapters/events/cable_socket.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "adapters/events/cable_protocol.hpp"
#include "adapters/events/trust_roots.hpp"

namespace qx::adapters::events {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
// Operations given this token return their error code in a tuple instead of throwing, so each
// await has to check ec itself.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

template <class Stream>
class BeastCableSocket final : public CableSocket,
                               public std::enable_shared_from_this<BeastCableSocket<Stream>> {
 public:
  template <class... Args>
  explicit BeastCableSocket(std::chrono::milliseconds send_timeout, Args&&... args)
      : ws_(std::forward<Args>(args)...), send_timeout_(send_timeout) {}

  websocket::stream<Stream>& ws() { return ws_; }

  Task<SocketRead> read() override {
    for (;;) {
      beast::flat_buffer buffer;
      auto [ec, n] = co_await ws_.async_read(buffer, kTuple);
      (void)n;
      if (ec) co_return SocketRead{.ended = true};
      if (!ws_.got_text()) continue;  // binary frames carry nothing for us
      co_return SocketRead{.text = true, .data = beast::buffers_to_string(buffer.data())};
    }
  }

  Task<bool> send_text(std::string text) override {
    // A timer that drops the connection bounds the send; the failed write then ends it.
    auto self = this->shared_from_this();
    asio::steady_timer bound(co_await asio::this_coro::executor, send_timeout_);
    // The weak reference keeps a waiting timer from prolonging the socket's life. Cancelling after
    // the write runs this handler with an error, and it leaves the connection alone.
    bound.async_wait([weak = std::weak_ptr(self)](beast::error_code ec) {
      if (ec) return;
      if (auto s = weak.lock()) s->close();
    });
    ws_.text(true);
    // The buffer only points at text, a by-value parameter that lives in the coroutine frame until
    // the write is done.
    auto [ec, n] = co_await ws_.async_write(asio::buffer(text), kTuple);
    (void)n;
    bound.cancel();
    co_return !ec;
  }

  // Works on the TCP socket below the websocket and TLS layers, so no closing exchange has to wait
  // for the peer. Pending operations finish with an error, which read turns into ended and
  // send_text into false.
  void close() override {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  websocket::stream<Stream> ws_;
  std::chrono::milliseconds send_timeout_;
};

// A host with a colon is taken as an IPv6 literal and bracketed: "::1" with explicit port "8080"
// gives "[::1]:8080". Without an explicit port the host stands alone.
std::string host_header(const SplitUrl& url) {
  std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  if (url.explicit_port) host += ":" + url.port;
  return host;
}

template <class Socket>
Task<Result<void, SocketError>> upgrade(Socket& s, const SplitUrl& url, const std::string& origin,
                                        const SocketTimeouts& timeouts) {
  auto& ws = s.ws();
  // The websocket layer runs its own timers from here on; a connect or TLS deadline left on the
  // TCP stream would later cut off the open socket.
  beast::get_lowest_layer(ws).expires_never();
  websocket::stream_base::timeout opt{};
  opt.handshake_timeout = timeouts.upgrade;
  opt.idle_timeout = websocket::stream_base::none();
  opt.keep_alive_pings = false;
  ws.set_option(opt);
  ws.set_option(websocket::stream_base::decorator(
      [origin](websocket::request_type& req) { req.set("origin", origin); }));
  auto [ec] = co_await ws.async_handshake(host_header(url), url.target, kTuple);
  if (ec) co_return qx::fail(SocketError{ec.message()});
  co_return Result<void, SocketError>{};
}

Task<Result<tcp::resolver::results_type, SocketError>> resolve(const SplitUrl& url,
                                                               std::chrono::milliseconds bound) {
  auto ex = co_await asio::this_coro::executor;
  tcp::resolver resolver(ex);
  asio::steady_timer timer(ex, bound);
  timer.async_wait([&](beast::error_code ec) {
    if (!ec) resolver.cancel();
  });
  auto [ec, results] = co_await resolver.async_resolve(url.host, url.port, kTuple);
  timer.cancel();
  if (ec) co_return qx::fail(SocketError{ec.message()});
  co_return results;
}

}  // namespace

// The connect limit is applied to the lookup and again to the TCP connect, so with the default
// timeouts opening can take up to 4 x 15 = 60 s for "wss" and 45 s for "ws".
Task<Result<std::shared_ptr<CableSocket>, SocketError>> open_cable_socket(std::string socket_url,
                                                                          std::string origin,
                                                                          SocketTimeouts timeouts) {
  auto url = split_url(socket_url);
  if (!url || (url->scheme != "ws" && url->scheme != "wss"))
    co_return qx::fail(SocketError{"not a websocket URL"});
  auto ex = co_await asio::this_coro::executor;
  QX_CO_TRY(auto endpoints, co_await resolve(*url, timeouts.connect));

  if (url->scheme == "ws") {
    auto s = std::make_shared<BeastCableSocket<beast::tcp_stream>>(timeouts.send, ex);
    auto& tcp_layer = beast::get_lowest_layer(s->ws());
    tcp_layer.expires_after(timeouts.connect);
    auto [ec, ep] = co_await tcp_layer.async_connect(endpoints, kTuple);
    (void)ep;
    if (ec) co_return qx::fail(SocketError{ec.message()});
    auto up = co_await upgrade(*s, *url, origin, timeouts);
    if (!up) co_return qx::fail(up.error());
    co_return std::shared_ptr<CableSocket>(std::move(s));
  }

  auto tls = make_tls_client_context();  // the roots read afresh for every connection
  tls->set_verify_mode(asio::ssl::verify_peer);
  using TlsStream = beast::ssl_stream<beast::tcp_stream>;
  auto s = std::make_shared<BeastCableSocket<TlsStream>>(timeouts.send, ex, *tls);
  auto& ws = s->ws();
  // The server name travels in the first handshake message, so it has to be set before
  // async_handshake.
  if (!SSL_set_tlsext_host_name(ws.next_layer().native_handle(), url->host.c_str()))
    co_return qx::fail(SocketError{"TLS server name could not be set"});
  // verify_peer alone only asks for a chain to a trusted root; this callback also requires the
  // certificate to match the host.
  ws.next_layer().set_verify_callback(asio::ssl::host_name_verification(url->host));
  auto& tcp_layer = beast::get_lowest_layer(ws);
  tcp_layer.expires_after(timeouts.connect);
  auto [cec, ep] = co_await tcp_layer.async_connect(endpoints, kTuple);
  (void)ep;
  if (cec) co_return qx::fail(SocketError{cec.message()});
  tcp_layer.expires_after(timeouts.tls);
  auto [hec] = co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client, kTuple);
  // A refusal of the TLS layer itself (a certificate not vouched for, no common protocol); a
  // time-out or a dropped connection is the network's.
  if (hec)
    co_return qx::fail(SocketError{"TLS handshake: " + hec.message(),
                                   hec.category() == asio::error::get_ssl_category()});
  auto up = co_await upgrade(*s, *url, origin, timeouts);
  if (!up) co_return qx::fail(up.error());
  // The TLS context must outlive the stream that refers to it.
  struct Holder final : CableSocket {
    // Members are destroyed in reverse order, so ctx must stay declared before sock for the stream
    // to go first.
    std::shared_ptr<asio::ssl::context> ctx;
    std::shared_ptr<BeastCableSocket<TlsStream>> sock;
    Task<SocketRead> read() override { return sock->read(); }
    Task<bool> send_text(std::string text) override { return sock->send_text(std::move(text)); }
    void close() override { sock->close(); }
  };
  auto holder = std::make_shared<Holder>();
  holder->ctx = std::move(tls);
  holder->sock = std::move(s);
  co_return std::shared_ptr<CableSocket>(std::move(holder));
}

}  // namespace qx::adapters::events
