#include "desktop/host_event_bus.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/loopback_host.hpp"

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
    auto done = boost::asio::co_spawn(io, bus.publish(e), boost::asio::use_future);
    io.run();
    io.restart();
    done.get();
  }
  const std::string op = "\"operation_id\":\"0193a5b4-7c1d-7e2f-8a9b-0c1d2e3f4a5b\"";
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

}  // namespace
}  // namespace qx::desktop
