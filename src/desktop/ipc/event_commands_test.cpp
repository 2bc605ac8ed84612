// The live-event commands, the live-events session watcher and the session watch, against the
// fake cloud and the fake cable server.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "adapters/events/live_events.hpp"
#include "adapters/integrations/integrations_client.hpp"
#include "adapters/integrations/integrations_config.hpp"
#include "application/session/live_events_watcher.hpp"
#include "common/text/time_text.hpp"
#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/loopback_host.hpp"
#include "desktop/ipc/session_test_fixture.hpp"
#include "desktop/session_watch.hpp"
#include "telemetry/capture.hpp"
#include "telemetry/filter.hpp"
#include "testing/fake_cable_server.hpp"
#include "testing/fake_cloud_link.hpp"

namespace qx::desktop::ipc {
namespace {

namespace asio = boost::asio;

class NoBus : public ports::EventBus {
 public:
  Task<void> publish(ports::Event) override { co_return; }
};

// LiveFixture: the state's live-events port is the real client over the fake cable server.
class LiveFixture : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    auto created = adapters::events::LiveEvents::create(io_.get_executor(), cable.base_url(),
                                                        std::make_shared<NoBus>());
    live = created.handle;
    asio::co_spawn(io_, std::move(created.loop), asio::detached);
    io_thread_ = std::thread([this] {
      auto work = asio::make_work_guard(io_);
      io_.run();
    });
    start({.live_events = live});
  }
  void TearDown() override {
    SessionFixture::TearDown();
    state.reset();
    live.reset();
    io_.stop();
    io_thread_.join();
  }

  testing::FakeCableServer cable;
  std::shared_ptr<adapters::events::LiveEvents> live;

 private:
  asio::io_context io_;
  std::thread io_thread_;
};

TEST_F(LiveFixture, SubscriptionCommandsCheckTheChannelAndReachTheSocket) {
  const std::string invoice_text = "channel `InvoiceImportChannel` requires the `batch_id` param";
  struct Case {
    Json args;
    int status;
    Json reply;
  } cases[] = {
      {{{"channel", "vaspUploadsChannel"}},
       400,
       "unknown channel `vaspUploadsChannel` \u2014 not on the allowlist"},
      {{{"channel", "InvoiceImportChannel"}}, 400, invoice_text},
      {{{"channel", "InvoiceImportChannel"}, {"params", {{"batch_id", "  "}}}}, 400, invoice_text},
      {{{"channel", "InvoiceImportChannel"}, {"params", {{"batch_id", 5}}}},
       400,
       "invalid args `params` for command `events_subscribe`: invalid type: integer `5`, expected "
       "a string"},
      {{{"channel", "VaspUploadsChannel"}, {"params", nullptr}}, 200, nullptr},
  };
  for (const auto& c : cases) {
    auto [status, reply] = call("events_subscribe", c.args);
    EXPECT_EQ(status, c.status) << c.args;
    if (status == 400 && reply.is_object()) {
      EXPECT_EQ(reply["code"], "QX-EVENTS-CHANNEL");
      EXPECT_EQ(reply["detail"], c.reply) << c.args;
    } else {
      EXPECT_EQ(reply, c.reply) << c.args;
    }
  }
  EXPECT_EQ(call("events_unsubscribe", {{"channel", "QuotesChannel"}}),
            (std::pair<int, Json>{200, nullptr}));

  // Held before any connection; replayed once the socket is welcomed.
  live->connect_as_target("tok", 3);
  ASSERT_TRUE(cable.wait_until([&] { return cable.received().size() == 1; }));
  EXPECT_EQ(cable.received()[0],
            R"({"command":"subscribe","identifier":"{\"channel\":\"VaspUploadsChannel\"}"})");

  // Two holders of one channel share the server's subscription; only the last to leave ends it.
  const Json quotes = {{"channel", "QuotesChannel"}};
  const std::string id = R"("identifier":"{\"channel\":\"QuotesChannel\"}")";
  EXPECT_EQ(call("events_subscribe", quotes).first, 200);
  EXPECT_EQ(call("events_subscribe", quotes).first, 200);
  EXPECT_EQ(call("events_unsubscribe", quotes).first, 200);
  EXPECT_EQ(call("events_unsubscribe", quotes).first, 200);
  ASSERT_TRUE(cable.wait_until([&] { return cable.received().size() == 3; }));
  EXPECT_EQ(cable.received()[1], R"({"command":"subscribe",)" + id + "}");
  EXPECT_EQ(cable.received()[2], R"({"command":"unsubscribe",)" + id + "}");
}

TEST_F(LiveFixture, TheWatcherConnectsWithTheCompanyAfterSignInAndDisconnectsAtSignOut) {
  add_signed_up_user();
  app::session::LiveEventsWatcher watcher(vault, live);
  testing::block_on(watcher.look());  // signed out at start: nothing connects
  EXPECT_TRUE(cable.ticket_requests().empty());

  ASSERT_EQ(
      call("auth_sign_in_password", {{"email", "asha@example.in"}, {"password", "correct horse"}})
          .first,
      200);
  testing::block_on(watcher.look());
  ASSERT_TRUE(cable.wait_until([&] { return cable.open_sockets() == 1; }));
  ASSERT_EQ(cable.ticket_requests().size(), 1u);
  EXPECT_EQ(cable.ticket_requests()[0].authorization, "Bearer " + *entry("auth.access_token"));
  EXPECT_EQ(cable.ticket_requests()[0].company_id, std::to_string(company_id));

  testing::block_on(watcher.look());  // unchanged: no reconnect
  put("app.active_company_id", "42");
  testing::block_on(watcher.look());  // another company selected: one reconnect for it
  ASSERT_TRUE(cable.wait_until([&] { return cable.ticket_requests().size() == 2; }));
  EXPECT_EQ(cable.ticket_requests()[1].company_id, "42");

  ASSERT_EQ(call("auth_sign_out").first, 200);
  testing::block_on(watcher.look());
  ASSERT_TRUE(cable.wait_until([&] { return cable.open_sockets() == 0; }));
  EXPECT_EQ(cable.ticket_requests().size(), 2u);
}

// A token with no company selected is no session; a renewed token reconnects once, with the
// new token; each change is logged once, and unchanged cycles stay silent.
TEST_F(LiveFixture, TheWatcherWaitsForACompanyAndReconnectsOnceForARenewedToken) {
  telemetry::LogCapture logs;
  const auto said = [&](const std::string& message) {
    std::size_t n = 0;
    for (const auto& r : logs.records_for("qx_application"))
      n += r["fields"].value("message", "") == message;
    return n;
  };
  app::session::LiveEventsWatcher watcher(vault, live);
  for (int i = 0; i < 2; ++i) testing::block_on(watcher.look());
  EXPECT_EQ(said("live events: signed out"), 1u);

  put("auth.access_token", "tok-1");
  for (int i = 0; i < 2; ++i) testing::block_on(watcher.look());
  EXPECT_EQ(said("live events: session changed"), 0u);
  EXPECT_EQ(said("live events: signed out"), 1u);

  put("auth.company_id", "5");
  for (int i = 0; i < 2; ++i) testing::block_on(watcher.look());
  ASSERT_TRUE(cable.wait_until([&] { return cable.ticket_requests().size() == 1; }));
  EXPECT_EQ(cable.ticket_requests()[0].authorization, "Bearer tok-1");
  EXPECT_EQ(cable.ticket_requests()[0].company_id, "5");

  put("auth.access_token", "tok-2");
  for (int i = 0; i < 2; ++i) testing::block_on(watcher.look());
  ASSERT_TRUE(cable.wait_until([&] { return cable.ticket_requests().size() == 2; }));
  EXPECT_EQ(cable.ticket_requests()[1].authorization, "Bearer tok-2");
  EXPECT_EQ(said("live events: session changed"), 2u);
  EXPECT_EQ(cable.ticket_requests().size(), 2u);
}

class SessionWatchTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    start();
  }
  SessionCheck check() {
    return testing::block_on(check_session(*state, [this] { ++expired; }));
  }
  int expired = 0;
};

TEST_F(SessionWatchTest, RenewsAheadOfExpiryAndEndsOnlyADeadSession) {
  EXPECT_EQ(check(), SessionCheck::Kept);  // signed out: the cloud is not asked
  EXPECT_TRUE(cloud.requests().empty());

  add_signed_up_user();
  ASSERT_EQ(
      call("auth_sign_in_password", {{"email", "asha@example.in"}, {"password", "correct horse"}})
          .first,
      200);
  // Ten minutes from expiry with a refresh token: renewed ahead.
  const auto soon = text::rfc3339(std::chrono::system_clock::now() + std::chrono::minutes(10),
                                  text::Fraction::None, text::Offset::Z);
  put("auth.token_expires_at", soon);
  const auto old = entry("auth.access_token");
  EXPECT_EQ(check(), SessionCheck::Kept);
  EXPECT_NE(entry("auth.access_token"), old);
  EXPECT_EQ(count_requests("POST", "/api/v1/refresh_token"), 1u);

  // The same without a refresh token: the cloud is asked about the token, which it still takes.
  const auto refresh = entry("auth.refresh_token");
  ASSERT_TRUE(vault->remove_now("auth.refresh_token"));
  put("auth.token_expires_at", soon);
  const auto asked = count_requests("GET", "/api/v1/authenticate_access_token");
  EXPECT_EQ(check(), SessionCheck::Kept);
  EXPECT_EQ(count_requests("GET", "/api/v1/authenticate_access_token"), asked + 1);
  EXPECT_EQ(count_requests("POST", "/api/v1/refresh_token"), 1u);
  put("auth.refresh_token", *refresh);

  // An unreadable expiry: the cloud is asked; it cannot answer, so nothing happens.
  put("auth.token_expires_at", "next tuesday");
  cloud.script("GET", "/api/v1/authenticate_access_token", {.status = 500, .body = ""});
  EXPECT_EQ(check(), SessionCheck::Kept);
  EXPECT_TRUE(entry("auth.access_token"));
  EXPECT_EQ(expired, 0);

  // Expired, and the refresh token is refused: the four token entries go and the UI is told.
  put("auth.token_expires_at", "2020-01-01T00:00:00+00:00");
  cloud.script("POST", "/api/v1/refresh_token",
               {.status = 401, .body = R"({"message":"expired"})"});
  EXPECT_EQ(check(), SessionCheck::Ended);
  EXPECT_EQ(expired, 1);
  for (const char* gone : {"auth.access_token", "auth.refresh_token", "auth.token_expires_at"})
    EXPECT_FALSE(entry(gone)) << gone;
  EXPECT_TRUE(entry("auth.user_email"));  // only the tokens go here
  EXPECT_EQ(check(), SessionCheck::Kept);
  EXPECT_EQ(expired, 1);
}

// The UI is told with "qx-session-expired" and no payload; an emission that fails is a debug
// record and leaves the watch running.
TEST(SessionExpiredEmit, TellsEveryViewAndAFailedEmissionIsOnlyADebugRecord) {
  host::LoopbackHost host(std::make_shared<host::AssetBundle>(fixture_web_assets()), {});
  std::vector<std::pair<std::string, Json>> seen;
  bool refuse = false;
  host.listen([&](std::string_view name, const Json& payload) {
    if (refuse) throw std::runtime_error("the web view is gone");
    seen.emplace_back(std::string(name), payload);
  });
  emit_session_expired(host);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, Json>>{{"qx-session-expired", nullptr}}));

  refuse = true;
  auto& pipeline = telemetry::Pipeline::instance();
  pipeline.override_filter(*telemetry::LevelFilter::parse("trace"));
  telemetry::LogCapture capture;
  EXPECT_NO_THROW(emit_session_expired(host));
  pipeline.override_filter(*telemetry::LevelFilter::parse(telemetry::kDefaultDirectives));
  const auto said = capture.records_for("quorvane_desktop_lib");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0]["level"], "DEBUG");
  EXPECT_EQ(said[0]["fields"]["message"], "session-expired emit failed");
  EXPECT_EQ(said[0]["fields"]["err"], "the web view is gone");
}

// SessionWatchLinkTest: the watch's Tally steps, with the integrations client over the fake
// integrations service.
class SessionWatchLinkTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    const std::string url = link.base_url();
    auto client = *adapters::integrations::IntegrationsClient::create(
        adapters::integrations::IntegrationsConfig::from_url(url.c_str()), vault);
    start({.integrations = client->tally()});
    add_signed_up_user();
    ASSERT_EQ(
        call("auth_sign_in_password", {{"email", "asha@example.in"}, {"password", "correct horse"}})
            .first,
        200);
  }
  // bind: the active company linked to a new integration of the fake.
  std::int64_t bind(std::optional<std::string> guid, std::optional<std::string> name) {
    const auto id = link.add_integration(company_id, "tally", std::move(guid), std::move(name));
    put("app.active_company_id", std::to_string(company_id));
    put(key("integration_id"), std::to_string(id));
    return id;
  }
  std::string key(const std::string& name) const {
    return "tally." + std::to_string(company_id) + "." + name;
  }
  void recover() { testing::block_on(recover_tally_binding(*state)); }
  void cycle() {
    testing::block_on(watch_cycle(*state, [this] { ++expired; }));
  }

  testing::FakeCloudLink link;
  int expired = 0;
};

TEST_F(SessionWatchLinkTest, RecoveryRewritesTheBindingFromTheLinksConfiguration) {
  recover();  // nothing bound: nothing asked
  EXPECT_TRUE(link.requests().empty());

  const auto integration = bind("guid-cloud", std::nullopt);
  put(key("company_guid"), "guid-stale");
  put(key("company_name"), "Old Name");
  telemetry::LogCapture capture;
  recover();
  EXPECT_EQ(entry(key("company_guid")), "guid-cloud");
  EXPECT_EQ(entry(key("company_name")), "Old Name");  // the configuration has none
  auto done = capture.records_for("qx_application::tally_link");
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done.back()["fields"]["message"], "recovered Tally binding from cloud config");
  EXPECT_EQ(done.back()["fields"]["integration_id"], integration);

  link.fail_next("GET", "/api/tally/" + std::to_string(integration) + "/config", 500, "boom",
                 "down");
  telemetry::LogCapture failed;
  recover();
  auto warned = failed.records_for("quorvane_desktop_lib");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0]["fields"]["message"], "tally binding recovery failed at startup");
  EXPECT_EQ(warned[0]["level"], "WARN");
  EXPECT_EQ(entry(key("company_guid")), "guid-cloud");
}

TEST_F(SessionWatchLinkTest, TheHeartbeatRunsWhileTheSessionLivesAndARefusedOneTriesARenewal) {
  const auto integration = bind("guid-1", "Acme");
  cycle();
  EXPECT_EQ(link.integration(integration)->heartbeats, 1);

  // The heartbeat's token is refused and so is the refresh token: the UI is told, and the
  // session entries stay.
  link.fail_next("POST", "/api/tally/" + std::to_string(integration) + "/heartbeat", 401,
                 "unauthorized", "no");
  cloud.script("POST", "/api/v1/refresh_token",
               {.status = 401, .body = R"({"message":"expired"})"});
  cycle();
  EXPECT_EQ(expired, 1);
  EXPECT_TRUE(entry("auth.access_token"));
  EXPECT_TRUE(entry("auth.refresh_token"));

  // A session the check ends gets no heartbeat.
  put("auth.token_expires_at", "2020-01-01T00:00:00+00:00");
  cycle();
  EXPECT_EQ(expired, 2);
  EXPECT_FALSE(entry("auth.access_token"));
  EXPECT_EQ(link.integration(integration)->heartbeats, 1);
}

}  // namespace
}  // namespace qx::desktop::ipc
