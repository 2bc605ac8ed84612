// PostingState: the in-memory state of posting documents to Tally. The application state
// holds one behind one lock (Guarded<PostingState>), created empty: nothing in progress, no
// times recorded, empty caches. The posting commands own its fields and rules.
#pragma once

#include <optional>

#include "ports/port_types.hpp"

namespace qx::app {

struct PostingState {
  // push_started_at: when "uploads_push_to_tally" last began; none until it does.
  std::optional<ports::UtcTime> push_started_at;
};

}  // namespace qx::app
