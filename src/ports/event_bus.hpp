// EventBus: the port through which events leave the core. One shared instance serves every
// holder; publish may be called from any task, also from several at once. Publishing never
// fails towards the caller: an event that cannot be delivered is lost and the bus logs why.
#pragma once

#include <memory>

#include "common/task.hpp"
#include "ports/event.hpp"

namespace qx::ports {

class EventBus {
 public:
  virtual ~EventBus() = default;
  virtual Task<void> publish(Event event) = 0;
};

using EventBusPtr = std::shared_ptr<EventBus>;

}  // namespace qx::ports
