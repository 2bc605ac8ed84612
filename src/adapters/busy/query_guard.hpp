// The read-only guard: what may be sent to Busy as a query. Only one plain SELECT statement
// passes; anything that could change Busy's books, or hide a second statement, is refused
// before it leaves the program. The guard refuses rather than repairs.
//
//   guard_query("  select Name from Master1 ")   // "select Name from Master1"
//   guard_query("select 1; drop table Master1")  // BusyError::write_blocked()
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "ports/busy_error.hpp"

namespace qx::adapters::busy {

inline constexpr std::size_t kMaxQueryBytes = 4000;

// guard_query: the trimmed query, or write_blocked (not a single plain SELECT) or refused
// (not plain ASCII, or too long).
Result<std::string, ports::BusyError> guard_query(std::string_view query);

// query_about: the plain table name after the first FROM outside quotes, for log records;
// empty when there is none or it is not a plain name.
std::string query_about(std::string_view query);

// voucher_xml_problem: nothing when the reply holds one whole XML element, else the problem
// ("the reply does not hold a voucher", "the voucher's XML stops before its end").
std::optional<std::string> voucher_xml_problem(std::string_view reply);

}  // namespace qx::adapters::busy
