#include "desktop/host/loopback_host.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstring>
#include <deque>
#include <list>

#include "common/task.hpp"
#include "common/text/ascii.hpp"
#include "desktop/host/request_feed.hpp"
#include "telemetry/log.hpp"

namespace qx::desktop::host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kTarget = "quorvane_desktop_lib::host::loopback";
// What is read and dropped after a refusal, so the refusal is not lost to a reset.
constexpr std::size_t kDrainBytes = 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr auto kBusyDrainTime = std::chrono::milliseconds(250);
// A body is read in pieces of at most this many bytes.
constexpr std::size_t kReadPiece = 64 * 1024;

// connection_cap: half the descriptor limit (the store, logs and clients need the rest).
std::size_t connection_cap() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 512;
  return std::clamp<std::size_t>(static_cast<std::size_t>(lim.rlim_cur) / 2, 16, 512);
}

bool out_of_descriptors(const beast::error_code& ec) {
  return ec == boost::system::errc::too_many_files_open ||
         ec == boost::system::errc::too_many_files_open_in_system;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// query_param: the value of `name` in a request target's query ("" when absent).
std::string query_param(std::string_view target, std::string_view name) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const auto pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      return eq == std::string_view::npos ? std::string{} : percent_decode(pair.substr(eq + 1));
    }
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
  }
  return {};
}

std::string_view path_of(std::string_view target) {
  const auto q = target.find_first_of("?#");
  return q == std::string_view::npos ? target : target.substr(0, q);
}

// is_socket_request: an upgrade to the page's WebSocket; an upgrade anywhere else is a GET.
template <class Request>
bool is_socket_request(const Request& req) {
  return path_of(std::string_view(req.target())) == "/ws" && websocket::is_upgrade(req);
}

// WsSession: one WebSocket client; messages are written one at a time, in queue order.
struct WsSession : std::enable_shared_from_this<WsSession> {
  explicit WsSession(tcp::socket socket) : ws(std::move(socket)) {}
  websocket::stream<tcp::socket> ws;
  std::deque<std::string> queue;
  bool writing = false;
  bool closed = false;

  void push(std::string message) {
    if (closed) return;
    queue.push_back(std::move(message));
    if (!writing) {
      writing = true;
      asio::co_spawn(ws.get_executor(), write_loop(shared_from_this()), asio::detached);
    }
  }

  static Task<void> write_loop(std::shared_ptr<WsSession> self) {
    while (!self->queue.empty() && !self->closed) {
      std::string message = std::move(self->queue.front());
      self->queue.pop_front();
      beast::error_code ec;
      self->ws.text(true);
      co_await self->ws.async_write(asio::buffer(message),
                                    asio::redirect_error(asio::use_awaitable, ec));
      if (ec) self->closed = true;
    }
    self->writing = false;
  }
};

// PendingReply: where a responder leaves its outcome for the waiting HTTP session.
// The timer is dropped on the io thread once the session has its reply, so a responder kept
// by the dispatcher after the host is gone never holds an I/O object of a dead io_context.
struct PendingReply {
  explicit PendingReply(asio::any_io_executor ex) {
    timer.emplace(ex, asio::steady_timer::time_point::max());
  }
  std::mutex mu;
  std::optional<Outcome> outcome;
  std::optional<asio::steady_timer> timer;  // io thread only
};

// SpoolBody: a request body written to an unnamed file as it arrives. A chunked body's length
// is known only at its end; grown in memory it would double its room each time it filled it,
// holding up to twice its size, and the old and the new copy at once on each step. Kept in a file
// it holds no memory while it arrives, and is read back once, at its exact length, when whole.
struct SpoolBody {
  class value_type {
   public:
    value_type() = default;
    value_type(value_type&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), size_(other.size_), error_(other.error_) {}
    value_type& operator=(value_type&& other) noexcept {
      if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        error_ = other.error_;
      }
      return *this;
    }
    ~value_type() { close(); }

    // open: an unnamed file in `dir`, readable by this process alone and gone when it closes;
    // the errno when none can be made.
    int open(const std::filesystem::path& dir) {
      close();
      fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC | O_EXCL, 0600);
      if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string name = (dir / "qx-upload-XXXXXX").string();
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0) ::unlink(name.c_str());
      }
      return fd_ < 0 ? errno : 0;
    }
    std::uint64_t size() const { return size_; }
    int error() const { return error_; }  // errno of a failed write (0: none)

    // write: appends `n` bytes; false (the errno kept) when the file does not take them all.
    bool write(const char* p, std::size_t n) {
      while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          error_ = w < 0 ? errno : ENOSPC;
          return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
        size_ += static_cast<std::uint64_t>(w);
      }
      return true;
    }
    // read: `n` bytes from `offset` into `p`; the errno, or 0.
    int read(char* p, std::size_t n, std::uint64_t offset) const {
      while (n > 0) {
        const ssize_t r = ::pread(fd_, p, n, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return r < 0 ? errno : EIO;
        p += r;
        n -= static_cast<std::size_t>(r);
        offset += static_cast<std::uint64_t>(r);
      }
      return 0;
    }

   private:
    void close() {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
    }
    int fd_ = -1;
    std::uint64_t size_ = 0;
    int error_ = 0;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
    template <class Buffers>
    std::size_t put(const Buffers& buffers, beast::error_code& ec) {
      ec = {};
      std::size_t taken = 0;
      for (const auto b : beast::buffers_range_ref(buffers)) {
        if (!body_.write(static_cast<const char*>(b.data()), b.size())) {
          ec = beast::error_code(body_.error(), boost::system::system_category());
          return taken;
        }
        taken += b.size();
      }
      return taken;
    }
    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

}  // namespace

struct LoopbackHost::Impl : std::enable_shared_from_this<LoopbackHost::Impl> {
  Impl(std::shared_ptr<const AssetBundle> a, Options o)
      : assets(std::move(a)), options(std::move(o)), acceptor(io) {
    token = options.token.empty() ? random_token() : options.token;
  }

  asio::io_context io;
  std::shared_ptr<const AssetBundle> assets;
  Options options;
  std::string token;
  tcp::acceptor acceptor;
  std::uint16_t port = 0;
  InvokeHandler handler;
  std::list<std::weak_ptr<WsSession>> sockets;  // touched on the io thread only
  // Open HTTP connections and waiting command replies, closed and woken by close_all so that
  // every coroutine (each holding the Impl) finishes before the host goes. io thread only.
  struct Conn {
    beast::tcp_stream* stream;
    std::chrono::steady_clock::time_point since;  // accepted, or last became idle
    bool overflow = false;  // past the cap: one request, served only with the token
    bool idle = true;       // waiting for a request's first byte: may be closed for a newcomer
    bool in_head = false;   // a request head is arriving and has not been screened yet
    bool proven = false;    // has sent the right token on this connection
    bool closing = false;   // closed here, its coroutine not yet ended
    bool evicted = false;   // its crawling head was stopped for a newcomer: answer 503
    bool late = false;      // its head or body outlasted its time: answer 408
    bool upgraded = false;  // a WebSocket now: no longer an HTTP connection
  };
  std::list<Conn> conns;  // oldest first
  std::list<std::shared_ptr<PendingReply>> pendings;
  std::size_t max_connections = 512;
  std::size_t max_overflow = 128;  // connections past the cap, each screened for the token
  std::size_t overflow_open = 0;
  std::size_t starting = 0;    // sessions spawned that have not yet taken their place
  std::uint64_t raw_held = 0;  // what the raw bodies in flight hold together (io thread)
  asio::steady_timer accept_pause{io};
  asio::steady_timer room_wait{io};  // woken when a connection ends
  bool stopping = false;
  std::atomic<int> exit_code{0};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;

  bool host_allowed(std::string_view host) const {
    const std::string p = std::to_string(port);
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  }

  bool origin_allowed(std::string_view origin) const {
    if (origin.empty()) return true;  // not a browser page: the token decides
    const std::string p = std::to_string(port);
    return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
  }

  void broadcast(std::string message) {
    asio::post(io, [self = shared_from_this(), message = std::move(message)]() mutable {
      for (auto it = self->sockets.begin(); it != self->sockets.end();) {
        auto s = it->lock();
        if (!s || s->closed) {
          it = self->sockets.erase(it);
          continue;
        }
        s->push(message);
        ++it;
      }
    });
  }

  ChannelPtr open_channel(std::uint64_t id) {
    return std::make_shared<Channel>(
        id, [weak = weak_from_this()](std::uint64_t cid, std::uint64_t index, std::string frame) {
          if (auto self = weak.lock()) {
            self->broadcast(R"({"kind":"channel","id":)" + std::to_string(cid) + R"(,"index":)" +
                            std::to_string(index) + R"(,"message":)" + frame + "}");
          }
        });
  }

  std::size_t open_connections() const {
    return static_cast<std::size_t>(std::ranges::count_if(
               conns, [](const Conn& c) { return !c.closing && !c.upgraded && !c.overflow; })) +
           starting;
  }

  // evict: stops a connection's wait for its request or its crawling head; its session
  // answers 503 and closes.
  static void evict(Conn& c) {
    beast::error_code ec;
    c.closing = true;
    c.evicted = true;
    c.stream->socket().cancel(ec);
  }

  // make_room: frees one place for a newcomer; false when none can be taken. Only a connection
  // that has held its place for `evict_after` is taken, so a caller is never dropped in the
  // moment between its connect and its first bytes, and a flood of reconnects cannot churn the
  // places. Taken first: the oldest idle connection that never sent the token, then the oldest
  // whose head is still arriving without one (a crawling head must not hold a place a caller
  // with the token needs); then the oldest idle one that did send it. Each is answered 503 with
  // Retry-After before it closes, so a request that crossed the close on the wire still gets its
  // status. A connection with bytes waiting has begun a request, even before its coroutine has
  // seen them: never idle.
  bool make_room() {
    const auto now = std::chrono::steady_clock::now();
    const auto min_age = options.limits.evict_after;
    auto waiting = [](const Conn& c) {
      beast::error_code ec;
      return c.stream->socket().available(ec) > 0;
    };
    auto live = [&](const Conn& c) {
      return !c.closing && !c.upgraded && !c.overflow && now - c.since >= min_age;
    };
    for (auto& c : conns) {
      if (live(c) && c.idle && !c.proven && !waiting(c)) return evict(c), true;
    }
    for (auto& c : conns) {
      if (live(c) && c.in_head && !c.proven) return evict(c), true;
    }
    for (auto& c : conns) {
      if (live(c) && c.idle && !waiting(c)) return evict(c), true;
    }
    return false;
  }

  Task<void> accept_loop() {
    std::chrono::milliseconds pause{0};
    while (acceptor.is_open()) {
      beast::error_code ec;
      // Full and every place busy with a request: newcomers wait in the listen queue until a
      // place or a busy answer's descriptor is free, so none is closed unanswered.
      while (acceptor.is_open() && open_connections() >= max_connections &&
             overflow_open >= max_overflow && !make_room()) {
        room_wait.expires_after(std::chrono::milliseconds(50));
        co_await room_wait.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      }
      tcp::socket socket =
          co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        // Out of descriptors the listen queue stays readable: retrying at once would spin.
        // Free one if an idle connection holds it, and back off.
        if (out_of_descriptors(ec)) make_room();
        pause =
            std::clamp(pause * 2, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
        QX_WARN(kTarget, "loopback host cannot accept; pausing", {"err", ec.message()},
                {"pause_ms", static_cast<std::int64_t>(pause.count())});
        accept_pause.expires_after(pause);
        co_await accept_pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        continue;
      }
      pause = std::chrono::milliseconds(0);
      socket.set_option(tcp::no_delay(true), ec);
      // Past the cap with no place to free, the newcomer is screened in the overflow: a caller
      // with the token is served there, any other is answered 503.
      const bool overflow = open_connections() >= max_connections && !make_room();
      ++(overflow ? overflow_open : starting);
      asio::co_spawn(io, session(shared_from_this(), std::move(socket), overflow), asio::detached);
    }
  }

  using Request = http::request<http::string_body>;
  using Response = http::response<http::string_body>;

  using Head = http::request_header<>;

  // keep_alive: whether the caller asked to keep the connection (Beast's own rule, which only a
  // whole message carries).
  static bool keep_alive(const Head& req) {
    http::token_list connection(req[http::field::connection]);
    return req.version() >= 11 ? !connection.exists("close") : connection.exists("keep-alive");
  }

  static Response text_response(const Head& req, http::status status, std::string_view type,
                                std::string body) {
    Response res{status, req.version()};
    res.set(http::field::content_type, type);
    res.set(http::field::cache_control, "no-store");
    res.keep_alive(keep_alive(req));
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
  }

  static Response json_error(const Head& req, http::status status, std::string_view message) {
    return text_response(req, status, "application/json", to_compact(Json(std::string(message))));
  }

  // close_all: ends every connection and wakes every waiting reply (io thread).
  void close_all() {
    stopping = true;
    beast::error_code ec;
    acceptor.close(ec);
    accept_pause.cancel();
    room_wait.cancel();
    for (auto& c : conns) c.stream->socket().close(ec);
    for (auto& weak : sockets) {
      if (auto s = weak.lock()) {
        s->closed = true;
        s->ws.next_layer().close(ec);
      }
    }
    for (auto& pending : pendings) pending->timer->cancel();
  }

  static Response refusal(const Head& req, http::status status, std::string_view message) {
    Response res = json_error(req, status, message);
    if (res.version() < 10) res.version(11);  // a head refused before its start line was read
    res.keep_alive(false);
    return res;
  }

  // screen: the answer to a request that its header already refuses, or none. Runs before
  // any body byte is read, so a caller without the token cannot make the host hold a body.
  std::optional<Response> screen(const http::request_parser<http::string_body>& parser) const {
    const auto& req = parser.get();
    // The fields that decide what is allowed must each come once: with two, one part of a
    // chain of programs may read the first and another the last.
    for (const auto field : {http::field::host, http::field::origin, http::field::content_length,
                             http::field::transfer_encoding}) {
      if (req.count(field) > 1) return refusal(req, http::status::bad_request, "bad request");
    }
    if (req.count("X-Qx-Token") > 1) return refusal(req, http::status::bad_request, "bad request");
    if (!host_allowed(std::string_view(req[http::field::host]))) {
      return refusal(req, http::status::forbidden, "host not allowed");
    }
    const std::string_view path = path_of(std::string_view(req.target()));
    const bool ws = is_socket_request(req);
    if (!path.starts_with("/ipc/") && !ws) {
      if (req.method() != http::verb::get && req.method() != http::verb::head) {
        return refusal(req, http::status::method_not_allowed, "method not allowed");
      }
      return std::nullopt;
    }
    if (!origin_allowed(std::string_view(req[http::field::origin]))) {
      return refusal(req, http::status::forbidden, "origin not allowed");
    }
    std::string given(req["X-Qx-Token"]);
    if (ws && given.empty()) given = query_param(req.target(), "token");
    if (!constant_time_equal(given, token)) {
      return refusal(req, http::status::unauthorized, "missing or wrong token");
    }
    if (ws) return std::nullopt;
    if (req.method() != http::verb::post)
      return refusal(req, http::status::method_not_allowed, "use POST");
    const std::uint64_t cap = body_cap(req, path.substr(5));
    if (parser.content_length() && *parser.content_length() > cap) return too_large(req, cap);
    return std::nullopt;
  }

  // has_token: whether a head that screen let through carried the right token.
  bool has_token(const Request& req) const {
    std::string given(req["X-Qx-Token"]);
    if (given.empty() && is_socket_request(req)) given = query_param(req.target(), "token");
    return constant_time_equal(given, token);
  }

  // wait_readable: waits until the peer has sent something (or gone) for at most `limit`;
  // false when the time ran out or the socket was closed here. On a loaded machine the reactor
  // now and then reports a fresh socket readable that holds no byte and no end: such a wake
  // waits on for the rest of the time, so a caller that never spoke is still answered as one
  // (503 in the overflow), not read from until the read's own time-out closes it unanswered.
  static Task<bool> wait_readable(beast::tcp_stream& stream, std::chrono::milliseconds limit) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(stream.get_executor(), limit);
    for (;;) {
      const auto woke = co_await (
          stream.socket().async_wait(tcp::socket::wait_read, asio::as_tuple(asio::use_awaitable)) ||
          timer.async_wait(asio::as_tuple(asio::use_awaitable)));
      if (woke.index() != 0 || std::get<0>(std::get<0>(woke))) co_return false;
      if (has_bytes_or_end(stream.socket())) co_return true;
    }
  }

  // has_bytes_or_end: whether a read would return at once: a byte waits, the peer has ended
  // its side, or the socket has an error to report.
  static bool has_bytes_or_end(tcp::socket& socket) {
    char c;
    const ssize_t n = ::recv(socket.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }

  // takes_raw: whether a request to /ipc/<encoded_name> brings a raw body to a raw-body command.
  bool takes_raw(const Request& req, std::string_view encoded_name) const {
    if (!std::string_view(req[http::field::content_type]).starts_with("application/octet-stream"))
      return false;
    return !options.raw_body_command || options.raw_body_command(percent_decode(encoded_name));
  }

  std::uint64_t body_cap(const Request& req, std::string_view encoded_name) const {
    return takes_raw(req, encoded_name) ? options.limits.raw_body : options.limits.json_body;
  }

  // RawShare: one raw body's part of the budget of all raw bodies in memory, held from when the
  // body takes its memory until its command has answered, and given back when the share goes.
  class RawShare {
   public:
    explicit RawShare(Impl& impl) : impl_(impl) {}
    ~RawShare() { impl_.raw_held -= held_; }
    RawShare(const RawShare&) = delete;
    RawShare& operator=(const RawShare&) = delete;
    // hold: grows the share to `bytes`; false, and unchanged, when the budget has no room.
    bool hold(std::uint64_t bytes) {
      if (bytes <= held_) return true;
      const std::uint64_t more = bytes - held_;
      if (impl_.raw_held + more > impl_.options.limits.raw_total) return false;
      impl_.raw_held += more;
      held_ = bytes;
      return true;
    }
    // release: gives the share back at once (the command has answered; its reply is written
    // after, and a caller who reads that reply may send the next body straight away).
    void release() {
      impl_.raw_held -= held_;
      held_ = 0;
    }

   private:
    Impl& impl_;
    std::uint64_t held_ = 0;
  };

  static Response too_large(const Head& req, std::uint64_t cap) {
    return refusal(req, http::status::payload_too_large,
                   "the request body is larger than " + std::to_string(cap) + " bytes");
  }

  static Response busy(const Head& req,
                       std::string_view message = "the host is busy; try again shortly") {
    Response res = refusal(req, http::status::service_unavailable, message);
    res.set(http::field::retry_after, "1");
    return res;
  }

  // raw_busy: 503 to a raw body that the budget of all raw bodies in flight has no room for.
  static Response raw_busy(const Head& req) {
    return busy(req, "the host is holding as many uploads as it can; send this one again shortly");
  }

  // spool_dir: where chunked raw bodies are kept while they arrive.
  std::filesystem::path spool_dir() const {
    if (!options.spool_dir.empty()) return options.spool_dir;
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : dir;
  }

  // unkept: the answer to a chunked raw body that its file did not take (a full disk, say).
  static Response unkept(const Head& req, int err) {
    return refusal(
        req, http::status::insufficient_storage,
        std::string("the upload could not be kept while it arrived: ") + std::strerror(err));
  }

  // read_back: a spooled body into memory at its exact length, a piece at a time, the other
  // connections served between pieces; the errno when the file does not give it all back.
  static Task<int> read_back(const SpoolBody::value_type& spool, std::string& out) {
    constexpr std::size_t kPiece = 8 * 1024 * 1024;
    const auto n = static_cast<std::size_t>(spool.size());
    // Every byte is written by the reads below before anything reads it; a plain resize would
    // first fill the whole length with zeros for nothing.
    out.resize_and_overwrite(n, [](char*, std::size_t size) { return size; });
    const auto executor = co_await asio::this_coro::executor;
    for (std::size_t at = 0; at < n; at += kPiece) {
      if (const int err = spool.read(out.data() + at, std::min(kPiece, n - at), at); err != 0) {
        out.clear();
        co_return err;
      }
      co_await asio::post(executor, asio::use_awaitable);
    }
    co_return 0;
  }

  // send_busy: 503 to a caller whose head never came (or was stopped) in time; what it still
  // sends is drained only briefly, as it is most likely the crawl that lost its place.
  static Task<void> send_busy(beast::tcp_stream& stream, std::chrono::milliseconds write_time) {
    Request req;
    req.version(11);
    co_await send_refusal(stream, busy(req), write_time, kBusyDrainTime);
  }

  // send_refusal: writes a refusal, then reads and drops a bounded amount of what the peer
  // still sends, so its own send does not reset the connection before it reads the answer.
  static Task<void> send_refusal(beast::tcp_stream& stream, Response res,
                                 std::chrono::milliseconds write_time,
                                 std::chrono::milliseconds drain_time = kDrainTime) {
    beast::error_code ec;
    stream.expires_after(write_time);
    co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream.expires_after(drain_time);
    std::array<char, 16 * 1024> scratch;
    for (std::size_t dropped = 0; dropped < kDrainBytes;) {
      const std::size_t n = co_await stream.async_read_some(
          asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      dropped += n;
    }
  }

  using Parser = http::request_parser<http::string_body>;

  static Task<beast::error_code> read_head(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                           Parser& parser) {
    beast::error_code ec;
    co_await http::async_read_header(stream, buffer, parser,
                                     asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
  }

  // read_body: the rest of the message, fed to the parser by feed_parser (see there why not
  // Beast's own loop).
  template <class AnyParser>
  static Task<beast::error_code> read_body(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                           AnyParser& parser) {
    beast::error_code ec;
    while (feed_parser(parser, buffer, ec) == Fed::need_bytes) {
      const std::size_t n = co_await stream.async_read_some(
          buffer.prepare(kReadPiece), asio::redirect_error(asio::use_awaitable, ec));
      if (ec == asio::error::eof) {
        feed_end(parser, ec);
        break;
      }
      if (ec) break;
      buffer.commit(n);
    }
    co_return ec;
  }

  // read_within: awaits `read` for at most `limit`. When the limit passes first the read is
  // stopped, and the connection is marked for its answer: evicted (503, past the cap) when
  // `evicts`, else late (408).
  static Task<beast::error_code> read_within(Conn& conn, std::chrono::milliseconds limit,
                                             bool evicts, Task<beast::error_code> read) {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer due(executor, limit);
    const auto armed = std::make_shared<bool>(true);  // false once the read is over
    due.async_wait([c = &conn, armed, evicts](const beast::error_code& e) {
      if (e || !*armed) return;
      if (evicts) return evict(*c);
      beast::error_code ignored;
      c->late = true;
      c->stream->socket().cancel(ignored);
    });
    const beast::error_code ec = co_await std::move(read);
    *armed = false;
    co_return ec;
  }

  // session: one connection's requests. An overflow connection (past the cap) has
  // `overflow_head` for its first head, is served one request only when that head carries the
  // token, and is otherwise answered 503 with Retry-After: it never holds a place for long and
  // is never closed unanswered.
  static Task<void> session(std::shared_ptr<Impl> self, tcp::socket socket, bool overflow) {
    beast::tcp_stream stream(std::move(socket));
    struct Untrack {
      Impl* impl;
      std::optional<std::list<Conn>::iterator> it;
      bool overflow;
      ~Untrack() {
        if (it) impl->conns.erase(*it);
        if (overflow) --impl->overflow_open;
        impl->room_wait.cancel();
      }
    } untrack{self.get(), std::nullopt, overflow};
    if (!overflow) --self->starting;
    if (self->stopping) co_return;
    const auto tracked = self->conns.insert(
        self->conns.end(),
        Conn{.stream = &stream, .since = std::chrono::steady_clock::now(), .overflow = overflow});
    untrack.it = tracked;
    const Limits& limits = self->options.limits;
    beast::flat_buffer buffer;
    for (;;) {
      beast::error_code ec;
      if (buffer.size() == 0) {
        // Idle until the request's first byte; only now may the connection be closed for another.
        // The wait leaves the bytes in the socket until this coroutine runs, so make_room sees
        // them arrive; a read would take them out of its sight.
        tracked->idle = true;
        tracked->since = std::chrono::steady_clock::now();
        const auto first_byte_time = overflow ? limits.overflow_head : limits.idle;
        const bool readable = co_await wait_readable(stream, first_byte_time);
        if (!readable || tracked->closing) {
          if (tracked->evicted || (overflow && !tracked->closing))
            co_await send_busy(stream, limits.write_time);
          co_return;
        }
        // From here the request has begun: the read below may take its bytes out of the socket
        // before this coroutine sees them, and make_room must not take the connection for idle.
        tracked->idle = false;
        tracked->in_head = true;
        stream.expires_after(overflow ? limits.overflow_head : limits.header_time);
        const std::size_t n = co_await stream.async_read_some(
            buffer.prepare(4096), asio::redirect_error(asio::use_awaitable, ec));
        if (tracked->evicted) {
          co_await send_busy(stream, limits.write_time);
          co_return;
        }
        if (ec || tracked->closing) co_return;
        buffer.commit(n);
      }
      tracked->idle = false;
      tracked->in_head = true;

      http::request_parser<http::string_body> parser;
      parser.header_limit(limits.header);
      parser.body_limit(std::max(limits.json_body, limits.raw_body));
      // The head's time is kept by a timer of our own, not the stream's (whose time-out closes
      // the socket): a caller whose head comes too late is owed its status, 503 past the cap,
      // 408 otherwise.
      stream.expires_never();
      const auto head_time = overflow ? limits.overflow_head : limits.header_time;
      ec = co_await read_within(*tracked, head_time, overflow, read_head(stream, buffer, parser));
      if (tracked->evicted) {
        co_await send_busy(stream, limits.write_time);
        co_return;
      }
      if (tracked->late) {
        co_await send_refusal(stream,
                              refusal(parser.get(), http::status::request_timeout,
                                      "the request head did not arrive in time"),
                              limits.write_time, kBusyDrainTime);
        co_return;
      }
      if (ec == http::error::header_limit) {
        co_await send_refusal(stream,
                              refusal(parser.get(), http::status::request_header_fields_too_large,
                                      "the request header is too large"),
                              limits.write_time);
        co_return;
      }
      if (ec == http::error::body_limit) {
        co_await send_refusal(stream,
                              too_large(parser.get(), std::max(limits.json_body, limits.raw_body)),
                              limits.write_time);
        co_return;
      }
      if (ec && ec.category() == http::make_error_code(http::error::bad_target).category() &&
          ec != http::error::partial_message && ec != http::error::end_of_stream) {
        // A head that does not parse (say, two lengths, or a length with chunked coding) is
        // answered, not dropped.
        co_await send_refusal(stream,
                              refusal(parser.get(), http::status::bad_request, "bad request"),
                              limits.write_time);
        co_return;
      }
      if (ec) co_return;
      if (auto refused = self->screen(parser)) {
        co_await send_refusal(stream, std::move(*refused), limits.write_time);
        co_return;
      }
      tracked->in_head = false;
      tracked->proven = tracked->proven || self->has_token(parser.get());
      if (overflow && (!tracked->proven || is_socket_request(parser.get()))) {
        co_await send_refusal(stream, busy(parser.get()), limits.write_time);
        co_return;
      }

      if (is_socket_request(parser.get())) {
        tracked->upgraded = true;
        co_await self->upgrade(std::move(stream), parser.release());
        co_return;
      }
      const std::string_view path = path_of(std::string_view(parser.get().target()));
      const bool ipc = path.starts_with("/ipc/");
      const bool raw = ipc && self->takes_raw(parser.get(), path.substr(5));
      const std::uint64_t cap =
          ipc ? self->body_cap(parser.get(), path.substr(5)) : limits.json_body;
      parser.body_limit(cap);
      // A raw body takes its share of the budget for the memory it holds: one whose length is
      // given before its first byte is read (Beast holds it at that length from there on), a
      // chunked one once it is whole in its file and is about to be read back at its length.
      RawShare share(*self);
      const bool sized = parser.content_length().has_value();
      if (raw && sized && !share.hold(*parser.content_length())) {
        co_await send_refusal(stream, raw_busy(parser.get()), limits.write_time);
        co_return;
      }
      Request req;
      if (raw && !sized) {
        http::request_parser<SpoolBody> spooled(std::move(parser));
        SpoolBody::value_type& spool = spooled.get().body();
        if (const int err = spool.open(self->spool_dir()); err != 0) {
          co_await send_refusal(stream, unkept(spooled.get(), err), limits.write_time);
          co_return;
        }
        ec = co_await read_within(*tracked, limits.body_time, false,
                                  read_body(stream, buffer, spooled));
        if (!tracked->late && spool.error() != 0) {
          co_await send_refusal(stream, unkept(spooled.get(), spool.error()), limits.write_time);
          co_return;
        }
        if (auto refused = body_refusal(*tracked, ec, spooled.get(), cap)) {
          co_await send_refusal(stream, std::move(refused->first), limits.write_time,
                                refused->second);
          co_return;
        }
        if (ec) co_return;
        if (!share.hold(spool.size())) {
          co_await send_refusal(stream, raw_busy(spooled.get()), limits.write_time);
          co_return;
        }
        std::string bytes;
        if (const int err = co_await read_back(spool, bytes); err != 0) {
          co_await send_refusal(
              stream,
              refusal(spooled.get(), http::status::internal_server_error,
                      std::string("the upload could not be read back: ") + std::strerror(err)),
              limits.write_time);
          co_return;
        }
        auto whole = spooled.release();
        req = Request(std::move(whole.base()), std::move(bytes));
      } else {
        ec = co_await read_within(*tracked, limits.body_time, false,
                                  read_body(stream, buffer, parser));
        if (auto refused = body_refusal(*tracked, ec, parser.get(), cap)) {
          co_await send_refusal(stream, std::move(refused->first), limits.write_time,
                                refused->second);
          co_return;
        }
        if (ec) co_return;
        req = parser.release();  // a command may take as long as it needs
      }
      Response res = co_await self->handle(req);
      share.release();
      if (overflow) res.keep_alive(false);
      const bool keep = res.keep_alive();
      stream.expires_after(limits.write_time);
      co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
      if (ec || !keep) {
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        co_return;
      }
    }
  }

  // body_refusal: the answer owed to a body whose read ended with `ec`, with how long what the
  // caller still sends is drained; none when the body is whole or the caller is gone.
  static std::optional<std::pair<Response, std::chrono::milliseconds>> body_refusal(
      const Conn& conn, const beast::error_code& ec, const Head& req, std::uint64_t cap) {
    if (conn.late) {
      return std::pair{
          refusal(req, http::status::request_timeout, "the request body did not arrive in time"),
          std::chrono::milliseconds(kBusyDrainTime)};
    }
    if (ec == http::error::body_limit)
      return std::pair{too_large(req, cap), std::chrono::milliseconds(kDrainTime)};
    if (ec && ec.category() == http::make_error_code(http::error::bad_target).category() &&
        ec != http::error::partial_message) {
      // A body that breaks its own coding (a bad chunk size, say) is answered too.
      return std::pair{refusal(req, http::status::bad_request, "bad request"),
                       std::chrono::milliseconds(kDrainTime)};
    }
    return std::nullopt;
  }

  // upgrade: a request that screen let through (host, origin and token checked).
  Task<void> upgrade(beast::tcp_stream stream, Request req) {
    auto ws = std::make_shared<WsSession>(stream.release_socket());
    beast::error_code ec;
    co_await ws->ws.async_accept(req, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || stopping) co_return;
    sockets.push_back(ws);
    ws->push(R"({"kind":"hello"})");  // the page knows from here on that nothing is missed
    // Read until the peer goes away; the page sends nothing we act on.
    beast::flat_buffer in;
    for (;;) {
      co_await ws->ws.async_read(in, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      in.consume(in.size());
    }
    ws->closed = true;
  }

  // handle: the answer to a screened request; a raw body is moved on to the command, not copied.
  Task<Response> handle(Request& req) {
    const std::string_view target(req.target());
    const std::string_view path = path_of(target);
    if (path.starts_with("/ipc/")) co_return co_await handle_ipc(req, path.substr(5));
    auto served = serve_asset(*assets, path);
    if (!served) co_return json_error(req, http::status::internal_server_error, "asset unreadable");
    Response res = text_response(req, http::status::ok, served->mime, std::move(served->body));
    res.set(http::field::cache_control, served->cache);
    if (served->csp) res.set("Content-Security-Policy", *served->csp);
    co_return res;
  }

  // handle_ipc: a request that screen let through (host, origin, token, method and size).
  Task<Response> handle_ipc(Request& req, std::string_view encoded_name) {
    Invocation inv;
    inv.command = percent_decode(encoded_name);
    const std::string_view type(req[http::field::content_type]);
    if (type.starts_with("application/octet-stream")) {
      RawBody raw;
      raw.bytes = std::move(req.body());
      for (const auto& field : req) {
        std::string name(field.name_string());
        text::ascii_lower_in_place(name);
        if (name.starts_with("x-") && name != "x-qx-token")
          raw.headers.emplace_back(name, field.value());
      }
      inv.body = std::move(raw);
    } else {
      auto parsed = parse_json_body(req.body());
      if (!parsed) co_return json_error(req, http::status::bad_request, parsed.error());
      inv.body = std::move(parsed->value);
      inv.repeated_keys = std::move(parsed->repeated);
    }

    auto pending = std::make_shared<PendingReply>(io.get_executor());
    const auto tracked = pendings.insert(pendings.end(), pending);
    inv.responder =
        std::make_shared<Responder>([pending, weak = weak_from_this()](Outcome outcome) {
          {
            std::lock_guard lock(pending->mu);
            pending->outcome = std::move(outcome);
          }
          if (auto self = weak.lock())
            asio::post(self->io, [pending] {
              if (pending->timer) pending->timer->cancel();
            });
        });
    inv.open_channel = [weak = weak_from_this()](std::uint64_t id) -> ChannelPtr {
      auto self = weak.lock();
      return self ? self->open_channel(id) : nullptr;
    };
    route_invocation(handler, std::move(inv));

    for (;;) {
      {
        std::lock_guard lock(pending->mu);
        if (pending->outcome || stopping) break;
      }
      beast::error_code ec;
      co_await pending->timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    pendings.erase(tracked);
    pending->timer.reset();
    if (!pending->outcome) {
      co_return json_error(req, http::status::service_unavailable, "the program is closing");
    }
    Outcome outcome = std::move(*pending->outcome);
    if (!outcome.ok) {
      co_return text_response(req, http::status::bad_request, "application/json",
                              to_compact(outcome.error));
    }
    const bool bytes = outcome.reply.kind == Reply::Kind::Bytes;
    co_return text_response(req, http::status::ok,
                            bytes ? "application/octet-stream" : "application/json",
                            std::move(outcome.reply.body));
  }
};

LoopbackHost::LoopbackHost(std::shared_ptr<const AssetBundle> assets, Options options)
    : impl_(std::make_shared<Impl>(std::move(assets), std::move(options))) {}

LoopbackHost::~LoopbackHost() {
  // Every pending coroutine holds the Impl, and the Impl owns the io_context that holds them:
  // close everything and let them run to their end, or the whole host would never be freed.
  auto& io = impl_->io;
  io.stop();
  impl_->work.reset();
  io.restart();
  asio::post(io, [impl = impl_.get()] { impl->close_all(); });
  io.run();
}

void LoopbackHost::set_invoke_handler(InvokeHandler handler) {
  impl_->handler = std::move(handler);
}

Result<void, std::string> LoopbackHost::start() {
  beast::error_code ec;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), impl_->options.port);
  impl_->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(endpoint, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return fail("cannot listen on 127.0.0.1:" + std::to_string(impl_->options.port) + ": " +
                ec.message());
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->max_connections =
      impl_->options.limits.connections ? impl_->options.limits.connections : connection_cap();
  impl_->max_overflow = std::max<std::size_t>(16, impl_->max_connections / 4);
  impl_->work.emplace(impl_->io.get_executor());
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  QX_INFO(kTarget, "loopback host listening", {"port", impl_->port});
  return {};
}

int LoopbackHost::run() {
  std::optional<asio::signal_set> signals;
  if (impl_->options.handle_signals) {
    signals.emplace(impl_->io, SIGINT, SIGTERM);
    signals->async_wait([this](const beast::error_code& ec, int) {
      if (!ec) request_exit(0);
    });
  }
  impl_->io.run();
  return impl_->exit_code.load();
}

std::uint16_t LoopbackHost::port() const { return impl_->port; }
const std::string& LoopbackHost::token() const { return impl_->token; }
std::string LoopbackHost::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}

void LoopbackHost::emit(std::string_view event, const Json& payload) {
  Json message = {{"kind", "event"}, {"event", std::string(event)}, {"payload", payload}};
  impl_->broadcast(to_compact(message));
  notify_listeners(event, payload);
}

ChannelPtr LoopbackHost::open_channel(std::uint64_t id) { return impl_->open_channel(id); }

WindowPtr LoopbackHost::window(std::string_view) { return nullptr; }

void LoopbackHost::post_to_main(std::function<void()> fn) { asio::post(impl_->io, std::move(fn)); }

void LoopbackHost::request_exit(int code) {
  impl_->exit_code.store(code);
  asio::post(impl_->io, [impl = impl_] {
    beast::error_code ec;
    impl->acceptor.close(ec);
    impl->work.reset();
    impl->io.stop();
  });
}

std::string random_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace qx::desktop::host
