// A trader's book (SyntheticCompanyOptions::trader_books), as its accountant keeps it in Tally.
//
// The company is a private limited one: share capital and reserves, one PAN (a company's, inside
// both its GSTINs), and every party's PAN its own, inside the party's GSTIN. The trading cycles
// are a kept book's (a sale, its customer's receipt, a payment to a supplier, the supplier's next
// bill), with a trader's chart: goods sold to and bought from the ledger of their rate and of
// where the party is, the goods moving in and out of stock (each purchase restocks the item
// furthest below its opening level, at the item's cost; each sale is at the item's price list,
// some 16 to 24 per cent over its cost, and never takes more than is in stock), services billed
// on journals, a few overheads paid as they fall due. GST is at the rates in force since 22
// September 2025: each good's by its HSN heading (trader_item_facts), the services' 18 per cent,
// and an advocate's fees under reverse charge (the bill carries none; its journal raises the tax
// the company owes and the credit it takes). Around them, what a year of a real trader's book also
// carries:
//   - every month: the rent (the landlord's bill on the month's last day with GST at 18 per cent,
//     the company's input credit, TDS under section 194-I kept back on the rent without the GST,
//     and the rent paid to the landlord the same day; the book holds every month's up to the one
//     before last, whose bill and payment the demo's agent drafts, the bank having paid it, so
//     HDFC Bank opens with enough for that payment too), the salaries (on the last
//     day, TDS under section 192 kept back), both in proportion to the month's trade; the TDS of
//     the month before deposited on the 7th, the GST of the month before paid on the 10th (the
//     output tax on its sales less the input tax, the input set off and the rest paid from HDFC
//     Bank, and the tax on reverse charge paid in cash, which no credit may meet; a month whose
//     input tax covers its sales' output tax is set off, and what is left is carried), the
//     overdraft drawn into HDFC Bank on the 8th, repaid on the 24th, and its interest on the
//     daily balances charged on the last day;
//   - every quarter: the depreciation of the fixed assets on their written-down value, to the
//     paisa, and the bank's SMS alert charges and the interest it credits, booked once the
//     statement that shows them is in (a quarter that ended more than 30 days ago; the latest
//     quarter's still wait on the statement the demo imports);
//   - advance tax paid from HDFC Bank on its due dates, sized to the year's profit (the stock's
//     change in it);
//   - TDS under section 194J kept back on a professional's fee bill once the professional's
//     year passes the threshold.
// Each voucher type numbers its own series from 1, in date order, as Tally's automatic
// numbering does. Every customer trades but for a few with old dues, who only owe what they
// opened with. The book holds exactly `vouchers` vouchers: the trading cycles take the places
// the rest leave.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <unordered_map>

#include "testing/synthetic_company.hpp"
#include "testing/synthetic_parts.hpp"
#include "testing/xml_escape.hpp"

namespace qx::testing {
namespace {

using namespace std::chrono;
using namespace synthetic_parts;

struct NamedLedger {
  const char* name;
  const char* group;
};
// The ledgers of the expense kind (ledger 10k + 8 is the k-th).
constexpr NamedLedger kTraderExpenses[] = {
    // 0-7: the purchase ledgers, by rate, for suppliers in the company's state and outside it.
    {"Purchase @ 5% (Local)", "Purchase Accounts"},
    {"Purchase @ 12% (Local)", "Purchase Accounts"},
    {"Purchase @ 18% (Local)", "Purchase Accounts"},
    {"Purchase @ 28% (Local)", "Purchase Accounts"},
    {"Purchase @ 5% (Inter-State)", "Purchase Accounts"},
    {"Purchase @ 12% (Inter-State)", "Purchase Accounts"},
    {"Purchase @ 18% (Inter-State)", "Purchase Accounts"},
    {"Purchase @ 28% (Inter-State)", "Purchase Accounts"},
    // 8-13: services billed by suppliers with GST, booked as journals.
    {"Professional Fees", "Indirect Expenses"},
    {"Repairs & Maintenance", "Indirect Expenses"},
    {"Advertisement & Publicity", "Indirect Expenses"},
    {"Printing & Stationery", "Indirect Expenses"},
    {"Security Charges", "Indirect Expenses"},
    {"Software Subscription", "Indirect Expenses"},
    // 14-18: the salaries, paid monthly, and overheads paid as they fall due, the first two from
    // a bank, the others in cash.
    {"Salaries", "Indirect Expenses"},
    {"Electricity Charges", "Indirect Expenses"},
    {"Telephone & Internet", "Indirect Expenses"},
    {"Staff Welfare", "Indirect Expenses"},
    {"Office Expenses", "Indirect Expenses"},
    // 19-28: the rent, the bank's charges and depreciation, booked monthly or by quarter; the
    // others with nothing booked yet.
    {"Rent", "Indirect Expenses"},
    {"Bank Charges", "Indirect Expenses"},
    {"Insurance", "Indirect Expenses"},
    {"Audit Fees", "Indirect Expenses"},
    {"Rates & Taxes", "Indirect Expenses"},
    {"Conveyance", "Indirect Expenses"},
    {"Postage & Courier", "Indirect Expenses"},
    {"Legal Charges", "Indirect Expenses"},
    {"Travelling Expenses", "Indirect Expenses"},
    {"Depreciation", "Indirect Expenses"},
    // 29: the cloud's bill ledger.
    {"Purchase", "Purchase Accounts"},
};
constexpr std::size_t kFirstService = 8, kServices = 6, kSalaries = 14, kFirstOverhead = 15,
                      kCashOverhead = 17, kRent = 19, kBankCharges = 20, kDepreciation = 28;
// What each overhead's payment comes to, in paise: from the first figure, up to the second more.
constexpr std::pair<std::uint64_t, std::uint64_t> kOverheadPaise[] = {
    {1'800'000, 2'700'000}, {300'000, 500'000}, {150'000, 450'000}, {200'000, 700'000}};
// The sales ledgers (ledger 10k + 3 is the k-th), as the purchase ledgers are named.
constexpr const char* kTraderSales[] = {
    "Sales @ 5% (Local)",        "Sales @ 12% (Local)",       "Sales @ 18% (Local)",
    "Sales @ 28% (Local)",       "Sales @ 5% (Inter-State)",  "Sales @ 12% (Inter-State)",
    "Sales @ 18% (Inter-State)", "Sales @ 28% (Inter-State)",
};
// The ledgers of the bank kind (ledger 5j + 4 is the j-th): the money, then the ledgers the
// monthly and quarterly vouchers move and the company's share capital; the ones after them are
// customers, the first few of them with old dues only.
constexpr NamedLedger kTraderMoney[] = {
    {"HDFC Bank", "Bank Accounts"},
    {"ICICI Bank", "Bank Accounts"},
    {"State Bank of India", "Bank Accounts"},
    {"Cash", "Cash-in-Hand"},
    {"Axis Bank OD A/c", "Bank OD A/c"},
    {"TDS Payable", "Duties & Taxes"},
    {"Interest Received", "Indirect Incomes"},
    {"Interest on OD", "Indirect Expenses"},
    {"Furniture & Fixtures", "Fixed Assets"},
    {"Computers", "Fixed Assets"},
    {"Office Equipment", "Fixed Assets"},
    {"Share Capital", "Capital Account"},
    {"Advance Tax", "Loans & Advances (Asset)"},
};
// The company is a private limited one: its share capital (5,00,000 shares of 10 each, paid up)
// and, in the capital ledger's place (ledger 1), the profits of the earlier years kept as its
// reserves, which hold what the other openings leave over.
constexpr NamedLedger kReserves = {"Surplus in Profit & Loss A/c", "Reserves & Surplus"};
constexpr std::int64_t kShareCapitalPaise = 500'000'000;
constexpr std::size_t kOldDues = 8;  // the customers after the named ledgers with old dues only
constexpr std::size_t money_ledger(std::size_t j) { return 5 * j + 4; }
constexpr std::size_t kHdfc = money_ledger(0), kCash = money_ledger(3),
                      kOverdraft = money_ledger(4), kTds = money_ledger(5),
                      kInterestIn = money_ledger(6), kInterestOd = money_ledger(7), kFirstAsset = 8,
                      kShareCapital = money_ledger(11), kAdvanceTax = money_ledger(12);
constexpr std::size_t expense_ledger_of(std::size_t k) { return 10 * k + 8; }
// The professionals who bill the company their fees (Professional Fees), among the suppliers
// (ledger 5j + 2): each with the holder type its PAN's fourth letter gives (a firm, a person, a
// limited liability partnership, which is a firm too) and its PAN's fifth letter (a person's
// surname's first, else the name's). Each fee bill goes to one of them by its hash: the first
// bills most of the year's fees, the last one now and then, so its year may stay under the
// threshold.
struct Professional {
  std::size_t ledger;
  const char* name;
  char holder, initial;
};
constexpr Professional kProfessionals[] = {
    {102, "Mehta & Associates", 'F', 'M'},
    {137, "Adv. Rohan Kulkarni", 'P', 'K'},
    {172, "Sharma Consultants LLP", 'F', 'S'},
};
// TDS on fees for professional services (section 194J): 10 per cent of the fee (GST, shown
// apart on the bill, left out), rounded to the rupee, deducted when the fee is credited to the
// professional or paid, whichever comes first (in this book the bill's journal always comes
// first); none while the fees credited to that professional in the financial year do not exceed
// 50,000 (the threshold since 1 April 2025, 30,000 before), and once they do, on the whole of
// the year's fees, the earlier bills' included.
constexpr std::int64_t kProfessionalThresholdPaise = 5'000'000;
constexpr std::int64_t kProfessionalTdsPercent = 10;
// The advocate among them (kProfessionals): the services of an advocate to a business bear GST
// under reverse charge, paid by the company and taken back as its credit.
constexpr std::size_t kAdvocate = 137;
// The landlord of the company's premises, a firm registered for GST, a supplier (ledger 5j + 2) in
// the company's state, as the building is: the rent of a commercial building bears GST at 18 per
// cent under forward charge, which the company takes as its input credit. TDS on the rent of a
// building (section 194-I): 10 per cent of the rent without the GST, rounded to the rupee, once
// the rent exceeds 50,000 a month (the threshold since 1 April 2025).
constexpr std::size_t kLandlord = 212;
constexpr const char* kLandlordName = "Shah Estates";
constexpr std::int64_t kRentThresholdPaise = 5'000'000;
constexpr std::int64_t kRentTdsPercent = 10;
// The services billed on journals (professional fees, repairs, advertising, printing, security,
// software) bear GST at 18 per cent since 22 September 2025.
constexpr unsigned kServiceGstRate = 18;
// The largest sale a cycle asks for (paise): each item opens with one to two of it in stock.
constexpr std::uint64_t kLargestSale = 50'010'000;
// The fixed assets' openings (paise) and their yearly rates of depreciation (per cent, on the
// written-down value).
constexpr std::pair<std::int64_t, int> kAssets[] = {
    {45'000'000, 10}, {28'000'000, 40}, {16'000'000, 15}};
constexpr std::int64_t kSmsCharges = 11'800;  // 100 a quarter and its 18% GST
// What the overheads of the month come to against the month's sales (their taxable value, the
// year's to date averaged over its months), in hundredths of a per cent: the salaries, and the
// rent, the agreement's figure rounded to 5,000 rupees.
constexpr std::int64_t kSalariesBasis = 1000, kRentBasis = 150;
constexpr std::int64_t kRentStep = 500'000;  // paise
// The overdraft's interest: 10.5 per cent a year on the balance at each day's end, on a year of
// 365 days, charged on the month's last day, as the bank works it.
constexpr const char* kOdRate = "10.5";
constexpr std::int64_t kOdRateBasis = 1050;  // hundredths of a per cent
// Advance tax of a company (section 211): by 15 June 15 per cent of the year's tax, by 15
// September 45, by 15 December 75 and by 15 March all of it. The year's tax is estimated from
// the book: its profit so far, at the rate it runs at over the year, taxed at 25.168 per cent
// (22 per cent under section 115BAA, its 10 per cent surcharge and 4 per cent cess); each
// instalment brings what is paid to the due share, rounded to 100 rupees.
constexpr std::pair<unsigned, int> kAdvanceTaxDue[] = {{6, 15}, {9, 45}, {12, 75}, {3, 100}};
constexpr std::int64_t kCompanyTaxMillionths = 251'680;
// advance_tax_due: the per cent of the year's tax due by the 15th of month m, when one is.
std::optional<int> advance_tax_due(year_month m) {
  for (const auto& [month, percent] : kAdvanceTaxDue)
    if (month == static_cast<unsigned>(m.month())) return percent;
  return {};
}

constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
std::string month_name(year_month ym) {
  return std::string(kMonths[static_cast<unsigned>(ym.month()) - 1]) + " " +
         std::to_string(static_cast<int>(ym.year()));
}
std::string day_of(year_month ym, unsigned d) {
  return ymd(sys_days{ym / day{std::min(d, static_cast<unsigned>((ym / last).day()))}});
}

}  // namespace

std::optional<std::pair<std::string, std::string>> SyntheticCompany::trader_ledger(
    std::size_t i) const {
  if (!trades()) return {};
  if (capital_ledger(i)) return std::pair{std::string(kReserves.name), kReserves.group};
  for (const auto& p : kProfessionals)
    if (p.ledger == i) return std::pair{std::string(p.name), std::string("Sundry Creditors")};
  if (i == kLandlord) return std::pair{std::string(kLandlordName), std::string("Sundry Creditors")};
  if (i % 10 == 8 && i / 10 < std::size(kTraderExpenses))
    return std::pair{std::string(kTraderExpenses[i / 10].name), kTraderExpenses[i / 10].group};
  if (i % 10 == 3 && i / 10 < std::size(kTraderSales))
    return std::pair{std::string(kTraderSales[i / 10]), std::string("Sales Accounts")};
  if (i % 5 == 4 && i / 5 < std::size(kTraderMoney))
    return std::pair{std::string(kTraderMoney[i / 5].name), kTraderMoney[i / 5].group};
  return {};
}

bool SyntheticCompany::old_customer(std::size_t i) const {
  // The places of the bank and the sales kinds the chart does not name hold customers too.
  return trades() && !trader_ledger(i) && (i % 5 == 4 || (i % 10 == 3 && i / 10 >= 8));
}

bool SyntheticCompany::old_dues(std::size_t i) const {
  return old_customer(i) && i % 5 == 4 && i / 5 < std::size(kTraderMoney) + kOldDues;
}

std::optional<std::size_t> SyntheticCompany::overhead_of(std::size_t i) const {
  if (!trades() || i % 4 != 2 || i / 4 % 6 != 5) return {};
  return i / 24 % std::size(kOverheadPaise);
}

bool SyntheticCompany::service_bill(std::size_t i) const {
  return trades() && i % 4 == 3 && i / 4 % 10 == 7;
}

std::optional<std::size_t> SyntheticCompany::professional_of(std::size_t i) const {
  if (!service_bill(i) || kFirstService + i / 40 % kServices != kFirstService) return {};
  const std::uint64_t pick = (mix(options_.seed * 7919 + i) >> 32) % 10;
  return kProfessionals[pick < 6 ? 0 : pick < 9 ? 1 : 2].ledger;
}

bool SyntheticCompany::professional(std::size_t ledger) const {
  return trades() && std::ranges::any_of(kProfessionals,
                                         [ledger](const auto& p) { return p.ledger == ledger; });
}

std::pair<std::string, std::string> SyntheticCompany::unbooked_rent() const {
  return trader_unbooked_rent_;
}

std::optional<std::size_t> SyntheticCompany::landlord() const {
  if (!trades()) return {};
  return kLandlord;
}

bool SyntheticCompany::bills_its_own(std::size_t ledger) const {
  return professional(ledger) || (trades() && ledger == kLandlord);
}

std::optional<SyntheticCompany::VoucherGst> SyntheticCompany::trader_gst(std::size_t i) const {
  const std::uint64_t h = mix(options_.seed * 7919 + i);
  VoucherGst gst{.input = i % 4 == 3};
  if (service_bill(i)) {
    gst.taxable = (10000 + (h >> 20) % 50000000) / 10;
    gst.rate = kServiceGstRate;
    gst.reverse_charge = professional_of(i) == kAdvocate;
  } else if (i < trader_goods_.size() && !trader_items_.empty()) {
    // The goods at the item's cost (a purchase) or its price (a sale), at its heading's rate.
    const TraderGoods& g = trader_goods_[i];
    const TraderItem& t = trader_items_[g.item];
    gst.taxable = g.qty * (gst.input ? t.cost : t.price);
    gst.rate = t.gst_rate;
  } else {  // a book without stock items
    gst.taxable = 10000 + (h >> 20) % 50000000;
    gst.rate = kServiceGstRate;
  }
  // Rounded to the paisa, a half up; each half of an in-state tax on its own.
  if (state_of(cycle_party(i)) == 0) {
    gst.cgst = gst.sgst = (gst.taxable * gst.rate + 100) / 200;
  } else {
    gst.igst = (gst.taxable * gst.rate + 50) / 100;
  }
  return gst;
}

void SyntheticCompany::work_out_trader_goods(std::size_t trades_count) {
  const std::size_t items = options_.stock_items;
  trader_goods_.assign(trades_count, {});
  trader_items_.assign(items, {});
  trader_opening_stock_ = 0;
  if (items == 0) return;
  // Each item's cost (in its range, trader_item_facts), its price 16 to 24 per cent over it, and
  // its opening stock: one to two of the largest sale, at its price.
  for (std::size_t k = 0; k < items; ++k) {
    const std::uint64_t h = mix(options_.seed * 4099 + k);
    const TraderItemFacts& facts = trader_item_facts(k);
    TraderItem& t = trader_items_[k];
    t.hsn = facts.hsn;
    t.gst_rate = facts.gst_rate;
    t.unit = facts.unit;
    t.cost =
        facts.cost_from * 100ull + (h >> 12) % ((facts.cost_to - facts.cost_from) * 100ull + 1);
    t.price = (t.cost * (1160 + (h >> 40) % 81) + 500) / 1000;
    t.opening = (kLargestSale * (100 + (h >> 48) % 101) / 100 + t.price - 1) / t.price;
    trader_opening_stock_ += static_cast<std::int64_t>(t.opening * t.cost);
  }
  std::vector<std::uint64_t> stock(items);
  for (std::size_t k = 0; k < items; ++k) stock[k] = trader_items_[k].opening;
  // Each item's units in each godown: the opening stock, entered with no godown, is in Main
  // Location, as Tally keeps it.
  static_assert(std::size(kGodowns) == kTraderGodowns);
  std::vector<GodownUnits> held(items);
  for (std::size_t k = 0; k < items; ++k) held[k][0] = stock[k];
  // The cycles in date order: a sale takes what it asks for of its item (the next item in stock
  // when its own has none left), up to what is in stock, from the godown holding the most of it
  // and, when that is not enough, the next; a purchase brings the item furthest below its opening
  // level back to it (a tenth of it at least), into the godown its hash names.
  for (std::size_t c = 0; c < trades_count; ++c) {
    const std::uint64_t h = mix(options_.seed * 7919 + c);
    if (c % 4 == 0) {
      std::size_t k = (h >> 8) % items;
      for (std::size_t tried = 0; stock[k] == 0 && tried < items; ++tried) k = (k + 1) % items;
      const std::uint64_t price = trader_items_[k].price;
      const std::uint64_t wanted = 10000 + (h >> 20) % 50000000;
      const std::uint64_t qty =
          std::min(std::max<std::uint64_t>((wanted + price / 2) / price, 1), stock[k]);
      stock[k] -= qty;
      TraderGoods goods{k, qty};
      for (std::uint64_t left = qty; left > 0;) {
        const auto most =
            static_cast<std::size_t>(std::ranges::max_element(held[k]) - held[k].begin());
        const std::uint64_t taken = std::min(left, held[k][most]);
        held[k][most] -= taken;
        goods.godowns[most] += taken;
        left -= taken;
      }
      trader_goods_[c] = goods;
    } else if (c % 4 == 3 && !service_bill(c)) {
      std::size_t k = 0;
      for (std::size_t j = 1; j < items; ++j)
        if (stock[j] * trader_items_[k].opening < stock[k] * trader_items_[j].opening) k = j;
      const std::uint64_t par = trader_items_[k].opening;
      const std::uint64_t qty = std::max(par - std::min(stock[k], par), (par + 9) / 10);
      stock[k] += qty;
      TraderGoods goods{k, qty};
      const std::size_t into = h % kTraderGodowns;
      held[k][into] += qty;
      goods.godowns[into] = qty;
      trader_goods_[c] = goods;
    }
  }
}

std::size_t SyntheticCompany::goods_supplier(std::size_t i, std::size_t given) const {
  if (!trades() || i % 4 != 3 || i >= trader_goods_.size() || trader_goods_[i].qty == 0)
    return given;
  const std::size_t trade = trader_item_kind(trader_goods_[i].item);
  const std::size_t at = state_of(given) * trader_kinds() + trade;
  if (at >= trader_suppliers_.size() || trader_suppliers_[at].empty()) return given;
  const std::vector<std::size_t>& of = trader_suppliers_[at];
  return of[mix(options_.seed * 6151 + i) % of.size()];
}

std::vector<std::int64_t> SyntheticCompany::trader_stock(std::string_view to) const {
  std::vector<std::int64_t> out(trader_items_.size());
  for (std::size_t k = 0; k < out.size(); ++k)
    out[k] = static_cast<std::int64_t>(trader_items_[k].opening);
  const auto [deleted, optional, cancelled, billless, altered, total] = edited_vouchers();
  for (std::size_t i = 0; i < total; ++i) {
    if (deleted.contains(i) || optional.contains(i) || cancelled.contains(i) || static_skip(i))
      continue;
    const TraderVoucher& v = trader_voucher(i);
    if (v.date > to || v.item >= out.size()) continue;
    const auto qty = static_cast<std::int64_t>(v.qty);
    out[v.item] += v.type == "Purchase" ? qty : -qty;
  }
  return out;
}

namespace {
// pan_of: a PAN's ten characters: three letters, the holder type, the name's letter, four
// digits and a letter.
std::string pan_of(std::uint64_t h, char holder, char initial, unsigned digits) {
  std::string out(10, 'A');
  out[0] = static_cast<char>('A' + h % 26);
  out[1] = static_cast<char>('A' + (h >> 8) % 26);
  out[2] = static_cast<char>('A' + (h >> 16) % 26);
  out[3] = holder;
  out[4] = initial;
  put_digits(out.data() + 5, digits, 4);
  out[9] = static_cast<char>('A' + (h >> 24) % 26);
  return out;
}
}  // namespace

std::string SyntheticCompany::company_pan() const {
  // A company's (C), its fifth letter its name's first.
  const std::uint64_t h = mix(options_.seed * 31337);
  const char first = options_.name.empty() ? 'A' : options_.name[0];
  const char initial = first >= 'a' && first <= 'z'   ? static_cast<char>(first - 'a' + 'A')
                       : first >= 'A' && first <= 'Z' ? first
                                                      : 'A';
  return pan_of(h, 'C', initial, static_cast<unsigned>(1000 + (h >> 32) % 9000));
}

std::string SyntheticCompany::party_pan(std::size_t i) const {
  // A professional's as the chart gives it; the others' holder type and fifth letter are their
  // names' (name_trader_parties: a company's C, a person's P, a firm's F; the name's first
  // letter, a person's surname's). The digits differ for every ledger.
  const std::uint64_t h = mix(options_.seed * 4447 + i);
  const unsigned digits = static_cast<unsigned>(1 + (i * 7919 + options_.seed) % 9999);
  for (const auto& p : kProfessionals)
    if (p.ledger == i) return pan_of(h, p.holder, p.initial, digits);
  const TraderParty& named = trader_parties_.at(i);
  return pan_of(h, named.holder, named.initial, digits);
}
std::optional<std::size_t> SyntheticCompany::trader_party(std::size_t i) const {
  if (!trades()) return {};
  // An overhead's payment debits the overhead itself.
  if (const auto k = overhead_of(i)) return expense_ledger_of(kFirstOverhead + *k);
  // A professional's fee bill is the professional's (the other bills never are: cycle_party).
  if (const auto p = professional_of(i)) return *p;
  if (i % 4 != 0) return {};
  // The customers in turn, each sale the next of them by a stride prime to their count, so every
  // one of them is sold to within a few weeks' trade.
  static constexpr std::size_t kStride = 37;
  const std::vector<std::size_t>& customers = trader_customers_;
  std::size_t stride = kStride;
  while (customers.size() % stride == 0) ++stride;
  return customers[(i / 4 * stride + mix(options_.seed) % customers.size()) % customers.size()];
}

std::optional<std::size_t> SyntheticCompany::trader_counter(std::size_t i) const {
  if (!trades()) return {};
  // Overheads are paid from a bank or in cash; a sale goes to the sales ledger and a bill to the
  // purchase ledger of its rate and of where the party is, a service's to its expense.
  if (const auto k = overhead_of(i); k && kFirstOverhead + *k >= kCashOverhead) return kCash;
  if (service_bill(i)) return expense_ledger_of(kFirstService + i / 40 % kServices);
  if (i % 4 == 3 || i % 4 == 0) {
    const auto gst = voucher_gst(i);
    const auto rate = std::ranges::find(kGstRates, gst->rate) - std::begin(kGstRates);
    const std::size_t k = static_cast<std::size_t>(rate) + (gst->igst > 0 ? 4 : 0);
    return i % 4 == 3 ? expense_ledger_of(k) : 10 * k + 3;
  }
  return {};
}

std::optional<std::uint64_t> SyntheticCompany::trader_paise(std::size_t i) const {
  const auto k = overhead_of(i);
  if (!k) return {};
  const auto [least, spread] = kOverheadPaise[*k];
  return least + (mix(options_.seed * 7919 + i) >> 20) % spread;
}

void SyntheticCompany::make_trader_book() {
  const std::size_t n = options_.ledgers;
  // Customers open owing the company, suppliers owed by it (from ten thousand rupees to a lakh);
  // the overdraft opens drawn (five to fifteen lakh), the fixed assets at their written-down
  // values. The payments of the first cycle read what a supplier is owed.
  kept_openings_.assign(n, 0);
  for (std::size_t l = 0; l < n; ++l)
    if ((l % 5 < 2 || old_customer(l)) && !old_dues(l) && !capital_ledger(l) && !duty_of(l))
      trader_customers_.push_back(l);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t h = mix(options_.seed * 1000003 + i);
    const auto owed = static_cast<std::int64_t>(1'000'000 + h % 9'000'000);
    if (i % 5 == 2 && i != kLandlord) kept_openings_[i] = -owed;  // the landlord is paid up
    if ((i % 5 < 2 || old_customer(i)) && !trader_ledger(i)) kept_openings_[i] = owed;
    if (i == kOverdraft)
      kept_openings_[i] = -static_cast<std::int64_t>(50'000'000 + h % 100'000'000);
  }
  for (std::size_t a = 0; a < std::size(kAssets); ++a)
    kept_openings_[money_ledger(kFirstAsset + a)] = kAssets[a].first;
  kept_openings_[kShareCapital] = -kShareCapitalPaise;

  const sys_days start{year{options_.first_year} / April / 1};
  const sys_days end = dated_end();
  const std::string last_day = ymd(end - days{1});
  // The statement the demo imports runs over the 30 days up to the book's last day.
  const std::string statement_from = ymd(std::max(start, end - days{31}));
  // The rent of a month is booked once the next but one has begun (the month before this one
  // waits on the agent's drafts, billed on its last day; in April, April's own).
  const year_month this_month{year_month_day{end - days{1}}.year(),
                              year_month_day{end - days{1}}.month()};
  const year_month rent_upto = this_month == year_month{year{options_.first_year}, April}
                                   ? this_month
                                   : this_month - months{1};
  // That month's rent the bank has paid all the same: billed on the month's last day (in April,
  // on the year's first), paid that day, or on the statement's first when the bill is older.
  {
    const std::string billed = rent_upto == this_month ? ymd(start) : day_of(rent_upto, 31);
    trader_unbooked_rent_ = {billed, std::max(billed, statement_from)};
  }

  // The monthly and quarterly vouchers, planned by their days (their figures come after).
  enum class Kind {
    Rent,
    RentPaid,
    Salaries,
    TdsPaid,
    GstPaid,
    OdDrawn,
    OdRepaid,
    OdInterest,
    Depreciation,
    SmsCharges,
    BankInterest,
    AdvanceTax
  };
  struct Planned {
    std::string date;
    Kind kind;
    year_month month;  // the month it is for
  };
  std::vector<Planned> plan;
  for (year_month m{year{options_.first_year}, April};
       ymd(sys_days{m / 1}) <= last_day && m < year_month{year{options_.first_year + 1}, April};
       m += months{1}) {
    const std::string month_end = day_of(m, 31);
    const year_month next = m + months{1};
    auto add = [&](std::string date, Kind kind) {
      if (date <= last_day) plan.push_back({std::move(date), kind, m});
    };
    add(day_of(m, 8), Kind::OdDrawn);
    add(day_of(m, 24), Kind::OdRepaid);
    if (m < rent_upto) {
      add(month_end, Kind::Rent);
      add(month_end, Kind::RentPaid);
    }
    add(month_end, Kind::Salaries);
    add(month_end, Kind::OdInterest);
    add(day_of(next, 7), Kind::TdsPaid);
    add(day_of(next, 10), Kind::GstPaid);
    if (advance_tax_due(m)) add(day_of(m, 15), Kind::AdvanceTax);
    if (static_cast<unsigned>(m.month()) % 3 == 0) {
      add(month_end, Kind::Depreciation);
      if (month_end < statement_from) {
        add(month_end, Kind::SmsCharges);
        add(month_end, Kind::BankInterest);
      }
    }
  }
  const std::size_t planned = std::min(plan.size(), options_.vouchers);
  const std::size_t trades_count = options_.vouchers - planned;
  work_out_trader_goods(trades_count);

  std::vector<TraderVoucher> book;
  book.reserve(options_.vouchers);
  // The trading cycles, spread evenly over the span.
  const auto span = (end - start).count();
  // What each professional was credited in fees in a financial year, and how much of it was
  // taxed; the TDS each trade's bill kept back.
  struct Fees {
    std::int64_t credited = 0, taxed = 0;
  };
  std::map<std::pair<std::size_t, int>, Fees> fees;
  std::vector<std::int64_t> kept_back(trades_count, 0);
  // The GST the company owes under reverse charge, by the month ("YYYYMM") and head.
  std::map<std::string, std::array<std::int64_t, 3>> reverse_charge;
  for (std::size_t c = 0; c < trades_count; ++c) {
    TraderVoucher v;
    v.cycle = c;
    v.trade = c;
    v.type = voucher_type(c);
    v.date = ymd(start + days{static_cast<long long>(c) * span /
                              static_cast<long long>(std::max<std::size_t>(trades_count, 1))});
    v.party = cycle_party(c);
    v.counter = counter_ledger(c);
    v.paise = voucher_paise(c);
    v.party_debit = c % 4 == 0 || c % 4 == 2;
    const auto p = static_cast<std::int64_t>(v.paise);
    const std::int64_t side = v.party_debit ? 1 : -1;
    v.lines.emplace_back(v.party, side * p);
    std::int64_t counter = -side * p;
    // The tax under reverse charge, by the input duty (3..5) it is credited to.
    std::vector<std::pair<std::size_t, std::uint64_t>> reverse;
    if (const auto gst = voucher_gst(c)) {
      v.gst_rate = gst->rate;
      v.place_of_supply = kStates[gst->input ? 0 : state_of(v.party)];
      v.taxes = gst_taxes(c);
      counter = -side * static_cast<std::int64_t>(gst->taxable);
      if (gst->reverse_charge) std::swap(reverse, v.taxes);  // the bill itself carries none
    }
    if (c < trader_goods_.size() && trader_goods_[c].qty > 0 &&
        (v.type == "Sales" || v.type == "Purchase")) {
      v.item = trader_goods_[c].item;
      v.qty = trader_goods_[c].qty;
      v.godowns = trader_goods_[c].godowns;
    }
    // A professional's fee bill keeps back the TDS on it (kProfessionalTdsPercent) once the
    // professional's year passes the threshold; the payment of a bill pays four fifths of what
    // the bill credited.
    std::int64_t tds = 0;
    if (professional_of(c)) {
      const int fy = std::stoi(v.date.substr(0, 4)) - (v.date.substr(4, 2) < "04" ? 1 : 0);
      Fees& year = fees[{v.party, fy}];
      year.credited += -counter * side;
      if (year.credited > kProfessionalThresholdPaise) {
        tds = ((year.credited - year.taxed) * kProfessionalTdsPercent + 5000) / 10000 * 100;
        year.taxed = year.credited;
      }
      kept_back[c] = tds;
      v.lines[0].second += tds;
    }
    if (c % 4 == 2 && c >= 3 && !overhead_of(c) && kept_back[c - 3] > 0) {
      const std::int64_t owed = static_cast<std::int64_t>(voucher_paise(c - 3)) - kept_back[c - 3];
      v.paise = static_cast<std::uint64_t>(owed / 5 * 4);
      v.lines[0].second = static_cast<std::int64_t>(v.paise);
      counter = -v.lines[0].second;
    }
    v.lines.emplace_back(v.counter, counter);
    for (const auto& [k, tax] : v.taxes)
      v.lines.emplace_back(duty_ledger(k), -side * static_cast<std::int64_t>(tax));
    if (tds > 0) v.lines.emplace_back(kTds, -tds);
    // Under reverse charge the company owes the tax (its output duty credited) and takes it back
    // as its credit (the input duty debited).
    for (const auto& [k, tax] : reverse) {
      const auto paise = static_cast<std::int64_t>(tax);
      v.lines.emplace_back(duty_ledger(k), paise);
      v.lines.emplace_back(duty_ledger(k - 3), -paise);
      reverse_charge[v.date.substr(0, 6)][k - 3] += paise;
    }
    book.push_back(std::move(v));
  }
  // The month's sales (their taxable value), as the trade runs: what the overheads are sized to.
  std::int64_t sold = 0;
  for (const auto& v : book)
    for (const auto& [ledger, debit] : v.lines)
      if (ledger % 10 == 3 && ledger / 10 < std::size(kTraderSales)) sold -= debit;
  const std::int64_t monthly_sales = sold * 36525 / 1200 / std::max<std::int64_t>(span, 1);
  trader_rent_paise_ = std::max(
      kRentStep, (monthly_sales * kRentBasis / 10000 + kRentStep / 2) / kRentStep * kRentStep);
  trader_rent_tds_paise_ = trader_rent_paise_ > kRentThresholdPaise
                               ? (trader_rent_paise_ * kRentTdsPercent / 100 + 50) / 100 * 100
                               : 0;
  // The GST on the rent, as on any service: CGST and SGST in halves from a landlord in the
  // company's state, else IGST.
  trader_rent_tax_paise_ = {};
  if (state_of(kLandlord) == 0) {
    trader_rent_tax_paise_[0] = trader_rent_tax_paise_[1] =
        (trader_rent_paise_ * kServiceGstRate + 100) / 200;
  } else {
    trader_rent_tax_paise_[2] = (trader_rent_paise_ * kServiceGstRate + 50) / 100;
  }

  // The planned vouchers' figures, each month's from the trade of the month.
  struct MonthSums {
    std::array<std::int64_t, 6> duties{};  // what each duty ledger was credited, less debited
    std::int64_t tds = 0;                  // TDS kept back
  };
  std::map<std::string, MonthSums> sums;  // "YYYYMM"
  for (const auto& v : book)
    for (const auto& [ledger, debit] : v.lines) {
      if (const auto k = duty_of(ledger)) sums[v.date.substr(0, 6)].duties[*k] -= debit;
      if (ledger == kTds) sums[v.date.substr(0, 6)].tds -= debit;
    }
  std::array<std::int64_t, 3> carried{};                // input tax not yet set off, by head
  std::int64_t overdraft = kept_openings_[kOverdraft];  // in credit: negative
  // The overdraft's balance stood since this day; what its day-end balances added up to since
  // the last interest (paise by days, drawn positive).
  sys_days overdraft_since = start;
  std::int64_t overdraft_product = 0;
  auto overdraft_moves = [&](const std::string& date, std::int64_t by) {
    const sys_days on = day_of_ymd(date);
    overdraft_product += -overdraft * (on - overdraft_since).count();
    overdraft_since = on;
    overdraft += by;
  };
  std::vector<std::pair<std::size_t, int>> advance_tax;  // the book's place, the per cent due
  std::array<std::int64_t, std::size(kAssets)> written_down{};
  for (std::size_t a = 0; a < std::size(kAssets); ++a) written_down[a] = kAssets[a].first;
  std::map<std::string, std::int64_t> drawn;  // "YYYYMM" -> what the overdraft gave HDFC Bank
  for (std::size_t k = 0; k < planned; ++k) {
    const Planned& p = plan[k];
    const std::string ym = ymd(sys_days{p.month / 1}).substr(0, 6);
    const std::string name = month_name(p.month);
    const std::uint64_t h = mix(options_.seed * 104729 + k);
    TraderVoucher v;
    v.cycle = static_cast<std::size_t>(-1);
    v.date = p.date;
    // A voucher of two lines: the first ledger debited, the second credited.
    auto two = [&v](const char* type, std::size_t dr, std::size_t cr, std::int64_t paise,
                    std::string narration) {
      v.type = type;
      v.party = dr;
      v.counter = cr;
      v.paise = static_cast<std::uint64_t>(paise);
      v.lines = {{dr, paise}, {cr, -paise}};
      v.narration = std::move(narration);
    };
    switch (p.kind) {
      case Kind::Rent: {
        // The landlord's bill for the month: the rent and the GST on it (the input tax the
        // company takes as its credit) owed to the landlord, less the TDS kept back on the rent,
        // which the 7th of the next month deposits with the month's other TDS.
        const std::int64_t tds = trader_rent_tds_paise_;
        std::int64_t tax = 0;
        v.type = "Journal";
        v.party = kLandlord;
        v.party_debit = false;
        v.counter = expense_ledger_of(kRent);
        v.gst_rate = kServiceGstRate;
        v.place_of_supply = kStates[0];
        v.lines = {{kLandlord, 0}, {v.counter, trader_rent_paise_}};
        for (std::size_t head = 0; head < 3; ++head) {
          const std::int64_t paise = trader_rent_tax_paise_[head];
          if (paise == 0) continue;
          v.lines.emplace_back(duty_ledger(3 + head), paise);
          v.taxes.emplace_back(3 + head, static_cast<std::uint64_t>(paise));
          sums[p.date.substr(0, 6)].duties[3 + head] -= paise;
          tax += paise;
        }
        if (tds > 0) v.lines.emplace_back(kTds, -tds);
        v.lines[0].second = -(trader_rent_paise_ + tax - tds);
        v.paise = static_cast<std::uint64_t>(trader_rent_paise_ + tax);
        v.opened_bill = "RENT/" + ym;
        v.narration = "Being rent for " + name + " with GST @ " + std::to_string(kServiceGstRate) +
                      "% due to " + ledger_name(kLandlord) + " as per the rent agreement" +
                      (tds > 0 ? ", TDS u/s 194-I deducted" : "");
        sums[p.date.substr(0, 6)].tds += tds;
        break;
      }
      case Kind::RentPaid:
        two("Payment", kLandlord, kHdfc,
            trader_rent_paise_ + trader_rent_tax_paise_[0] + trader_rent_tax_paise_[1] +
                trader_rent_tax_paise_[2] - trader_rent_tds_paise_,
            "Being rent for " + name + " paid to " + ledger_name(kLandlord) + " against bill no. " +
                "RENT/" + ym);
        v.settled_bill = "RENT/" + ym;
        break;
      case Kind::Salaries: {
        // The month's salaries, to the hundred rupees, a little over or under their share.
        const auto basis = kSalariesBasis - 20 + static_cast<std::int64_t>(h % 41);
        const std::int64_t gross = (monthly_sales * basis / 10000 + 5000) / 10000 * 10000;
        const std::int64_t tds = gross * 8 / 100 / 100 * 100;
        v.type = "Payment";
        v.party = expense_ledger_of(kSalaries);
        v.counter = kHdfc;
        v.paise = static_cast<std::uint64_t>(gross);
        v.lines = {{v.party, gross}, {kHdfc, -(gross - tds)}, {kTds, -tds}};
        v.narration = "Being salaries for " + name + " paid to staff, TDS u/s 192 deducted";
        sums[p.date.substr(0, 6)].tds += tds;
        break;
      }
      case Kind::TdsPaid:
        two("Payment", kTds, kHdfc, sums[ym].tds,
            "Being TDS deducted in " + name + " deposited vide challan no. 281");
        break;
      case Kind::GstPaid: {
        // Each head's input tax, with what earlier months left, set off against the output tax
        // of the month's sales; the rest paid from the bank, with the tax under reverse charge,
        // which is paid in cash whatever credit there is.
        const auto& d = sums[ym].duties;
        const auto& reverse = reverse_charge[ym];
        std::int64_t output = 0, input = 0, in_cash = 0;
        std::array<std::int64_t, 3> available{};
        for (std::size_t head = 0; head < 3; ++head) {
          output += d[head];
          in_cash += reverse[head];
          available[head] = carried[head] - d[3 + head];
          input += available[head];
        }
        const std::int64_t on_sales = output - in_cash;
        v.party = duty_ledger(0);
        for (std::size_t head = 0; head < 3; ++head)
          if (d[head] != 0) v.lines.emplace_back(duty_ledger(head), d[head]);
        const bool covered = on_sales <= input;
        if (!covered) {
          for (std::size_t head = 0; head < 3; ++head)
            if (available[head] != 0) v.lines.emplace_back(duty_ledger(3 + head), -available[head]);
          carried = {};
          in_cash += on_sales - input;
        } else {
          // IGST's credit first, then CGST's and SGST's, until the output tax is met.
          std::int64_t left = on_sales;
          for (std::size_t head : {2u, 0u, 1u}) {
            const std::int64_t used = std::min(left, available[head]);
            if (used > 0) v.lines.emplace_back(duty_ledger(3 + head), -used);
            carried[head] = available[head] - used;
            left -= used;
          }
        }
        const std::string reverse_note =
            output > on_sales ? ", and the tax on reverse charge in cash" : "";
        if (in_cash > 0) {
          v.lines.emplace_back(kHdfc, -in_cash);
          v.type = "Payment";
          v.counter = kHdfc;
          v.paise = static_cast<std::uint64_t>(in_cash);
          v.narration = covered ? "Being GST for " + name +
                                      " on reverse charge paid in cash, input tax credit set off "
                                      "against the output tax, the balance carried forward"
                                : "Being GST for " + name +
                                      " paid: output tax less input tax credit" + reverse_note;
        } else {
          v.type = "Journal";
          v.counter = duty_ledger(3);
          v.paise = static_cast<std::uint64_t>(output);
          v.narration = "Being input tax credit set off against the GST for " + name +
                        ", the balance carried forward";
        }
        if (v.lines.empty() || output <= 0) {
          two("Journal", duty_ledger(0), duty_ledger(3), 0, "Being no GST payable for " + name);
        }
        break;
      }
      case Kind::OdDrawn: {
        const auto paise = static_cast<std::int64_t>(40'000'000 + h % 20'000'000) / 10000 * 10000;
        drawn[ym] = paise;
        overdraft_moves(p.date, -paise);
        two("Contra", kHdfc, kOverdraft, paise,
            "Being funds drawn from Axis Bank OD A/c to HDFC Bank");
        break;
      }
      case Kind::OdRepaid: {
        const std::int64_t paise = drawn[ym];
        overdraft_moves(p.date, paise);
        two("Contra", kOverdraft, kHdfc, paise,
            "Being funds transferred from HDFC Bank to Axis Bank OD A/c");
        break;
      }
      case Kind::OdInterest: {
        // The month's day-end balances, the last day's before the interest, at the yearly rate
        // over 365 days, rounded to the paisa; it stands in the balance from the next day on.
        overdraft_moves(p.date, 0);
        overdraft_product += -overdraft;
        const std::int64_t paise =
            (overdraft_product * kOdRateBasis + 365 * 10000 / 2) / (365 * 10000);
        overdraft_product = 0;
        overdraft_since += days{1};
        overdraft -= paise;
        two("Journal", kInterestOd, kOverdraft, paise,
            std::string("Being interest @ ") + kOdRate + "% p.a. on the daily balances of Axis " +
                "Bank OD A/c for " + name + " debited by the bank");
        break;
      }
      case Kind::Depreciation: {
        v.type = "Journal";
        v.party = expense_ledger_of(kDepreciation);
        v.counter = money_ledger(kFirstAsset);
        std::int64_t total = 0;
        v.lines.emplace_back(v.party, 0);
        for (std::size_t a = 0; a < std::size(kAssets); ++a) {
          // A quarter of the year's rate on the written-down value, rounded to the paisa.
          const std::int64_t quarter = (written_down[a] * kAssets[a].second + 200) / 400;
          written_down[a] -= quarter;
          total += quarter;
          v.lines.emplace_back(money_ledger(kFirstAsset + a), -quarter);
        }
        v.lines[0].second = total;
        v.paise = static_cast<std::uint64_t>(total);
        v.narration = "Being depreciation for the quarter ended " + name +
                      " on the written-down value of the fixed assets";
        break;
      }
      case Kind::SmsCharges:
        two("Payment", expense_ledger_of(kBankCharges), kHdfc, kSmsCharges,
            "Being SMS alert charges for the quarter with GST debited by HDFC Bank");
        break;
      case Kind::BankInterest:
        two("Receipt", kHdfc, kInterestIn, static_cast<std::int64_t>(180'000 + h % 150'000),
            "Being interest credited by HDFC Bank for the quarter ended " + name);
        v.party = kInterestIn;  // Tally names the ledger the receipt is from
        v.party_debit = false;
        std::swap(v.lines[0], v.lines[1]);
        v.counter = kHdfc;
        break;
      case Kind::AdvanceTax: {
        // Its figure once the year's profit is known (below).
        advance_tax.emplace_back(book.size(), *advance_tax_due(p.month));
        const int ay = options_.first_year + 1;
        char year_text[16];
        std::snprintf(year_text, sizeof year_text, "%d-%02d", ay, (ay + 1) % 100);
        two("Payment", kAdvanceTax, kHdfc, 0,
            "Being advance tax for the assessment year " + std::string(year_text) +
                ", the instalment due on 15 " + name + ", paid vide challan no. 280");
        break;
      }
    }
    book.push_back(std::move(v));
  }
  // Advance tax: the book's profit (what its income ledgers were credited less what its
  // expense ledgers were debited), over the year at the rate it runs at, taxed; each instalment
  // brings what is paid up to its share of that.
  std::int64_t profit = 0;
  for (const auto& v : book) {
    for (const auto& [ledger, debit] : v.lines)
      if (profit_and_loss(ledger)) profit -= debit;
    // The closing stock less the opening: what the goods bought and not sold add, at cost.
    if (v.item < trader_items_.size()) {
      const auto at_cost = static_cast<std::int64_t>(v.qty * trader_items_[v.item].cost);
      profit += v.type == "Purchase" ? at_cost : -at_cost;
    }
  }
  const auto year_days = (sys_days{year{options_.first_year + 1} / April / 1} - start).count();
  const std::int64_t tax = std::max<std::int64_t>(profit, 0) * year_days /
                           std::max<std::int64_t>(span, 1) * kCompanyTaxMillionths / 1'000'000;
  std::int64_t paid = 0;
  for (const auto& [at, percent] : advance_tax) {
    const std::int64_t due = (tax * percent / 100 + 5000) / 10000 * 10000;
    const std::int64_t paise = std::max<std::int64_t>(due - paid, 0);
    paid += paise;
    auto& v = book[at];
    v.paise = static_cast<std::uint64_t>(paise);
    v.lines = {{kAdvanceTax, paise}, {kHdfc, -paise}};
  }
  // The trade of a day first, then the day's own vouchers, each in the order planned.
  std::stable_sort(book.begin(), book.end(),
                   [](const auto& a, const auto& b) { return a.date < b.date; });
  // Numbered by type in date order; a sale's bill is its number, a supplier's its own reference.
  std::map<std::string, std::size_t> numbers;
  std::vector<std::size_t> at_trade(trades_count);
  for (std::size_t i = 0; i < book.size(); ++i) {
    auto& v = book[i];
    v.number = std::to_string(++numbers[v.type]);
    if (v.trade) at_trade[*v.trade] = i;
  }
  for (auto& v : book) {
    if (!v.trade) continue;
    const std::size_t c = *v.trade;
    const std::string& party = ledger_name(v.party);
    auto bill_of = [&](std::size_t t) {
      const auto& b = book[at_trade[t]];
      return b.type == "Sales"
                 ? b.number
                 : (b.type == "Purchase" ? "PB/" : "SB/") +
                       std::to_string(1000 + mix(options_.seed * 31 + t) % 9000) + "/" + b.number;
    };
    if (c % 4 == 0 || c % 4 == 3) v.opened_bill = bill_of(c);
    const bool overhead = overhead_of(c).has_value();
    if (c % 4 == 1) v.settled_bill = bill_of(c - 1);
    if (c % 4 == 2 && c >= 3 && !overhead) v.settled_bill = bill_of(c - 3);
    // The first payments pay what a supplier was owed at the start, as an advance of their own.
    if (c % 4 == 2 && c < 3 && !overhead) v.opened_bill = v.number;
    if (c % 4 == 0) {
      v.narration = "Being goods sold to " + party + " vide invoice no. " + v.number;
    } else if (c % 4 == 1) {
      v.narration =
          "Being amount received from " + party + " against invoice no. " + v.settled_bill;
    } else if (overhead) {
      const year_month paid{year{std::stoi(v.date.substr(0, 4))},
                            month{static_cast<unsigned>(std::stoi(v.date.substr(4, 2)))}};
      v.narration = "Being " + party + " for " + month_name(paid) + " paid";
    } else if (c % 4 == 2) {
      v.narration = "Being payment made to " + party +
                    (v.settled_bill.empty() ? std::string(" against the opening balance")
                                            : " against bill no. " + v.settled_bill);
    } else {
      v.narration =
          (v.type == "Purchase" ? "Being goods purchased from " + party
                                : "Being " + ledger_name(v.counter) + " billed by " + party) +
          " vide bill no. " + v.opened_bill;
      if (professional_of(c) == kAdvocate)
        v.narration += ", GST payable by the company under reverse charge";
      if (kept_back[c] > 0) v.narration += ", TDS u/s 194J deducted";
    }
  }
  // A bank or cash ledger opens with what it needs never to go overdrawn through the year (its
  // lowest point, rounded up to the next ten thousand rupees) and a working balance on top;
  // HDFC Bank's counts the rent the bank paid that the book has not booked, after the day's
  // vouchers.
  std::vector<std::int64_t> moved(n, 0), lowest(n, 0);
  const std::int64_t unbooked_rent = trader_rent_paise_ + trader_rent_tax_paise_[0] +
                                     trader_rent_tax_paise_[1] + trader_rent_tax_paise_[2] -
                                     trader_rent_tds_paise_;
  bool rent_paid = false;
  auto pay_rent = [&] {
    rent_paid = true;
    moved[kHdfc] -= unbooked_rent;
    lowest[kHdfc] = std::min(lowest[kHdfc], moved[kHdfc]);
  };
  for (const auto& v : book) {
    if (!rent_paid && v.date > trader_unbooked_rent_.second) pay_rent();
    for (const auto& [ledger, debit] : v.lines) {
      moved[ledger] += debit;
      lowest[ledger] = std::min(lowest[ledger], moved[ledger]);
    }
  }
  if (!rent_paid) pay_rent();
  constexpr std::int64_t kTenThousand = 1'000'000;  // paise
  for (std::size_t j = 0; j < 4; ++j) {
    const std::size_t i = money_ledger(j);
    const std::uint64_t h = mix(options_.seed * 1000003 + i);
    const std::int64_t need = (-lowest[i] + kTenThousand - 1) / kTenThousand * kTenThousand;
    kept_openings_[i] = need + 5'000'000 + static_cast<std::int64_t>(h % 20'000'000);
  }
  trader_book_ = std::make_shared<const std::vector<TraderVoucher>>(std::move(book));
}

const SyntheticCompany::TraderVoucher& SyntheticCompany::trader_voucher(std::size_t i) const {
  // A voucher added since is the book's last again, on its day.
  return (*trader_book_)[std::min(i, trader_book_->size() - 1)];
}

SyntheticVoucher SyntheticCompany::trader_facts(std::size_t i) const {
  const TraderVoucher& t = trader_voucher(i);
  SyntheticVoucher out{.type = t.type,
                       .number = t.number,
                       .date = t.date,
                       .party = ledger_name(t.party),
                       .counter = ledger_name(t.counter),
                       .paise = t.paise,
                       .party_debit = t.party_debit,
                       .gst_rate = t.gst_rate,
                       .narration = t.narration};
  for (const auto& [k, paise] : t.taxes) out.taxes.emplace_back(ledger_name(duty_ledger(k)), paise);
  for (const auto& [ledger, debit] : t.lines) out.lines.emplace_back(ledger_name(ledger), debit);
  return out;
}

void SyntheticCompany::trader_record_kinds(std::map<std::string, std::size_t>& out) const {
  const std::size_t total = voucher_total();
  std::lock_guard lk(edits_->mu);
  for (std::size_t i = 0; i < total; ++i) {
    // Optional vouchers never go, and a first push sends no cancelled one: the cloud never
    // had it.
    if (edits_->deleted.contains(i) || edits_->optional.contains(i) ||
        edits_->cancelled.contains(i) || static_skip(i))
      continue;
    // As the push sorts any book's vouchers: by type, and a receipt or payment that moves no
    // cash or bank money, or settles no bill, as a journal.
    const TraderVoucher& v = trader_voucher(i);
    const bool by_bank = std::ranges::any_of(v.lines, [&](const auto& line) {
      const auto named = trader_ledger(line.first);
      return named && (named->second == "Bank Accounts" || named->second == "Cash-in-Hand");
    });
    const bool billed = !v.opened_bill.empty() || !v.settled_bill.empty();
    if (v.type == "Sales")
      ++out["sales_invoice/sales"];
    else if (v.type == "Purchase")
      ++out["purchase_invoice/purchase"];
    else if (v.type == "Contra")
      ++out["journal_entry/contra"];
    else if ((v.type == "Receipt" || v.type == "Payment") && by_bank && billed)
      ++out[v.type == "Receipt" ? "invoice_payment/receipt" : "invoice_payment/payment"];
    else
      ++out["journal_entry/journal"];
  }
}

std::string SyntheticCompany::trader_vouchers_reply(std::string_view from,
                                                    std::string_view to) const {
  std::string out = "<ENVELOPE>";
  const auto [deleted, optional, cancelled, billless, altered, total] = edited_vouchers();
  EscapedNames escaped_name([this](std::size_t ledger) { return ledger_name(ledger); });
  for (std::size_t i = 0; i < total; ++i) {
    const TraderVoucher& v = trader_voucher(i);
    if (v.date < from || v.date > to || deleted.contains(i)) continue;
    const auto edited = altered.find(i);
    const bool cancelled_now = cancelled.contains(i) || static_cancelled(i);
    const bool optional_now = optional.contains(i) || static_optional(i);
    const std::uint64_t h = mix(options_.seed * 7919 + v.cycle);
    put_voucher_head(out,
                     {.seed = options_.seed,
                      .i = i,
                      .alterid = edited == altered.end() ? std::int64_t(i + 1) : edited->second,
                      .date = v.date,
                      .type = v.type,
                      .number = v.number,
                      .party = escaped_name(v.party),
                      .narration = xml_escape(v.narration),
                      .edited = edited != altered.end(),
                      .paise = v.paise,
                      .place_of_supply = v.place_of_supply,
                      .cancelled = cancelled_now,
                      .optional = optional_now,
                      .invoice = v.type == "Sales"});
    if (cancelled_now) {  // Tally keeps a cancelled voucher's number and date, and nothing else
      out += "</VOUCHER>";
      continue;
    }
    // An invoice that sells or buys an item credits the sales ledger (debits the purchase
    // ledger) through the item's accounting allocation, as Tally keeps it, not through a ledger
    // entry of its own.
    const bool moves_item = v.item < trader_items_.size();
    const bool bills = !billless.contains(i);
    for (std::size_t e = 0; e < v.lines.size(); ++e) {
      const auto& [ledger, debit] = v.lines[e];
      if (moves_item && ledger == v.counter) continue;
      // A debit is negative in Tally, and deemed positive.
      const std::string amount =
          money(static_cast<std::uint64_t>(debit < 0 ? -debit : debit), debit > 0);
      put_entry_head(out, escaped_name(ledger), debit > 0, amount);
      if (e == 0 && bills) {
        for (const auto& [bill, type] :
             {std::pair{v.opened_bill, "New Ref"}, std::pair{v.settled_bill, "Agst Ref"}}) {
          if (!bill.empty()) put_bill_alloc(out, xml_escape(bill), type, amount);
        }
      }
      // A bill's expense is split to a cost centre (a purchase, through its item's allocation).
      if (ledger == v.counter && v.trade && *v.trade % 4 == 3 && options_.cost_centres > 0)
        put_cost_centre(out, xml_escape(cost_centre_name(h % options_.cost_centres)), amount);
      out += "</ENTRY>";
    }
    if (moves_item) {
      const TraderItem& t = trader_items_[v.item];
      const bool bought = v.type == "Purchase";
      const std::string centre = bought && options_.cost_centres > 0
                                     ? xml_escape(cost_centre_name(h % options_.cost_centres))
                                     : std::string();
      std::vector<std::pair<std::string_view, std::uint64_t>> batches;
      for (std::size_t g = 0; g < kTraderGodowns; ++g)
        if (v.godowns[g] > 0) batches.emplace_back(kGodowns[g], v.godowns[g]);
      put_traded_item(out, xml_escape(stock_item_name(v.item)), v.qty, t.unit,
                      bought ? t.cost : t.price, t.hsn, escaped_name(v.counter), batches, bought,
                      centre);
    }
    out += "</VOUCHER>";
  }
  out += "</ENVELOPE>";
  return out;
}

}  // namespace qx::testing
