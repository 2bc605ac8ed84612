// SyntheticBusyBooks: a Busy company of any size for FakeBusy: account groups (with Sundry
// Debtors and Sundry Creditors), customers and suppliers with addresses and opening balances,
// plain accounts, items, and vouchers of every class dated in one financial year, each with
// its Tran1 header and its XML.
//
//   auto books = qx::testing::synthetic_busy_books({.parties = 400, .vouchers = 5000});
//   qx::testing::FakeBusy busy(books);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "testing/fake_busy.hpp"

namespace qx::testing {

struct SyntheticBusyOptions {
  std::size_t parties = 400;  // customers and suppliers, half each
  std::size_t accounts = 60;  // plain accounts
  std::size_t items = 60;
  std::size_t vouchers = 5000;
  int year = 2024;  // vouchers dated in the year from 1 April of this year
  std::string name = "Shah Traders";
};

FakeBusyCompany synthetic_busy_books(const SyntheticBusyOptions& options);
// The codes the books use: masters from 1000 up (groups first), vouchers from 100001 up.
inline constexpr std::int64_t kFirstVoucherCode = 100001;

// synthetic_voucher_xml: the XML of one voucher of the books (its kind follows its code).
std::string synthetic_voucher_xml(std::int64_t code, const std::string& no, int revision = 0);
// synthetic_voucher_row: its Tran1 header row.
FakeBusyRow synthetic_voucher_row(std::int64_t code, int year, int revision = 0);

}  // namespace qx::testing
