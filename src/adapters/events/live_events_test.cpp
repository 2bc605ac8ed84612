/*
 * Drives the live-events client against a fake cable server: ticket request, socket upgrade,
 * welcome, then subscription frames out and messages in. The fixture runs the client's loop on its
 * own io thread, while the test body queues commands through `events` and polls the server, the
 * bus, the recorded waits and the captured log lines. Back-off waits are recorded and mostly end
 * at once, so minutes of waiting cost no real time. `sleeper.instant` has to be set before
 * start(), where the loop gets its sleep function. Log lines double as sync points: a test often
 * waits for one before its next step.
 */
#include "adapters/events/live_events.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>
#include <mutex>
#include <thread>

#include "telemetry/capture.hpp"
#include "testing/fake_cable_server.hpp"
#include "testing/manual_clock.hpp"

namespace qx::adapters::events {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Collects what the client publishes.
class CollectingBus : public ports::EventBus {
 public:
  // Runs on the io thread while the test reads through live(), hence the lock. The coroutine has
  // no suspension point, so the mutex is not held across one.
  Task<void> publish(ports::Event event) override {
    std::lock_guard lk(mu_);
    events_.push_back(std::move(event));
    co_return;
  }
  std::vector<ports::events::Live> live() const {
    std::lock_guard lk(mu_);
    std::vector<ports::events::Live> out;
    for (const auto& e : events_)
      if (auto* l = std::get_if<ports::events::Live>(&e)) out.push_back(*l);
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<ports::Event> events_;
};

// Records every back-off wait and moves a manual clock by it; past `instant` waits it parks
// (until a command cuts the wait short).
struct RecordingSleeper {
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::chrono::milliseconds>> waits =
      std::make_shared<std::vector<std::chrono::milliseconds>>();
  // How many waits end at once: with 2, the first two return and the third parks; with 0, the
  // first one parks.
  std::size_t instant = 100;

  // Copies `instant` at the call, so a later change to the field does not reach a function already
  // handed out. The clock, mutex and list are shared through their pointers, so the test sees what
  // the loop records.
  std::function<Task<void>(std::chrono::milliseconds)> fn() {
    return [clock = clock, mu = mu, waits = waits,
            instant = instant](std::chrono::milliseconds d) -> Task<void> {
      std::size_t n;
      {
        std::lock_guard lk(*mu);
        waits->push_back(d);
        n = waits->size();
      }
      clock->advance(d);
      if (n > instant) {
        // Suspends on the loop's own executor instead of blocking the io thread, which must stay
        // free to take the command that ends the wait.
        asio::steady_timer park(co_await asio::this_coro::executor, 1h);
        co_await park.async_wait(asio::use_awaitable);
      }
    };
  }
  std::vector<std::chrono::milliseconds> recorded() const {
    std::lock_guard lk(*mu);
    return *waits;
  }
};

// start() builds the client and TearDown() takes it apart, even when an ASSERT has left the test
// body early. A test that never calls start() leaves `events` empty and `thread` not joinable,
// which TearDown() accepts.
class LiveEventsTest : public ::testing::Test {
 protected:
  // The loop's steps are debug records, which the program's default filter drops.
  LiveEventsTest() {
    telemetry::Pipeline::instance().override_filter(*telemetry::LevelFilter::parse("trace"));
  }
  void start(LiveEventsOptions options = {}) {
    if (!options.sleep) options.sleep = sleeper.fn();
    options.clock = sleeper.clock;
    auto created = LiveEvents::create(io.get_executor(), cable.base_url(), bus, std::move(options));
    events = created.handle;
    // Spawned before the thread starts, because run() returns at once when the io_context has no
    // work.
    asio::co_spawn(io, std::move(created.loop), [this](std::exception_ptr) { loop_ended = true; });
    thread = std::thread([this] { io.run(); });
  }
  void TearDown() override {
    events.reset();  // closes the queue; the loop ends
    if (thread.joinable()) {
      // Lets the loop finish by itself. The result is not checked, as stop() makes run() return in
      // either case. The join has to come before the members go: destroying a joinable std::thread
      // terminates the process.
      cable.wait_until([&] { return loop_ended.load(); });
      io.stop();
      thread.join();
    }
  }
  // Runs the client's coroutine on the io thread and blocks the test thread for its result, so
  // successive calls queue their commands in the order written. Needs start() first, since
  // `events` is null until then.
  Result<void, std::string> subscribe(std::string channel, std::optional<Json> params = {}) {
    // Only queues; the coroutine completes without waiting.
    std::promise<Result<void, std::string>> done;
    asio::co_spawn(io, events->subscribe(std::move(channel), std::move(params)),
                   [&](std::exception_ptr, Result<void, std::string> r) { done.set_value(r); });
    return done.get_future().get();
  }
  Result<void, std::string> unsubscribe(std::string channel) {
    std::promise<Result<void, std::string>> done;
    asio::co_spawn(io, events->unsubscribe(std::move(channel), std::nullopt),
                   [&](std::exception_ptr, Result<void, std::string> r) { done.set_value(r); });
    return done.get_future().get();
  }
  std::vector<Json> logs(std::string_view message) const {
    std::vector<Json> out;
    for (auto& r : capture.records_for("qx_adapter_events"))
      if (r["fields"]["message"] == message) out.push_back(r);
    return out;
  }

  // Members are destroyed in reverse order: the io_context, with any coroutine frames still
  // suspended in it, goes before the bus, the server and the log capture that those frames may
  // use.
  telemetry::LogCapture capture;
  testing::FakeCableServer cable;
  std::shared_ptr<CollectingBus> bus = std::make_shared<CollectingBus>();
  RecordingSleeper sleeper;
  asio::io_context io;
  std::shared_ptr<LiveEvents> events;
  std::thread thread;
  std::atomic<bool> loop_ended{false};
};

// The first test pushes messages in this order and compares the results by index.
// BankReconciliationChannel stands last here but first in byte order, which is how the replay
// check tells sorting from subscription order.
const std::vector<std::string> kAllowlisted = {
    "QuotesChannel",           "ClientsChannel",        "VendorsChannel",
    "ProjectsChannel",         "DebitNotesChannel",     "CreditNotesChannel",
    "SalesOrdersChannel",      "PurchaseOrdersChannel", "SalesInvoicesChannel",
    "PurchaseInvoicesChannel", "InvoiceImportChannel",  "VaspUploadsChannel",
    "NotificationsChannel",    "CompanyAssetsChannel",  "BankReconciliationChannel"};

TEST_F(LiveEventsTest, WelcomeReplaysSubscriptionsAndEveryChannelsMessagesBecomeLiveEvents) {
  start();
  for (const auto& ch : kAllowlisted) {
    // InvoiceImportChannel is refused without a `batch_id`. The number 42 given here appears as
    // the text "42" in the identifier built further down.
    auto params =
        ch == "InvoiceImportChannel" ? std::optional<Json>(Json{{"batch_id", 42}}) : std::nullopt;
    ASSERT_TRUE(subscribe(ch, params)) << ch;
  }
  ASSERT_TRUE(subscribe("QuotesChannel"));  // a second holder: still one frame
  events->connect_as_target("tok-1", -5);

  ASSERT_TRUE(cable.wait_until([&] { return cable.received().size() == 15; }));
  const auto tickets = cable.ticket_requests();
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0].authorization, "Bearer tok-1");
  EXPECT_EQ(tickets[0].company_id, "-5");
  EXPECT_EQ(tickets[0].user_agent, "Quorvane-Desktop/0.23.1");
  const auto upgrades = cable.upgrades();
  ASSERT_EQ(upgrades.size(), 1u);
  EXPECT_EQ(upgrades[0].target, "/cable?ticket=tk-1&company_id=-5");
  EXPECT_EQ(upgrades[0].origin, cable.base_url());
  // Replayed in key order: channels in byte order.
  EXPECT_EQ(
      cable.received().front(),
      R"({"command":"subscribe","identifier":"{\"channel\":\"BankReconciliationChannel\"}"})");
  ASSERT_EQ(logs("live events: welcomed, replaying subscriptions").at(0)["fields"]["wanted"], 15);
  EXPECT_TRUE(
      cable.wait_until([&] { return logs("live events: subscription confirmed").size() == 15; }));

  for (const auto& ch : kAllowlisted) {
    const std::string identifier = ch == "InvoiceImportChannel"
                                       ? cable_identifier({ch, {{"batch_id", "42"}}})
                                       : cable_identifier({ch, {}});
    // The client splits the message: `event` becomes the event's name and the remaining {"id":9}
    // its data.
    Json frame = {{"identifier", identifier}, {"message", {{"event", "updated"}, {"id", 9}}}};
    cable.push(to_compact(frame));
  }
  cable.push(R"({"identifier":"not json","message":{"event":"updated"}})");  // no channel
  ASSERT_TRUE(cable.wait_until([&] { return bus->live().size() == 15; }));
  const auto live = bus->live();
  for (std::size_t i = 0; i < live.size(); ++i) {
    EXPECT_EQ(live[i].channel, kAllowlisted[i]);
    EXPECT_EQ(live[i].company_id, -5);
    EXPECT_EQ(live[i].event, "updated");
    EXPECT_EQ(to_compact(live[i].data), R"({"id":9})");
    EXPECT_EQ(live[i].at, rfc3339_utc(sleeper.clock->now()));
  }
}

TEST_F(LiveEventsTest, RefusedChannelsAreNeverSubscribed) {
  start();
  EXPECT_EQ(subscribe("quoteschannel").error(),
            "unknown channel `quoteschannel` \u2014 not on the allowlist");
  EXPECT_EQ(subscribe("InvoiceImportChannel", Json{{"batch_id", "  "}}).error(),
            "channel `InvoiceImportChannel` requires the `batch_id` param");
  // An accepted key gives the replay something to send; a refused key that had slipped into the
  // registry would show up beside this frame.
  ASSERT_TRUE(subscribe("VendorsChannel"));
  events->connect_as_target("tok", 3);
  ASSERT_TRUE(cable.wait_until([&] { return cable.received().size() == 1; }));
  EXPECT_EQ(cable.received()[0],
            R"({"command":"subscribe","identifier":"{\"channel\":\"VendorsChannel\"}"})");
}

TEST_F(LiveEventsTest, ServerRejectionKeepsTheKeyForTheNextWelcome) {
  cable.reject_channel("ClientsChannel");
  start();
  ASSERT_TRUE(subscribe("ClientsChannel"));
  events->connect_as_target("tok", 3);
  ASSERT_TRUE(
      cable.wait_until([&] { return !logs("live events: subscription rejected").empty(); }));
  // A second welcome on the same socket repeats the replay without a reconnect. It is pushed after
  // the rejection is logged, so the replay shows what the registry holds once the client has dealt
  // with the rejection.
  cable.push(R"({"type":"welcome"})");
  ASSERT_TRUE(cable.wait_until([&] { return cable.received().size() == 2; }));
  EXPECT_EQ(cable.received()[0], cable.received()[1]);
}

TEST_F(LiveEventsTest, AfterTheWelcomeOnlyFirstAndLastHoldersSendFrames) {
  start();
  events->connect_as_target("tok", 3);
  ASSERT_TRUE(cable.wait_until(
      [&] { return !logs("live events: welcomed, replaying subscriptions").empty(); }));
  EXPECT_EQ(logs("live events: welcomed, replaying subscriptions")[0]["fields"]["wanted"], 0);
  ASSERT_TRUE(unsubscribe("QuotesChannel"));  // never held: nothing is sent
  // The holder count goes to 1 here and sends the subscribe frame, then to 2 and back to 1 with
  // nothing sent. The last unsubscribe of the test takes it to 0 and sends the second frame.
  ASSERT_TRUE(subscribe("QuotesChannel"));
  ASSERT_TRUE(subscribe("QuotesChannel"));
  ASSERT_TRUE(unsubscribe("QuotesChannel"));
  // Commands are handled in queue order, so the second logged unsubscribe means that the two
  // subscribes before it are done too.
  ASSERT_TRUE(
      cable.wait_until([&] { return logs("live events: unsubscribe asked for").size() == 2; }));
  // The first subscribe only (the fake records frames on its own thread, so wait for it).
  ASSERT_TRUE(cable.wait_until([&] { return cable.received().size() >= 1; }));
  EXPECT_EQ(cable.received().size(), 1u);
  ASSERT_TRUE(unsubscribe("QuotesChannel"));
  ASSERT_TRUE(cable.wait_until([&] { return cable.received().size() == 2; }));
  EXPECT_EQ(cable.received()[1],
            R"({"command":"unsubscribe","identifier":"{\"channel\":\"QuotesChannel\"}"})");
}

TEST_F(LiveEventsTest, ANewTargetDuringASessionReconnectsAtOnce) {
  start();
  events->connect_as_target("tok", 3);
  ASSERT_TRUE(cable.wait_until([&] { return cable.open_sockets() == 1; }));
  events->connect_as_target("tok", 3);  // the same account and company still retargets
  ASSERT_TRUE(cable.wait_until([&] { return cable.upgrades().size() == 2; }));
  events->connect_as_target(std::nullopt, 3);  // signed out: the socket ends, the loop idles
  ASSERT_TRUE(cable.wait_until([&] { return cable.closed_sockets() == 2; }));
  // A reconnect that must not come cannot be waited for, so the test gives it 200 ms to show
  // itself.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(cable.upgrades().size(), 2u);
  EXPECT_TRUE(sleeper.recorded().empty());
  EXPECT_TRUE(logs("live events: reconnecting").empty());
}

TEST_F(LiveEventsTest, SilenceBeyondTheLimitReconnects) {
  // Without a welcome the server stays quiet, so the 300 ms limit set below runs out.
  cable.set_welcome(false);
  LiveEventsOptions options;
  options.silence_limit = 300ms;
  start(std::move(options));
  events->connect_as_target("tok", 3);
  ASSERT_TRUE(cable.wait_until([&] { return cable.upgrades().size() >= 2; }));
  EXPECT_FALSE(logs("live events: silent socket, reconnecting").empty());
  EXPECT_EQ(sleeper.recorded().at(0), 1s);
  EXPECT_EQ(cable.ticket_requests().size(), cable.upgrades().size());  // a fresh ticket each time
}

TEST_F(LiveEventsTest, DisconnectWithoutReconnectWaitsForTheNextTargetOrItsOwnBackOff) {
  sleeper.instant = 0;  // the refusal back-off never runs out here
  start();
  events->connect_as_target("tok", 3);
  ASSERT_TRUE(cable.wait_until([&] { return cable.open_sockets() == 1; }));
  cable.disconnect(false);
  ASSERT_TRUE(cable.wait_until(
      [&] { return !logs("live events: server refused the connection").empty(); }));
  ASSERT_TRUE(cable.wait_until([&] { return sleeper.recorded().size() == 1; }));
  ASSERT_TRUE(subscribe("QuotesChannel"));  // commands while refused only fill the registry
  ASSERT_TRUE(cable.wait_until([&] { return sleeper.recorded().size() == 2; }));
  EXPECT_EQ(cable.upgrades().size(), 1u);
  // The subscribe ended the first wait and a second began with the same 60s: the delay doubles per
  // refusal, not per wait.
  EXPECT_EQ(sleeper.recorded(), (std::vector<std::chrono::milliseconds>{60s, 60s}));

  events->connect_as_target("tok", 3);  // same account and company: connects at once
  ASSERT_TRUE(cable.wait_until([&] { return cable.upgrades().size() == 2; }));
  ASSERT_TRUE(cable.wait_until([&] { return cable.received().size() == 1; }));
  EXPECT_EQ(sleeper.recorded().size(), 2u);
}

TEST_F(LiveEventsTest, ARefusedSessionIsTriedAgainAfterADoublingBackOff) {
  sleeper.instant = 2;  // two refusal waits run out, the third parks
  start();
  events->connect_as_target("tok", 3);
  for (std::size_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(cable.wait_until([&] {
      return cable.upgrades().size() == n && cable.open_sockets() == 1;
    })) << n;
    cable.disconnect(false);
    ASSERT_TRUE(cable.wait_until([&] { return sleeper.recorded().size() == n; })) << n;
  }
  // The connections that opened in between did not reset the delay, so it doubles from 60s over
  // the three refusals.
  EXPECT_EQ(sleeper.recorded(), (std::vector<std::chrono::milliseconds>{60s, 120s, 240s}));
  EXPECT_EQ(cable.ticket_requests().size(), 3u);
  EXPECT_EQ(logs("live events: refused, trying again later").size(), 3u);
}

TEST_F(LiveEventsTest, DisconnectWithReconnectBacksOffAndComesBack) {
  start();
  events->connect_as_target("tok", 3);
  ASSERT_TRUE(cable.wait_until([&] { return cable.open_sockets() == 1; }));
  cable.disconnect(true);
  ASSERT_TRUE(cable.wait_until([&] { return cable.upgrades().size() == 2; }));
  EXPECT_EQ(sleeper.recorded(), std::vector<std::chrono::milliseconds>{1s});
}

TEST_F(LiveEventsTest, FailedConnectionsBackOffByDoublingUpToThirtySeconds) {
  cable.set_ticket_reply(500, R"({"error":"boom"})");
  sleeper.instant = 7;
  start();
  events->connect_as_target("tok", 3);
  // Seven waits return and the eighth parks, which holds the loop still with eight waits recorded.
  ASSERT_TRUE(cable.wait_until([&] { return sleeper.recorded().size() == 8; }));
  // Plain doubling would give 32s at the sixth step; the cap makes it 30s from there on.
  const std::vector<std::chrono::milliseconds> expected = {1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s};
  EXPECT_EQ(sleeper.recorded(), expected);
  // 1 + 2 + 4 + 8 + 16 + 30 + 30 + 30 = 121: the parked wait counts in full, because the sleeper
  // moves the clock before it parks.
  EXPECT_EQ(sleeper.clock->now().time_since_epoch(),
            (testing::ManualClock().now() + 121s).time_since_epoch());
  const auto reconnecting = logs("live events: reconnecting");
  ASSERT_GE(reconnecting.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(reconnecting[i]["fields"]["backoff_secs"],
              std::chrono::duration_cast<std::chrono::seconds>(expected[i]).count());
  const auto refused = logs("cable ticket refused");
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(refused[0]["level"], "WARN");
  EXPECT_EQ(refused[0]["fields"]["status"], 500);
  EXPECT_TRUE(cable.upgrades().empty());

  // A new target while parked in the wait cuts it short; the retarget outcome is only for a
  // running connection, so the doubling goes on.
  cable.set_ticket_reply(200, R"({"data":{"ticket":"tk-2"}})");
  events->connect_as_target("tok", 4);
  ASSERT_TRUE(cable.wait_until([&] { return cable.upgrades().size() == 1; }));
  EXPECT_EQ(cable.upgrades()[0].target, "/cable?ticket=tk-2&company_id=4");
}

TEST_F(LiveEventsTest, TicketRepliesThatCarryNoTicketNeverOpenASocket) {
  struct Case {
    int status;
    std::string body;
    std::string level;  // of "cable ticket refused"; empty: no such line
  };
  const std::vector<Case> cases = {
      {401, "{}", "INFO"},
      {403, "{}", "WARN"},
      {200, R"({"data":{"ticket":5}})", ""},
      {200, R"({"ticket":"top-level"})", ""},
      {200, "not json", ""},
  };
  sleeper.instant = 0;  // park after the first failure
  for (const auto& c : cases) {
    // Each case has its own log capture, server, io_context and sleeper, so its counts start from
    // zero.
    telemetry::LogCapture local;
    testing::FakeCableServer server;
    server.set_ticket_reply(c.status, c.body);
    asio::io_context ctx;
    RecordingSleeper parked;
    parked.instant = 0;
    LiveEventsOptions options;
    options.sleep = parked.fn();
    auto created = LiveEvents::create(ctx.get_executor(), server.base_url(), bus, options);
    asio::co_spawn(ctx, std::move(created.loop), asio::detached);
    std::thread runner([&] { ctx.run(); });
    created.handle->connect_as_target("tok", 1);
    // The first recorded wait marks the end of the failed attempt. It also parks, so no second
    // attempt adds to the counts checked below.
    ASSERT_TRUE(server.wait_until([&] { return parked.recorded().size() == 1; })) << c.body;
    EXPECT_TRUE(server.upgrades().empty());
    std::vector<Json> refused;
    for (auto& r : local.records_for("qx_adapter_events"))
      if (r["fields"]["message"] == "cable ticket refused") refused.push_back(r);
    // A 200 whose body has no text at data.ticket also fails the attempt, but the table expects
    // the refusal line for the error statuses alone.
    if (c.level.empty()) {
      EXPECT_TRUE(refused.empty()) << c.body;
    } else {
      ASSERT_EQ(refused.size(), 1u) << c.status;
      EXPECT_EQ(refused[0]["level"], c.level);
    }
    created.handle.reset();
    // A pending hour-long timer would keep run() from returning, hence stop(); the join must
    // precede the destruction of `ctx`.
    ctx.stop();
    runner.join();
  }
}

TEST_F(LiveEventsTest, UpgradeAnsweredWithoutSwitchingProtocolsIsAFailedConnect) {
  cable.set_accept_upgrade(false);
  sleeper.instant = 0;
  start();
  events->connect_as_target("tok", 1);
  ASSERT_TRUE(cable.wait_until([&] { return !logs("live events: connect failed").empty(); }));
  EXPECT_EQ(logs("live events: connect failed")[0]["level"], "DEBUG");
}

TEST_F(LiveEventsTest, AServerThatNeverAnswersTheUpgradeCannotHoldTheLoop) {
  cable.set_stall_upgrade(true);
  LiveEventsOptions options;
  // Limits the upgrade step to 200 ms. The second upgrade request awaited below shows that the
  // loop gave up on the first and went on.
  options.socket.upgrade = 200ms;
  start(std::move(options));
  events->connect_as_target("tok", 1);
  ASSERT_TRUE(cable.wait_until([&] { return cable.upgrades().size() >= 2; }));
  EXPECT_FALSE(logs("live events: connect failed").empty());
}

TEST_F(LiveEventsTest, PlainHttpBaseOffLoopbackNeverReceivesTheToken) {
  LiveEventsOptions options;
  options.sleep = sleeper.fn();
  options.clock = sleeper.clock;
  sleeper.instant = 0;
  // Repeats the steps of start(), which always passes the fake server's URL; filling the same
  // members lets TearDown() end this loop as well. The host begins with `127.` but is a DNS name,
  // so a check on the prefix alone would take it for loopback.
  auto created =
      LiveEvents::create(io.get_executor(), "http://127.evil.example.com:1", bus, options);
  events = created.handle;
  asio::co_spawn(io, std::move(created.loop), [this](std::exception_ptr) { loop_ended = true; });
  thread = std::thread([this] { io.run(); });
  events->connect_as_target("tok", 1);
  ASSERT_TRUE(
      cable.wait_until([&] { return !logs("live events: unusable API base URL").empty(); }));
  EXPECT_TRUE(logs("cable ticket refused").empty());
}

}  // namespace
}  // namespace qx::adapters::events
