/*
 * Runs the bus against a LoopbackHost whose listener records what arrives. One test compares the
 * JSON text and order of six events; the other makes the listener throw once and checks that this
 * costs one event and leaves one log record. Both drive each publish to its end on a local
 * io_context before starting the next, so the order of arrival is fixed.
 */
#include "desktop/host_event_bus.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <stdexcept>
#include <utility>

#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/loopback_host.hpp"
#include "telemetry/capture.hpp"
#include "telemetry/filter.hpp"

namespace qx::desktop {
namespace {

TEST(HostEventBus, SyncEventsReachEveryViewInOrderAsCompactJson) {
  host::LoopbackHost host(std::make_shared<host::AssetBundle>(fixture_web_assets()), {});
  std::vector<std::string> seen;
  host.listen([&](std::string_view name, const Json& payload) {
    EXPECT_EQ(name, "qx-event");
    seen.push_back(to_compact(payload));
  });
  HostEventBus bus(host);
  const auto id = Uuid::parse("0193a5b4-7c1d-7e2f-8a9b-0c1d2e3f4a5b").value();
  const std::vector<ports::Event> sent = {
      ports::events::SyncStarted{.operation_id = id, .kind = "push"},
      ports::events::SyncProgressed{.operation_id = id, .done = 1, .total = 4},
      ports::events::SyncProgressed{.operation_id = id, .done = 4, .total = 4},
      ports::events::SyncCompleted{.operation_id = id},
      ports::events::Live{.company_id = -7,
                          .channel = "VendorsChannel",
                          .event = "created",
                          .at = "t",
                          .data = nullptr},
      ports::events::SyncSetup{.phase = "months", .window_index = 2, .window_count = 12},
  };
  boost::asio::io_context io;
  for (const auto& e : sent) {
    // run returns once the coroutine has ended and leaves the context stopped; without restart the
    // next run would return at once and its event would never be sent. get rethrows whatever
    // publish threw, which would fail the test.
    auto done = boost::asio::co_spawn(io, bus.publish(e), boost::asio::use_future);
    io.run();
    io.restart();
    done.get();
  }
  const std::string op = "\"operation_id\":\"0193a5b4-7c1d-7e2f-8a9b-0c1d2e3f4a5b\"";
  // Comparing whole strings pins the field order, the absence of spaces, and that a null "data" is
  // written out rather than left out.
  EXPECT_EQ(
      seen,
      (std::vector<std::string>{
          "{\"type\":\"sync_started\"," + op + ",\"kind\":\"push\"}",
          "{\"type\":\"sync_progressed\"," + op + ",\"done\":1,\"total\":4}",
          "{\"type\":\"sync_progressed\"," + op + ",\"done\":4,\"total\":4}",
          "{\"type\":\"sync_completed\"," + op + "}",
          R"({"type":"live","company_id":-7,"channel":"VendorsChannel","event":"created","at":"t","data":null})",
          R"({"type":"sync_setup","phase":"months","window_index":2,"window_count":12})",
      }));
}

// A delivery that fails is written once at debug level and dropped: the publisher's call
// completes as usual, and the next event is delivered on its own.
TEST(HostEventBus, AFailedDeliveryIsLoggedAndNeverReachesThePublisher) {
  host::LoopbackHost host(std::make_shared<host::AssetBundle>(fixture_web_assets()), {});
  bool fail = true;
  std::vector<std::string> seen;
  host.listen([&](std::string_view, const Json& payload) {
    // exchange clears the flag before the throw, so only the first delivery fails: signed_in true
    // is lost and signed_in false is recorded.
    if (std::exchange(fail, false)) throw std::runtime_error("the page is gone");
    seen.push_back(to_compact(payload));
  });
  HostEventBus bus(host);
  // The failure is a debug record, which the program's default filter drops.
  auto& pipeline = telemetry::Pipeline::instance();
  pipeline.override_filter(*telemetry::LevelFilter::parse("debug"));
  telemetry::LogCapture cap;
  boost::asio::io_context io;
  for (bool signed_in : {true, false}) {
    auto done = boost::asio::co_spawn(io, bus.publish(ports::events::AuthChanged{signed_in}),
                                      boost::asio::use_future);
    io.run();
    io.restart();
    EXPECT_NO_THROW(done.get());
  }
  const auto records = cap.records_for("quorvane_desktop_lib::events");
  // The filter is shared through the pipeline's instance, so it is put back before the checks: a
  // failing ASSERT_EQ returns from the test at once and would skip a later reset.
  pipeline.override_filter(*telemetry::LevelFilter::parse(telemetry::kDefaultDirectives));
  EXPECT_EQ(seen, std::vector<std::string>{R"({"type":"auth_changed","signed_in":false})"});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["level"], "DEBUG");
  EXPECT_EQ(records[0]["fields"]["message"], "event emit failed");
  EXPECT_EQ(records[0]["fields"]["err"], "the page is gone");
}

}  // namespace
}  // namespace qx::desktop
