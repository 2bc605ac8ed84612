// How the UI's export descriptions are read: each record from an object by its keys or from an
// array of its values in key order; lists that default to empty refuse null; a summary block is
// tagged by "kind" ("rows" or "table"), which may stand anywhere among its keys.
#pragma once

#include "application/exports/xlsx_export.hpp"
#include "common/json/record.hpp"

namespace qx::app::exports {

// The pointer is unnamed and unused; its type alone picks the overload. Field order matters,
// because array input is matched by position: label, width, money. Swapping two lines would change
// what such an array means. A column without "money" gets false.
inline auto json_record(const TableColumn*) {
  using namespace qx::json;
  return record<TableColumn>("TableColumn", field("label", &TableColumn::label),
                             field("width", &TableColumn::width).omittable(),
                             field("money", &TableColumn::money).defaulted(false));
}

// A table may come without rows or footer, but sheet and columns carry no default.
inline auto json_record(const TableExport*) {
  using namespace qx::json;
  return record<TableExport>("TableExport", field("sheet", &TableExport::sheet),
                             field("columns", &TableExport::columns),
                             field("rows", &TableExport::rows).defaulted(),
                             field("footer", &TableExport::footer).omittable());
}

// Only the tone may be left out.
inline auto json_record(const SummaryRow*) {
  using namespace qx::json;
  return record<SummaryRow>("SummaryRow", field("label", &SummaryRow::label),
                            field("value", &SummaryRow::value),
                            field("tone", &SummaryRow::tone).omittable());
}

// "kind" is not listed because the SummaryBlock codec removes it first:
// {"kind":"rows","heading":"Totals","rows":[]} arrives here as {"heading":"Totals","rows":[]}.
inline auto json_record(const SummaryRows*) {
  using namespace qx::json;
  return record<SummaryRows>("Rows", field("heading", &SummaryRows::heading),
                             field("rows", &SummaryRows::rows));
}

// Like the rows variant, this has no defaults, so an empty table still spells out its "rows" list.
inline auto json_record(const SummaryTable*) {
  using namespace qx::json;
  return record<SummaryTable>("Table", field("heading", &SummaryTable::heading),
                              field("headers", &SummaryTable::headers),
                              field("rows", &SummaryTable::rows));
}

// Without "issues" the text is empty, and without "cells" the list is empty.
inline auto json_record(const ExportRow*) {
  using namespace qx::json;
  return record<ExportRow>("ExportRow", field("row_number", &ExportRow::row_number),
                           field("status", &ExportRow::status),
                           field("issues", &ExportRow::issues).defaulted(std::string()),
                           field("cells", &ExportRow::cells).defaulted());
}

inline auto json_record(const ExportSheet*) {
  using namespace qx::json;
  return record<ExportSheet>("ExportSheet", field("name", &ExportSheet::name),
                             field("columns", &ExportSheet::columns),
                             field("rows", &ExportSheet::rows).defaulted());
}

// Title and subtitle carry no default; a report with just those two has three empty lists.
inline auto json_record(const ExportReport*) {
  using namespace qx::json;
  return record<ExportReport>("ExportReport", field("title", &ExportReport::title),
                              field("subtitle", &ExportReport::subtitle),
                              field("summary", &ExportReport::summary).defaulted(),
                              field("findings", &ExportReport::findings).defaulted(),
                              field("sheets", &ExportReport::sheets).defaulted());
}

}  // namespace qx::app::exports

namespace qx::json {

// Written by hand because the block is a variant, not a struct with a field list. The
// specialization has to be declared before code that would otherwise instantiate the general Codec
// for this type, such as reading the report's `summary` list.
template <>
struct Codec<app::exports::SummaryBlock> {
  // Returns false with the error left on `c`.
  static bool read(Cursor& c, app::exports::SummaryBlock& out);
  static void write(Writer& w, const app::exports::SummaryBlock& v);
};

}  // namespace qx::json
