// What the Busy sync derives from one voucher: from its Tran1 header row (type, reference,
// cancelled flag, a stamp over the header columns that change with an edit, the row as JSON)
// and from its XML (its kind), and the payload that carries them to the cloud.
//
//   auto stamp = busy_voucher_header_stamp(row);     // unchanged stamp: the voucher is not read
//   auto kind = busy_voucher_kind(xml);              // <Sale ...> -> sales_invoice
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/busy_sync/busy_masters.hpp"

namespace qx::app {

std::string busy_vouchers_by_code_query(const std::vector<std::int64_t>& codes);
std::optional<std::int64_t> busy_voucher_type(const ports::BusyRow& row);
std::string busy_voucher_reference(const ports::BusyRow& row, std::int64_t code);
bool busy_voucher_cancelled(const ports::BusyRow& row);
std::string busy_voucher_header_stamp(const ports::BusyRow& row);
std::string busy_row_json(const ports::BusyRow& row);
std::optional<BusyResourceType> busy_voucher_kind(std::string_view xml);
std::string busy_voucher_payload(std::optional<std::int64_t> vch_type, std::string_view header_json,
                                 std::string_view xml, const BusyAccountGroups& groups);

}  // namespace qx::app
