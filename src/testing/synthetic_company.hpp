// SyntheticCompany: a made-up Tally company of any size, written as the replies Tally's
// gateway would give, for benchmarks and end-to-end runs against FakeTally.
//
//   qx::testing::SyntheticCompany books({.ledgers = 20000, .vouchers = 100000, .years = 3});
//   qx::testing::FakeTally tally;
//   books.install(tally);  // answers companies, groups, ledgers, names and voucher reports
//   tally.start();
//
// Everything is derived from the options (and the seed), so two runs give the same bytes.
// With stock items the company keeps inventory (units, stock groups, godowns; every sales
// voucher sells an item from a godown); with cost centres every payment's expense line is
// split to one; with GST registrations the company profile lists them as Tally's tax units.
// Vouchers are spread evenly over `years` financial years starting on 1 April of
// `first_year`; a voucher report answers only the vouchers dated within its SVFROMDATE and
// SVTODATE. As in a real Tally, a ledger's primary group is the top-level group ("Current
// Assets" for a party under Sundry Debtors); sales invoices open bills, receipts and payments
// settle them through a bank ledger, journals move money between two ledgers.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx::testing {

// with_gstin_check: the first 14 characters of a GSTIN followed by their mod-36 check
// character, so the number passes the app's own check.
std::string with_gstin_check(std::string first14);

class FakeTally;

// SyntheticVoucher: what one voucher of the book says, as its reply writes it.
struct SyntheticVoucher {
  std::string type;     // "Sales", "Receipt", "Payment", "Journal" or "Purchase"
  std::string number;   // the voucher number
  std::string date;     // "YYYYMMDD"
  std::string party;    // the party ledger
  std::string counter;  // the other ledger it moves (the bank for a receipt or payment)
  std::uint64_t paise = 0;
  bool party_debit = true;  // the party is debited and the other ledger credited, else the reverse
  // GST on a sales invoice or a supplier's bill of a book that charges it: the rate in percent
  // (0 for none) and each duty ledger with its tax, on the other ledger's side; the other
  // ledger then moves the taxable value, `paise` less the taxes.
  unsigned gst_rate = 0;
  std::vector<std::pair<std::string, std::uint64_t>> taxes;
  std::string narration;
  // lines: every ledger the voucher moves and its debit, when it moves more than the party, the
  // other ledger and its taxes (a trader's tax payment, a salary with its TDS, ...); else empty.
  std::vector<std::pair<std::string, std::int64_t>> lines;

  std::uint64_t taxable_paise() const;
  // entries: each ledger the voucher moves and its debit in paise (a credit negative): the
  // party, the other ledger and the duty ledgers; they sum to nil.
  std::vector<std::pair<std::string, std::int64_t>> entries() const;
};

struct SyntheticCompanyOptions {
  std::size_t ledgers = 100;
  std::size_t vouchers = 0;
  int years = 1;
  int first_year = 2023;  // the first financial year begins on 1 April of this year
  // until: "YYYYMMDD"; when set, the vouchers are spread from the first year's 1 April up to
  // the day before it (a book kept up to today) instead of over the whole years.
  std::string until;
  std::uint64_t seed = 1;
  std::string name = "Synthetic Traders & Co";
  std::size_t stock_items = 0;
  std::size_t cost_centres = 0;
  std::size_t gst_registrations = 0;
  // settled_ahead: every this many vouchers, a receipt also settles a bill of its party that a
  // voucher of a later month opens (an advance against a bill raised afterwards); 0 for none.
  std::size_t settled_ahead = 0;
  // real_books: the book kept as a real one is. Voucher numbers run per type ("SI/0044") and
  // start again at 1 every 1 April; a sales invoice opens a bill named by its number, so a
  // bill name comes back every year (every tenth number by the same party as in the first
  // year); a receipt settles ("Agst Ref") the bill of an invoice of its party two to five
  // months before it (an advance of its own, "New Ref", when none is that old); customers of
  // every tenth ledger sit three groups below Sundry Debtors.
  bool real_books = false;
  // cancelled_every / optional_every: every this many vouchers one is cancelled (kept with
  // its number and date, without entries or amount) or optional from the start; 0 for none.
  std::size_t cancelled_every = 0;
  std::size_t optional_every = 0;
  // kept_books: the money moves as an accountant posts it (else every voucher debits its party
  // and credits the other ledger): a receipt credits the customer and debits the bank, a
  // payment debits a supplier and credits the bank, and a journal books a supplier's bill,
  // crediting the supplier and debiting an expense ledger (every other ledger of the sales kind
  // is one, "Expenses 000008" under Indirect Expenses), whose line the cost centres split.
  // Customers open in debit and suppliers in credit; a receipt pays four fifths of the invoice
  // just before it, a payment four fifths of the bill booked the cycle before, so no party
  // crosses to the other side. Receipts and payments go through the first three bank ledgers,
  // and every bank ledger opens with enough never to go overdrawn; ledger 1 is the "Capital
  // Account" (a group of its own), which opens with what the other openings leave over, so
  // debits equal credits.
  bool kept_books = false;
  // gst_vouchers (with kept_books): the company is a registered trader in Maharashtra whose
  // sales invoices charge output tax and whose suppliers' bills carry input tax, at 5, 12, 18
  // or 28 per cent (a sold item's own rate, else the voucher's), CGST and SGST in equal halves
  // when the party is in Maharashtra and IGST when it is not, each rounded to the paisa on the
  // taxable value; the voucher's total is the taxable value and its taxes (a receipt or payment
  // settles four fifths of that). The taxes go to six ledgers under Duties & Taxes ("Output
  // CGST", "Output SGST", "Output IGST", "Input CGST", "Input SGST", "Input IGST"), which open at
  // nil and take the places of the last six customers of the kind no voucher moves; each
  // party's GSTIN starts with its state's code. Needs 40 ledgers or more.
  bool gst_vouchers = false;
  // trader_books (with kept_books and gst_vouchers, 300 ledgers or more): the book of a trader in
  // goods as its accountant keeps it in Tally (see trader_book.cpp): a private limited company
  // (share capital and reserves; one PAN, inside each of its GSTINs; every party with a PAN of its
  // own, inside its GSTIN); each voucher type numbers its own series; goods bought on Purchase
  // vouchers (their stock items' units and rates) to the purchase ledger of their rate and of
  // where the supplier is and sold from stock at a trader's margin on their cost, at the rates of
  // GST in force since 22 September 2025 by their HSN; services billed on journals at 18 per cent
  // (an advocate's under reverse charge; TDS under section 194J kept back at the bill, once the
  // professional's year passes the threshold), goods sold to the sales ledger of their rate
  // ("Sales @ 18% (Local)"); every month its rent (billed by the landlord with GST, the input
  // credit taken, TDS under section 194-I kept back) and salaries (in proportion to its trade; the
  // salaries with TDS), GST and TDS paid, an overdraft drawn and repaid with its interest on the
  // daily balances; by quarter the bank's charges and interest and the depreciation of its fixed
  // assets, to the paisa; advance tax on its due dates. Every customer trades, but for a few old
  // balances.
  bool trader_books = false;
};

class SyntheticCompany {
 public:
  explicit SyntheticCompany(SyntheticCompanyOptions options = {});

  const SyntheticCompanyOptions& options() const { return options_; }
  std::string guid() const;  // the company GUID

  // Replies, each a whole ENVELOPE.
  std::string current_company_reply() const;  // QXCurrentCompany: name, GUID, books, alter ids
  std::string companies_reply() const;        // "List of Companies"
  std::string groups_reply() const;           // QXGroups
  std::string ledgers_reply() const;          // QXLedgers
  std::string ledger_names_reply() const;     // QXLedgerNames
  std::string units_reply() const;            // QXUnits (QXUnitNames reads the same)
  std::string stock_groups_reply() const;     // QXStockGroups
  std::string stock_items_reply() const;      // QXStockItems, the masters
  // stock_report_reply: QXStockItems asked for a period: each item's closing stock (a trader's,
  // as its vouchers up to `to`, "YYYYMMDD", leave it; the book's last day when empty).
  std::string stock_report_reply(std::string_view to = {}) const;
  std::string godowns_reply() const;          // QXGodownNames
  std::string cost_centres_reply() const;     // QXCostCentres
  std::string company_profile_reply() const;  // QXCompanyProfile: the company and its tax units
  // vouchers_reply: QXVchReport for the vouchers dated from..to ("YYYYMMDD", inclusive).
  std::string vouchers_reply(std::string_view from, std::string_view to) const;

  // ledger_name: the name of ledger i (0-based), as Tally shows it (not escaped).
  std::string ledger_name(std::size_t i) const;
  // ledger_names: every ledger's name, the added ones last, as Tally shows them.
  std::vector<std::string> ledger_names() const;
  // ledger_group: the group ledger i sits under now ("Sundry Debtors", "Sales Accounts", ...).
  std::string ledger_group(std::size_t i) const { return parent_of(i).first; }
  // voucher_date: the "YYYYMMDD" date of voucher i.
  std::string voucher_date(std::size_t i) const;
  // voucher: the facts of voucher i as the book holds it now (names follow renames).
  SyntheticVoucher voucher(std::size_t i) const;
  std::size_t vouchers_between(std::string_view from, std::string_view to) const;

  // install: routes every reply above on the fake (voucher reports by their date range), and
  // the other reads of a push run: voucher types (none), ledger balances (each ledger's
  // opening, unchanged), later voucher dates (none).
  void install(FakeTally& tally) const;

  // Edits as a user makes them in Tally. Each takes the next alter id of its side (so the
  // company's counters move), and the replies of installed routes show them from then on;
  // copies of the company share them.
  void rename_ledger(std::size_t i, std::string name);  // vouchers follow the new name
  // move_ledger: ledger i put under another group ("Sundry Creditors", ...), altered.
  void move_ledger(std::size_t i, std::string group);
  // add_ledger: a new ledger under a primary group ("Indirect Expenses", ...), opening at nil
  // and moved by no voucher; listed after the book's own ledgers.
  void add_ledger(std::string name, std::string group);
  // install_masters_import: "All Masters" imports taken as Tally takes them: each LEDGER a
  // message creates that the book lacks (by name, case and outer spaces aside) is added under its
  // PARENT and listed from then on; a Create of one it has already creates nothing and gives
  // the line error "Ledger '…' already exists"; a message that alters counts as altered; any
  // other master (a cost centre, ...) counts as created.
  void install_masters_import(FakeTally& tally) const;
  // has_ledger: a ledger of this name is in the book (its own or one added), case aside.
  bool has_ledger(std::string_view name) const;
  void alter_voucher(std::size_t i);  // a new narration
  void delete_voucher(std::size_t i);
  void make_optional(std::size_t i);  // turned into a draft (an optional voucher), altered
  // cancel_voucher: cancelled as Tally cancels one: kept with its number and date, without
  // entries or amount, altered.
  void cancel_voucher(std::size_t i);
  // drop_bills: voucher i's entries keep their amounts and lose every bill allocation, altered
  // (a receipt against a bill re-entered as a plain receipt on account).
  void drop_bills(std::size_t i);
  void add_vouchers(std::size_t n);   // dated on the last voucher's date
  std::size_t voucher_total() const;  // the original ones and the added ones
  // voucher_guid / voucher_alterid: as the replies give them now.
  std::string voucher_guid(std::size_t i) const;
  std::int64_t voucher_alterid(std::size_t i) const;
  std::string ledger_guid(std::size_t i) const;
  std::string stock_item_name(std::size_t i) const;
  std::string stock_item_guid(std::size_t i) const;
  std::string cost_centre_name(std::size_t i) const;
  std::string gstin(std::size_t i) const;  // of GST registration i
  // party_tax_ids: party ledger i's PAN and GSTIN as its master gives them (both empty for a
  // ledger that is no customer or supplier).
  std::pair<std::string, std::string> party_tax_ids(std::size_t i) const;
  // monthly_rent_paise: what a trader's book pays as rent every month (its agreement's figure),
  // nil for other books.
  std::int64_t monthly_rent_paise() const { return trader_rent_paise_; }
  // monthly_rent_tds_paise: the TDS (section 194-I) kept back from that rent, nil for other books.
  std::int64_t monthly_rent_tds_paise() const { return trader_rent_tds_paise_; }
  // monthly_rent_tax_paise: the GST the landlord charges on that rent, by head (CGST, SGST,
  // IGST), nil for other books.
  std::array<std::int64_t, 3> monthly_rent_tax_paise() const { return trader_rent_tax_paise_; }
  // landlord: the ledger a trader's book owes its rent to (its bills credit it), none for other
  // books.
  std::optional<std::size_t> landlord() const;
  // unbooked_rent: the month's rent a trader's book has not booked (the month before the one its
  // last day is in; April's own in April), which the bank has paid: the day the landlord billed
  // it (the month's last day; the year's first in April) and the day the bank paid it (the same
  // day, or the first of the 30 days up to the book's last day when the bill is older), each
  // "YYYYMMDD"; HDFC Bank opens with enough to pay it too. Empty for other books.
  std::pair<std::string, std::string> unbooked_rent() const;
  std::string ledger_balances_reply() const;  // QXLedgerBalances
  // ledger_balances_reply(posted): the same, each ledger's closing moved on by what the vouchers
  // posted into its Tally since moved it (`posted`, by the ledger's name: paise, a debit
  // positive; FakeDayBook::moved).
  std::string ledger_balances_reply(const std::map<std::string, std::int64_t>& posted) const;
  // voucher_number: voucher i's number as Tally gives it; party_index: the ledger its party
  // entry moves; opened_bill / settled_bill: the bill its party entry opens ("New Ref") or
  // settles ("Agst Ref"), empty when none.
  std::string voucher_number(std::size_t i) const;
  std::size_t party_index(std::size_t i) const;
  // party_debit: whether voucher i debits its party (and credits the other ledger).
  bool party_debit(std::size_t i) const;
  // opening_paise: ledger i's opening balance in paise, a debit positive; nil for a ledger of
  // profit and loss (sales, purchases, incomes, expenses), as Tally opens every year; in kept
  // books the capital's is what the others leave over (so the openings sum to nil).
  std::int64_t opening_paise(std::size_t i) const;
  std::string opened_bill(std::size_t i) const;
  std::string settled_bill(std::size_t i) const;
  // settles_invoice: the sales invoice whose bill receipt i settles (real books), if any.
  std::optional<std::size_t> settles_invoice(std::size_t i) const;
  // same_number_first_year: the invoice of the first year with invoice i's number, if any.
  std::optional<std::size_t> same_number_first_year(std::size_t i) const;
  bool is_cancelled(std::size_t i) const;  // as the book stands now
  bool is_optional(std::size_t i) const;

  // record_guids: the GUID of every record a whole push of the book sends, as the company
  // stands now: its groups, ledgers, stock items and vouchers (deleted ones left out).
  std::set<std::string> record_guids() const;
  // record_kinds: how many records of each "resource_type/kind" that push sends, by the
  // book's own chart (groups are accounts; each ledger by the group it was made under; each
  // voucher by its type and the ledgers it moves).
  std::map<std::string, std::size_t> record_kinds() const;

  // The books' counts of masters other than ledgers and groups.
  std::size_t unit_count() const;
  std::size_t stock_group_count() const;
  // stock_group_name: the name of stock group i (a trader's, the kind of goods it holds).
  std::string stock_group_name(std::size_t i) const;
  std::size_t godown_count() const;

  // settled_later: the voucher of a later month whose bill receipt i settles (ahead of its
  // invoice), if any, in a book of `total` vouchers.
  std::optional<std::size_t> settled_later(std::size_t i, std::size_t total) const;

 private:
  struct Edits {
    mutable std::mutex mu;
    std::map<std::size_t, std::string> names;
    std::map<std::size_t, std::int64_t> ledger_alterids;
    std::map<std::size_t, std::int64_t> voucher_alterids;
    std::set<std::size_t> deleted;
    std::set<std::size_t> optional;
    std::set<std::size_t> cancelled;
    std::set<std::size_t> billless;             // vouchers whose bill allocations were taken out
    std::map<std::size_t, std::string> groups;  // ledgers moved to another group
    struct AddedLedger {
      std::string name;
      std::string group;
      std::int64_t alterid = 0;
    };
    std::vector<AddedLedger> added_ledgers;  // after the book's own, numbered on from them
    std::size_t added = 0;
    std::int64_t master_edits = 0;
    std::int64_t voucher_edits = 0;
    std::uint64_t generation = 0;  // moves with every edit
  };
  // EditedVouchers: what the voucher replies read of the edits, copied under the lock, and how
  // many vouchers the book holds with the ones added.
  struct EditedVouchers {
    std::set<std::size_t> deleted, optional, cancelled, billless;
    std::map<std::size_t, std::int64_t> altered;  // the alter ids of the vouchers edited
    std::size_t total = 0;
  };
  EditedVouchers edited_vouchers() const;
  // edit_generation: a number that changes whenever the book is edited.
  std::uint64_t edit_generation() const;
  std::vector<Edits::AddedLedger> added_ledgers() const;

  // Master alter ids: groups, cost centres, then ledgers, then units, stock groups and stock
  // items; so the highest is one a push reads (and the company's ALTMSTID is that highest).
  std::size_t group_count() const;  // the account groups, sub-groups included
  // Cancelled and optional from the start (the options), and either.
  bool static_cancelled(std::size_t i) const;
  bool static_optional(std::size_t i) const;
  bool static_skip(std::size_t i) const;
  std::int64_t ledger_alter_base() const;
  std::int64_t inventory_alter_base() const;
  std::int64_t master_total() const;
  // counter_ledger: the ledger a voucher's second entry moves (a bank ledger for a receipt
  // or payment, a sales ledger otherwise).
  std::size_t counter_ledger(std::size_t i) const;
  // expense_ledger: ledger i is an expense ledger of kept books (one of the sales kind's).
  bool expense_ledger(std::size_t i) const { return options_.kept_books && i % 10 == 8; }
  // Trader books (trader_books in effect, trader_book.cpp): ledger i's name and group where the
  // trader's chart names it; whether ledger i is a customer in a place of another kind (old_dues:
  // one of the few who only owe what they opened with); the overhead payment i pays, if any;
  // whether bill i is a service's (a Journal); the party and other ledger and amount a trade
  // voucher's place in the trading cycles gives, where the trader's chart decides them.
  bool trades() const;
  std::optional<std::pair<std::string, std::string>> trader_ledger(std::size_t i) const;
  bool old_customer(std::size_t i) const;
  bool old_dues(std::size_t i) const;
  std::optional<std::size_t> overhead_of(std::size_t i) const;
  bool service_bill(std::size_t i) const;
  std::optional<std::size_t> trader_party(std::size_t i) const;
  std::optional<std::size_t> trader_counter(std::size_t i) const;
  std::optional<std::uint64_t> trader_paise(std::size_t i) const;
  // A trader's book: the ledger of the professional whose fee bill i is, if it is one (its
  // counter is Professional Fees); whether ledger i is one of the professionals; the company's
  // PAN, and party ledger i's.
  std::optional<std::size_t> professional_of(std::size_t i) const;
  bool professional(std::size_t ledger) const;
  // bills_its_own: ledger i is a supplier the chart names (a professional, the landlord), who
  // bills only what the chart gives it, never the trade's goods.
  bool bills_its_own(std::size_t ledger) const;
  std::string company_pan() const;
  std::string party_pan(std::size_t i) const;
  // A trader's book's names (trader_names.cpp), made once: each party ledger's name (empty where
  // the chart names the party), holder type and PAN's fifth letter, all empty for every other
  // ledger, and a supplier of goods' trade (the kind of stock item it deals in, npos for none);
  // the suppliers of each state and trade (by state * trader_kinds() + trade); stock item i's
  // name (empty past the book's table), its kind (the trade it is bought from) and the stock
  // group of a kind.
  struct TraderParty {
    std::string name;
    char holder = 0, initial = 0;
    std::size_t trade = static_cast<std::size_t>(-1);
  };
  std::vector<TraderParty> trader_parties_;
  std::vector<std::vector<std::size_t>> trader_suppliers_;
  void name_trader_parties();
  std::string trader_item_name(std::size_t i) const;
  static std::size_t trader_item_kind(std::size_t i);
  static std::size_t trader_kinds();
  static const char* trader_stock_group(std::size_t kind);
  // goods_supplier: the supplier bill i is from, of the trade of the goods it buys and in the
  // state of `given` (the supplier the cycles give it), so its tax is that supplier's; `given`
  // for a bill of no goods or outside a trader's book.
  std::size_t goods_supplier(std::size_t i, std::size_t given) const;

 public:
  // TraderItemFacts: what a trader's stock item is traded as: its name, the heading of the GST
  // tariff it falls under and that heading's rate, the unit its invoices count it in, and what a
  // unit costs the trader, from the first figure to the second (rupees).
  struct TraderItemFacts {
    const char* name;
    const char* hsn;
    unsigned gst_rate;
    const char* unit;
    unsigned cost_from, cost_to;
  };

 private:
  // trader_item_facts: stock item i's (trader_names.cpp).
  static const TraderItemFacts& trader_item_facts(std::size_t i);
  // Units of a stock item in each of a trader's godowns (kGodowns' order).
  static constexpr std::size_t kTraderGodowns = 3;
  using GodownUnits = std::array<std::uint64_t, kTraderGodowns>;
  // The trader's book itself: every voucher worked out once (make_trader_book), in date order.
  struct TraderVoucher {
    std::string type, number, date, narration;
    std::size_t party = 0, counter = 0;
    std::uint64_t paise = 0;
    bool party_debit = true;
    std::size_t cycle = 0;  // a trade voucher's place in the cycles (its hashes), else npos
    std::optional<std::size_t> trade;  // the trade voucher's own place, for bills
    std::vector<std::pair<std::size_t, std::int64_t>> lines;  // ledger, debit; the party first
    std::string opened_bill, settled_bill;
    unsigned gst_rate = 0;
    std::string place_of_supply;
    std::vector<std::pair<std::size_t, std::uint64_t>> taxes;  // duty (0..5), tax
    // The stock item a sale or purchase moves (npos for none), its units and each godown's.
    std::size_t item = static_cast<std::size_t>(-1);
    std::uint64_t qty = 0;
    GodownUnits godowns{};
  };
  // A trader's stock item: what it is bought at and sold at (paise a unit, its price list), the
  // units it opens the year with, and its heading, rate and unit (trader_item_facts).
  struct TraderItem {
    std::uint64_t cost = 0, price = 0, opening = 0;
    const char* hsn = "";
    unsigned gst_rate = 0;
    const char* unit = "";
  };
  // The goods a trade voucher (by its place in the cycles) sells or buys: the item, its units,
  // and the units it takes from or brings to each godown.
  struct TraderGoods {
    std::size_t item = 0;
    std::uint64_t qty = 0;
    GodownUnits godowns{};
  };
  // work_out_trader_goods: every cycle's goods, the sales never taking more of an item than is
  // in stock and each purchase restocking the item furthest below its opening level; a purchase
  // brings its goods to one godown, and a sale takes them from the godowns that hold them (the
  // one holding the most first), so no godown's stock of an item goes below nil.
  void work_out_trader_goods(std::size_t trades_count);
  // trader_stock: each item's units once the vouchers dated up to `to` ("YYYYMMDD") have moved
  // it, as the book stands (edits included).
  std::vector<std::int64_t> trader_stock(std::string_view to) const;
  void make_trader_book();
  const TraderVoucher& trader_voucher(std::size_t i) const;
  SyntheticVoucher trader_facts(std::size_t i) const;
  std::string trader_vouchers_reply(std::string_view from, std::string_view to) const;
  void trader_record_kinds(std::map<std::string, std::size_t>& out) const;
  // voucher_type: the type of voucher i ("Sales", "Receipt", "Payment", "Journal", "Purchase").
  const char* voucher_type(std::size_t i) const;
  // capital_ledger: ledger i is the owners' capital of kept books.
  bool capital_ledger(std::size_t i) const {
    return options_.kept_books && i == 1 && options_.ledgers > 1;
  }
  // profit_and_loss: ledger i is one of profit and loss (sales, purchases, incomes, expenses).
  bool profit_and_loss(std::size_t i) const;
  // work_out_kept_openings: kept_openings_ from the vouchers (each bank's lowest point).
  void work_out_kept_openings();
  std::uint64_t voucher_paise(std::size_t i) const;  // voucher i's amount
  // GST books: ledger i is duty ledger k (0..5, "Output CGST" to "Input IGST"), and the
  // ledger of duty k.
  bool charges_gst() const;
  std::optional<std::size_t> duty_of(std::size_t i) const;
  std::size_t duty_ledger(std::size_t k) const;
  // VoucherGst: the tax voucher i charges: its rate, taxable value and each head's tax.
  struct VoucherGst {
    unsigned rate = 0;
    bool input = false;  // a supplier's bill (input tax), else a sales invoice (output tax)
    // The tax is the company's to pay under reverse charge: the bill carries none.
    bool reverse_charge = false;
    std::uint64_t taxable = 0, cgst = 0, sgst = 0, igst = 0;
    std::uint64_t total() const { return taxable + (reverse_charge ? 0 : cgst + sgst + igst); }
  };
  std::optional<VoucherGst> voucher_gst(std::size_t i) const;
  std::optional<VoucherGst> trader_gst(std::size_t i) const;  // voucher_gst of a trader's book
  // gst_taxes: voucher i's taxes, each with the duty (0..5) it is posted to, the zero ones left
  // out.
  std::vector<std::pair<std::size_t, std::uint64_t>> gst_taxes(std::size_t i) const;
  std::size_t state_of(std::size_t ledger) const;  // an index into the book's states

  // Real books: the first voucher of financial year f (from 0), the year of voucher i, and its
  // place among the vouchers of its type in that year (from 1).
  std::size_t year_first(int f) const;
  std::size_t work_out_year_first(int f) const;  // what year_first gives, worked out
  // dated_end: the day after the span the vouchers are spread over.
  std::chrono::sys_days dated_end() const;
  int year_of(std::size_t i) const;
  std::size_t number_in_year(std::size_t i) const;
  // cycle_party: the party the trading cycles give voucher i (party_index outside a trader's
  // book).
  std::size_t cycle_party(std::size_t i) const;
  // parent_of: ledger i's group as it stands now, and its primary group.
  std::pair<std::string, std::string> parent_of(std::size_t i) const;

  SyntheticCompanyOptions options_;
  // Worked out once from the options, as every voucher of a reply asks for them.
  std::chrono::sys_days dated_end_{};
  std::vector<std::size_t> year_firsts_;  // year_first(f) for each financial year f
  // Kept books: each ledger's opening in paise before the profit and loss rule and the capital.
  std::vector<std::int64_t> kept_openings_;
  std::shared_ptr<const std::vector<TraderVoucher>> trader_book_;
  std::vector<std::size_t> trader_customers_;  // the customers a trader's sales go to in turn
  std::int64_t trader_rent_paise_ = 0, trader_rent_tds_paise_ = 0;
  std::array<std::int64_t, 3> trader_rent_tax_paise_{};
  std::pair<std::string, std::string> trader_unbooked_rent_;  // billed, paid
  std::vector<TraderItem> trader_items_;                      // a trader's stock items
  std::vector<TraderGoods> trader_goods_;  // by the trade voucher's place in the cycles
  std::int64_t trader_opening_stock_ = 0;  // the opening stock's value, paise
  std::shared_ptr<Edits> edits_ = std::make_shared<Edits>();
};

}  // namespace qx::testing
