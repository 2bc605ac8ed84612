// StubEventBus: the event bus of the application state. It writes one trace record with the
// event's debug form and drops the event; only the shell's own bus reaches the web view.
#pragma once

#include "ports/event_bus.hpp"

namespace qx::app {

class StubEventBus final : public ports::EventBus {
 public:
  Task<void> publish(ports::Event event) override;
};

}  // namespace qx::app
