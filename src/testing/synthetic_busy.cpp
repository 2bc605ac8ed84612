/*
 * Builds a whole company in memory as tables of text rows plus one XML body per voucher. The
 * masters come first, in fixed code ranges, and the vouchers then follow from their codes alone:
 * the row and the XML of a voucher are made by separate functions that derive kind and amount from
 * the code in the same way, so the two agree without sharing data.
 */
#include "testing/synthetic_busy.hpp"

#include <cstdio>

namespace qx::testing {
namespace {

FakeBusyRow master(std::int64_t code, const std::string& name, int type, std::int64_t parent) {
  return {{"Code", std::to_string(code)},
          {"Name", name},
          {"MasterType", std::to_string(type)},
          {"ParentGrp", std::to_string(parent)},
          {"CreationTime", "2020-04-01 10:30:00"}};
}

// The voucher kinds in turn: sale, purchase, receipt, payment, journal, sales return.
struct VoucherKind {
  const char* root;
  int vch_type;
};
constexpr VoucherKind kKinds[] = {{"Sale", 9},     {"Purchase", 2}, {"Receipt", 14},
                                  {"Payment", 19}, {"Journal", 16}, {"SaleReturn", 3}};

}  // namespace

std::string synthetic_voucher_xml(std::int64_t code, const std::string& no, int revision) {
  // Voucher 100001 leaves 5, a sales return. synthetic_voucher_row picks its kind in the same way.
  const auto& k = kKinds[code % 6];
  // The parties run from 1100 to 1299, so the books need 200 of them for each to have its master.
  const std::int64_t party = 1100 + code % 200;
  return std::string("<") + k.root + "><VchNo>" + no + "</VchNo><TmpAccCode>" +
         std::to_string(party) + "</TmpAccCode><Amt>" +
         std::to_string(100 + code % 900 + revision) + ".00</Amt><Narration>Voucher " +
         std::to_string(code) + " revision " + std::to_string(revision) + "</Narration></" +
         k.root + ">";
}

FakeBusyRow synthetic_voucher_row(std::int64_t code, int year, int revision) {
  const auto& k = kKinds[code % 6];
  const int day_of_year = static_cast<int>(code % 360);
  const int month0 = day_of_year / 30;  // 0 = April
  // Code 100001 gives day 281, so month0 is 9, the month January, and the year the one after
  // `year`. The day is 281 % 28 + 1 = 2; staying within 28 makes it valid in February too.
  const int month = (3 + month0) % 12 + 1;
  const int y = month >= 4 ? year : year + 1;
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, month, day_of_year % 28 + 1);
  return {{"VchCode", std::to_string(code)},
          {"VchType", std::to_string(k.vch_type)},
          {"Date", date},
          {"VchNo", std::string(k.root).substr(0, 1) + "-" + std::to_string(code)},
          {"Stamp", std::to_string(revision)},
          {"VchAmtBaseCur", std::to_string(100 + code % 900 + revision) + ".00"},
          {"Cancelled", "0"}};
}

FakeBusyCompany synthetic_busy_books(const SyntheticBusyOptions& o) {
  FakeBusyCompany c;
  c.name = o.name;
  auto& masters = c.tables["Master1"];
  auto& addresses = c.tables["MasterAddressInfo"];
  auto& folio = c.tables["Folio1"];
  c.tables["Tran1"];
  // Groups: primary groups 116 and 117 hold the parties, 120 the items, 125 the accounts.
  masters.push_back(master(116, "Sundry Debtors", 1, 0));
  masters.push_back(master(117, "Sundry Creditors", 1, 0));
  masters.push_back(master(120, "Stock-in-hand", 1, 0));
  masters.push_back(master(125, "Indirect Expenses", 1, 0));
  masters.push_back(master(1001, "North Debtors", 1, 116));
  for (std::size_t i = 0; i < o.parties; ++i) {
    const std::int64_t code = 1100 + static_cast<std::int64_t>(i);
    const bool customer = i % 2 == 0;
    masters.push_back(master(code, (customer ? "Customer " : "Supplier ") + std::to_string(i), 2,
                             customer ? (i % 4 == 0 ? 1001 : 116) : 117));
    addresses.push_back({{"MasterCode", std::to_string(code)},
                         {"Address1", std::to_string(i) + " Market Road"},
                         {"StateCodeLong", "0"}});
    folio.push_back({{"MasterCode", std::to_string(code)},
                     {"MasterType", "2"},
                     {"D1", i % 3 == 0 ? "0" : std::to_string(1000 + i) + ".50"}});
  }
  for (std::size_t i = 0; i < o.accounts; ++i)
    masters.push_back(
        master(5000 + static_cast<std::int64_t>(i), "Expense " + std::to_string(i), 2, 125));
  for (std::size_t i = 0; i < o.items; ++i)
    masters.push_back(
        master(7000 + static_cast<std::int64_t>(i), "Item " + std::to_string(i), 6, 120));
  auto& tran = c.tables["Tran1"];
  for (std::size_t i = 0; i < o.vouchers; ++i) {
    const std::int64_t code = kFirstVoucherCode + static_cast<std::int64_t>(i);
    auto row = synthetic_voucher_row(code, o.year);
    // row[3] is the VchNo column, taken by position, so the order of the columns in
    // synthetic_voucher_row matters. The row is read here before it is moved away.
    c.vouchers[code] = synthetic_voucher_xml(code, row[3].second);
    tran.push_back(std::move(row));
  }
  return c;
}

}  // namespace qx::testing
