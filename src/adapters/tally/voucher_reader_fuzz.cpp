// Fuzz target of the voucher report reader: arbitrary bytes must never crash or hang it, and
// what it answers must keep its promises (a complete report's vouchers carry their identity;
// an incomplete one says why; reading is deterministic, and a reply read while it arrives, or
// read in parts at its end, reads as the whole reply).
//
// A libFuzzer target, built with QX_BUILD_FUZZ (scripts/fuzz.sh):
//   voucher_reader_fuzz -max_total_time=600 corpus/
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/tally/voucher_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view reply(reinterpret_cast<const char*>(data), size);
  auto report = qx::adapters::tally::read_vouchers(reply);
  for (const auto& v : report.items) {
    if (v.guid.empty() || v.voucher_type.empty()) std::abort();
    for (const auto& e : v.entries)
      if (e.ledger.empty()) std::abort();
    for (const auto& i : v.inventory_entries)
      if (i.stock_item.empty()) std::abort();
  }
  if (report.fault && report.fault->empty()) std::abort();
  auto again = qx::adapters::tally::read_vouchers(reply);
  if (again.items != report.items || again.fault != report.fault) std::abort();
  // Read while it arrives, in pieces of a size the input picks, the reply reads the same.
  const std::size_t step = size == 0 ? 1 : 1 + data[size / 2] % 97;
  qx::adapters::tally::VoucherReportReader arriving(size % 3 == 0 ? 0 : size);
  for (std::size_t n = step; n < size; n += step) arriving.read_arrived(reply.substr(0, n));
  auto pieces = arriving.finish(reply);
  if (pieces.items != report.items || pieces.fault != report.fault) std::abort();
  // Read while it arrives in a few long pieces, and at the end, in parts (each read as it is
  // handed out), the reply reads the same.
  const qx::adapters::tally::VoucherReportReader::Helpers helpers{
      .spawn = [](std::function<void()> task) { task(); },
      .parts = size == 0 ? std::size_t{2} : std::size_t{2} + data[0] % 5,
      .least_part_bytes = 1 + size / 16};
  qx::adapters::tally::VoucherReportReader split(size);
  for (std::size_t n = 100; n < size; n += 100 + size / 3)
    split.read_arrived(reply.substr(0, n), helpers);
  auto parted = split.finish(reply, helpers);
  if (parted.items != report.items || parted.fault != report.fault) std::abort();
  return 0;
}
