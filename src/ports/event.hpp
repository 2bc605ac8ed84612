// Event: the notices the program pushes to the web UI unasked (Tally's health, sync progress,
// sign-in changes, live-events frames). The JSON form is one flat object: "type" first, then
// the variant's fields in declared order.
//
//   Event e = events::AuthChanged{.signed_in = false};
//   to_compact(event_to_json(e)) == R"({"type":"auth_changed","signed_in":false})"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.hpp"
#include "common/uuid.hpp"

namespace qx::ports {

namespace events {

struct TallyHealthChanged {
  bool reachable = false;
};
struct SyncStarted {
  Uuid operation_id;
  std::string kind;
};
// SyncSetup: preparation of a run before any batch exists.
struct SyncSetup {
  std::string phase;
  std::uint32_t window_index = 0;
  std::uint32_t window_count = 0;
};
struct SyncProgressed {
  Uuid operation_id;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};
struct SyncCompleted {
  Uuid operation_id;
};
struct SyncFailed {
  Uuid operation_id;
  std::string error_code;
};
struct AuthChanged {
  bool signed_in = false;
};
// Live: one live-events envelope, inline. `company_id` is the company the websocket was
// connected as; `at` the time of receipt here (RFC 3339); `data` the server's payload as is.
struct Live {
  std::int64_t company_id = 0;
  std::string channel;
  std::string event;
  std::string at;
  Json data;
};

}  // namespace events

using Event = std::variant<events::TallyHealthChanged, events::SyncStarted, events::SyncSetup,
                           events::SyncProgressed, events::SyncCompleted, events::SyncFailed,
                           events::AuthChanged, events::Live>;

// event_type: the variant's tag, e.g. "sync_progressed".
std::string_view event_type(const Event& event);
Json event_to_json(const Event& event);
// event_debug: the variant name and its named fields, for log records:
//   SyncFailed { operation_id: 0193…, error_code: "QX-INT-NET" }
std::string event_debug(const Event& event);

}  // namespace qx::ports
