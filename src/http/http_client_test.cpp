/*
 * Drives the HTTP client over real loopback connections and checks what reaches the server as well
 * as what comes back. Most tests script a server, run one `send` to its end on the fixture's
 * runtime and block the test thread for the result; a raw peer stands in where the announced
 * length and the closing of the connection matter. Servers and callback state are locals of the
 * test body, so they go before the fixture's client and runtime. The lifetime test makes its own
 * runtimes, as it must end one during a transfer, and the last tests compare the URL helpers with
 * tables, without a network.
 */
#include "http/http_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include "common/runtime.hpp"
#include "testing/loopback_http_server.hpp"
#include "testing/raw_http_peer.hpp"

namespace qx::http {
namespace {

using qx::testing::LoopbackHttpServer;
using qx::testing::ScriptedReply;

// GoogleTest builds a new fixture object for each test, so a test starts with a client of its own
// and takes no connection or handle from the test before.
class HttpClientTest : public ::testing::Test {
 protected:
  // Blocks the calling thread until the task has ended, and rethrows what the task threw. Call it
  // from the test thread only: on a runtime thread it could hold up the very thread the task
  // needs.
  template <class T>
  T run(Task<T> task) {
    return boost::asio::co_spawn(rt.executor(), std::move(task), boost::asio::use_future).get();
  }
  // Declared before `http` and so destroyed after it: the client is released while the executor
  // its requests complete on still exists.
  Runtime rt{2, 1};
  HttpClientPtr http = HttpClient::create();
};

TEST_F(HttpClientTest, SendsMethodHeadersBodyAndReadsTheReply) {
  LoopbackHttpServer srv;
  srv.on("POST", "/v1/things",
         {.status = 201, .body = R"({"id":7})", .headers = {{"X-Request-Id", "r1"}}});
  srv.start();
  Request req{.method = "POST", .url = srv.base_url() + "/v1/things?b=2&a=1", .body = R"({"n":1})"};
  req.headers.push_back({"Authorization", "Bearer t0k"});
  req.headers.push_back({"Content-Type", "application/json"});
  auto res = run(http->send(std::move(req)));
  ASSERT_TRUE(res) << res.error().display();
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, R"({"id":7})");
  // The server sent "X-Request-Id"; asking in lower case shows that the lookup ignores case. A
  // missing header becomes "" and fails the comparison without touching an empty optional.
  EXPECT_EQ(res->header("x-request-id").value_or(""), "r1");
  auto got = srv.requests().at(0);
  // The parameters are out of alphabetical order on purpose of the check: a client that sorted or
  // rebuilt the query would give "a=1&b=2".
  EXPECT_EQ(got.query, "b=2&a=1");
  EXPECT_EQ(got.header("authorization"), "Bearer t0k");
  // libcurl can add "Expect: 100-continue" by itself and hold the body back until the server
  // answers; an empty value here means that no such header arrived.
  EXPECT_EQ(got.header("expect"), "");
  EXPECT_EQ(got.body, R"({"n":1})");
}

TEST_F(HttpClientTest, EveryMethodCarriesItsBody) {
  LoopbackHttpServer srv;
  // Echoing method and body lets one comparison check both: a PUT with body "b" must come back as
  // "PUT:b", and a GET without a body as "GET:".
  srv.fallback([](const auto& r) { return ScriptedReply{.body = r.method + ":" + r.body}; });
  srv.start();
  for (std::string m : {"GET", "DELETE", "PUT", "PATCH"}) {
    Request req{.method = m, .url = srv.base_url() + "/x", .body = m == "GET" ? "" : "b"};
    auto res = run(http->send(std::move(req)));
    ASSERT_TRUE(res) << m;
    EXPECT_EQ(res->body, m == "GET" ? "GET:" : m + ":b");
  }
}

// libcurl labels a POST as application/x-www-form-urlencoded when the caller names no type. With
// an empty body that label must not be sent, while a type the caller did set must go out even when
// the body is empty.
TEST_F(HttpClientTest, OnlyABodyCarriesAContentType) {
  LoopbackHttpServer srv;
  srv.fallback([](const auto&) { return ScriptedReply{.body = "{}"}; });
  srv.start();
  struct Case {
    std::string method, body, content_type;
    std::optional<std::string> sent;  // none: no Content-Type header at all
  } cases[] = {
      {"POST", "", "", std::nullopt},  // a ticket or a sign-out: no form
      {"DELETE", "", "", std::nullopt},
      {"POST", "", "application/json", "application/json"},
      {"POST", R"({"n":1})", "application/json", "application/json"},
  };
  for (const auto& c : cases) {
    // Without this, `at(0)` below would go on returning the first case's request.
    srv.clear_requests();
    Request req{.method = c.method, .url = srv.base_url() + "/x", .body = c.body};
    if (!c.content_type.empty()) req.headers.push_back({"Content-Type", c.content_type});
    ASSERT_TRUE(run(http->send(std::move(req))));
    const auto got = srv.requests().at(0);
    // Searches the map itself, because the cases must tell a header that is absent from one that
    // is present but empty.
    const auto type = got.headers.find("content-type");
    if (c.sent) {
      ASSERT_NE(type, got.headers.end()) << c.method;
      EXPECT_EQ(type->second, *c.sent);
    } else {
      // GoogleTest evaluates the streamed message only when the check fails, that is when `type`
      // points at an entry, so `type->second` is not reached for end().
      EXPECT_EQ(type, got.headers.end()) << c.method << " " << type->second;
    }
  }
}

TEST_F(HttpClientTest, StreamsTheBodyAndTheReaderCanStopIt) {
  LoopbackHttpServer srv;
  srv.on("GET", "/sse", {.body = std::string(200000, 'x'), .content_type = "text/event-stream"});
  srv.start();
  std::size_t seen = 0;
  std::vector<long> heads;  // the head comes once, before any of the body
  Request req{.url = srv.base_url() + "/sse"};
  req.on_head = [&](long status, const std::vector<Header>& headers) {
    // The chunk callback adds to `seen`, so zero here proves that no piece of the body was handed
    // over before the head.
    EXPECT_EQ(seen, 0u);
    heads.push_back(status);
    bool typed = false;
    for (const auto& h : headers) typed = typed || h.value.starts_with("text/event-stream");
    EXPECT_TRUE(typed);
  };
  req.on_chunk = [&](std::string_view c) {
    seen += c.size();
    return true;
  };
  // Passes a copy, so `req` and its callbacks can be used for the second send. The callbacks refer
  // to locals of this test, which stay alive because `run` returns only after the request has
  // ended.
  auto res = run(http->send(req));
  ASSERT_TRUE(res);
  EXPECT_EQ(seen, 200000u);
  EXPECT_EQ(heads, std::vector<long>{200});
  // The head callback expects `seen` to be 0, but it is 200000 by now; left in place, it would
  // fail the second request.
  req.on_head = nullptr;
  EXPECT_TRUE(res->body.empty());

  req.on_chunk = [](std::string_view) { return false; };
  // A reader that returns false gets an error of kind Cancelled, not a successful response with
  // part of the body.
  auto stopped = run(http->send(req));
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, HttpError::Kind::Cancelled);
}

// The client takes each transfer's handle from the ones that ended before: one request after
// another of every kind, each sent as itself and its reply read whole, whatever the one before
// it set or how it ended (stopped by its reader, over its cap, a body without a body, a body in
// parts, a fresh connection).
TEST_F(HttpClientTest, EachRequestIsItselfWhateverCameBefore) {
  LoopbackHttpServer srv;
  // The reply repeats what the server received, so a body, mark or content type left over from an
  // earlier request shows up in the text. Its 3000 bytes of filler also carry it far past the cap
  // of 10 used below.
  srv.fallback([](const auto& r) {
    return ScriptedReply{.body = r.method + " " + r.path + " [" + r.body + "] " +
                                 r.header("x-mark") + "|" + r.header("content-type") + "|" +
                                 std::string(3000, 'x')};
  });
  srv.start();
  // Starts with the "|" that closes the content type field. A request without a type therefore
  // expects "GET /a [] |" followed by "|xxx...", two bars in a row.
  const std::string tail = "|" + std::string(3000, 'x');
  const std::string url = srv.base_url();
  struct Step {
    const char* what;
    Request req;
    std::string body;  // the whole reply expected, or empty when the request fails
  };
  Request stopped{.url = url + "/stop"};
  stopped.headers.push_back({"X-Mark", "s"});
  stopped.on_chunk = [](std::string_view) { return false; };
  Request capped{.method = "POST", .url = url + "/cap", .body = "c", .max_body_bytes = 10};
  capped.headers.push_back({"Content-Type", "text/plain"});
  Request parts{.method = "PUT", .url = url + "/parts", .body_parts = {"p1", "p2"}};
  parts.headers.push_back({"X-Mark", "m"});
  Request direct{.method = "DELETE", .url = url + "/direct", .direct = true};
  Request head{.method = "HEAD", .url = url + "/head"};
  // The order matters: a plain request follows the unusual ones, so a setting that stuck would
  // show. A GET after the HEAD would lose its body if "no body" stayed set, and a GET after the
  // POST would carry "q" if the body stayed.
  std::vector<Step> steps = {
      {"stopped by its reader", stopped, ""},
      {"a plain GET", Request{.url = url + "/a"}, "GET /a [] |" + tail},
      {"over its cap", capped, ""},
      {"a body in parts", parts, "PUT /parts [p1p2] m|application/x-www-form-urlencoded" + tail},
      {"a HEAD", head, "-"},
      {"a GET after a HEAD", Request{.url = url + "/b"}, "GET /b [] |" + tail},
      {"a fresh connection", direct, "DELETE /direct [] |" + tail},
      {"a POST", Request{.method = "POST", .url = url + "/c", .body = "q"},
       "POST /c [q] |application/x-www-form-urlencoded" + tail},
      {"a GET after a POST", Request{.url = url + "/d"}, "GET /d [] |" + tail},
  };
  // The second round repeats the steps once handles of each kind have been used, and puts the
  // stopped request straight after a plain GET.
  for (int round = 0; round < 2; ++round) {
    for (auto& step : steps) {
      auto res = run(http->send(step.req));
      if (step.body.empty()) {
        EXPECT_FALSE(res) << step.what;
        continue;
      }
      ASSERT_TRUE(res) << step.what << ": " << res.error().display();
      EXPECT_EQ(res->status, 200) << step.what;
      // "-" stands for a request that succeeds with an empty body, as HEAD does, since an empty
      // string in the table already means failure.
      EXPECT_EQ(res->body, step.body == "-" ? "" : step.body) << step.what;
    }
  }
}

using qx::testing::RawHttpPeer;

// A reply of megabytes on a connection the peer keeps open comes whole, with nothing waiting on
// the peer's close, and the short reply after it on the same connection comes too: the
// connection went back to the pool as it came.
TEST_F(HttpClientTest, ALongReplyOnAKeptConnectionArrivesWholeAndSoDoesTheNext) {
  std::string long_body(3 << 20, '\0');
  // The pattern runs from '!' to 'y' and repeats after 89 bytes. As 89 divides no power of two, a
  // block of such a size that was lost, doubled or moved breaks the pattern, which a body of one
  // repeated letter would not show.
  for (std::size_t i = 0; i < long_body.size(); ++i) long_body[i] = static_cast<char>('!' + i % 89);
  RawHttpPeer peer(
      {RawHttpPeer::reply_of(long_body, long_body.size()), RawHttpPeer::reply_of("ok", 2)}, true);
  auto whole = run(http->send({.url = peer.url()}));
  ASSERT_TRUE(whole) << whole.error().display();
  // Compares inside EXPECT_TRUE so that a failure prints the size and not two strings of three
  // megabytes.
  EXPECT_TRUE(whole->body == long_body) << whole->body.size() << " bytes";
  auto next = run(http->send({.url = peer.url()}));
  ASSERT_TRUE(next) << next.error().display();
  EXPECT_EQ(next->body, "ok");
  http.reset();  // the client closes the kept connection
  EXPECT_EQ(peer.answered(), 2);
}

// A long reply whose peer stops part-way, its connection closed with part of the announced
// length still to come, fails: never a shorter body taken as the whole.
TEST_F(HttpClientTest, ALongReplyCutShortFailsInsteadOfEndingShort) {
  // 4194304 bytes are announced and 3989504 sent, so the peer closes with 204800 bytes still owed.
  constexpr std::size_t kAnnounced = 4 << 20, kSent = (4 << 20) - (200 << 10);
  RawHttpPeer peer({RawHttpPeer::reply_of(std::string(kSent, 'v'), kAnnounced)}, false);
  auto res = run(http->send({.url = peer.url()}));
  ASSERT_FALSE(res) << res->body.size() << " bytes taken as the whole reply";
  EXPECT_EQ(res.error().kind, HttpError::Kind::Other) << res.error().display();
  EXPECT_EQ(peer.answered(), 1);
}

TEST_F(HttpClientTest, TimeoutsAndRefusedConnections) {
  LoopbackHttpServer srv;
  srv.on("GET", "/slow", {.body = "late", .delay = std::chrono::milliseconds(1500)});
  srv.start();
  // The reply is due after 1500 ms and the limit is 200 ms. The connection itself succeeds, so the
  // expected kind is Timeout and not Connect.
  auto slow =
      run(http->send({.url = srv.base_url() + "/slow", .timeout = std::chrono::milliseconds(200)}));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, HttpError::Kind::Timeout);

  // Takes a port that was just in use: the inner server picks it and is destroyed at the end of
  // the block, so the connection that follows finds no listener and is refused.
  int closed_port;
  {
    LoopbackHttpServer gone;
    gone.start();
    closed_port = gone.port();
  }
  auto refused = run(http->send({.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/"}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpError::Kind::Connect);
}

TEST_F(HttpClientTest, CancellingTheAwaiterAbortsTheTransfer) {
  using namespace boost::asio::experimental::awaitable_operators;
  LoopbackHttpServer srv;
  srv.on("GET", "/hang", {.body = "late", .delay = std::chrono::milliseconds(1500)});
  srv.start();
  auto started = std::chrono::steady_clock::now();
  // The closure is a temporary that lives until the whole statement ends. `run` blocks within that
  // statement, so the captured references stay valid while the coroutine runs.
  auto outcome = run([&]() -> Task<bool> {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                    std::chrono::milliseconds(100));
    Request req;
    req.url = srv.base_url() + "/hang";
    // Zero turns the transfer's own limit off, leaving the cancellation as the thing that ends it
    // early.
    req.timeout = std::chrono::milliseconds(0);
    auto request = http->send(std::move(req));
    auto deadline = timer.async_wait(boost::asio::use_awaitable);
    // `||` cancels the loser and then waits for it to finish before it returns. Index 0 is the
    // request and 1 the timer.
    auto r = co_await (std::move(request) || std::move(deadline));
    co_return r.index() == 1;  // the timer won and the request was cancelled
  }());
  EXPECT_TRUE(outcome);
  // Since `||` waits for the cancelled request too, a transfer that ran on would hold the test
  // until the reply at 1500 ms. Ending below 1200 ms, with the timer at 100 ms, shows that it was
  // aborted.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1200));
}

TEST_F(HttpClientTest, ABodyPastTheCapFailsAndOneAtTheCapIsKept) {
  LoopbackHttpServer srv;
  srv.on("GET", "/big", {.body = std::string(4096, 'x'), .content_type = "text/plain"});
  srv.start();
  // The two caps sit on either side of the limit for a body of 4096 bytes: 4095 refuses it and
  // 4096, equal to its length, keeps it.
  for (std::size_t cap : {std::size_t{4095}, std::size_t{4096}}) {
    Request req{.url = srv.base_url() + "/big", .max_body_bytes = cap};
    auto res = run(http->send(std::move(req)));
    if (cap < 4096) {
      ASSERT_FALSE(res);
      EXPECT_EQ(res.error().kind, HttpError::Kind::TooLarge);
      EXPECT_EQ(res.error().display(), "reply too large: reply body larger than 4095 bytes");
    } else {
      ASSERT_TRUE(res) << res.error().display();
      EXPECT_EQ(res->body.size(), 4096u);
    }
  }
}

// A reply that announces more than the cap fails at its first bytes: the client does not wait
// for the rest of a body it would refuse.
TEST_F(HttpClientTest, ABodyAnnouncedPastTheCapFailsWithoutWaitingForIt) {
  // Only 10 bytes arrive, far below the cap of 4096, and the connection stays open. The announced
  // 10000 is thus the one thing that can trigger TooLarge.
  RawHttpPeer peer({RawHttpPeer::reply_of("0123456789", 10'000)}, true);
  Request req{.url = peer.url(), .max_body_bytes = 4096};
  // Far longer than the test should take: a client that waited for the missing bytes would end
  // with Timeout, which the check on the kind would catch.
  req.timeout = std::chrono::seconds(120);
  auto res = run(http->send(std::move(req)));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, HttpError::Kind::TooLarge) << res.error().display();
}

TEST_F(HttpClientTest, AwaitedFromACoroutine) {
  LoopbackHttpServer srv;
  srv.on("GET", "/a", {.body = "a-long-enough-body-to-leave-the-small-string-buffer"});
  srv.start();
  auto body = run([&]() -> Task<std::string> {
    Request req;
    req.url = srv.base_url() + "/a";
    req.headers.push_back({"X-Long-Header-Name", "value"});
    auto r = co_await http->send(std::move(req));
    // Returns the error text for the caller to compare, because the ASSERT macros contain a plain
    // `return`, which a coroutine may not use.
    co_return r ? r->body : r.error().display();
  }());
  EXPECT_EQ(body, "a-long-enough-body-to-leave-the-small-string-buffer");
}

// Takes its arguments by value because it runs detached: they live in the coroutine's frame, and
// `held` is released only when that frame is destroyed.
Task<void> await_reply(HttpClientPtr http, std::string url, std::shared_ptr<int> held) {
  Request req{.url = std::move(url)};
  (void)co_await http->send(std::move(req));
  *held += 1;
}

// A runtime can end while a request it awaits is still in flight (a test's or a window's runtime
// torn down first). The reply that comes later must find nothing to deliver into: the awaiter
// goes with its runtime, and the client serves the next runtime as before.
TEST(HttpClientLifetime, ARuntimeEndedWithARequestInFlightIsNeverTouchedAgain) {
  LoopbackHttpServer srv;
  srv.on("GET", "/slow", {.body = "late", .delay = std::chrono::milliseconds(400)});
  // Longer than the 400 ms of the slow reply, and asked for later, so the slow reply falls due
  // while this request is still waiting.
  srv.on("GET", "/after", {.body = "fine", .delay = std::chrono::milliseconds(600)});
  srv.start();
  auto http = HttpClient::create();
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  {
    Runtime rt{1, 1};
    // `held` is moved, leaving the coroutine as its sole owner. A copy kept here would stop
    // `watch` from ever expiring.
    boost::asio::co_spawn(rt.executor(),
                          await_reply(http, srv.base_url() + "/slow", std::move(held)),
                          boost::asio::detached);
    // Waits until the server has recorded the request, for at most 30000 steps of 2 ms or about a
    // minute, so that the runtime ends during the transfer and not before it began.
    for (int i = 0; i < 30000 && srv.requests().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(srv.requests().size(), 1u);
  }
  EXPECT_TRUE(watch.expired()) << "the awaiter outlived its runtime";

  // The slow reply lands while this request waits; it must not reach the runtime that is gone.
  Runtime rt{1, 1};
  auto body = boost::asio::co_spawn(
                  rt.executor(),
                  [](HttpClientPtr http, std::string url) -> Task<std::string> {
                    Request req{.url = std::move(url)};
                    auto r = co_await http->send(std::move(req));
                    co_return r ? r->body : r.error().display();
                  }(http, srv.base_url() + "/after"),
                  boost::asio::use_future)
                  .get();
  EXPECT_EQ(body, "fine");
}

TEST(HttpUrls, BearerRule) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // The refused hosts that begin with "127.0.0.1." or "localhost." show that the whole host is
  // judged, not its beginning. The ftp row shows that a loopback address does not excuse another
  // scheme.
  const Case cases[] = {
      {"https://api.quorvane.com/v1", true}, {"http://127.0.0.1:9000/", true},
      {"http://localhost:3000/x", true},     {"http://[::1]:8080/", true},
      {"http://127.1.2.3/", true},           {"http://api.quorvane.com/v1", false},
      {"http://127.0.0.1.evil.com/", false}, {"http://localhost.evil.com/", false},
      {"ftp://127.0.0.1/", false},           {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_bearer_url(c.url).has_value(), c.allowed) << c.url;
}

TEST(HttpUrls, PercentEncodingOfOneSegment) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A segment of only "." or ".." is escaped although dots are otherwise kept, as in "abc-1.2_~",
  // because URL handling would resolve it as a path step. An existing "%" is escaped again, so
  // "%41" arrives as that text and not as "A".
  const Case cases[] = {
      {"abc-1.2_~", "abc-1.2_~"}, {"a/b", "a%2Fb"},      {"a b?c#d", "a%20b%3Fc%23d"},
      {"..", "%2E%2E"},           {".", "%2E"},          {"é", "%C3%A9"},
      {"%41", "%2541"},           {"x&y=z", "x%26y%3Dz"}};
  for (const auto& c : cases) EXPECT_EQ(percent_encode_segment(c.in), c.out) << c.in;
}

TEST(HttpUrls, FormEncoding) {
  struct Case {
    const char* in;
    const char* out;
  };
  // As a space turns into "+", a real plus must become "%2B". "~" is escaped here, though
  // `percent_encode_segment` keeps it, and "é" gives one escape for each of its two UTF-8 bytes.
  const Case cases[] = {{"a+b@c.in", "a%2Bb%40c.in"},
                        {"x y", "x+y"},
                        {"*-._~", "*-._%7E"},
                        {"é&=", "%C3%A9%26%3D"},
                        {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(form_encode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qx::http
