// Fuzz target of the readers of the uploads and books records the cloud sends (the storage
// form, upload items, the push snapshot of a posted voucher, the staged-draft cards): any text
// must never crash them, every failure has a text, and a record read and written reads back to
// the same written text.
//
// The first byte of an input picks the record; the rest is the JSON text.
//
//   build-fuzz/fuzz/uploads_records_fuzz -max_total_time=60 fuzz/corpus/uploads_records_fuzz
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/record.hpp"
#include "ports/agent_records_json.hpp"
#include "ports/uploads_records.hpp"

namespace {

template <class T>
void round_trip(std::string_view text) {
  auto first = qx::json::read_text<T>(text);
  if (!first) {
    if (first.error().message.empty()) std::abort();
    return;
  }
  const std::string written = qx::json::write(*first);
  auto again = qx::json::read_text<T>(written);
  if (!again || qx::json::write(*again) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qx::ports;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 6) {
    case 0:
      round_trip<PresignedPost>(text);
      break;
    case 1:
      round_trip<VaspUploadItem>(text);
      break;
    case 2:
      round_trip<std::vector<VaspUploadItem>>(text);
      break;
    case 3:
      round_trip<TallyPushSnapshot>(text);
      break;
    case 4:
      round_trip<std::optional<TallyPushSnapshot>>(text);
      break;
    default:
      round_trip<DraftBlock>(text);
      break;
  }
  return 0;
}
