/*
 * Runs the stub bus on a private event loop and reads back what the log pipeline captured, once
 * with trace enabled and once at info. The pipeline is one shared instance, so each test sets its
 * own filter first and puts the default back at the end.
 */
#include "application/state/stub_event_bus.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "telemetry/capture.hpp"
#include "telemetry/filter.hpp"
#include "telemetry/pipeline.hpp"

namespace qx::app {
namespace {

using telemetry::LevelFilter;
using telemetry::Pipeline;

// The coroutine borrows the bus and the events by reference; this is sound because run() returns
// only after the coroutine has finished, while both are still alive.
void publish_all(StubEventBus& bus, std::vector<ports::Event> events) {
  boost::asio::io_context io;
  boost::asio::co_spawn(
      io,
      [&]() -> Task<void> {
        for (auto& e : events) co_await bus.publish(std::move(e));
      },
      boost::asio::detached);
  io.run();
}

TEST(StubEventBus, DropsEachEventWithOneTraceRecord) {
  Pipeline::instance().override_filter(*LevelFilter::parse("trace"));
  telemetry::LogCapture cap;
  StubEventBus bus;
  publish_all(bus, {ports::events::AuthChanged{.signed_in = true},
                    ports::events::Live{.company_id = 3, .channel = "c", .event = "e"}});
  // Selecting by target keeps records from other code out of the count of two.
  const auto recs = cap.records_for("qx_application::state::stubs");
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0]["level"], "TRACE");
  EXPECT_EQ(recs[0]["fields"]["message"], "stub event-bus dropped event");
  EXPECT_EQ(recs[0]["fields"]["event"], "AuthChanged { signed_in: true }");
  EXPECT_EQ(recs[1]["fields"]["event"],
            R"(Live { company_id: 3, channel: "c", event: "e", at: "", data: null })");
  Pipeline::instance().override_filter(*LevelFilter::parse(telemetry::kDefaultDirectives));
}

TEST(StubEventBus, WritesNothingAtInfo) {
  // Trace ranks below info, so the bus's only record is filtered out and the capture stays empty.
  Pipeline::instance().override_filter(*LevelFilter::parse("info"));
  telemetry::LogCapture cap;
  StubEventBus bus;
  publish_all(bus, {ports::events::TallyHealthChanged{.reachable = false}});
  EXPECT_TRUE(cap.records().empty());
  Pipeline::instance().override_filter(*LevelFilter::parse(telemetry::kDefaultDirectives));
}

}  // namespace
}  // namespace qx::app
