/*
 * Turns events into JSON and emits them before publish returns to its awaiter; a std::exception on
 * the way is logged, so publish still completes.
 */
#include "desktop/host_event_bus.hpp"

#include <exception>

#include "desktop/host/host.hpp"
#include "telemetry/log.hpp"

namespace qx::desktop {

void emit_event(host::Host& host, const ports::Event& event) {
  try {
    host.emit("qx-event", ports::event_to_json(event));
  } catch (const std::exception& e) {
    QX_DEBUG("quorvane_desktop_lib::events", "event emit failed", {"err", e.what()});
  }
}

Task<void> HostEventBus::publish(ports::Event event) {
  emit_event(*host_, event);
  co_return;
}

}  // namespace qx::desktop
