// What the demo sandbox's cloud holds of Demo Traders' book once a sync has sent it: the
// vouchers in the register, the ledgers in the chart of accounts with their balances, and the
// dashboard, every section's figures worked out from them as an accountant reads a book. Kept
// apart from the sandbox so tests read what it serves.
//
//   const auto held = qx::testing::held_book(books, [&](const std::string& guid) {
//     return synced.contains(guid);
//   });
//   qx::testing::hold_synced_book(cloud, books, held);  // company 1's register, chart, dashboard
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/synthetic_company.hpp"

namespace qx::testing {

// HeldLedger: a ledger the cloud holds of the book: its place in the book, its group and its
// closing balance in paise (a debit positive), as the sync sent them.
struct HeldLedger {
  std::size_t index = 0;
  std::string group;
  std::int64_t closing = 0;
};

// HeldBook: what the cloud holds of a book: its vouchers (each with its place in the book), its
// ledgers, in the book's order and by name, and what its stock items held at cost (paise) when
// the year opened and on the book's last day.
struct HeldBook {
  std::vector<std::size_t> voucher_index;
  std::vector<SyntheticVoucher> vouchers;
  std::vector<std::string> ledger_order;  // the names, in the book's order
  std::map<std::string, HeldLedger> ledgers;
  std::int64_t opening_stock = 0, closing_stock = 0;
};

// held_book: the vouchers, ledgers and stock items of `books` whose GUIDs `held` holds, as the
// book stands (the stock as Tally's masters and stock report give it).
HeldBook held_book(const SyntheticCompany& books,
                   const std::function<bool(const std::string& guid)>& held);

// dashboard_sections: each section's figures ({"taxation": {...}, ...}). A card under a period
// ("financial_year_to_date") is that period's figure: revenue what the sales ledgers were
// credited, other income what the other income ledgers were, expenses what the purchase and
// expense ledgers were debited, the purchases taken as the cost of the goods sold (with the
// opening stock, less the closing stock), and the surplus all income less all expenses, the
// book's profit as its profit and loss account reads it (the margin, that on revenue); money in and
// out what the money ledgers (banks, cash and the overdraft) took from and gave to anyone but
// themselves, a transfer between them being neither; output and input GST the tax the period's
// sales and bills carry (a bill under reverse charge, the tax the company owes on it and its
// credit), GST paid what its payments took to the government, and GST payable what
// the duty ledgers still hold (the tax still to pay, or credit still to take when below nil).
// The largest payment is the most a Payment voucher paid out of that money. Receivables and
// payables are the debtors' and creditors' balances today.
Json dashboard_sections(const HeldBook& held, std::size_t gst_registrations);

// set_book_dashboard: every section of `company` answers dashboard_sections from now on.
void set_book_dashboard(FakeCloud& cloud, std::int64_t company, const HeldBook& held,
                        std::size_t gst_registrations);

// hold_synced_book: company 1's books in the cloud are `held` of `books`: its register holds the
// vouchers (voucher i as record 100000 + i), its chart the ledgers with their balances (ledger
// i as account 200000 + i, or as the account the cloud already had under its name), and, once
// it holds a voucher, its dashboard is theirs.
void hold_synced_book(FakeCloud& cloud, const SyntheticCompany& books, const HeldBook& held);

}  // namespace qx::testing
