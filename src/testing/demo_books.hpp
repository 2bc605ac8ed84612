// The demo sandbox's books: Demo Traders' Tally company for the financial year that holds a
// given day, its ledgers named as the demo's documents name them, and the current account
// statement of its bank (HDFC Bank) for the 30 days up to that day. Kept apart from the sandbox
// so tests can check what the demo shows against the book.
//
//   const auto days = qx::testing::DemoDays::now();
//   auto books = qx::testing::make_demo_books(days);
//   const auto bank = qx::testing::demo_bank_account(books, days);  // bank.sheet is the CSV
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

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

// The bank account of the demo and its statement of the 30 days up to today: the lines are the
// bank ledger's own lines in the book (its receipts, payments and transfers; money in where the
// ledger is debited), each with its voucher in `account.book`, and three lines no voucher explains
// yet (the quarter's SMS alert charges and interest, which the book books once a quarter is out of
// the statement's 30 days, and a transfer of unknown origin). The opening balance is the ledger's
// balance in the book before the first line, so the statement's running balance is the book's
// plus what the bank has that the book has not yet.
struct DemoBankAccount {
  FakeBankAccountSeed account;  // its lines are the statement's, oldest first
  std::int64_t opening_paise = 0;
  std::string sheet;  // the statement as the CSV a newcomer imports (read_statement_sheet)
};
DemoBankAccount demo_bank_account(const SyntheticCompany& books, const DemoDays& days);

// add_rent_draft: an Other document (upload 7001, "Rent agreement <month>.pdf") with the agent's
// balanced draft for it: the month's rent the book has not booked (last month's; April's own in
// April), paid from the bank, so drafted as a Tally user books it: a Payment voucher debiting
// Rent at the book's monthly rent, crediting TDS Payable the TDS under section 194-I kept back
// (monthly_rent_tds_paise) and HDFC Bank the rest. Answers the draft's id.
std::int64_t add_rent_draft(FakeCloud& cloud, const SyntheticCompany& books, const DemoDays& days);

// last_voucher_numbers: the highest number of each voucher type in the book ("Payment" -> 512),
// which the cloud's own vouchers of that type carry on from (number_vouchers_on_from).
std::map<std::string, std::int64_t> last_voucher_numbers(const SyntheticCompany& books);

}  // namespace qx::testing
