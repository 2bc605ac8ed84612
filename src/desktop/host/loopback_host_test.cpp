/*
 * Drives a real LoopbackHost through real sockets on the local machine and compares its answers
 * with exact statuses, bodies and frames. The fixture runs the host's loop on a second thread
 * while the test thread acts as the client, over httplib for plain requests and Beast for the
 * WebSocket. Order matters in setup: handler, then start, then run, then a client built from the
 * bound port. The last test builds its own host instead, because it has to destroy the host while
 * calls are still pending.
 */
#include "desktop/host/loopback_host.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "common/runtime.hpp"
#include "desktop/host/embedded_assets.hpp"
#include "desktop/ipc/dispatcher.hpp"

namespace qx::desktop::host {
namespace {

namespace beast = boost::beast;
using tcp = boost::asio::ip::tcp;

// A running loopback host on the fixture assets with the program's dispatcher.
class LoopbackHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<LoopbackHost>(std::make_shared<AssetBundle>(fixture_web_assets()),
                                           LoopbackHost::Options{});
    // The dispatcher is given plain pointers to the host and the runtime, so the host must exist
    // by now and both must outlive the calls made through it.
    host_->set_invoke_handler(ipc::Dispatcher({.host = host_.get(), .runtime = &runtime_}));
    ASSERT_TRUE(host_->start());
    thread_ = std::thread([this] { host_->run(); });
    // start() has already bound the port, so port() is usable here even if the new thread has not
    // entered run() yet.
    client_ = std::make_unique<httplib::Client>("127.0.0.1", host_->port());
  }
  void TearDown() override {
    // run() returns only after an exit request, so this must precede the join; a std::thread
    // destroyed while still joinable would terminate the program.
    host_->request_exit(0);
    thread_.join();
  }

  httplib::Result post(const std::string& path, const std::string& body,
                       httplib::Headers headers = {}) {
    // The real token is filled in only when the case names none. Headers is a multimap, so adding
    // it unconditionally would send two tokens, which the host answers with 400 instead of the
    // status under test.
    if (!headers.contains("X-Qx-Token")) headers.emplace("X-Qx-Token", host_->token());
    return client_->Post(path, headers, body, "application/json");
  }

  // Declared first so that it is destroyed last, after the host whose dispatcher points to it.
  Runtime runtime_{2};
  std::unique_ptr<LoopbackHost> host_;
  std::thread thread_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(LoopbackHostTest, PrintsItsUrlShape) {
  EXPECT_EQ(host_->url(),
            "http://127.0.0.1:" + std::to_string(host_->port()) + "/?token=" + host_->token());
  EXPECT_EQ(host_->token().size(), 64u);
  EXPECT_NE(random_token(), random_token());
}

TEST_F(LoopbackHostTest, RefusesMissingOrWrongTokenAndForeignOrigin) {
  const std::string port = std::to_string(host_->port());
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  };
  // The prefix case sends 63 correct characters of 64, which a comparison stopping at the shorter
  // length would accept. The Origin cases get the valid token from post(), so their 403 comes from
  // the origin alone.
  const std::vector<Case> cases = {
      {"no token", {{"X-Qx-Token", ""}}, 401},
      {"wrong token", {{"X-Qx-Token", std::string(64, 'a')}}, 401},
      {"token prefix", {{"X-Qx-Token", host_->token().substr(0, 63)}}, 401},
      {"foreign origin", {{"Origin", "http://evil.example"}}, 403},
      {"other port", {{"Origin", "http://127.0.0.1:1"}}, 403},
      {"own origin", {{"Origin", "http://127.0.0.1:" + port}}, 200},
      {"localhost origin", {{"Origin", "http://localhost:" + port}}, 200},
      {"no origin", {}, 200},
  };
  for (const auto& c : cases) {
    auto res = post("/ipc/app_info", "", c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
  }
}

TEST_F(LoopbackHostTest, AppInfoAnswersFourKeysInOrder) {
  ::unsetenv("QUORVANE_WEB_URL");
  auto res = post("/ipc/app_info", "{}");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
#ifdef NDEBUG
  // The expected profile follows this file's own NDEBUG, so the test and the code it checks must
  // be built in the same mode.
  const std::string profile = "release";
#else
  const std::string profile = "debug";
#endif
  // Compared as text rather than parsed, so key order and spacing count too.
  EXPECT_EQ(res->body, R"({"name":"qx-application","version":"0.23.1","build_profile":")" +
                           profile + R"(","web_url":"https://app.quorvane.com"})");
}

TEST_F(LoopbackHostTest, UnknownNamesGetTheNotFoundText) {
  // Names match case-sensitively and are percent-decoded first: "app_info%20" becomes "app_info "
  // and leaves two spaces before "not found", as does the empty name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/ipc/no_such_command", "\"Command no_such_command not found\""},
      {"/ipc/App_Info", "\"Command App_Info not found\""},
      {"/ipc/app_info%20", "\"Command app_info  not found\""},
      {"/ipc/", "\"Command  not found\""},
  };
  for (const auto& [path, body] : cases) {
    auto res = post(path, "{}");
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 400) << path;
    EXPECT_EQ(res->body, body) << path;
  }
}

TEST_F(LoopbackHostTest, BadArgumentsGetTheInvalidArgsText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}",
       "invalid args `multiplier` for command `screen_scale_set`: command screen_scale_set missing "
       "required key multiplier"},
      {R"({"multiplier":"1.0"})",
       "invalid args `multiplier` for command `screen_scale_set`: invalid type: string \"1.0\", "
       "expected f64"},
      {R"({"multiplier":null})",
       "invalid args `multiplier` for command `screen_scale_set`: invalid type: null, expected "
       "f64"},
  };
  for (const auto& [body, text] : cases) {
    auto res = post("/ipc/screen_scale_set", body);
    ASSERT_TRUE(res) << body;
    EXPECT_EQ(res->status, 400) << body;
    // Parsed before comparing, because the quotes inside a message such as string "1.0" arrive
    // escaped in the JSON reply.
    EXPECT_EQ(Json::parse(res->body), Json(text)) << body;
  }
  // A raw body where JSON arguments are read.
  httplib::Headers headers = {{"X-Qx-Token", host_->token()}, {"x-company-id", "5"}};
  // Calls the client directly, since post() fixes the content type to JSON.
  auto raw = client_->Post("/ipc/screen_scale_set", headers, "bytes", "application/octet-stream");
  ASSERT_TRUE(raw);
  EXPECT_EQ(
      Json::parse(raw->body),
      Json("invalid args `multiplier` for command `screen_scale_set`: command screen_scale_set "
           "expected a value for key multiplier but the IPC call used a bytes payload"));
  auto not_json = post("/ipc/app_info", "{oops");
  ASSERT_TRUE(not_json);
  EXPECT_EQ(not_json->status, 400);
}

TEST_F(LoopbackHostTest, ServesAssetsWithPolicy) {
  auto page = client_->Get("/some/deep/link");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  // Matches just the start of the directive, leaving the hash itself open.
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self' 'sha256-"),
            std::string::npos);
  auto script = client_->Get("/assets/pdf.worker-9f8e7d6c.mjs");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript");
  EXPECT_FALSE(script->has_header("Content-Security-Policy"));
}

// ws_connect: the upgrade's HTTP status (101 when accepted) and, if accepted, the stream.
struct WsClient {
  boost::asio::io_context io;
  // Built from io, so it must stay declared after it.
  beast::websocket::stream<tcp::socket> ws{io};
  int connect(std::uint16_t port, const std::string& target, const std::string& origin = "") {
    tcp::resolver resolver(io);
    boost::asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    if (!origin.empty()) {
      // The decorator edits the upgrade request, so it has to be set before the handshake.
      ws.set_option(
          beast::websocket::stream_base::decorator([origin](beast::websocket::request_type& req) {
            req.set(beast::http::field::origin, origin);
          }));
    }
    beast::websocket::response_type res;
    beast::error_code ec;
    // The error_code overload keeps a refused upgrade from throwing, so the 401 or 403 can be read
    // from res. The host name carries the port because the host refuses a Host header without it.
    ws.handshake(res, "127.0.0.1:" + std::to_string(port), target, ec);
    return static_cast<int>(res.result_int());
  }
  Json read() {
    beast::flat_buffer buffer;
    ws.read(buffer);
    return Json::parse(beast::buffers_to_string(buffer.data()));
  }
};

TEST_F(LoopbackHostTest, WebSocketNeedsTokenAndOwnOrigin) {
  EXPECT_EQ(WsClient().connect(host_->port(), "/ws"), 401);
  EXPECT_EQ(WsClient().connect(host_->port(), "/ws?token=" + std::string(64, '0')), 401);
  EXPECT_EQ(WsClient().connect(host_->port(), "/ws?token=" + host_->token(), "http://evil.example"),
            403);
}

TEST_F(LoopbackHostTest, WebSocketCarriesEventsAndChannelFramesInOrder) {
  WsClient client;
  ASSERT_EQ(client.connect(host_->port(), "/ws?token=" + host_->token()), 101);
  // The greeting must be consumed first, as each later read is matched against the next message in
  // order.
  EXPECT_EQ(client.read(), (Json{{"kind", "hello"}}));
  host_->emit("qx-event", Json{{"type", "auth_changed"}, {"signed_in", false}});
  EXPECT_EQ(client.read(), (Json{{"kind", "event"},
                                 {"event", "qx-event"},
                                 {"payload", {{"type", "auth_changed"}, {"signed_in", false}}}}));
  auto channel = host_->open_channel(3);
  std::thread other([&] {
    // The channel numbers the frames itself: the send with n = 7 must arrive with index 7.
    for (int i = 0; i < 50; ++i) channel->send(Json{{"n", i}});
  });
  other.join();
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(client.read(),
              (Json{{"kind", "channel"}, {"id", 3}, {"index", i}, {"message", {{"n", i}}}}));
  }
}

// Closing the host with a page still connected and a command still unanswered must end both
// connections and return; the command answered afterwards must touch nothing of the host.
TEST(LoopbackHostClose, EndsOpenSocketsAndWaitingCallsThenReturns) {
  auto host = std::make_unique<LoopbackHost>(std::make_shared<AssetBundle>(fixture_web_assets()),
                                             LoopbackHost::Options{});
  std::mutex mu;
  ResponderPtr kept;
  std::promise<void> invoked;
  host->set_invoke_handler([&](Invocation& inv) {
    std::lock_guard lock(mu);
    kept = inv.responder;
    // A promise can be set once, so this handler supports a single call.
    invoked.set_value();
    return true;
  });
  ASSERT_TRUE(host->start());
  std::thread runner([&] { host->run(); });

  WsClient page;
  ASSERT_EQ(page.connect(host->port(), "/ws?token=" + host->token()), 101);
  EXPECT_EQ(page.read(), (Json{{"kind", "hello"}}));
  std::optional<httplib::Result> call;
  // Port and token are copied, because the host is destroyed while this thread may still be
  // running.
  std::thread caller([&, port = host->port(), token = host->token()] {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    call = client.Post("/ipc/never_answered", {{"X-Qx-Token", token}}, "{}", "application/json");
  });
  // Waits until the command is really pending; otherwise the exit could overtake the request and
  // the test would prove nothing.
  invoked.get_future().wait();

  host->request_exit(0);
  runner.join();
  // The loop must have ended before the host goes. The caller is joined afterwards, so its call
  // may be ended by either the exit or the destruction.
  host.reset();
  caller.join();

  // The call ends at once (no reply, or the closing answer), not after the client's timeout.
  ASSERT_TRUE(call);
  // The outer optional says the call returned; the inner Result is empty when the connection ended
  // without a reply.
  EXPECT_TRUE(!*call || (*call)->status == 503)
      << (*call ? (*call)->body : httplib::to_string(call->error()));
  beast::flat_buffer buffer;
  beast::error_code ec;
  page.ws.read(buffer, ec);
  EXPECT_TRUE(ec) << "the page's socket stayed open";
  std::lock_guard lock(mu);
  // The responder outlives the host, and its first resolve still reports true although nobody is
  // left to receive the reply.
  EXPECT_TRUE(kept->resolve(Reply::json(Json::object())));
}

}  // namespace
}  // namespace qx::desktop::host
