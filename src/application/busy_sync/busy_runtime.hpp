// BusyRuntime: the in-memory state of Busy sync (the running sync with its live progress,
// the caches a sync fills, and a generation that a reset increases). The application state
// holds one behind one lock (Guarded<BusyRuntime>); Busy sync owns its fields and rules.
#pragma once

#include <cstdint>

namespace qx::app {

struct BusyRuntime {
  // generation: increased by every reset (sign-out), so a command can tell that the runtime
  // it claimed was reset while it ran.
  std::uint64_t generation = 0;
};

}  // namespace qx::app
