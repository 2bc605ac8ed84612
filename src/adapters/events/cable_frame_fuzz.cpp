// Fuzz target of the live-events frame reader: any text frame must never crash it, and a
// frame it reads as a message keeps its promises (its data is an object without "event";
// reading again gives the same class).
//
//   build-fuzz/fuzz/cable_frame_fuzz -max_total_time=60 fuzz/corpus/cable_frame_fuzz
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "adapters/events/cable_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qx::adapters::events;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const CableFrame frame = parse_cable_frame(text);
  if (parse_cable_frame(text).index() != frame.index()) std::abort();
  if (const auto* m = std::get_if<frames::Message>(&frame)) {
    if (!m->data.is_object() || m->data.contains("event")) std::abort();
    (void)channel_of_identifier(m->identifier);
  }
  (void)channel_of_identifier(text);
  return 0;
}
