// The voucher report request: one inline TDL report, "QXVchReport", that lists the vouchers
// of one company between two dates with their ledger entries, bill allocations, cost-centre
// allocations, inventory entries, accounting allocations and batch allocations. What it asks
// fixes how the reply is laid out (see voucher_reader.hpp), so the definitions are one table.
//
// Also the master-id lookup request, "QXVchByMid", which finds one voucher's GUID.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "adapters/tally/values.hpp"

namespace qx::adapters::tally {

// ReportChild / ReportDefinition: one element of the report's TDL, written
// <KIND NAME="name"><TAG>text</TAG>...</KIND>.
struct ReportChild {
  std::string_view tag;
  std::string_view text;
};
struct ReportDefinition {
  std::string_view kind;  // REPORT, FORM, PART, LINE, FIELD, COLLECTION
  std::string_view name;
  std::span<const ReportChild> children;
};

// voucher_report_definitions: the 71 definitions in the order they are sent.
std::span<const ReportDefinition> voucher_report_definitions();

// voucher_report_envelope: the whole request for `company` (escaped here) from..to.
std::string voucher_report_envelope(std::string_view company, const Date& from, const Date& to);

// voucher_by_master_id_envelope: the collection request whose reply names the GUID of the
// voucher with that master id, over every date Tally can hold.
std::string voucher_by_master_id_envelope(std::string_view company, std::int64_t master_id);

}  // namespace qx::adapters::tally
