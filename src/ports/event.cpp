/*
 * Gives an Event its tag, its JSON form and its log form. event_type maps the variant's index to a
 * tag, and event_to_json writes that tag before visiting the held alternative for its fields.
 * event_debug visits separately and spells the struct names itself, so a new alternative needs a
 * tag here and a handler in both visits.
 */
#include "ports/event.hpp"

#include "ports/error_text.hpp"

namespace qx::ports {

namespace {

// Merges several lambdas into one visitor. The using-declaration puts their call operators into
// one overload set; without it a call would be ambiguous between the bases. As no handler here is
// generic, an alternative without one fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

std::string_view event_type(const Event& event) {
  // Indexed by position, so the tags must stand in the order of the Event alternatives:
  // AuthChanged is at index 6 and gets "auth_changed".
  static constexpr std::string_view kTags[] = {
      "tally_health_changed", "sync_started", "sync_setup",   "sync_progressed",
      "sync_completed",       "sync_failed",  "auth_changed", "live"};
  // Checks the number of tags only. Swapping two tags, or reordering the variant, still compiles
  // and would mislabel events.
  static_assert(std::size(kTags) == std::variant_size_v<Event>);
  return kTags[event.index()];
}

Json event_to_json(const Event& event) {
  Json j = Json::object();
  // Set before the visit because members print in insertion order, and "type" has to come first.
  // The assignments in each handler follow the declared field order for the same reason.
  j["type"] = std::string(event_type(event));
  std::visit(
      Overload{
          [&](const events::TallyHealthChanged& e) { j["reachable"] = e.reachable; },
          [&](const events::SyncStarted& e) {
            j["operation_id"] = e.operation_id.to_string();
            j["kind"] = e.kind;
          },
          [&](const events::SyncSetup& e) {
            j["phase"] = e.phase;
            j["window_index"] = e.window_index;
            j["window_count"] = e.window_count;
          },
          [&](const events::SyncProgressed& e) {
            j["operation_id"] = e.operation_id.to_string();
            j["done"] = e.done;
            j["total"] = e.total;
          },
          [&](const events::SyncCompleted& e) { j["operation_id"] = e.operation_id.to_string(); },
          [&](const events::SyncFailed& e) {
            j["operation_id"] = e.operation_id.to_string();
            j["error_code"] = e.error_code;
          },
          [&](const events::AuthChanged& e) { j["signed_in"] = e.signed_in; },
          [&](const events::Live& e) {
            j["company_id"] = e.company_id;
            j["channel"] = e.channel;
            j["event"] = e.event;
            j["at"] = e.at;
            // Nested as a JSON value, not as quoted text; a null payload still appears, as
            // "data":null.
            j["data"] = e.data;
          },
      },
      event);
  return j;
}

std::string event_debug(const Event& event) {
  // Returns std::string so that a literal can be joined to it with +; std::to_string would print a
  // bool as 1 or 0.
  auto b = [](bool v) { return std::string(v ? "true" : "false"); };
  auto q = [](const std::string& s) { return debug_quoted(s); };
  // std::visit needs the same return type from each handler, and here they all yield std::string.
  return std::visit(Overload{
                        [&](const events::TallyHealthChanged& e) {
                          return "TallyHealthChanged { reachable: " + b(e.reachable) + " }";
                        },
                        [&](const events::SyncStarted& e) {
                          return "SyncStarted { operation_id: " + e.operation_id.to_string() +
                                 ", kind: " + q(e.kind) + " }";
                        },
                        [&](const events::SyncSetup& e) {
                          return "SyncSetup { phase: " + q(e.phase) +
                                 ", window_index: " + std::to_string(e.window_index) +
                                 ", window_count: " + std::to_string(e.window_count) + " }";
                        },
                        [&](const events::SyncProgressed& e) {
                          return "SyncProgressed { operation_id: " + e.operation_id.to_string() +
                                 ", done: " + std::to_string(e.done) +
                                 ", total: " + std::to_string(e.total) + " }";
                        },
                        [&](const events::SyncCompleted& e) {
                          return "SyncCompleted { operation_id: " + e.operation_id.to_string() +
                                 " }";
                        },
                        [&](const events::SyncFailed& e) {
                          return "SyncFailed { operation_id: " + e.operation_id.to_string() +
                                 ", error_code: " + q(e.error_code) + " }";
                        },
                        [&](const events::AuthChanged& e) {
                          return "AuthChanged { signed_in: " + b(e.signed_in) + " }";
                        },
                        [&](const events::Live& e) {
                          // The payload goes in as compact JSON without further quoting, while the
                          // text fields go through debug_quoted.
                          return "Live { company_id: " + std::to_string(e.company_id) +
                                 ", channel: " + q(e.channel) + ", event: " + q(e.event) +
                                 ", at: " + q(e.at) + ", data: " + to_compact(e.data) + " }";
                        },
                    },
                    event);
}

}  // namespace qx::ports
