// Fuzz target of the voucher report reader: arbitrary bytes must never crash or hang it, and
// what it answers must keep its promises (a complete report's vouchers carry their identity;
// an incomplete one says why; reading is deterministic).
//
// Built with QX_BUILD_FUZZ. With clang it is a libFuzzer target:
//   voucher_reader_fuzz -max_total_time=600 corpus/
// With g++ (no libFuzzer) `main` mutates a few report-shaped seeds for a time budget:
//   voucher_reader_fuzz [seconds=60] [seed]
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/tally/voucher_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view reply(reinterpret_cast<const char*>(data), size);
  auto report = qx::adapters::tally::parse_voucher_report(reply);
  for (const auto& v : report.items) {
    if (v.guid.empty() || v.voucher_type.empty()) std::abort();
    for (const auto& e : v.entries)
      if (e.ledger.empty()) std::abort();
    for (const auto& i : v.inventory_entries)
      if (i.stock_item.empty()) std::abort();
  }
  if (report.fault && report.fault->empty()) std::abort();
  auto again = qx::adapters::tally::parse_voucher_report(reply);
  if (again.items != report.items || again.fault != report.fault) std::abort();
  return 0;
}

#ifndef QX_LIBFUZZER
int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  std::mt19937_64 rng(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);
  const std::vector<std::string> seeds = {
      "<ENVELOPE><VOUCHER><GUID>g</GUID><VOUCHERTYPENAME>S</VOUCHERTYPENAME><ENTRY><LEDGERNAME>"
      "A &amp; B</LEDGERNAME><AMOUNT>-1</AMOUNT><BILLALLOC><BILLREF>x</BILLREF></BILLALLOC>"
      "<CATALLOC><CCCATEGORY>P</CCCATEGORY><CCALLOC><CCNAME>N</CCNAME></CCALLOC></CATALLOC>"
      "</ENTRY><ITEM><STOCKITEMNAME>W</STOCKITEMNAME><ACCALLOC><ACCLEDGERNAME>S</ACCLEDGERNAME>"
      "</ACCALLOC><BATCHALLOC><GODOWNNAME>&#4; M</GODOWNNAME></BATCHALLOC></ITEM></VOUCHER>"
      "</ENVELOPE>",
      "<VOUCHER><GUID>a</GUID><VOUCHERTYPENAME>J</VOUCHERTYPENAME></VOUCHER><VOUCHER><GUID>b",
  };
  const std::string pieces[] = {"<VOUCHER>", "</VOUCHER>", "<ENTRY>", "</ENTRY>", "<CATALLOC>",
                                "<CCALLOC>", "&#4;",       "&amp;",   "<GUID>",   "</GUID>",
                                "<",         ">",          "/"};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::size_t runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::string input = seeds[rng() % seeds.size()];
    for (int k = 0, n = 1 + static_cast<int>(rng() % 8); k < n && !input.empty(); ++k) {
      std::size_t at = rng() % input.size();
      switch (rng() % 4) {
        case 0:
          input[at] = static_cast<char>(rng());
          break;
        case 1:
          input.erase(at, 1 + rng() % 16);
          break;
        case 2:
          input.insert(at, pieces[rng() % std::size(pieces)]);
          break;
        default:
          input.resize(at);
          break;
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    ++runs;
  }
  std::printf("voucher_reader_fuzz: %zu inputs in %d s, no failure\n", runs, seconds);
  return 0;
}
#endif
