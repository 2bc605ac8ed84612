// The workbook preview: one sheet of an uploaded spreadsheet (xlsx, ods, xls) or delimited
// text as a grid of display texts, with the names of all its sheets, so the uploads screens can
// show a workbook without handing the file to the web view.
//
//   auto view = read_workbook(bytes, "Sales", std::nullopt);   // the sheet named Sales
//   if (!view) show(view.error());                             // a sentence for the user
//
// The reply is capped at 1000 rows of 200 cells and says when the sheet holds more. xlsx and
// ods are read with libzip and pugixml, xls with FreeXL, text with a small RFC 4180 reader
// (its delimiter chosen from the first line).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace qx::app::uploads {

inline constexpr std::size_t kPreviewRows = 1000;
inline constexpr std::size_t kPreviewCells = 200;
inline constexpr std::size_t kTextTestBytes = 8192;
// The most a spreadsheet's archive may unpack to for a preview: each part, and every part read
// from it together. A small file that unpacks to far more is refused, not read.
inline constexpr std::uint64_t kWorkbookPartBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kWorkbookTotalBytes = std::uint64_t{128} << 20;

// WorkbookView: the reply of "uploads_workbook", members in this order.
struct WorkbookView {
  std::vector<std::string> sheets;
  std::string sheet;
  std::vector<std::vector<std::string>> rows;
  std::uint64_t first_row = 1;  // 1-based row in the sheet of rows[0]
  std::uint64_t total_rows = 0;
  std::uint64_t total_cols = 0;
  bool truncated = false;
};

// read_workbook: sorted by the first bytes: ZIP or OLE is a spreadsheet, "%PDF" or a zero byte
// in the first 8192 bytes is refused, anything else is delimited text. Fails with the sentence
// the user reads.
Result<WorkbookView, std::string> read_workbook(std::string_view bytes,
                                                std::optional<std::string> sheet,
                                                std::optional<std::uint64_t> index);
// read_spreadsheet: the spreadsheet branch: the sheet named `sheet` exactly, else the one at
// `index` when it exists, else the first.
Result<WorkbookView, std::string> read_spreadsheet(std::string_view bytes,
                                                   const std::optional<std::string>& sheet,
                                                   std::optional<std::uint64_t> index);

// number_text: a number as a cell shows it: whole numbers below 10^15 without a point, others
// with at most 10 decimals and no trailing zeros; infinities and NaN show nothing.
std::string number_text(double v);
// serial_text: a date-time serial as "%Y-%m-%d" (midnight) or "%Y-%m-%d %H:%M"; none when the
// instant cannot be represented.
std::optional<std::string> serial_text(double serial, bool date1904);
// iso_datetime_text: an ISO 8601 date or date-and-time text written like a date-time; none when
// it does not parse.
std::optional<std::string> iso_datetime_text(std::string_view text);

}  // namespace qx::app::uploads
