/*
 * Logs the debug text of a published event and completes without awaiting anything else.
 */
#include "application/state/stub_event_bus.hpp"

#include "telemetry/log.hpp"

namespace qx::app {

Task<void> StubEventBus::publish(ports::Event event) {
  QX_TRACE("qx_application::state::stubs", "stub event-bus dropped event",
           {"event", ports::event_debug(event)});
  co_return;
}

}  // namespace qx::app
