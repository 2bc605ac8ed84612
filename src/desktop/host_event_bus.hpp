// HostEventBus: the shell's EventBus: every Event becomes the UI event "qx-event" to every
// web view, its payload the event's JSON object ("type" first, then the fields in order).
#pragma once

#include <memory>

#include "ports/event_bus.hpp"

namespace qx::desktop {

namespace host {
class Host;
}

class HostEventBus final : public ports::EventBus {
 public:
  explicit HostEventBus(host::Host& host) : host_(&host) {}
  // EventBus
  Task<void> publish(ports::Event event) override;

 private:
  host::Host* host_;
};

// emit_event: publish's whole work, done before it first yields.
void emit_event(host::Host& host, const ports::Event& event);

}  // namespace qx::desktop
