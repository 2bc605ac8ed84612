/*
 * Implements the feed without a connection: each operation ignores its arguments and finishes with
 * success, so a caller can await it just as it would a real feed.
 */
#include "ports/live_event_feed.hpp"

#include <ostream>

namespace qx::ports {

void StubLiveEvents::write_debug_name(std::ostream& out) const { out << "StubLiveEvents"; }

Task<Result<void, std::string>> StubLiveEvents::subscribe(std::string, std::optional<Json>) {
  co_return Result<void, std::string>{};
}

Task<Result<void, std::string>> StubLiveEvents::unsubscribe(std::string, std::optional<Json>) {
  co_return Result<void, std::string>{};
}

Task<void> StubLiveEvents::connect_as(std::optional<std::string>, std::optional<std::int64_t>) {
  co_return;
}

}  // namespace qx::ports
