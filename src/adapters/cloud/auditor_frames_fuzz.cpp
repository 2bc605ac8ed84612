// Fuzz target of the auditor's event-stream reader: any body, cut into chunks anywhere, must
// never crash it, and the frames it gives keep their promises: each is a JSON object with a
// text "type"; the same body gives the same frames whether it arrives whole or in pieces.
//
// The first byte of an input sets where the body is cut; the rest is the body.
//
//   build-fuzz/fuzz/auditor_frames_fuzz -max_total_time=60 fuzz/corpus/auditor_frames_fuzz
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "adapters/cloud/auditor_frames.hpp"

namespace {

using qx::adapters::cloud::EventStreamState;

std::vector<qx::Json> read_in_pieces(std::string_view body, std::size_t piece) {
  EventStreamState state;
  std::vector<qx::Json> out;
  for (std::size_t at = 0; at < body.size(); at += piece)
    for (auto& f : feed_chunk(state, body.substr(at, piece))) out.push_back(std::move(f));
  for (auto& f : finish_lines(state)) out.push_back(std::move(f));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 17;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto whole = read_in_pieces(body, body.size() + 1);
  for (const auto& frame : whole) {
    if (!frame.is_object()) std::abort();
    const auto type = frame.find("type");
    if (type == frame.end() || !type->is_string() || type->get_ref<const std::string&>().empty())
      std::abort();
  }
  if (read_in_pieces(body, piece) != whole) std::abort();
  return 0;
}
