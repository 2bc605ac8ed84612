// PostingState: the in-memory state of posting documents to Tally. The application state
// holds one behind one lock (Guarded<PostingState>), created empty: nothing in progress, no
// times recorded, empty caches. The posting commands own its fields and rules.
#pragma once

#include <chrono>
#include <optional>

#include "common/guarded.hpp"
#include "ports/port_types.hpp"

namespace qx::app {

struct PostingState {
  // push_started_at: when "uploads_push_to_tally" last began; none until it does.
  std::optional<ports::UtcTime> push_started_at;
};

// posted_recently: whether a push of an upload into Tally began less than 45 s before `now`.
inline bool posted_recently(const Guarded<PostingState>& posting, ports::UtcTime now) {
  constexpr auto kWindow = std::chrono::seconds(45);
  return posting.with([&](const PostingState& p) {
    return p.push_started_at && now >= *p.push_started_at && now - *p.push_started_at < kWindow;
  });
}

}  // namespace qx::app
