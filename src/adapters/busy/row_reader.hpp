// Row reader: a Busy query reply (an ADO recordset persisted as XML) as rows. The rows are the
// "z:row" children of the first "rs:data" element, one attribute per column; the schema part
// and everything else is passed over.
//
//   auto set = read_busy_rows(decoded.text);
//   if (!set) return BusyError::unreadable(set.error().display());
//   for (const BusyRow& row : set->rows) row.at("Name");
//
// A small reader of our own rather than pugixml: a cut-off reply must be told apart from a
// garbled one (with the rows read so far), and a bad attribute must name its row and column,
// which a whole-document parser does not report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "ports/busy_client.hpp"

namespace qx::adapters::busy {

using ports::BusyRow;

struct BusyRowSet {
  std::vector<BusyRow> rows;
  std::uint64_t cleaned = 0;  // control characters removed from values, all rows
};

struct BusyReplyError {
  enum class Kind { NotXml, NotRows, Truncated, BadValue };
  Kind kind = Kind::NotRows;
  std::uint64_t position = 0;  // NotXml: byte offset of the faulty markup
  std::uint64_t rows = 0;      // Truncated: rows read before the end
  std::uint64_t row = 0;       // BadValue: both counted from 1
  std::uint64_t column = 0;

  static BusyReplyError not_xml(std::uint64_t position) { return {Kind::NotXml, position}; }
  static BusyReplyError not_rows() { return {Kind::NotRows}; }
  static BusyReplyError truncated(std::uint64_t rows) { return {Kind::Truncated, 0, rows}; }
  static BusyReplyError bad_value(std::uint64_t row, std::uint64_t column) {
    return {Kind::BadValue, 0, 0, row, column};
  }

  std::string display() const;
  bool operator==(const BusyReplyError&) const = default;
};

// read_busy_rows: every row of the reply, or the first fault. Never a partial list.
Result<BusyRowSet, BusyReplyError> read_busy_rows(std::string_view text);

}  // namespace qx::adapters::busy
