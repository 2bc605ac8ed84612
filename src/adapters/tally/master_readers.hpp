// Readers of Tally's master replies: ledgers, groups, cost centres, inventory masters,
// voucher types, ledger balances, stock items, name lists and the first company of a reply.
//
// Each reads the reply once as a stream of XmlReader events and never fails; a list reader
// answers a ReadList (read_list.hpp), which says whether the reply broke off. The record
// readers are tables of fields over one walk (record_walk.hpp), as the voucher reader is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/tally/read_list.hpp"
#include "adapters/tally/xml_reader.hpp"
#include "ports/tally_records.hpp"

namespace qx::adapters::tally {

ReadList<ports::TallyLedger> read_ledgers(std::string_view reply);
// read_inventory_masters: one record per complete `tag` element ("UNIT", "STOCKGROUP",
// "STOCKITEM"), each with the kind label ("unit", "stock_group", "stock_item").
ReadList<ports::TallyInventoryMaster> read_inventory_masters(std::string_view reply,
                                                             std::string_view tag,
                                                             std::string_view kind);
// read_element_names: the NAME attribute (decoded, trimmed, non-empty) of every start or
// empty element with that tag, at any depth, duplicates kept.
ReadList<std::string> read_element_names(std::string_view reply, std::string_view tag);
// push_name_attribute: appends the element's NAME (decoded, trimmed) when it has one.
void push_name_attribute(const XmlEvent& element, std::vector<std::string>& names);
// read_company_names: the names of a company listing (NAME attributes and NAME children of
// COMPANY elements), in order, exact duplicates dropped.
ReadList<std::string> read_company_names(std::string_view reply);
// read_first_company: the first COMPANY with a name (the attribute wins over a NAME child).
std::optional<ports::TallyCompanyRef> read_first_company(std::string_view reply);

ReadList<ports::TallyGroup> read_groups(std::string_view reply);
ReadList<ports::TallyCostCentre> read_cost_centres(std::string_view reply);
ReadList<ports::TallyVoucherType> read_voucher_types(std::string_view reply);
ReadList<ports::LedgerBalance> read_ledger_balances(std::string_view reply);
ReadList<ports::TallyStockItem> read_stock_items(std::string_view reply);
// latest_date_in_reply: the greatest date among the reply's DATE elements.
std::optional<ports::Date> latest_date_in_reply(std::string_view reply);

// Quantity of the stock report: "12.5 Nos", "(-) 4 Nos"; the number and its unit word.
struct StockQuantity {
  std::optional<double> qty;
  std::optional<std::string> unit;
};
StockQuantity parse_stock_quantity(const std::optional<std::string>& text);

}  // namespace qx::adapters::tally
