// The loopback host against hostile local callers: everything it refuses is refused on the
// headers, before a body is read; slow and idle connections end; the connection cap makes
// room for a caller that sends a request, and a caller it cannot make room for is answered.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/runtime.hpp"
#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/loopback_host.hpp"
#include "desktop/ipc/dispatcher.hpp"

namespace qx::desktop::host {
namespace {

// RawClient: a plain socket to the host, with receive and send time-outs so a fault shows as
// a failed test, not a hung one.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // response: everything up to the end of the header and the body (by Content-Length), or
  // what came before the peer closed.
  // What came after it (the next answer on the connection) is kept for the next call.
  std::string response() {
    std::string& in = unread_;
    char chunk[4096];
    for (;;) {
      const auto end = in.find("\r\n\r\n");
      if (end != std::string::npos) {
        const auto at = in.find("Content-Length: ");
        const std::size_t length =
            at == std::string::npos || at > end ? 0 : std::stoul(in.substr(at + 16));
        if (in.size() >= end + 4 + length) {
          std::string one = in.substr(0, end + 4 + length);
          in.erase(0, one.size());
          return one;
        }
      }
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::exchange(in, std::string());
      in.append(chunk, static_cast<std::size_t>(n));
    }
  }
  int status() {
    const std::string r = response();
    return r.starts_with("HTTP/1.1 ") ? std::stoi(r.substr(9, 3)) : 0;
  }
  // closed_by_peer: the host ended the connection (EOF or reset, not our time-out).
  bool closed_by_peer() {
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, 0);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string unread_;
};

long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

class LoopbackLimitsTest : public ::testing::Test {
 protected:
  // start: the host with the real dispatcher, or `handler` in its place.
  void start(LoopbackHost::Options options = {}, InvokeHandler handler = {}) {
    host_ = std::make_unique<LoopbackHost>(std::make_shared<AssetBundle>(fixture_web_assets()),
                                           std::move(options));
    if (handler)
      host_->set_invoke_handler(std::move(handler));
    else
      host_->set_invoke_handler(ipc::Dispatcher({.host = host_.get(), .runtime = &runtime_}));
    ASSERT_TRUE(host_->start());
    thread_ = std::thread([this] { host_->run(); });
  }
  void TearDown() override {
    if (!host_) return;
    host_->request_exit(0);
    thread_.join();
  }
  std::string host_line() const {
    return "Host: 127.0.0.1:" + std::to_string(host_->port()) + "\r\n";
  }
  std::string token_line() const { return "X-Qx-Token: " + host_->token() + "\r\n"; }
  // post_head: the header of a POST to a command, without its body.
  std::string post_head(std::string_view command, std::uint64_t length, std::string_view extra,
                        std::string_view type = "application/json") const {
    return "POST /ipc/" + std::string(command) + " HTTP/1.1\r\n" + host_line() +
           "Content-Type: " + std::string(type) + "\r\nContent-Length: " + std::to_string(length) +
           "\r\n" + std::string(extra) + "\r\n";
  }
  int app_info_status() {
    httplib::Client client("127.0.0.1", host_->port());
    auto res =
        client.Post("/ipc/app_info", {{"X-Qx-Token", host_->token()}}, "{}", "application/json");
    return res ? res->status : 0;
  }

  Runtime runtime_{2};
  std::unique_ptr<LoopbackHost> host_;
  std::thread thread_;
};

TEST_F(LoopbackLimitsTest, ADeepBodyIsRefusedAndTheHostStaysUp) {
  start();
  httplib::Client client("127.0.0.1", host_->port());
  const httplib::Headers token = {{"X-Qx-Token", host_->token()}};
  const std::string deep = std::string(55000, '[') + std::string(55000, ']');
  for (const char* command : {"screen_scale_set", "update_pending"}) {
    auto res = client.Post(std::string("/ipc/") + command, token, "{\"multiplier\":" + deep + "}",
                           "application/json");
    ASSERT_TRUE(res) << command;
    EXPECT_EQ(res->status, 400) << command;
    EXPECT_EQ(Json::parse(res->body), Json("the request body nests deeper than 128 levels"))
        << command;
  }
  // Within the bound the command itself answers.
  auto ok = client.Post(
      "/ipc/screen_scale_set", token,
      "{\"multiplier\":1.0,\"x\":" + std::string(100, '[') + std::string(100, ']') + "}",
      "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body.find("nests deeper"), std::string::npos) << ok->body;
  EXPECT_EQ(app_info_status(), 200);
}

TEST_F(LoopbackLimitsTest, OnlyItsOwnHostNameIsServed) {
  start();
  const std::string port = std::to_string(host_->port());
  const std::vector<std::pair<std::string, int>> cases = {
      {"Host: 127.0.0.1:" + port + "\r\n", 200},
      {"Host: localhost:" + port + "\r\n", 200},
      {"Host: evil.example:" + port + "\r\n", 403},  // a rebinding page
      {"Host: 127.0.0.1\r\n", 403},
      {"Host: 127.0.0.1:1\r\n", 403},
      {"", 403},
  };
  const std::string upgrade =
      "GET /ws HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: "
      "13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  for (const auto& [host, status] : cases) {
    for (const std::string& request : {std::string("GET / HTTP/1.1\r\n"), upgrade}) {
      RawClient c(host_->port());
      ASSERT_TRUE(c.send(request + host + "\r\n"));
      const int want =
          status == 200 && request == upgrade ? 401 : status;  // no token on the socket
      EXPECT_EQ(c.status(), want) << request << host;
    }
  }
}

// Without the token a body is never read, so no local process can make the host hold one.
TEST_F(LoopbackLimitsTest, RefusalsComeFromTheHeadersBeforeAnyBodyByte) {
  start({.raw_body_command = [](std::string_view name) { return name == "uploads_upload_bytes"; }});
  const std::uint64_t hundred_mb = 100ull * 1000 * 1000;
  const std::string port = std::to_string(host_->port());
  struct Case {
    const char* what;
    std::string head;
    int status;
  };
  const std::vector<Case> cases = {
      {"no token", post_head("screen_scale_set", hundred_mb, ""), 401},
      {"foreign origin",
       post_head("screen_scale_set", hundred_mb, token_line() + "Origin: http://evil.example\r\n"),
       403},
      {"JSON over its cap", post_head("screen_scale_set", hundred_mb, token_line()), 413},
      {"raw body to a JSON command",
       post_head("screen_scale_set", hundred_mb, token_line(), "application/octet-stream"), 413},
      {"raw body over the raw cap",
       post_head("uploads_upload_bytes", 600ull << 20, token_line(), "application/octet-stream"),
       413},
  };
  const long before = rss_kib();
  const std::string megabyte(1 << 20, 'x');
  for (const auto& c : cases) {
    for (int round = 0; round < 2; ++round) {
      RawClient client(host_->port());
      ASSERT_TRUE(client.send(c.head)) << c.what;
      EXPECT_EQ(client.status(), c.status) << c.what;  // answered with not one body byte sent
      // Sending the body anyway ends soon: the host drops a little, then closes.
      std::uint64_t sent = 0;
      while (sent < hundred_mb && client.send(megabyte)) sent += megabyte.size();
      EXPECT_LT(sent, hundred_mb) << c.what;
    }
  }
  EXPECT_LT(rss_kib() - before, 64 * 1024) << "the host's memory grew with refused bodies";
  EXPECT_EQ(app_info_status(), 200);
}

TEST_F(LoopbackLimitsTest, RawBodiesInFlightShareOneBound) {
  // Two raw bodies of 1 MiB fit the bound of 2.5 MiB while their command holds them; a third
  // is answered 503 with Retry-After, on its head when it gives its length, or, chunked, once it
  // has arrived whole and would take more than the room left. When a command has answered, its
  // share is free again.
  constexpr std::size_t kMiB = 1 << 20;
  std::mutex mu;
  std::condition_variable arrived;
  std::vector<std::pair<ResponderPtr, std::size_t>> holding;  // what the command was given
  start({.limits = {.raw_body = kMiB, .raw_total = 5 * kMiB / 2},
         .raw_body_command = [](std::string_view name) { return name == "take_bytes"; }},
        [&](Invocation& inv) {
          const auto* raw = std::get_if<RawBody>(&inv.body);
          std::lock_guard lk(mu);
          holding.emplace_back(inv.responder, raw ? raw->bytes.size() : 0);
          arrived.notify_all();
          return true;
        });
  const std::string body(kMiB, 'b');
  const std::string head = post_head("take_bytes", kMiB, token_line(), "application/octet-stream");
  auto held = [&](std::size_t n) {
    std::unique_lock lk(mu);
    // A bound only so that a fault fails the test instead of hanging it.
    return arrived.wait_for(lk, std::chrono::seconds(120), [&] { return holding.size() >= n; });
  };
  auto answer_first = [&] {
    std::lock_guard lk(mu);
    holding.front().first->resolve(Reply::json(Json("taken")));
    holding.erase(holding.begin());
  };

  // One after the other, so the first held is a's.
  RawClient a(host_->port()), b(host_->port());
  ASSERT_TRUE(a.send(head + body));
  ASSERT_TRUE(held(1));
  ASSERT_TRUE(b.send(head + body));
  ASSERT_TRUE(held(2));
  {
    RawClient sized(host_->port());
    ASSERT_TRUE(sized.send(head));  // refused with not one body byte sent
    const std::string refused = sized.response();
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 503")) << refused;
    EXPECT_NE(refused.find("Retry-After: 1\r\n"), std::string::npos) << refused;
  }
  {
    RawClient chunked(host_->port());
    ASSERT_TRUE(chunked.send("POST /ipc/take_bytes HTTP/1.1\r\n" + host_line() + token_line() +
                             "Content-Type: application/octet-stream\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
    bool sent = true;
    for (int i = 0; i < 16 && sent; ++i) sent = chunked.send(chunk);
    ASSERT_TRUE(sent && chunked.send("0\r\n\r\n"));
    EXPECT_EQ(chunked.status(), 503);
  }
  {
    std::lock_guard lk(mu);
    ASSERT_EQ(holding.size(), 2u);  // neither refused body reached the command
    for (const auto& [responder, size] : holding) EXPECT_EQ(size, kMiB);
  }
  answer_first();
  EXPECT_EQ(a.status(), 200);
  RawClient c(host_->port());
  ASSERT_TRUE(c.send(head + body));  // the room a's answer freed
  ASSERT_TRUE(held(2));
  while (true) {
    {
      std::lock_guard lk(mu);
      if (holding.empty()) break;
    }
    answer_first();
  }
  EXPECT_EQ(b.status(), 200);
  EXPECT_EQ(c.status(), 200);
}

TEST_F(LoopbackLimitsTest, ChunkedRawBodiesCountWhatTheyHoldAsSizedOnesDo) {
  // Four chunked bodies of 1 MiB arrive side by side, a piece of each in turn, under a bound of
  // exactly 4 MiB: each costs its size, as a sized one does, so all four reach the command whole,
  // byte for byte; with the four held, the bound is full and a sized byte more is refused.
  constexpr std::size_t kMiB = 1 << 20;
  constexpr int kBodies = 4;
  std::mutex mu;
  std::condition_variable arrived;
  std::vector<std::pair<ResponderPtr, std::string>> holding;
  start({.limits = {.raw_body = kMiB, .raw_total = kBodies * kMiB},
         .raw_body_command = [](std::string_view name) { return name == "take_bytes"; }},
        [&](Invocation& inv) {
          auto* raw = std::get_if<RawBody>(&inv.body);
          std::lock_guard lk(mu);
          holding.emplace_back(inv.responder, raw ? std::move(raw->bytes) : std::string());
          arrived.notify_all();
          return true;
        });
  const std::string head = "POST /ipc/take_bytes HTTP/1.1\r\n" + host_line() + token_line() +
                           "Content-Type: application/octet-stream\r\n"
                           "Transfer-Encoding: chunked\r\n\r\n";
  constexpr std::size_t kPiece = 0x10000;
  // The body of client i: its pieces numbered, so a piece out of place or lost shows.
  auto piece = [&](int i, std::size_t n) {
    std::string p(kPiece, static_cast<char>('a' + i));
    std::snprintf(p.data(), 16, "%d:%05zu", i, n);
    return p;
  };
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < kBodies; ++i) {
    clients.push_back(std::make_unique<RawClient>(host_->port()));
    ASSERT_TRUE(clients.back()->send(head));
  }
  for (std::size_t n = 0; n < kMiB / kPiece; ++n) {
    for (int i = 0; i < kBodies; ++i) {
      ASSERT_TRUE(clients[i]->send("10000\r\n" + piece(i, n) + "\r\n")) << i << " " << n;
    }
  }
  for (auto& c : clients) ASSERT_TRUE(c->send("0\r\n\r\n"));
  {
    std::unique_lock lk(mu);
    // A bound only so that a fault fails the test instead of hanging it.
    ASSERT_TRUE(
        arrived.wait_for(lk, std::chrono::seconds(120), [&] { return holding.size() == kBodies; }))
        << holding.size() << " of " << kBodies << " reached the command";
    for (const auto& [responder, bytes] : holding) {
      ASSERT_EQ(bytes.size(), kMiB);
      const int i = bytes[0] - '0';
      std::string expected;
      for (std::size_t n = 0; n < kMiB / kPiece; ++n) expected += piece(i, n);
      EXPECT_TRUE(bytes == expected) << "body " << i << " differs";
    }
  }
  {
    RawClient more(host_->port());
    ASSERT_TRUE(more.send(post_head("take_bytes", 1, token_line(), "application/octet-stream")));
    EXPECT_EQ(more.status(), 503);
  }
  {
    std::lock_guard lk(mu);
    for (auto& [responder, bytes] : holding) responder->resolve(Reply::json(Json("taken")));
  }
  for (auto& c : clients) EXPECT_EQ(c->status(), 200);
}

TEST_F(LoopbackLimitsTest, AChunkedRawBodyWithNowhereToBeKeptIsAnswered507) {
  std::atomic<int> reached{0};
  start({.spool_dir = "/nonexistent/qx-spool",
         .raw_body_command = [](std::string_view name) { return name == "take_bytes"; }},
        [&](Invocation& inv) {
          ++reached;
          inv.responder->resolve(Reply::json(Json("taken")));
          return true;
        });
  RawClient c(host_->port());
  ASSERT_TRUE(c.send("POST /ipc/take_bytes HTTP/1.1\r\n" + host_line() + token_line() +
                     "Content-Type: application/octet-stream\r\n"
                     "Transfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n"));
  const std::string answer = c.response();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 507")) << answer;
  EXPECT_NE(answer.find("the upload could not be kept while it arrived"), std::string::npos)
      << answer;
  EXPECT_EQ(reached.load(), 0);
}

TEST_F(LoopbackLimitsTest, OversizedHeadersAndChunkedBodiesGetTheirStatus) {
  start({.limits = {.json_body = 1024}});
  {
    RawClient c(host_->port());
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n" + host_line() +
                       "X-Pad: " + std::string(70 * 1024, 'p') + "\r\n\r\n"));
    EXPECT_EQ(c.status(), 431);
  }
  {
    RawClient c(host_->port());
    const std::string chunk(4096, 'a');
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    ASSERT_TRUE(c.send("POST /ipc/app_info HTTP/1.1\r\n" + host_line() + token_line() +
                       "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
                       size + chunk + "\r\n"));
    EXPECT_EQ(c.status(), 413);
  }
  {
    RawClient c(host_->port());  // within the cap: answered
    ASSERT_TRUE(c.send(post_head("app_info", 2, token_line()) + "{}"));
    EXPECT_EQ(c.status(), 200);
  }
}

TEST_F(LoopbackLimitsTest, IdleAndSlowConnectionsAreClosed) {
  // Each limit is long enough for this test's own next step on a loaded machine: a limit that
  // ran out between a connect and its first bytes would close a connection the test still means
  // to use.
  start({.limits = {.idle = std::chrono::milliseconds(1000),
                    .header_time = std::chrono::milliseconds(1000),
                    .body_time = std::chrono::milliseconds(1000)}});
  RawClient idle(host_->port());
  RawClient slow(host_->port());
  ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\n" + host_line()));  // the header never ends
  RawClient slow_body(host_->port());
  ASSERT_TRUE(slow_body.send(post_head("app_info", 2, token_line()) + "{"));  // nor the body
  EXPECT_TRUE(idle.closed_by_peer());  // no request: nothing to answer
  EXPECT_EQ(slow.status(), 408);       // a request begun is answered, then closed
  EXPECT_TRUE(slow.closed_by_peer());
  EXPECT_EQ(slow_body.status(), 408);
  EXPECT_TRUE(slow_body.closed_by_peer());
  RawClient kept(host_->port());  // a finished request, then idle: closed after its answer
  ASSERT_TRUE(kept.send("GET / HTTP/1.1\r\n" + host_line() + "\r\n"));
  EXPECT_EQ(kept.status(), 200);
  EXPECT_TRUE(kept.closed_by_peer());
}

// Requests sent one after another on one connection are each answered in turn; a refused one
// gets its status before the connection closes, whatever came before it.
TEST_F(LoopbackLimitsTest, APipelinedRefusalGetsItsStatus) {
  start();
  const std::string served = post_head("app_info", 2, token_line()) + "{}";
  struct Case {
    const char* what;
    std::string second;
    int status;
  };
  const std::vector<Case> cases = {
      {"no token", post_head("app_info", 2, "") + "{}", 401},
      {"wrong token",
       post_head("app_info", 2, "X-Qx-Token: " + std::string(64, 'a') + "\r\n") + "{}", 401},
      {"foreign host", "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403},
      {"a head that does not parse", "GET / HTTP/1.1\r\n" + host_line() + "Bad Field\r\n\r\n", 400},
      {"served again", served, 200},
  };
  for (const auto& c : cases) {
    RawClient client(host_->port());
    ASSERT_TRUE(client.send(served + c.second)) << c.what;  // both in one write
    EXPECT_EQ(client.status(), 200) << c.what;
    EXPECT_EQ(client.status(), c.status) << c.what;
  }
}

TEST_F(LoopbackLimitsTest, PastTheCapTheOldestIdleConnectionMakesRoom) {
  start({.limits = {.connections = 8, .evict_after = std::chrono::milliseconds(0)}});
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<RawClient>(host_->port()));
    ASSERT_TRUE(idle.back()->connected());
  }
  EXPECT_EQ(app_info_status(), 200);
  EXPECT_EQ(idle.front()->status(), 503);  // the oldest made room, told to come back
  EXPECT_TRUE(idle.front()->closed_by_peer());
  // A connection in the middle of a request is never the one closed.
  RawClient busy(host_->port());
  ASSERT_TRUE(busy.send(post_head("app_info", 2, token_line())));  // body still to come
  for (int i = 0; i < 20; ++i) idle.push_back(std::make_unique<RawClient>(host_->port()));
  EXPECT_EQ(app_info_status(), 200);
  ASSERT_TRUE(busy.send("{}"));
  EXPECT_EQ(busy.status(), 200);
}

TEST_F(LoopbackLimitsTest, AHeadWithTwoOfADecidingFieldOrABadLengthIsAnswered400) {
  start();
  const std::string port = std::to_string(host_->port());
  const std::string get = "GET / HTTP/1.1\r\n" + host_line();
  const std::string post = "POST /ipc/app_info HTTP/1.1\r\n" + host_line() + token_line() +
                           "Content-Type: application/json\r\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"two Host fields, the good one first", get + "Host: evil.example:" + port + "\r\n\r\n"},
      {"two Host fields, both good", get + host_line() + "\r\n"},
      {"two tokens", post + token_line() + "Content-Length: 2\r\n\r\n{}"},
      {"two Origin fields", post + "Origin: http://127.0.0.1:" + port +
                                "\r\nOrigin: http://evil.example\r\nContent-Length: 2\r\n\r\n{}"},
      {"two lengths", post + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}"},
      {"two different lengths", post + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}"},
      {"a length with chunked coding",
       post + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"},
      {"a negative length", post + "Content-Length: -1\r\n\r\n{}"},
      {"a length past 2^64", post + "Content-Length: 18446744073709551616\r\n\r\n{}"},
      {"a length that is not a number", post + "Content-Length: 2x\r\n\r\n{}"},
  };
  for (const auto& [what, request] : cases) {
    RawClient c(host_->port());
    ASSERT_TRUE(c.send(request)) << what;
    EXPECT_EQ(c.status(), 400) << what;
  }
  // A length past 2^63 that still fits is answered too: over every cap.
  RawClient big(host_->port());
  ASSERT_TRUE(big.send(post + "Content-Length: 9223372036854775809\r\n\r\n{}"));
  EXPECT_EQ(big.status(), 413);
  EXPECT_EQ(app_info_status(), 200);
}

// Tokenless heads that crawl hold every place: a caller with the token is still served, either
// in a place taken from a crawl (which is answered 503, or closed when its head timed out) or,
// while every crawl is too young to be taken, in the overflow, where a caller without the token
// is answered 503 with Retry-After.
TEST_F(LoopbackLimitsTest, CrawlingTokenlessHeadsGiveWayToACallerWithTheToken) {
  const std::string crawl = "POST /ipc/app_info HTTP/1.1\r\n";  // the head never ends
  for (const auto evict_after : {std::chrono::milliseconds(0), std::chrono::milliseconds(60000)}) {
    SCOPED_TRACE(evict_after.count());
    TearDown();
    // Where nothing is taken from a crawl, its head must outlast the late callers on a loaded
    // machine; where crawls are taken, the rest end at their head's time limit. The overflow's
    // time for a head is long enough for the caller with the token to send its own on a loaded
    // machine.
    const auto header_time = evict_after.count() == 0 ? std::chrono::milliseconds(300)
                                                      : std::chrono::milliseconds(20000);
    start({.limits = {.header_time = header_time,
                      .connections = 8,
                      .evict_after = evict_after,
                      .overflow_head = std::chrono::milliseconds(1000)}});
    std::vector<std::unique_ptr<RawClient>> crawls;
    for (int i = 0; i < 8; ++i) {
      crawls.push_back(std::make_unique<RawClient>(host_->port()));
      ASSERT_TRUE(crawls.back()->send(crawl));
    }
    EXPECT_EQ(app_info_status(), 200);
    if (evict_after.count() == 0) {
      // Each crawl is answered: 503 when its place was taken, 408 when its head ran out of time.
      for (auto& c : crawls) {
        const std::string answer = c->response();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 503") || answer.starts_with("HTTP/1.1 408"))
            << answer;
      }
    } else {
      for (const std::string& request :
           {crawl, "GET / HTTP/1.1\r\n" + host_line() + "\r\n", std::string()}) {
        RawClient late(host_->port());
        ASSERT_TRUE(late.send(request));
        const std::string answer = late.response();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 503")) << request << answer;
        EXPECT_NE(answer.find("Retry-After: 1"), std::string::npos) << answer;
      }
    }
  }
}

// A storm of idle connections that reconnect at once: those past the cap and the overflow wait
// in the listen queue, every one is answered (503) rather than dropped, and a caller with the
// token is served throughout.
TEST_F(LoopbackLimitsTest, AStormOfIdleConnectionsLeavesEveryCallerAnAnswer) {
  start({.limits = {.connections = 8,
                    .evict_after = std::chrono::minutes(1),
                    .overflow_head = std::chrono::milliseconds(500)}});
  std::vector<std::unique_ptr<RawClient>> held, storm;
  for (int i = 0; i < 8; ++i) held.push_back(std::make_unique<RawClient>(host_->port()));
  for (int i = 0; i < 40; ++i) {
    storm.push_back(std::make_unique<RawClient>(host_->port()));
    ASSERT_TRUE(storm.back()->connected());
  }
  EXPECT_EQ(app_info_status(), 200);
  for (auto& c : storm) EXPECT_EQ(c->status(), 503);
  EXPECT_EQ(app_info_status(), 200);
}

// Many more concurrent calls than places: each gets a reply, 200 or 503 with Retry-After.
TEST_F(LoopbackLimitsTest, AFloodOfConcurrentCallsIsAnsweredEveryOne) {
  start({.limits = {.connections = 4}});
  const std::string request =
      post_head("app_info", 2, token_line() + "Connection: close\r\n") + "{}";
  constexpr int kCalls = 300;
  std::vector<int> fds;
  for (int i = 0; i < kCalls; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(host_->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fds.push_back(fd);
  }
  std::vector<std::string> got(kCalls);
  std::vector<bool> sent(kCalls, false), done(kCalls, false);
  int left = kCalls;
  // A bound only so that a fault fails the test instead of hanging it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (left > 0 && std::chrono::steady_clock::now() < give_up) {
    std::vector<pollfd> p;
    for (int i = 0; i < kCalls; ++i)
      p.push_back({done[i] ? -1 : fds[i], static_cast<short>(sent[i] ? POLLIN : POLLOUT), 0});
    ::poll(p.data(), p.size(), 100);
    for (int i = 0; i < kCalls; ++i) {
      if (done[i] || !p[i].revents) continue;
      if (!sent[i]) {
        sent[i] = ::send(fds[i], request.data(), request.size(), MSG_NOSIGNAL) ==
                  static_cast<ssize_t>(request.size());
        if (!sent[i]) done[i] = true, --left;
        continue;
      }
      char buf[4096];
      const ssize_t n = ::recv(fds[i], buf, sizeof buf, 0);
      if (n > 0) {
        got[i].append(buf, static_cast<std::size_t>(n));
      } else if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
        done[i] = true, --left;
      }
    }
  }
  int answered = 0, busy = 0;
  for (int i = 0; i < kCalls; ++i) {
    ::close(fds[i]);
    answered += got[i].starts_with("HTTP/1.1 200");
    busy += got[i].starts_with("HTTP/1.1 503") && got[i].find("Retry-After:") != std::string::npos;
  }
  EXPECT_EQ(left, 0);
  EXPECT_EQ(answered + busy, kCalls) << answered << " answered, " << busy << " busy";
  EXPECT_GT(answered, 0);
}

}  // namespace
}  // namespace qx::desktop::host
