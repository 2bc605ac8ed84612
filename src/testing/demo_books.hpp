// The demo sandbox's books: Demo Traders' Tally company for the financial year that holds a
// given day, its ledgers named as the demo's documents name them, and the current account
// statement of its bank (HDFC Bank) for the 30 days up to that day. Kept apart from the sandbox
// so tests can check what the demo shows against the book.
//
//   const auto days = qx::testing::DemoDays::now();
//   auto books = qx::testing::make_demo_books(days);
//   const auto bank = qx::testing::demo_bank_account(books, days);  // bank.sheet is the CSV
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "testing/fake_cloud_banking.hpp"
#include "testing/synthetic_company.hpp"

namespace qx::testing {

// iso_date: "YYYY-MM-DD" of Tally's "YYYYMMDD".
std::string iso_date(const std::string& d);

// The demo's days: its book is the financial year that holds today (the year the banking
// screens match in), so what a newcomer meets is dated this year, days before today.
struct DemoDays {
  std::chrono::sys_days today;
  int year_from = 0;  // the financial year begins on 1 April of this year

  static DemoDays now();
  static DemoDays on(std::chrono::sys_days today);
  // ago: "YYYY-MM-DD" of `n` days before today, never before the year's first day.
  std::string ago(int n) const;
  // tomorrow: "YYYYMMDD" of the day after today (the book is kept up to today).
  std::string tomorrow() const;
  // last_month_end: the last day of the month before this one (the year's first day in April).
  std::string last_month_end() const;
  // month_of: the English name of the month of a "YYYY-MM-DD" day.
  static std::string month_of(const std::string& day);
};

// make_demo_books: Demo Traders' book of the year that holds `days.today`, up to that day,
// with the ledgers the demo's documents and the cloud's own chart name (see demo_books.cpp).
SyntheticCompany make_demo_books(const DemoDays& days);

// closing_balances: each ledger's closing balance in paise (a debit positive), as Tally reads.
std::map<std::string, std::int64_t> closing_balances(const SyntheticCompany& books);

// DemoRent: the month's rent the book has not booked (last month's; April's own in April), as the
// bank paid it and the agent drafts it: the landlord's bill (its number "RENT/YYYYMM") on the
// month's last day, `billed` (the year's first day in April), debiting the rent and the GST on it
// (by head: CGST, SGST, IGST), keeping back the TDS under section 194-I and owing the landlord the
// rest, `due`, which HDFC Bank paid on `paid`: the same day, or the statement's first day when
// the bill is older than the statement's 30 days. Days are "YYYY-MM-DD".
struct DemoRent {
  std::string month;           // "November"
  std::string month_and_year;  // "November 2026"
  std::string bill, billed, paid;
  std::string landlord;
  std::int64_t rent = 0, tds = 0, due = 0;
  std::array<std::int64_t, 3> tax{};
};
DemoRent demo_rent(const SyntheticCompany& books, const DemoDays& days);

// The bank account of the demo and its statement of the 30 days up to today: the lines are the
// bank ledger's own lines in the book (its receipts, payments and transfers; money in where the
// ledger is debited), each with its voucher in `account.book`, and four lines no voucher of the
// book explains yet: the rent the bank paid the landlord (demo_rent, whose vouchers the agent
// drafts), the quarter's SMS alert charges and interest, which the book books once a quarter is
// out of the statement's 30 days, and a transfer of unknown origin. The opening balance is the
// ledger's balance in the book before the first line, so the statement's running balance is the
// book's plus what the bank has that the book has not yet.
struct DemoBankAccount {
  FakeBankAccountSeed account;  // its lines are the statement's, oldest first
  std::int64_t opening_paise = 0;
  std::string sheet;  // the statement as the CSV a newcomer imports (read_statement_sheet)
};
DemoBankAccount demo_bank_account(const SyntheticCompany& books, const DemoDays& days);

// add_rent_drafts: an Other document (upload 7001, "Rent agreement <month>.pdf") with the agent's
// balanced drafts of the rent the book has not booked (demo_rent), as the book books every other
// month's: the landlord's bill, a Journal on its day debiting Rent at the book's monthly rent and
// the input CGST and SGST on it, crediting TDS Payable the TDS under section 194-I kept back and
// the landlord (its vendor line, the vendor with its GSTIN and PAN, whom the draft names as its
// party) the rest; then that bill's payment, a Payment on the day the bank paid it debiting the
// landlord and crediting HDFC Bank. Answers the drafts' ids, the bill's first.
std::pair<std::int64_t, std::int64_t> add_rent_drafts(FakeCloud& cloud,
                                                      const SyntheticCompany& books,
                                                      const DemoDays& days);
// kLandlordVendor: the cloud's vendor id of the landlord the rent drafts name.
inline constexpr std::int64_t kLandlordVendor = 504;

// last_voucher_numbers: the highest number of each voucher type in the book ("Payment" -> 512),
// which the cloud's own vouchers of that type carry on from (number_vouchers_on_from).
std::map<std::string, std::int64_t> last_voucher_numbers(const SyntheticCompany& books);

}  // namespace qx::testing
