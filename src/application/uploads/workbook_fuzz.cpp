// Fuzz target of the workbook preview reader (xlsx and ods through the ZIP reader, xls, and
// delimited text): any file must never crash or hang it, and what it answers keeps its
// promises: at most 1000 rows of at most 200 cells, every cell text valid UTF-8, the sheet
// shown among the sheets named, a refusal with a sentence; reading again gives the same answer.
//
// The first byte of an input picks the sheet asked for (none, the second by index, or one by
// name); the rest is the file.
//
//   build-fuzz/fuzz/workbook_fuzz -max_total_time=60 fuzz/corpus/workbook_fuzz
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "application/uploads/workbook.hpp"
#include "common/text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qx::app::uploads;
  if (size == 0) return 0;
  std::optional<std::string> sheet;
  std::optional<std::uint64_t> index;
  if (data[0] % 3 == 1) index = 1;
  if (data[0] % 3 == 2) sheet = "Sheet2";
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto view = read_workbook(bytes, sheet, index);
  const auto again = read_workbook(bytes, sheet, index);
  if (view.has_value() != again.has_value()) std::abort();
  if (!view) {
    if (view.error().empty() || view.error() != again.error()) std::abort();
    return 0;
  }
  if (view->rows.size() > kPreviewRows || view->rows != again->rows ||
      view->sheets != again->sheets || view->sheet != again->sheet)
    std::abort();
  for (const auto& row : view->rows) {
    if (row.size() > kPreviewCells) std::abort();
    for (const auto& cell : row)
      if (!qx::text::is_valid_utf8(cell)) std::abort();
  }
  if (!view->sheets.empty() &&
      std::find(view->sheets.begin(), view->sheets.end(), view->sheet) == view->sheets.end())
    std::abort();
  return 0;
}
