// Spreadsheet exports: the voucher register as one table and the bulk-import validation report
// (Summary, Findings when anything is wrong, one tab per source sheet), laid out, styled and
// written as .xlsx by libxlsxwriter. The web UI prepares every cell value; this unit decides the
// tabs, positions, widths, fonts, fills, borders, number formats, panes and filters.
//
//   auto written = write_vouchers_workbook(table, "/home/asha/register.xlsx");
//   if (!written) show(written.error());   // the writer's error text
//
// Rows are streamed (the writer's constant-memory mode keeps one row in memory), and the
// workbook is assembled into a temporary file beside the target that then replaces it, so a
// failure at any step leaves an existing file at the path as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qx::app::exports {

// TableColumn: one column of the register; no width gives 18, 0 hides the column.
struct TableColumn {
  std::string label;
  std::optional<double> width;
  bool money = false;  // numbers (and the footer's) shown as "#,##0.00"
};

// TableExport: the register's one sheet: a header row, the data rows and, after one empty
// row, the total line.
struct TableExport {
  std::string sheet;
  std::vector<TableColumn> columns;
  std::vector<std::vector<Json>> rows;
  std::optional<std::vector<Json>> footer;
};

struct SummaryRow {
  std::string label;
  Json value;
  std::optional<std::string> tone;  // "issue", "warning", "muted"; anything else is plain
};

struct SummaryRows {
  std::string heading;
  std::vector<SummaryRow> rows;
};

struct SummaryTable {
  std::string heading;
  std::vector<std::string> headers;
  std::vector<std::vector<Json>> rows;
};

// SummaryBlock: tagged by "kind": "rows" or "table".
using SummaryBlock = std::variant<SummaryRows, SummaryTable>;

struct ExportRow {
  std::uint32_t row_number = 0;
  std::string status;  // "ISSUE", "WARNING", "SKIPPED" tint the row; anything else is green
  std::string issues;
  std::vector<Json> cells;
};

struct ExportSheet {
  std::string name;
  std::vector<std::string> columns;
  std::vector<ExportRow> rows;
};

struct ExportReport {
  std::string title;
  std::string subtitle;
  std::vector<SummaryBlock> summary;
  std::vector<SummaryBlock> findings;
  std::vector<ExportSheet> sheets;
};

// safe_sheet_name: * / : ? [ \ ] become blanks, white space then apostrophes are stripped
// from both ends, nothing left gives "Sheet", then the first 31 characters, trimmed again.
std::string safe_sheet_name(std::string_view name);

// unique_sheet_name: `base` itself, or with " (2)", " (3)" ... when a name in `taken` equals it
// ignoring ASCII case; the base is cut so that the whole keeps to 31 characters.
std::string unique_sheet_name(const std::string& base, const std::vector<std::string>& taken);

// The writers: nothing, or the writer's error text ("Row or column exceeds Excel's allowed
// limits (1,048,576 x 16,384).", the worksheet-name refusals, the system's error text...).
Result<void, std::string> write_vouchers_workbook(const TableExport& table,
                                                  const std::string& path);
Result<void, std::string> write_import_report_workbook(const ExportReport& report,
                                                       const std::string& path);

}  // namespace qx::app::exports
