#include "testing/demo_books.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "testing/demo_synced_books.hpp"
#include "testing/fake_cloud_agent.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/fake_day_book.hpp"
#include "testing/fake_tally.hpp"
#include "testing/xml_escape.hpp"

namespace qx::testing {
namespace {

using namespace std::chrono;

// DemoDay: a day the demo may start on, by what it is in the book's year.
struct DemoDay {
  const char* name;
  year_month_day today;
};

// between: every text between `open` and the next `close` in `text`, in order.
std::vector<std::string> between(const std::string& text, const std::string& open,
                                 const std::string& close) {
  std::vector<std::string> out;
  for (auto a = text.find(open); a != std::string::npos; a = text.find(open, a)) {
    a += open.size();
    const auto b = text.find(close, a);
    if (b == std::string::npos) break;
    out.push_back(text.substr(a, b - a));
    a = b;
  }
  return out;
}

// yyyymmdd: Tally's "YYYYMMDD" of a day.
std::string yyyymmdd(sys_days day) {
  const year_month_day d{day};
  char out[16];
  std::snprintf(out, sizeof out, "%04d%02u%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return out;
}

// paise_of: Tally's "-1234.50" (or "1234.5") in paise.
std::int64_t paise_of(const std::string& amount) { return std::llround(std::stod(amount) * 100); }

// What Tally answers of the demo's book: each ledger's group and its opening and closing (a
// debit positive), and the vouchers of the year in Tally's order, each a list of ledger and
// debit (a credit negative).
// Each party's state and GSTIN, the company's, and each sold item's quantity, rate and amount.
// Each group's parent; each party's PAN, and the company's with its formal name and every GSTIN
// of its registrations. Each stock item's HSN code, stock group and opening stock (units, and
// value at cost), and its closing stock on the book's last day (units, value and rate), as the
// stock report gives it; each sold or bought item's name, HSN code, side and batches (each
// godown's units and amount); the stock groups with their parents, and the godowns.
struct TallyBook {
  std::map<std::string, std::string> group, state, gstin;
  std::map<std::string, std::int64_t> opening, closing;
  std::string company_state, company_gstin;
  std::map<std::string, std::string> group_parent, pan;
  std::string company_pan, company_formal_name;
  std::vector<std::string> company_gstins;
  struct Batch {
    std::string godown;
    std::int64_t qty = 0, amount = 0;  // the amount in paise
  };
  struct Item {
    std::int64_t qty = 0, rate = 0, amount = 0;  // the rate and amount in paise
    std::string name, hsn;
    std::string unit, rate_unit;  // the quantity's unit and the one the rate is per
    bool bought = false;          // a purchase's (deemed positive), else a sale's
    std::vector<Batch> batches;
  };
  struct StockItem {
    std::string hsn, unit, group;
    std::int64_t opening = 0, opening_value = 0;
    std::int64_t closing = 0, closing_value = 0, closing_rate = 0;
  };
  std::map<std::string, StockItem> stock;
  struct Voucher {
    std::string date, type, number, party, place_of_supply, narration;
    bool billed = false;  // its party's entry opens or settles a bill
    std::vector<std::pair<std::string, std::int64_t>> entries;
    std::vector<Item> items;
  };
  std::vector<Voucher> vouchers;
  std::set<std::string> units;  // the units the book lists
  std::map<std::string, std::string> stock_group_parent;
  std::set<std::string> godowns;
};

TallyBook read_tally(const SyntheticCompany& books, const DemoDays& days) {
  TallyBook out;
  for (const auto& ledger : between(books.ledgers_reply(), "<LEDGER NAME=\"", "</LEDGER>")) {
    const std::string name = xml_unescape(ledger.substr(0, ledger.find('"')));
    const auto parent = between(ledger, "<PARENT TYPE=\"String\">", "</PARENT>");
    out.group[name] = parent.empty() ? "" : xml_unescape(parent[0]);
    const auto state = between(ledger, "<LEDSTATENAME TYPE=\"String\">", "</");
    if (!state.empty()) out.state[name] = state[0];
    const auto gstin = between(ledger, "<GSTIN TYPE=\"String\">", "</");
    if (!gstin.empty()) out.gstin[name] = gstin[0];
    const auto pan = between(ledger, "<INCOMETAXNUMBER TYPE=\"String\">", "</");
    if (!pan.empty() && !pan[0].empty()) out.pan[name] = pan[0];
  }
  for (const auto& group : between(books.groups_reply(), "<GROUP NAME=\"", "</GROUP>"))
    out.group_parent[xml_unescape(group.substr(0, group.find('"')))] =
        xml_unescape(between(group, "<PARENT TYPE=\"String\">", "</PARENT>").at(0));
  const std::string profile = books.company_profile_reply();
  out.company_state = between(profile, "<STATENAME TYPE=\"String\">", "</").at(0);
  out.company_gstin = between(profile, "<GSTREGISTRATIONNUMBER TYPE=\"String\">", "</").at(0);
  out.company_pan = between(profile, "<INCOMETAXNUMBER TYPE=\"String\">", "</").at(0);
  out.company_formal_name =
      xml_unescape(between(profile, "<BASICCOMPANYFORMALNAME TYPE=\"String\">", "</").at(0));
  out.company_gstins = between(profile, "<GSTREGNUMBER TYPE=\"String\">", "</");
  for (const auto& ledger : between(books.ledger_balances_reply(), "<LEDGER>", "</LEDGER>")) {
    const std::string name = xml_unescape(between(ledger, "<NAME>", "</NAME>").at(0));
    auto side = [&](const char* amount, const char* is_dr) {
      const std::int64_t paise = paise_of(
          between(ledger, std::string("<") + amount + ">", std::string("</") + amount).at(0));
      return between(ledger, std::string("<") + is_dr + ">", "</").at(0) == "Yes" ? paise : -paise;
    };
    out.opening[name] = side("OPENING", "OPENINGISDR");
    out.closing[name] = side("CLOSING", "CLOSINGISDR");
  }
  const std::string from = std::to_string(days.year_from) + "0401";
  for (const auto& v :
       between(books.vouchers_reply(from, days.tomorrow()), "<VOUCHER>", "</VOUCHER>")) {
    TallyBook::Voucher voucher{.date = between(v, "<DATE>", "</DATE>").at(0),
                               .type = between(v, "<VOUCHERTYPENAME>", "<").at(0),
                               .number = between(v, "<VOUCHERNUMBER>", "<").at(0),
                               .party = xml_unescape(between(v, "<PARTYLEDGERNAME>", "<").at(0)),
                               .place_of_supply = between(v, "<PLACEOFSUPPLY>", "<").at(0),
                               .narration = xml_unescape(between(v, "<NARRATION>", "<").at(0)),
                               .billed = v.find("<BILLALLOC>") != std::string::npos};
    for (const auto& e : between(v, "<ENTRY>", "</ENTRY>"))
      voucher.entries.emplace_back(xml_unescape(between(e, "<LEDGERNAME>", "<").at(0)),
                                   -paise_of(between(e, "<AMOUNT>", "<").at(0)));
    // A sold item credits its sales ledger through its accounting allocation.
    for (const auto& a : between(v, "<ACCALLOC>", "</ACCALLOC>"))
      voucher.entries.emplace_back(xml_unescape(between(a, "<ACCLEDGERNAME>", "<").at(0)),
                                   -paise_of(between(a, "<ACCAMOUNT>", "<").at(0)));
    for (const auto& item : between(v, "<ITEM>", "</ITEM>")) {
      const std::string rate = between(item, "<RATE>", "<").at(0);      // "123.45/Nos"
      const std::string qty = between(item, "<BILLEDQTY>", "<").at(0);  // " 12 Nos"
      std::vector<TallyBook::Batch> batches;
      for (const auto& b : between(item, "<BATCHALLOC>", "</BATCHALLOC>"))
        batches.push_back({.godown = between(b, "<GODOWNNAME>", "<").at(0),
                           .qty = std::stoll(between(b, "<BATCHQTY>", "<").at(0)),
                           .amount = std::abs(paise_of(between(b, "<BATCHAMOUNT>", "<").at(0)))});
      voucher.items.push_back({.qty = std::stoll(qty),
                               .rate = paise_of(rate.substr(0, rate.find('/'))),
                               .amount = std::abs(paise_of(between(item, "<AMOUNT>", "<").at(0))),
                               .name = xml_unescape(between(item, "<STOCKITEMNAME>", "<").at(0)),
                               .hsn = between(item, "<HSNCODE>", "<").at(0),
                               .unit = qty.substr(qty.rfind(' ') + 1),
                               .rate_unit = rate.substr(rate.find('/') + 1),
                               .bought = between(item, "<ITEMDEEMEDPOSITIVE>", "<").at(0) == "Yes",
                               .batches = std::move(batches)});
    }
    out.vouchers.push_back(std::move(voucher));
  }
  for (const auto& item :
       between(books.stock_items_reply(), "<STOCKITEM NAME=\"", "</STOCKITEM>")) {
    auto& s = out.stock[xml_unescape(item.substr(0, item.find('"')))];
    s.hsn = between(item, "<HSNCODE TYPE=\"String\">", "</").at(0);
    s.unit = between(item, "<BASEUNITS TYPE=\"String\">", "</").at(0);
    s.group = xml_unescape(between(item, "<PARENT TYPE=\"String\">", "</").at(0));
    s.opening = std::stoll(between(item, "<OPENINGBALANCE TYPE=\"Quantity\">", "</").at(0));
    // A debit, negative as Tally writes it.
    s.opening_value = -paise_of(between(item, "<OPENINGVALUE TYPE=\"Amount\">", "</").at(0));
  }
  for (const auto& item :
       between(books.stock_report_reply(days.tomorrow()), "<STOCKITEM>", "</STOCKITEM>")) {
    auto& s = out.stock[xml_unescape(between(item, "<NAME>", "</NAME>").at(0))];
    s.closing = std::stoll(between(item, "<CLOSINGQTY>", "<").at(0));
    s.closing_value = -paise_of(between(item, "<CLOSINGVALUE>", "<").at(0));
    s.closing_rate = paise_of(between(item, "<CLOSINGRATE>", "<").at(0));
  }
  for (const auto& unit : between(books.units_reply(), "<UNIT NAME=\"", "\""))
    out.units.insert(unit);
  for (const auto& group :
       between(books.stock_groups_reply(), "<STOCKGROUP NAME=\"", "</STOCKGROUP>"))
    out.stock_group_parent[xml_unescape(group.substr(0, group.find('"')))] =
        xml_unescape(between(group, "<PARENT TYPE=\"String\">", "</").at(0));
  for (const auto& godown : between(books.godowns_reply(), "<GODOWN NAME=\"", "\""))
    out.godowns.insert(xml_unescape(godown));
  return out;
}

// The agent's drafts of the month's rent the book has not booked, as the demo's cloud holds them
// on the rent agreement: each one's voucher type, day ("YYYY-MM-DD"), lines (each ledger with
// its debit in paise, a credit negative, and the vendor a line names), and the party the draft
// names with its GSTIN.
struct DraftedVoucher {
  std::string type, date, party, party_gstin;
  std::vector<std::pair<std::string, std::int64_t>> entries;
  std::map<std::string, std::string> vendor;  // by ledger: the vendor its line names
  std::string tds_description;                // what the TDS line says
};
std::vector<DraftedVoucher> drafted_rent(const SyntheticCompany& books, const DemoDays& days,
                                         FakeCloud& cloud) {
  const auto [bill, paid] = add_rent_drafts(cloud, books, days);
  std::vector<DraftedVoucher> out;
  for (const std::int64_t id : {bill, paid}) {
    const Json d = cloud.with_state(
        [id](FakeCloudState& st) { return st.area<FakeAgentState>().drafts.at(id); });
    EXPECT_EQ(d["vasp_upload_id"], 7001) << d.dump();
    const Json& doc = d["document"];
    DraftedVoucher v{.type = doc["voucher_type"], .date = doc["journal_date"]};
    if (d.contains("party")) {
      v.party = d["party"]["name"];
      v.party_gstin = d["party"]["gstin"];
    }
    for (const auto& line : doc["line_items"]) {
      const std::string ledger = line["account_name"];
      v.entries.emplace_back(ledger, paise_of(line.value("debit_amount", "0")) -
                                         paise_of(line.value("credit_amount", "0")));
      if (line.contains("vendor_name")) v.vendor[ledger] = line["vendor_name"];
      if (ledger == "TDS Payable") v.tds_description = line.value("description", "");
    }
    out.push_back(std::move(v));
  }
  return out;
}

// The GST tariff's headings the book's goods may fall under (a few of the Customs Tariff's
// four-digit headings, for what a trader in building materials and hardware sells), each with
// its rate since 22 September 2025.
const std::map<std::string, int> kHeadings = {
    {"2523", 18},  // Portland cement, aluminous cement, slag cement and the like
    {"3208", 18},  // paints and varnishes based on synthetic polymers, non-aqueous
    {"3209", 18},  // paints and varnishes based on synthetic polymers, aqueous
    {"3210", 18},  // other paints and varnishes, distempers among them
    {"3917", 18},  // tubes, pipes and hoses, and their fittings, of plastics
    {"7213", 18},  // bars and rods of iron or non-alloy steel, hot-rolled, in coils
    {"7214", 18},  // other bars and rods of iron or non-alloy steel, hot-rolled
    {"7217", 18},  // wire of iron or non-alloy steel
    {"7308", 18},  // structures and parts of structures of iron or steel
    {"7408", 18},  // copper wire
    {"7411", 18},  // copper tubes and pipes
    {"8544", 18},  // insulated wire and cable
};

// The rate of the year's tax on a voucher's taxable value, given its heads' tax: the one of the
// year's rates it is at, rounded to the paisa (CGST and SGST in equal halves, or IGST), else 0.
int rate_of(std::int64_t taxable, const std::map<std::string, std::int64_t>& tax) {
  for (int r : {5, 18, 40}) {
    const std::int64_t half = (taxable * r + 100) / 200, whole = (taxable * r + 50) / 100;
    if (tax == std::map<std::string, std::int64_t>{{"CGST", half}, {"SGST", half}} ||
        tax == std::map<std::string, std::int64_t>{{"IGST", whole}})
      return r;
  }
  return 0;
}

// rent_due: what the landlord is owed of a month's rent: the rent and the GST on it at 18 per cent
// (CGST and SGST at 9 each, to the paisa) less the TDS under section 194-I, 10 per cent of the
// rent to the rupee.
std::int64_t rent_due(const SyntheticCompany& books) {
  const std::int64_t rent = books.monthly_rent_paise();
  return rent + 2 * ((rent * 9 + 50) / 100) - (rent / 10 + 50) / 100 * 100;
}

// The demo's figures are what an accountant would sign, whatever day the demo starts on: its
// books balance, every ledger's closing follows from its opening and the vouchers; the money is
// kept in a few named banks, cash and an overdraft, and no bank or cash ledger is ever
// overdrawn (only the overdraft is in credit); every account Banking lists has its ledger in the
// book; goods are bought on Purchase vouchers to Purchase Accounts and services and overheads
// stay under Indirect Expenses, so a gross profit can be read; no customer or supplier crosses
// to the other side; the push sends each voucher as its type says; and the bank's statement
// starts from the book's balance and runs, line by line, never below nil, to the book's closing
// plus the four lines the book does not have yet (the month's rent the bank paid the landlord,
// whose vouchers the agent drafts, the quarter's charges and interest, and a transfer).
TEST(DemoBooks, AreWhatAnAccountantWouldSign) {
  const DemoDay cases[] = {
      {"the year's first day", 2026y / April / 1},
      {"three weeks into the year", 2026y / April / 20},
      {"late December", 2026y / December / 29},
      {"January, a year begun the April before", 2027y / January / 15},
      {"the year's last day", 2027y / March / 31},
  };
  constexpr std::int64_t kUnexplained = -11800 + 241350 + 777700;  // charges, interest, a transfer
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DemoDays days = DemoDays::on(sys_days{c.today});
    const SyntheticCompany books = make_demo_books(days);
    const TallyBook tally = read_tally(books, days);
    ASSERT_EQ(tally.opening.size(), books.options().ledgers);
    ASSERT_FALSE(tally.vouchers.empty());

    // Debits equal credits: in the openings and the closings (the opening stock among the debits,
    // as Tally's trial balance lists it) and each voucher.
    std::int64_t openings = 0, closings = 0, opening_stock = 0;
    for (const auto& [name, paise] : tally.opening) openings += paise;
    for (const auto& [name, paise] : tally.closing) closings += paise;
    for (const auto& [name, item] : tally.stock) opening_stock += item.opening_value;
    EXPECT_GT(opening_stock, 0);
    EXPECT_EQ(openings + opening_stock, 0);
    EXPECT_EQ(closings + opening_stock, 0);
    std::map<std::string, std::int64_t> moved;
    std::map<std::string, std::vector<std::int64_t>> running;  // a ledger's balance after each
    for (const auto& v : tally.vouchers) {
      std::int64_t net = 0;
      for (const auto& [ledger, debit] : v.entries) {
        net += debit;
        moved[ledger] += debit;
        running[ledger].push_back(tally.opening.at(ledger) + moved[ledger]);
      }
      EXPECT_EQ(net, 0) << v.type << " " << v.number;
    }
    for (const auto& [name, opening] : tally.opening)
      EXPECT_EQ(tally.closing.at(name), opening + moved[name]) << name;

    // The money is kept as a trader keeps it: three banks, cash in hand and an overdraft, each by
    // its name (no ledger is named by a number). No bank or cash ledger goes below nil, at the
    // opening or after any voucher, and each of them moves; the overdraft is drawn, in credit.
    const std::map<std::string, std::vector<std::string>> kMoney = {
        {"Bank Accounts", {"HDFC Bank", "ICICI Bank", "State Bank of India"}},
        {"Cash-in-Hand", {"Cash"}},
        {"Bank OD A/c", {"Axis Bank OD A/c"}}};
    std::map<std::string, std::vector<std::string>> money;
    for (const auto& [name, group] : tally.group) {
      EXPECT_FALSE(name.starts_with("Bank 0") || name.starts_with("Expenses 0")) << name;
      if (kMoney.contains(group)) money[group].push_back(name);
    }
    EXPECT_EQ(money, kMoney);
    for (const auto& [group, names] : money)
      for (const auto& name : names) {
        const int side = group == "Bank OD A/c" ? -1 : 1;
        EXPECT_GE(side * tally.opening.at(name), 0) << name;
        EXPECT_GE(side * tally.closing.at(name), 0) << name;
        for (const std::int64_t balance : running[name]) EXPECT_GE(side * balance, 0) << name;
        if (side > 0) EXPECT_FALSE(running[name].empty()) << name << " moves no money";
      }
    EXPECT_LT(tally.closing.at("Axis Bank OD A/c"), 0);
    // Nor does a customer end up owed by the company, or a supplier owing it.
    for (const auto& [name, group] : tally.group) {
      const int side = group == "Sundry Debtors" ? 1 : group == "Sundry Creditors" ? -1 : 0;
      if (side == 0) continue;
      EXPECT_GE(side * tally.opening.at(name), 0) << name;
      for (const std::int64_t balance : running[name]) EXPECT_GE(side * balance, 0) << name;
    }

    // GST as a registered trader's book carries it: every sales invoice charges output tax and
    // every supplier's bill carries input tax, on its taxable value at one of the year's rates,
    // rounded to the paisa: CGST and SGST in equal halves for a party in the company's state
    // (whose GSTIN starts with the company's state code), IGST for one outside it; a bill under
    // reverse charge carries none, and its journal raises the same tax as the company's output
    // tax and its input credit. The landlord's rent bill carries none. The duty ledgers sit under
    // Duties & Taxes and open at nil.
    EXPECT_EQ(tally.company_state, "Maharashtra");
    static const std::vector<std::string> kDuties = {"Output CGST", "Output SGST", "Output IGST",
                                                     "Input CGST",  "Input SGST",  "Input IGST"};
    for (const auto& duty : kDuties) {
      EXPECT_EQ(tally.group.at(duty), "Duties & Taxes") << duty;
      EXPECT_EQ(tally.opening.at(duty), 0) << duty;
    }
    std::map<std::string, int> taxed;  // "Sales in state", "Journal outside", ...
    for (const auto& v : tally.vouchers) {
      // A sales invoice, a bill for goods, or a service's bill (a journal crediting a supplier).
      if (v.type != "Sales" && v.type != "Purchase" &&
          (v.type != "Journal" || tally.group.at(v.party) != "Sundry Creditors"))
        continue;
      const bool rent = std::ranges::any_of(
          v.entries, [](const auto& e) { return e.first == "Rent" && e.second > 0; });
      if (rent) continue;
      SCOPED_TRACE(v.type + " " + v.number);
      const bool sale = v.type == "Sales";
      const std::string head = sale ? "Output " : "Input ";
      std::map<std::string, std::int64_t> tax;      // "CGST" -> paise, on the voucher's tax side
      std::map<std::string, std::int64_t> reverse;  // the output tax a bill raises
      std::int64_t taxable = 0, billed = 0;         // billed: what the party's bill comes to
      for (const auto& [ledger, debit] : v.entries) {
        const std::string& group = tally.group.at(ledger);
        const std::int64_t on_tax_side = sale ? -debit : debit;  // sales credit, bills debit
        if (ledger == v.party || ledger == "TDS Payable") billed -= on_tax_side;
        // The TDS a professional's fee bill keeps back is no GST.
        if (group == "Duties & Taxes" && ledger != "TDS Payable") {
          if (!sale && ledger.starts_with("Output ")) {
            reverse[ledger.substr(7)] -= debit;
            continue;
          }
          ASSERT_TRUE(ledger.starts_with(head)) << ledger;
          tax[ledger.substr(head.size())] += on_tax_side;
        } else if (group == "Sales Accounts" || group == "Indirect Expenses" ||
                   group == "Purchase Accounts") {
          taxable += on_tax_side;
        }
      }
      ASSERT_GT(taxable, 0);
      if (!reverse.empty()) {
        EXPECT_EQ(v.type, "Journal");
        EXPECT_EQ(reverse, tax) << "the output tax under reverse charge is the credit taken";
        EXPECT_EQ(billed, taxable) << "a bill under reverse charge carries no GST";
      } else {
        std::int64_t taxes = 0;
        for (const auto& [h, paise] : tax) taxes += paise;
        EXPECT_EQ(billed, taxable + taxes);
      }
      const bool in_state = tally.state.at(v.party) == tally.company_state;
      EXPECT_EQ(tally.gstin.at(v.party).substr(0, 2) == tally.company_gstin.substr(0, 2), in_state)
          << tally.gstin.at(v.party);
      EXPECT_EQ(v.place_of_supply, sale ? tally.state.at(v.party) : tally.company_state);
      const int rate = rate_of(taxable, tax);
      EXPECT_EQ(tax.contains("IGST"), !in_state);
      EXPECT_NE(rate, 0) << "taxable " << taxable << ", CGST " << tax["CGST"] << ", SGST "
                         << tax["SGST"] << ", IGST " << tax["IGST"];
      ++taxed[v.type + (in_state ? " in state" : " outside")];
      for (const auto& item : v.items) EXPECT_EQ(item.qty * item.rate, item.amount);
      // A bill credits its supplier (and a professional's fee bill the TDS it keeps back) and
      // debits, besides the input tax, the purchase ledger of its rate and of where the supplier
      // is (goods, on a Purchase voucher) or an expense under Indirect Expenses (a service, on a
      // Journal).
      if (sale) continue;
      EXPECT_EQ(tally.group.at(v.party), "Sundry Creditors");
      for (const auto& [ledger, debit] : v.entries) {
        const std::string& group = tally.group.at(ledger);
        if (debit < 0 && ledger != "TDS Payable" && !ledger.starts_with("Output "))
          EXPECT_EQ(ledger, v.party);
        if (debit <= 0 || group == "Duties & Taxes") continue;
        if (v.type == "Journal") {
          EXPECT_EQ(group, "Indirect Expenses") << ledger;
        } else {
          EXPECT_EQ(group, "Purchase Accounts") << ledger;
          EXPECT_EQ(ledger, "Purchase @ " + std::to_string(rate) + "% (" +
                                (in_state ? "Local" : "Inter-State") + ")");
        }
      }
    }
    // Both kinds of party on each kind of taxed voucher, once the year has a few weeks of them.
    if (tally.vouchers.size() > 200)
      for (const char* kind : {"Sales in state", "Sales outside", "Purchase in state",
                               "Purchase outside", "Journal in state", "Journal outside"})
        EXPECT_GT(taxed[kind], 0) << kind;

    // Only purchases move Purchase Accounts, and a payment pays a supplier's bills, an overhead
    // under Indirect Expenses, a duty (the TDS kept back, the GST) or the advance tax from a bank
    // or cash, less what it keeps back as TDS or sets off as input tax. Goods bought are the bulk
    // of the expenses, and less than what was sold: the gross profit can be read.
    std::map<std::string, std::int64_t> by_group;  // what each group was debited in all
    for (const auto& v : tally.vouchers) {
      for (const auto& [ledger, debit] : v.entries) {
        by_group[tally.group.at(ledger)] += debit;
        if (tally.group.at(ledger) == "Purchase Accounts")
          EXPECT_EQ(v.type, "Purchase") << v.number;
      }
      if (v.type != "Payment") continue;
      const std::string& paid = tally.group.at(v.party);
      EXPECT_TRUE(paid == "Sundry Creditors" || paid == "Indirect Expenses" ||
                  paid == "Duties & Taxes" || paid == "Loans & Advances (Asset)")
          << v.party;
      EXPECT_EQ(v.billed, paid == "Sundry Creditors") << v.number;
      for (const auto& [ledger, debit] : v.entries)
        if (debit < 0)
          EXPECT_TRUE(kMoney.contains(tally.group.at(ledger)) || ledger == "TDS Payable" ||
                      ledger.starts_with("Input "))
              << ledger;
    }
    const std::int64_t sold = -by_group["Sales Accounts"], bought = by_group["Purchase Accounts"];
    EXPECT_GT(bought, 4 * by_group["Indirect Expenses"]);
    EXPECT_GT(by_group["Indirect Expenses"], 0);
    EXPECT_GT(sold, bought);

    // The push sends each voucher as its type says, as it does any book's: a receipt or payment
    // that settles no bill goes as a journal. The book holds its 2,400 vouchers whatever the day:
    // the trade takes the places the month's own vouchers leave, each sale with its receipt.
    std::map<std::string, std::size_t> kinds;
    kinds["account/account"] = between(books.groups_reply(), "<GROUP NAME=", "</GROUP>").size();
    for (const auto& [name, group] : tally.group)
      ++kinds[group == "Sundry Debtors"     ? "client/client"
              : group == "Sundry Creditors" ? "vendor/vendor"
                                            : "account/account"];
    for (const auto& v : tally.vouchers)
      ++kinds[v.type == "Sales"      ? "sales_invoice/sales"
              : v.type == "Purchase" ? "purchase_invoice/purchase"
              : v.type == "Contra"   ? "journal_entry/contra"
              : (v.type == "Receipt" || v.type == "Payment") && v.billed
                  ? "invoice_payment/" + std::string(v.type == "Receipt" ? "receipt" : "payment")
                  : "journal_entry/journal"];
    EXPECT_EQ(books.record_kinds(), kinds);
    EXPECT_EQ(tally.vouchers.size(), 2400u);
    EXPECT_LE(kinds["sales_invoice/sales"] - kinds["invoice_payment/receipt"], 1u);
    EXPECT_GT(kinds["purchase_invoice/purchase"], 8 * kinds["sales_invoice/sales"] / 10);

    // The statement: its opening is the bank ledger's balance before its first line, and each
    // line's balance is the one before it moved by the line, never below nil.
    const DemoBankAccount bank = demo_bank_account(books, days);
    const auto sheet = read_statement_sheet(bank.sheet);
    ASSERT_TRUE(sheet.has_value());
    ASSERT_EQ(sheet->lines.size(), bank.account.lines.size());
    ASSERT_TRUE(sheet->opening_balance.has_value());
    EXPECT_EQ(std::llround(*sheet->opening_balance * 100), bank.opening_paise);
    std::int64_t before_first = tally.opening.at("HDFC Bank"), balance = before_first;
    bool first_found = false;
    for (const auto& v : tally.vouchers) {
      if (!first_found && bank.account.book.size() > 0 &&
          v.type + " " + v.number == bank.account.book[0]["record_number"].get<std::string>()) {
        before_first = balance;
        first_found = true;
      }
      for (const auto& [ledger, debit] : v.entries)
        if (ledger == "HDFC Bank") balance += debit;
    }
    EXPECT_EQ(balance, tally.closing.at("HDFC Bank"));
    if (first_found) EXPECT_EQ(bank.opening_paise, before_first);

    FakeCloud cloud;
    const std::int64_t account = seed_bank_account(cloud, 1, bank.account);
    const FakeBankingState state = fake_banking_state(cloud);
    const FakeBankingCompany& co = state.companies.at(1);
    // Every account Banking lists is a bank ledger of the book, and every ledger it offers is
    // one of the book's, under the same group.
    const auto group_of = [&](const Json& name) {
      const auto it = tally.group.find(name.get<std::string>());
      return it == tally.group.end() ? std::string("(none)") : it->second;
    };
    for (const auto& a : co.accounts)
      EXPECT_EQ(group_of(a["bank_ledger_name"]), "Bank Accounts") << a.dump();
    for (const auto& l : co.ledgers)
      EXPECT_EQ(group_of(l["name"]), l["account_group"].get<std::string>()) << l.dump();
    ASSERT_EQ(co.statements.size(), 1u);
    const Json& statement = co.statements[0];
    std::int64_t shown = bank.opening_paise;
    EXPECT_EQ(std::llround(statement["opening_balance"].get<double>() * 100), shown);
    std::size_t lines = 0;
    for (const auto& line : co.lines) {
      if (line["bank_detail_id"] != account) continue;
      ++lines;
      shown += std::llround((line["credit"].get<double>() - line["debit"].get<double>()) * 100);
      EXPECT_EQ(std::llround(line["balance"].get<double>() * 100), shown)
          << line["description"].get<std::string>();
      EXPECT_GE(shown, 0) << line["description"].get<std::string>();
    }
    EXPECT_EQ(lines, sheet->lines.size());
    EXPECT_EQ(std::llround(statement["closing_balance"].get<double>() * 100), shown);
    // What the bank holds is what the book holds, and the lines the book has not yet.
    EXPECT_EQ(shown, tally.closing.at("HDFC Bank") + kUnexplained - rent_due(books));
    // Money comes in from customers, the overdraft and the bank's interest; it goes out to
    // suppliers and the rest.
    for (const auto& candidate : bank.account.book) {
      const std::string party = candidate["party_name"];
      const bool customer = tally.group.at(party) == "Sundry Debtors";
      if (candidate["side"] == "in")
        EXPECT_TRUE(customer || party == "HDFC Bank" || party == "Interest Received") << party;
      else
        EXPECT_FALSE(customer) << party;
    }
  }
}

// The book reads as a real trader's would to the accountant who audits it, whatever day the demo
// starts on: each voucher type numbers its own series with no gap; the sales ledgers are named by
// their rate and where the customer is, and each voucher's narration says what it is; every
// month's GST (its output tax less its input tax) is paid, or set off, on the 10th of the next,
// and its TDS (kept back from the salaries and from professionals' fees) deposited on the 7th;
// the rent is paid every month before the last one (the agent's draft is that month's), the bank's
// charges and interest are booked by quarter once a statement shows them, and the fixed assets
// depreciated every quarter; the overdraft is drawn and repaid every month, its interest charged;
// and every customer trades, but for the few whose names say they are old dues, who only owe
// what they opened with.
TEST(DemoBooks, ReadLikeATradersBooks) {
  struct Case {
    const char* name;
    year_month_day today;
    unsigned months_paid;  // the months whose GST and TDS are due by today
  };
  const Case cases[] = {
      {"three weeks into the year", 2026y / April / 20, 0},
      {"late December", 2026y / December / 29, 8},
      {"the year's last day", 2027y / March / 31, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DemoDays days = DemoDays::on(sys_days{c.today});
    const SyntheticCompany books = make_demo_books(days);
    const TallyBook tally = read_tally(books, days);
    const std::string today = yyyymmdd(sys_days{c.today});

    // Each type's numbers run 1, 2, 3 ... in date order; no narration is a placeholder.
    std::map<std::string, int> numbered;
    for (const auto& v : tally.vouchers) {
      EXPECT_EQ(v.number, std::to_string(++numbered[v.type])) << v.type << " on " << v.date;
      EXPECT_TRUE(v.narration.starts_with("Being ")) << v.type << " " << v.number;
      if (v.type == "Sales")
        EXPECT_EQ(v.narration, "Being goods sold to " + v.party + " vide invoice no. " + v.number);
    }
    EXPECT_GT(numbered["Sales"], 500);
    for (const auto& [name, group] : tally.group)
      if (group == "Sales Accounts")
        EXPECT_TRUE(
            std::regex_match(name, std::regex(R"(Sales @ (5|12|18|28)% \((Local|Inter-State)\))")))
            << name;

    // What each ledger was moved by in each month ("YYYYMM"); what the month's invoices and
    // bills moved the duty ledgers by, and what was kept back as TDS.
    // The output tax the month's bills raise under reverse charge.
    std::map<std::string, std::map<std::string, std::int64_t>> by_month, taxed;
    std::map<std::string, std::int64_t> kept_back, reverse_charge;
    for (const auto& v : tally.vouchers) {
      const bool bill = v.type == "Sales" || v.type == "Purchase" ||
                        (v.type == "Journal" && tally.group.at(v.party) == "Sundry Creditors");
      for (const auto& [ledger, debit] : v.entries) {
        by_month[ledger][v.date.substr(0, 6)] += debit;
        if (bill) taxed[ledger][v.date.substr(0, 6)] += debit;
        if (bill && v.type != "Sales" && ledger.starts_with("Output "))
          reverse_charge[v.date.substr(0, 6)] -= debit;
        if (ledger == "TDS Payable" && debit < 0) kept_back[v.date.substr(0, 6)] -= debit;
      }
    }
    auto on_day = [&](const std::string& date, const std::string& ledger) {
      std::vector<std::pair<const TallyBook::Voucher*, std::int64_t>> out;
      for (const auto& v : tally.vouchers)
        if (v.date == date)
          for (const auto& [l, debit] : v.entries)
            if (l == ledger) out.emplace_back(&v, debit);
      return out;
    };
    const year_month first{year{days.year_from}, April};
    unsigned gst_paid = 0, tds_paid = 0;
    std::int64_t carried_input = 0;  // input tax not yet set off
    for (year_month m = first; m < first + months{12}; m += months{1}) {
      const std::string ym = yyyymmdd(sys_days{m / 1}).substr(0, 6);
      const std::string next = yyyymmdd(sys_days{(m + months{1}) / 1}).substr(0, 6);
      const std::string month_end = yyyymmdd(sys_days{m / last});
      SCOPED_TRACE(ym);
      // GST: on the 10th, the month's output tax is taken out of the output ledgers, the input
      // tax set off against what the sales charged, and what is left of that paid from HDFC
      // Bank, with the tax under reverse charge, which only cash may pay.
      auto gst = on_day(next + "10", "Output CGST");
      std::erase_if(gst, [](const auto& e) {
        return e.first->type != "Payment" && e.first->type != "Journal";
      });
      std::erase_if(
          gst, [&](const auto& e) { return tally.group.at(e.first->party) == "Sundry Creditors"; });
      if (next + "10" <= today) {
        ASSERT_EQ(gst.size(), 1u);
        const auto& v = *gst[0].first;
        std::int64_t output = 0, input = carried_input, set_off = 0, paid = 0;
        for (const char* head : {"CGST", "SGST", "IGST"}) {
          output -= taxed["Output " + std::string(head)][ym];
          input += taxed["Input " + std::string(head)][ym];
        }
        for (const auto& [ledger, debit] : v.entries) {
          if (ledger.starts_with("Output ")) output -= debit;
          if (ledger.starts_with("Input ")) set_off -= debit;
          if (ledger == "HDFC Bank") paid -= debit;
        }
        EXPECT_EQ(output, 0) << "the month's output tax is cleared";
        std::int64_t on_sales = -reverse_charge[ym];
        for (const char* head : {"CGST", "SGST", "IGST"})
          on_sales -= taxed["Output " + std::string(head)][ym];
        EXPECT_EQ(set_off, std::min(on_sales, input));
        EXPECT_EQ(paid, reverse_charge[ym] + std::max<std::int64_t>(on_sales - input, 0));
        EXPECT_EQ(v.type, paid > 0 ? "Payment" : "Journal");
        gst_paid += paid > 0;
        carried_input = input - set_off;
        // TDS: on the 7th, what the month kept back is deposited.
        const auto tds = on_day(next + "07", "TDS Payable");
        ASSERT_EQ(tds.size(), 1u);
        EXPECT_EQ(tds[0].first->type, "Payment");
        EXPECT_EQ(tds[0].second, kept_back[ym]);
        EXPECT_GT(kept_back[ym], 0);
        ++tds_paid;
      } else {
        EXPECT_TRUE(gst.empty());
      }
      if (month_end > today) continue;
      // Salaries, with their TDS, and the overdraft's interest on the month's last day; the
      // rent too, but in the month before this one.
      const auto salaries = on_day(month_end, "Salaries");
      ASSERT_EQ(salaries.size(), 1u);
      EXPECT_TRUE(std::ranges::any_of(salaries[0].first->entries, [](const auto& e) {
        return e.first == "TDS Payable" && e.second < 0;
      }));
      EXPECT_EQ(on_day(month_end, "Interest on OD").size(), 1u);
      const bool before_last = m + months{2} <= year_month{c.today.year(), c.today.month()};
      const auto rent = on_day(month_end, "Rent");
      ASSERT_EQ(rent.size(), before_last ? 1u : 0u);
      if (!rent.empty()) EXPECT_EQ(rent[0].second, books.monthly_rent_paise());
      // The overdraft: drawn into HDFC Bank on the 8th, repaid on the 24th.
      const auto drawn = on_day(ym + "08", "Axis Bank OD A/c");
      const auto repaid = on_day(ym + "24", "Axis Bank OD A/c");
      ASSERT_EQ(drawn.size(), 1u);
      ASSERT_EQ(repaid.size(), 1u);
      EXPECT_LT(drawn[0].second, 0);
      EXPECT_EQ(repaid[0].second, -drawn[0].second);
      EXPECT_EQ(drawn[0].first->type, "Contra");
      // By quarter: the fixed assets depreciated, and the bank's charges and interest, once the
      // quarter is out of the statement's 30 days.
      if (static_cast<unsigned>(m.month()) % 3 == 0) {
        EXPECT_EQ(on_day(month_end, "Depreciation").size(), 1u);
        for (const char* asset : {"Furniture & Fixtures", "Computers", "Office Equipment"})
          EXPECT_LT(by_month[asset][ym], 0) << asset;
        const bool in_statement = sys_days{m / last} >= sys_days{c.today} - std::chrono::days{30};
        EXPECT_EQ(on_day(month_end, "Bank Charges").size(), in_statement ? 0u : 1u);
        EXPECT_EQ(on_day(month_end, "Interest Received").size(), in_statement ? 0u : 1u);
      }
    }
    // The interest the statement shows is a quarter's the book has not booked.
    std::set<std::string> interest_booked;  // "Q1" ...
    for (const auto& v : tally.vouchers)
      for (const auto& [ledger, debit] : v.entries)
        if (ledger == "Interest Received")
          interest_booked.insert("Q" +
                                 std::to_string((std::stoi(v.date.substr(4, 2)) + 8) % 12 / 3 + 1));
    std::size_t interest_lines = 0;
    for (const auto& line : demo_bank_account(books, days).account.lines)
      if (line.description.starts_with("INT CREDIT ")) {
        ++interest_lines;
        EXPECT_FALSE(interest_booked.contains(line.description.substr(11))) << line.description;
      }
    EXPECT_EQ(interest_lines, 1u);
    EXPECT_EQ(tds_paid, c.months_paid);
    EXPECT_GE(gst_paid * 4, c.months_paid * 3);
    EXPECT_EQ(tally.group.at("TDS Payable"), "Duties & Taxes");

    // Every customer trades, but the old dues, which open owing and never move; the trial
    // balance, with the opening stock, is nil.
    std::size_t old = 0;
    std::int64_t closings = 0;
    for (const auto& [name, item] : tally.stock) closings += item.opening_value;
    for (const auto& [name, group] : tally.group) {
      closings += tally.closing.at(name);
      if (group != "Sundry Debtors") continue;
      const bool dues = name.ends_with("(Old Dues)");
      old += dues;
      EXPECT_EQ(by_month[name].empty(), dues) << name;
      if (dues) EXPECT_GT(tally.opening.at(name), 0) << name;
    }
    EXPECT_EQ(closings, 0);
    EXPECT_GT(old, 0u);
    EXPECT_LT(old, 10u);
  }
}

// lower_case: `text` in lower case (Tally's names are one name whatever their case).
std::string lower_case(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The names the demo shows on every screen are what a trader's book carries, whatever day it
// starts on: every customer and supplier named as a firm, a company or a person ("Pvt Ltd" the
// companies', whose PANs say so, and no person's name a firm's), none of them a kind and a number
// ("Customer 000133"), none twice and none inside another's (so a narration or a file that names
// one names no other), the old dues a real name too; every stock item named what it is, with no
// serial number and none twice, and every voucher sells a stock item the book lists; and every
// NEFT line of the bank's statement names the party of its voucher as the bank prints it (the
// rent paid to the landlord a rent transfer of its month: "NEFT DR SHAH ESTATES RENT JAN"), the
// transfer of unknown origin no party of the book.
TEST(DemoBooks, NameTheirPartiesAndItemsAsATradersBooksDo) {
  const DemoDay cases[] = {
      {"the year's first day", 2026y / April / 1},
      {"late December", 2026y / December / 29},
      {"early March, January's rent in the statement", 2027y / March / 2},
      {"the last of December, November's rent paid on its first day", 2026y / December / 31},
      {"the year's last day", 2027y / March / 31},
  };
  static constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const std::regex numbered(R"(.*\b(Customer|Supplier|Sales|Bank|Expenses) 0*\d+\b.*)",
                            std::regex::icase);
  const std::regex serial(R"(.*\b\d{4}$)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DemoDays days = DemoDays::on(sys_days{c.today});
    const SyntheticCompany books = make_demo_books(days);
    const TallyBook tally = read_tally(books, days);

    // Every ledger as the reply lists it (a map would hide a name given twice).
    std::vector<std::string> names, parties;
    for (const auto& ledger : between(books.ledgers_reply(), "<LEDGER NAME=\"", "\""))
      names.push_back(xml_unescape(ledger));
    std::set<std::string> once;
    for (const auto& name : names) {
      EXPECT_TRUE(once.insert(lower_case(name)).second) << name << " is there twice";
      EXPECT_FALSE(std::regex_match(name, numbered)) << name;
      const std::string& group = tally.group.at(name);
      if (group == "Sundry Debtors" || group == "Sundry Creditors") parties.push_back(name);
    }
    EXPECT_GT(parties.size(), 240u);
    std::size_t old = 0;
    std::map<char, std::size_t> holders;
    for (const auto& name : parties) {
      SCOPED_TRACE(name);
      for (const auto& other : parties)
        if (&other != &name) EXPECT_EQ(lower_case(other).find(lower_case(name)), std::string::npos);
      std::string base = name;
      if (base.ends_with(" (Old Dues)")) {
        base.resize(base.size() - std::string_view(" (Old Dues)").size());
        ++old;
      }
      const char holder = tally.pan.at(name)[3];
      ++holders[holder];
      EXPECT_EQ(holder == 'C', base.ends_with(" Pvt Ltd")) << holder;
      if (holder == 'P') {
        EXPECT_EQ(base.find('&'), std::string::npos);
        EXPECT_LE(std::ranges::count(base, ' '), 2);
      }
    }
    EXPECT_EQ(old, 8u);
    EXPECT_GT(holders['C'], 50u);
    EXPECT_GT(holders['F'], 30u);
    EXPECT_GT(holders['P'], 30u);

    std::set<std::string> items;
    for (const auto& item : between(books.stock_items_reply(), "<STOCKITEM NAME=\"", "\"")) {
      const std::string name = xml_unescape(item);
      EXPECT_TRUE(items.insert(name).second) << name << " is there twice";
      EXPECT_FALSE(std::regex_match(name, serial)) << name;
    }
    EXPECT_EQ(items.size(), books.options().stock_items);
    std::size_t sold = 0;
    const std::string from = std::to_string(days.year_from) + "0401";
    for (const auto& item :
         between(books.vouchers_reply(from, days.tomorrow()), "<STOCKITEMNAME>", "<")) {
      EXPECT_TRUE(items.contains(xml_unescape(item))) << item;
      ++sold;
    }
    EXPECT_GT(sold, 0u);

    // The statement's NEFT lines, each its voucher's ledger in upper case (a party's, or an
    // overhead's paid with no bill).
    std::map<std::string, std::string> upper;  // each ledger's name as the bank prints it
    for (const auto& name : names) {
      std::string u = name;
      for (auto& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      upper[u] = name;
    }
    // The landlord: the party the rent's bills (journals debiting Rent) are owed to, and the one
    // the agent's drafts of the month the book has not booked pay.
    std::set<std::string> landlords;
    for (const auto& v : tally.vouchers)
      if (std::ranges::any_of(v.entries, [](const auto& e) { return e.first == "Rent"; }))
        landlords.insert(v.party);
    FakeCloud cloud;
    const auto rent_drafts = drafted_rent(books, days, cloud);
    const DraftedVoucher& drafted = rent_drafts.at(1);  // the payment, after the bill
    ASSERT_EQ(drafted.entries.size(), 2u);
    const std::string drafted_landlord = drafted.entries[0].first;
    landlords.insert(drafted_landlord);
    const std::regex rent_line(R"(NEFT DR (.+) RENT ([A-Z]{3}))");
    std::size_t neft = 0, rent_lines = 0, drafted_lines = 0;
    const DemoBankAccount bank = demo_bank_account(books, days);
    for (const auto& line : bank.account.lines) {
      std::smatch rent;
      if (std::regex_match(line.description, rent, rent_line)) {
        // The landlord's payment of that day, in the rent's month; or the month the book has
        // not booked, whose payment the agent drafts, of that day and amount.
        ASSERT_TRUE(upper.contains(rent[1])) << line.description;
        const std::string& landlord = upper.at(rent[1]);
        EXPECT_TRUE(landlords.contains(landlord)) << line.description;
        const bool booked = std::ranges::any_of(bank.account.book, [&](const Json& b) {
          return b["party_name"] == landlord && b["document_date"] == line.date &&
                 b["side"] == "out";
        });
        if (booked) {
          EXPECT_EQ(rent[2], kMonths[std::stoi(line.date.substr(5, 2)) - 1]) << line.date;
          ++rent_lines;
        } else {
          EXPECT_EQ(landlord, drafted_landlord) << line.description;
          EXPECT_EQ(line.date, drafted.date) << line.description;
          EXPECT_EQ(std::llround(line.amount * 100), drafted.entries[0].second);
          EXPECT_EQ(rent[2], kMonths[std::stoi(rent_drafts.at(0).date.substr(5, 2)) - 1])
              << "the month of the bill";
          ++drafted_lines;
        }
        continue;
      }
      EXPECT_FALSE(std::regex_match(line.description, numbered)) << line.description;
      if (line.description.starts_with("UPI/CR/"))
        for (const auto& name : parties) {
          std::string u = name;
          for (auto& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
          EXPECT_FALSE(line.description.ends_with("/" + u)) << line.description;
        }
      if (!line.description.starts_with("NEFT ")) continue;
      const std::string said = line.description.substr(std::string_view("NEFT CR ").size());
      ASSERT_TRUE(upper.contains(said)) << line.description;
      const std::string& ledger = upper.at(said);
      EXPECT_FALSE(landlords.contains(ledger)) << "the rent reads as no rent: " << line.description;
      EXPECT_TRUE(std::ranges::any_of(bank.account.book, [&](const Json& b) {
        return b["party_name"] == ledger && b["document_date"] == line.date;
      })) << line.description;
      neft += std::ranges::find(parties, ledger) != parties.end();
    }
    if (c.today != 2026y / April / 1) EXPECT_GT(neft, 10u);
    // The rent of the month before last is paid on its last day: within the statement's 30
    // days only early in a month. Last month's, which the book has not booked, is always there.
    EXPECT_EQ(rent_lines, c.today == 2027y / March / 2 ? 1u : 0u);
    EXPECT_EQ(drafted_lines, 1u);
  }
}

// CloudCall: the fake cloud's API as the program calls it, signed in to company 1.
struct CloudCall {
  FakeCloud& cloud;
  std::string token;

  explicit CloudCall(FakeCloud& c) : cloud(c) {
    const auto user = cloud.add_user({.email = "demo@x.test", .password = "pw"});
    cloud.add_company(user, {.id = 1, .name = "Demo Traders"}, true);
    token = cloud.sign_in(user).first;
  }
  Json operator()(const std::string& method, const std::string& path, const Json& body = nullptr) {
    httplib::Client http("127.0.0.1", cloud.server().port());
    const httplib::Headers headers = {{"Authorization", "Bearer " + token}, {"X-Company-Id", "1"}};
    const std::string text = body.is_null() ? "" : body.dump();
    auto r = method == "GET"    ? http.Get("/api/v1" + path, headers)
             : method == "POST" ? http.Post("/api/v1" + path, headers, text, "application/json")
                                : http.Patch("/api/v1" + path, headers, text, "application/json");
    EXPECT_TRUE(r && r->status / 100 == 2) << method << " " << path;
    return r ? Json::parse(r->body, nullptr, false) : Json();
  }
};

// The dashboard's cards, as the sandbox's cloud answers them once the whole book is synced, are
// the book's own figures for their period, recomputed here from the vouchers and balances Tally
// answers: revenue what the sales ledgers were credited, other income (the bank's interest)
// what the other income ledgers were, expenses what purchases and expenses were debited, the
// purchases taken as the cost of the goods sold (the opening stock and the purchases less the
// closing stock, at cost, as Tally's profit and loss account takes them), and the surplus all
// income less all expenses, the book's net profit (the margin, that on revenue); money in and out
// what the banks, the cash and the overdraft took from and gave to anyone else, a transfer between
// them (a voucher moving nothing but them) being neither; output and input GST the tax the year's
// sales and bills carry (a bill under reverse charge both: the tax the company owes on it and the
// credit it takes; not the duty ledgers' balances, which the monthly settlements empty), what is
// still to pay being the duty ledgers' balance; receivables and payables the parties' balances
// today. Every card of every section and period is checked: a card without a figure here fails.
TEST(DemoBooks, DashboardCardsAreTheBooksFiguresForTheirPeriod) {
  const DemoDay cases[] = {
      {"the year's first day", 2026y / April / 1},
      {"late December", 2026y / December / 29},
      {"the year's last day", 2027y / March / 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DemoDays days = DemoDays::on(sys_days{c.today});
    const SyntheticCompany books = make_demo_books(days);
    const TallyBook tally = read_tally(books, days);

    const std::set<std::string> kMoney = {"Bank Accounts", "Cash-in-Hand", "Bank OD A/c"};
    const auto gst = [&](const std::string& ledger) {
      return tally.group.at(ledger) == "Duties & Taxes" &&
             (ledger.starts_with("Output ") || ledger.starts_with("Input "));
    };
    std::map<std::string, std::int64_t> moved;  // by group: debits less credits
    std::map<std::string, std::int64_t> sales_by_month;
    std::int64_t money_in = 0, money_out = 0, transfers = 0, output = 0, input = 0;
    std::int64_t largest_payment = 0, sales = 0, journals = 0;
    for (const auto& v : tally.vouchers) {
      bool only_money = true, sells = false, buys = false;
      for (const auto& [ledger, debit] : v.entries) {
        const std::string& group = tally.group.at(ledger);
        only_money = only_money && kMoney.contains(group);
        sells = sells || (group == "Sales Accounts" && debit < 0);
        buys = buys || ((group == "Purchase Accounts" || group == "Direct Expenses" ||
                         group == "Indirect Expenses") &&
                        debit > 0);
      }
      std::int64_t paid_out = 0;
      for (const auto& [ledger, debit] : v.entries) {
        const std::string& group = tally.group.at(ledger);
        moved[group] += debit;
        if (group == "Sales Accounts") sales_by_month[v.date.substr(0, 6)] -= debit;
        if (kMoney.contains(group)) {
          if (only_money) {
            transfers += std::max<std::int64_t>(debit, 0);
          } else {
            (debit > 0 ? money_in : money_out) += std::abs(debit);
            paid_out -= debit;
          }
        }
        // The tax a sale charges and a bill carries (a bill under reverse charge the output tax
        // the company owes on it, and its credit).
        if (gst(ledger) && (sells || buys) && ledger.starts_with("Output ")) output -= debit;
        if (gst(ledger) && buys && ledger.starts_with("Input ")) input += debit;
      }
      if (only_money) {
        std::int64_t net = 0;
        for (const auto& [ledger, debit] : v.entries) net += debit;
        EXPECT_EQ(net, 0) << "a transfer nets to nil: " << v.type << " " << v.number;
      }
      sales += v.type == "Sales";
      journals += v.type == "Journal";
      if (v.type == "Payment") largest_payment = std::max(largest_payment, paid_out);
    }
    const std::int64_t revenue = -moved["Sales Accounts"];
    const std::int64_t other_income = -moved["Direct Incomes"] - moved["Indirect Incomes"];
    // The purchases as the cost of the goods sold: with the stock the year opened with, less
    // what the stock report leaves today, at cost.
    std::int64_t opening_stock = 0, closing_stock = 0;
    for (const auto& [name, item] : tally.stock) {
      opening_stock += item.opening_value;
      closing_stock += item.closing_value;
    }
    const std::int64_t expenses = moved["Purchase Accounts"] + opening_stock - closing_stock +
                                  moved["Direct Expenses"] + moved["Indirect Expenses"];
    std::int64_t receivables = 0, payables = 0, gst_payable = 0, net_cash = 0;
    for (const auto& [name, group] : tally.group) {
      if (group == "Sundry Debtors") receivables += tally.closing.at(name);
      if (group == "Sundry Creditors") payables -= tally.closing.at(name);
      if (gst(name)) gst_payable -= tally.closing.at(name);
      if (kMoney.contains(group)) net_cash += tally.closing.at(name) - tally.opening.at(name);
    }
    EXPECT_EQ(money_in - money_out, net_cash);
    // What the year's settlements paid: the tax due less the credit taken and what is still due.
    const std::int64_t gst_paid = output - input - gst_payable;
    const std::map<std::string, std::int64_t> figures = {
        {"Revenue", revenue},
        {"Other income", other_income},
        {"Expenses", expenses},
        {"Surplus", revenue + other_income - expenses},
        {"Money in", money_in},
        {"Money out", money_out},
        {"Received", money_in},
        {"Paid", money_out},
        {"Net cash flow", net_cash},
        {"Taxable sales", revenue},
        {"Output GST", output},
        {"Input GST", input},
        {"GST paid", gst_paid},
        {"GST payable", gst_payable},
        {"Average sale", sales == 0 ? 0 : revenue / sales},
        {"Largest payment", largest_payment},
        {"Billed and not yet received", receivables},
        {"Owed to suppliers", payables},
        {"Vouchers", static_cast<std::int64_t>(tally.vouchers.size())},
        {"Journal entries", journals},
        {"Cancelled vouchers", 0},
        {"GST registrations", static_cast<std::int64_t>(books.options().gst_registrations)},
    };
    // Once the year has its first months: a transfer, the bank's interest, GST paid and the stock
    // moved.
    if (c.today.month() != April) {
      EXPECT_GT(transfers, 0);
      EXPECT_GT(other_income, 0);
      EXPECT_GT(gst_paid, 0);
      EXPECT_GT(output, input);
      EXPECT_NE(closing_stock, opening_stock) << "the stock has moved";
    }

    FakeCloud cloud;
    CloudCall call(cloud);
    hold_synced_book(cloud, books, held_book(books, [](const std::string&) { return true; }));
    std::size_t cards = 0;
    for (const char* section :
         {"overview_cards", "overview_graphs", "overview_tables", "overview_receivables_payables",
          "overview_accounts", "profitability", "liquidity", "efficiency", "taxation",
          "growth_performance", "growth_performance_graphs", "risk_compliance"}) {
      SCOPED_TRACE(section);
      const Json data = call("GET", std::string("/dashboards/") + section)["data"];
      ASSERT_TRUE(data.is_object());
      for (const auto& [period, value] : data.items()) {
        if (period == "section" || period == "company_id") continue;
        SCOPED_TRACE(period);
        if (period == "financial_year_to_date" || period == "as_on_today") {
          for (const auto& card : value) {
            const std::string label = card["label"];
            ++cards;
            if (label == "Margin") {
              EXPECT_DOUBLE_EQ(
                  card["percent"].get<double>(),
                  revenue == 0 ? 0.0 : std::round(1000.0 * figures.at("Surplus") / revenue) / 10.0);
            } else if (!figures.contains(label)) {
              ADD_FAILURE() << "a card no figure here checks: " << card.dump();
            } else {
              EXPECT_EQ(card.contains("count") ? card["count"] : card["amount_paise"],
                        figures.at(label))
                  << label;
            }
          }
        } else if (period == "by_month") {
          // Month by month, the year's sales and money in and out.
          std::int64_t in = 0, out = 0;
          for (const auto& m : value) {
            std::string ym = m["month"];
            std::erase(ym, '-');
            EXPECT_EQ(m["sales_paise"], sales_by_month[ym]) << ym;
            in += m["received_paise"].get<std::int64_t>();
            out += m["paid_paise"].get<std::int64_t>();
          }
          EXPECT_EQ(in, money_in);
          EXPECT_EQ(out, money_out);
        } else if (period == "first_and_last_quarter") {
          // The first quarter's sales are April to June's.
          std::int64_t first = 0;
          for (const auto& [ym, paise] : sales_by_month)
            if (ym.substr(4) <= "06" && ym.substr(0, 4) == std::to_string(days.year_from))
              first += paise;
          ASSERT_FALSE(value.empty());
          EXPECT_EQ(value[0]["amount_paise"], first);
        } else if (period != "top_customers") {
          ADD_FAILURE() << "a period no figure here checks";
        }
      }
    }
    EXPECT_GT(cards, 20u);
  }
}

// The voucher books the register's Journals menu counts hold the synced book's vouchers of their
// type: each book's count is the number of its vouchers the register lists, and the register
// narrowed to the book lists those.
TEST(DemoBooks, VoucherBooksCountTheRegistersVouchersOfTheirType) {
  const DemoDays days = DemoDays::on(sys_days{2026y / December / 29});
  const SyntheticCompany books = make_demo_books(days);
  const HeldBook held = held_book(books, [](const std::string&) { return true; });
  std::map<std::string, std::int64_t> of_type;
  for (const auto& v : held.vouchers) ++of_type[v.type];
  FakeCloud cloud;
  CloudCall call(cloud);
  hold_synced_book(cloud, books, held);
  const Json list = call("GET", "/journals?per_page=100&direction=desc")["data"];
  ASSERT_TRUE(list.is_array());
  std::set<std::string> named;
  for (const auto& book : list) {
    const std::string name = book["name"];
    SCOPED_TRACE(name);
    named.insert(name);
    EXPECT_GT(of_type[name], 0) << "the demo's book holds vouchers of this type";
    EXPECT_EQ(book["vouchers_count"], of_type[name]);
    const Json page = call("GET", "/journal_vouchers?per_page=1000&journal_id=" +
                                      std::to_string(book["id"].get<std::int64_t>()));
    EXPECT_EQ(page["total_count"], of_type[name]);
    for (const auto& v : page["data"]) EXPECT_EQ(v["voucher_type"], name);
  }
  EXPECT_TRUE(named.contains("Sales") && named.contains("Purchase"));
}

// The vouchers the demo's cloud makes are named and numbered as their type: the agent's rent
// drafts, approved, are the landlord's bill, a Journal numbered next in the book's Journal
// series, and its payment, a Payment numbered next in the Payment series, which, once posted in
// the books, matching finds for the bank's rent transfer; the quarter's bank charges posted from
// the statement to their ledger are the Payment after it; posted into the demo's Tally without a
// number (its numbering is automatic), a voucher takes the next of its type's series there too,
// and keeps it when posted again, and Tally's balances move with what is posted into it.
TEST(DemoBooks, VouchersTheCloudMakesTakeTheirTypesNameAndSeries) {
  const DemoDays days = DemoDays::on(sys_days{2026y / December / 29});
  const SyntheticCompany books = make_demo_books(days);
  const TallyBook tally = read_tally(books, days);
  std::map<std::string, std::int64_t> last;  // each type's highest number, as Tally gives it
  for (const auto& v : tally.vouchers)
    last[v.type] = std::max<std::int64_t>(last[v.type], std::stoll(v.number));
  ASSERT_GT(last["Payment"], 0);
  ASSERT_GT(last["Receipt"], 0);

  FakeCloud cloud;
  CloudCall call(cloud);
  number_vouchers_on_from(cloud, last_voucher_numbers(books));
  hold_synced_book(cloud, books, held_book(books, [](const std::string&) { return true; }));

  const std::int64_t account = seed_bank_account(cloud, 1, demo_bank_account(books, days).account);

  // The rent drafts, approved: the bill a Journal and the payment a Payment, each numbered in its
  // type's series, also when read back.
  const auto [bill, paid] = add_rent_drafts(cloud, books, days);
  const Json approved =
      call("POST", "/staged_resources/approve_group", {{"ids", Json::array({bill, paid})}});
  ASSERT_EQ(approved["approved"].size(), 2u) << approved.dump();
  const std::string rent_number = std::to_string(last["Payment"] + 1);
  Json made = Json::array();
  for (const auto& [at, type, number] :
       {std::tuple{0, "Journal", std::to_string(last["Journal"] + 1)},
        std::tuple{1, "Payment", rent_number}}) {
    const Json resource = approved["approved"][at]["resource"];
    EXPECT_EQ(resource["number"], number);
    const Json entry = call("GET", "/journal_entries/" + resource["id"].dump())["data"];
    EXPECT_EQ(entry["journal_number"], number);
    EXPECT_EQ(entry["voucher_type"], type);
    made.push_back(resource["id"]);
  }
  // Posted in the books, the payment is what matching finds for the bank's rent transfer.
  call("POST", "/journal_entries/bulk_update_status", {{"ids", made}, {"status", "posted"}});
  call("POST", "/bank_reconciliations/reconcile", {{"bank_detail_id", account}});
  std::size_t transfers = 0;
  for (const auto& l : fake_banking_state(cloud).companies.at(1).lines) {
    if (!l["description"].get<std::string>().starts_with("NEFT DR SHAH ESTATES RENT ")) continue;
    ++transfers;
    EXPECT_EQ(l["reconciliation_status"], "matched") << l.dump();
    EXPECT_EQ(l["candidate_type"], "JournalEntry");
    EXPECT_EQ(l["candidate_id"], made[1]);
    EXPECT_EQ(l["candidate_details"]["record_number"], "Payment " + rent_number);
  }
  EXPECT_EQ(transfers, 1u);

  // The quarter's SMS alert charges, a line the book has not booked, posted to Bank Charges.
  Json charges;
  for (const auto& l : fake_banking_state(cloud).companies.at(1).lines)
    if (l["description"] == "CHGS GST ON SMS ALERTS") charges = l;
  ASSERT_TRUE(charges.is_object());
  const Json ledger = cloud.with_state([](FakeCloudState& st) {
    for (const auto& a : seeded_uploads(st).accounts)
      if (a["name"] == "Bank Charges") return a["id"];
    return Json();
  });
  ASSERT_FALSE(ledger.is_null());
  const std::string line = "/bank_reconciliations/" + charges["id"].dump();
  call("PATCH", line + "/assign", {{"account_id", ledger}});
  call("POST", "/bank_reconciliations/post", {{"ids", Json::array({charges["id"]})}});
  const Json posted = call("GET", line)["data"]["posted_record"];
  EXPECT_EQ(posted["type"], "JournalEntry");
  EXPECT_EQ(posted["voucher_type"], "payment");
  EXPECT_EQ(posted["number"], std::to_string(last["Payment"] + 2));

  // Posted into Tally without a number: each the next of its type's series.
  FakeTally tally_port;
  FakeDayBook day_book;
  day_book.install_over(
      tally_port,
      [&books](std::string_view from, std::string_view to) {
        return books.vouchers_reply(from, to);
      },
      1'000'000);
  tally_port.start();
  const auto post = [&](const char* remote, const char* type) {
    httplib::Client http("127.0.0.1", tally_port.port());
    const std::string body =
        std::string(
            "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY>"
            "<IMPORTDATA><REQUESTDESC><REPORTNAME>Vouchers</REPORTNAME></REQUESTDESC>"
            "<REQUESTDATA><TALLYMESSAGE><VOUCHER REMOTEID=\"") +
        remote + "\" VCHTYPE=\"" + type + "\" ACTION=\"Create\"><DATE>20261130</DATE>" +
        "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Rent</LEDGERNAME><AMOUNT>-15000.00</AMOUNT>" +
        "</ALLLEDGERENTRIES.LIST></VOUCHER></TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY>" +
        "</ENVELOPE>";
    ASSERT_TRUE(http.Post("/", body, "text/xml"));
  };
  post("QX-JE-1", "Payment");
  post("QX-JE-2", "Receipt");
  post("QX-JE-3", "Payment");
  post("QX-JE-1", "Payment");  // the first again: altered, its number kept
  std::map<std::string, std::string> numbered;
  for (const auto& v : day_book.vouchers())
    numbered[v.remote_id] = v.voucher_type + " " + v.voucher_number;
  EXPECT_EQ(numbered, (std::map<std::string, std::string>{
                          {"QX-JE-1", "Payment " + std::to_string(last["Payment"] + 1)},
                          {"QX-JE-2", "Receipt " + std::to_string(last["Receipt"] + 1)},
                          {"QX-JE-3", "Payment " + std::to_string(last["Payment"] + 2)}}));
  // Tally's balances move with what was posted into it: the three vouchers' rent debits.
  const auto closing_of = [](const std::string& reply, const std::string& ledger) {
    for (const auto& l : between(reply, "<LEDGER>", "</LEDGER>"))
      if (between(l, "<NAME>", "</NAME>").at(0) == ledger)
        return paise_of(between(l, "<CLOSING>", "<").at(0)) *
               (between(l, "<CLOSINGISDR>", "<").at(0) == "Yes" ? 1 : -1);
    return std::int64_t{0};
  };
  EXPECT_EQ(day_book.moved(), (std::map<std::string, std::int64_t>{{"Rent", 4'500'000}}));
  EXPECT_EQ(closing_of(books.ledger_balances_reply(day_book.moved()), "Rent"),
            tally.closing.at("Rent") + 4'500'000);
  EXPECT_EQ(closing_of(books.ledger_balances_reply(day_book.moved()), "HDFC Bank"),
            tally.closing.at("HDFC Bank"));
}

// sys_day: the day of Tally's "YYYYMMDD".
sys_days sys_day(const std::string& d) {
  return sys_days{year{std::stoi(d.substr(0, 4))} /
                  month{static_cast<unsigned>(std::stoi(d.substr(4, 2)))} /
                  day{static_cast<unsigned>(std::stoi(d.substr(6, 2)))}};
}

// well_formed_pan: a PAN's shape: five letters, four digits and a letter, the fourth letter the
// holder's type (a company, person, Hindu undivided family, firm or LLP, association of persons,
// trust, body of individuals, local authority, artificial juridical person, government).
bool well_formed_pan(const std::string& pan) {
  return std::regex_match(pan, std::regex("[A-Z]{3}[CPHFATBLJG][A-Z][0-9]{4}[A-Z]"));
}

// What an accountant recomputes of the demo's book from its ledgers, as Tally answers them, on
// days from the first quarter's close to the year's end (before a month has closed, its salaries
// and rent are not yet booked and the net margin is the gross one less the trade's overheads):
//   - a trader's shape: a gross margin on the cost of the goods sold (the opening stock and the
//     purchases less the closing stock, at cost) of 12 to 20 per cent, a net one of a few per
//     cent, the month's salaries and rent in proportion to the month's sales;
//   - a private limited company's capital: share capital and reserves, no proprietor's capital;
//     advance tax paid on its due dates, each instalment bringing what is paid to its share of
//     the year's tax on the profit the book runs at;
//   - the overdraft's interest, month by month, on its balance at each day's end at the rate
//     the book states;
//   - TDS on a professional's fees kept back at the bill's journal (credited before it is paid),
//     and only once the professional's fees of the year exceed the threshold, then on all of
//     them; TDS on the rent of the building (section 194-I, above 50,000 a month) kept back at
//     the landlord's bill, the rest paid to the landlord, and the agent's draft of the month
//     the book has not paid the same;
//   - one PAN, a company's, inside each GSTIN of the company; every party's PAN well formed, its
//     own, of a holder type, inside its GSTIN; every GSTIN with its check character;
//   - depreciation to the paisa on each asset's written-down value.
TEST(DemoBooks, HoldWhatAnAccountantRecomputes) {
  const DemoDay cases[] = {
      {"mid-July, the first quarter closed", 2026y / July / 16},
      {"late December", 2026y / December / 29},
      {"the year's last day", 2027y / March / 31},
  };
  // The portal's published sample, 27AAPFU0939F1ZV: the check character the book's GSTINs are
  // checked with is the portal's.
  ASSERT_EQ(with_gstin_check("27AAPFU0939F1Z"), "27AAPFU0939F1ZV");
  std::size_t with_paise = 0;  // the depreciation figures not in whole rupees
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DemoDays days = DemoDays::on(sys_days{c.today});
    const SyntheticCompany books = make_demo_books(days);
    const TallyBook tally = read_tally(books, days);
    const sys_days first{year{days.year_from} / April / 1};
    const auto span = (sys_days{c.today} + std::chrono::days{1} - first).count();
    const auto year_days = (sys_days{year{days.year_from + 1} / April / 1} - first).count();

    // The trader's shape, from what each group's ledgers moved (profit and loss open at nil) and
    // the stock the year opened and closes with.
    std::map<std::string, std::int64_t> moved;
    for (const auto& [name, closing] : tally.closing)
      moved[tally.group.at(name)] += closing - tally.opening.at(name);
    std::int64_t opening_stock = 0, closing_stock = 0;
    for (const auto& [name, item] : tally.stock) {
      opening_stock += item.opening_value;
      closing_stock += item.closing_value;
    }
    const std::int64_t sales = -moved["Sales Accounts"], purchases = moved["Purchase Accounts"];
    const std::int64_t sold_at_cost = opening_stock + purchases - closing_stock;
    const std::int64_t profit =
        sales - sold_at_cost - moved["Indirect Expenses"] - moved["Indirect Incomes"];
    ASSERT_GT(sales, 0);
    const double gross = 100.0 * static_cast<double>(sales - sold_at_cost) / sales;
    const double net = 100.0 * static_cast<double>(profit) / sales;
    const std::string figures = "sales " + std::to_string(sales) + ", cost of goods sold " +
                                std::to_string(sold_at_cost) + ", profit " + std::to_string(profit);
    EXPECT_GE(gross, 12.0) << figures;
    EXPECT_LE(gross, 20.0) << figures;
    EXPECT_GE(net, 1.0) << figures;
    EXPECT_LE(net, 6.0) << figures;
    // Each month's salaries and rent against the average month's sales: 6 to 12 per cent, and
    // 0.5 to 2.
    const double month_sales = static_cast<double>(sales) * 365.25 / 12 / static_cast<double>(span);
    std::size_t salaries = 0;
    for (const auto& v : tally.vouchers)
      for (const auto& [ledger, debit] : v.entries) {
        if (ledger != "Salaries" && ledger != "Rent") continue;
        const double share = 100.0 * static_cast<double>(debit) / month_sales;
        EXPECT_GE(share, ledger == "Rent" ? 0.5 : 6.0) << ledger << " on " << v.date;
        EXPECT_LE(share, ledger == "Rent" ? 2.0 : 12.0) << ledger << " on " << v.date;
        salaries += ledger == "Salaries";
        if (ledger == "Rent") EXPECT_EQ(debit, books.monthly_rent_paise()) << v.date;
      }
    EXPECT_GT(salaries, 2u);
    // The rent of the company's premises, a commercial building, from a landlord registered for
    // GST in the company's state (a firm: its PAN's fourth letter F, inside its Maharashtra
    // GSTIN): each month's bill (a journal debiting Rent) charges GST at 18 per cent under forward
    // charge, CGST and SGST in halves, the company's input tax; TDS under section 194-I (the rent
    // above 50,000 a month) is 10 per cent of the rent without the GST, to the rupee, kept back
    // to TDS Payable; the landlord (a supplier) is owed the rest, which a payment from HDFC Bank
    // pays the same day against that bill.
    const std::int64_t rent = books.monthly_rent_paise();
    const std::int64_t rent_tds = (rent / 10 + 50) / 100 * 100;
    const std::int64_t rent_half_tax = (rent * 9 + 50) / 100;
    const std::int64_t rent_due = rent + 2 * rent_half_tax - rent_tds;
    EXPECT_GT(rent, 5'000'000);
    EXPECT_EQ(books.monthly_rent_tds_paise(), rent_tds);
    std::size_t rent_bills = 0;
    std::set<std::string> landlords;
    for (const auto& v : tally.vouchers) {
      std::map<std::string, std::int64_t> e(v.entries.begin(), v.entries.end());
      if (e["Rent"] <= 0) continue;
      SCOPED_TRACE(v.narration);
      ++rent_bills;
      landlords.insert(v.party);
      EXPECT_EQ(v.type, "Journal");
      EXPECT_EQ(tally.group.at(v.party), "Sundry Creditors");
      EXPECT_TRUE(v.billed);
      EXPECT_EQ(e, (std::map<std::string, std::int64_t>{{"Rent", rent},
                                                        {"Input CGST", rent_half_tax},
                                                        {"Input SGST", rent_half_tax},
                                                        {v.party, -rent_due},
                                                        {"TDS Payable", -rent_tds}}));
      EXPECT_TRUE(v.narration.ends_with(", TDS u/s 194-I deducted"));
      const auto paid = std::ranges::find_if(tally.vouchers, [&](const auto& p) {
        return p.type == "Payment" && p.date == v.date && p.party == v.party;
      });
      ASSERT_NE(paid, tally.vouchers.end());
      EXPECT_TRUE(paid->billed);
      EXPECT_EQ(paid->entries, (std::vector<std::pair<std::string, std::int64_t>>{
                                   {v.party, rent_due}, {"HDFC Bank", -rent_due}}));
    }
    EXPECT_GT(rent_bills, 1u);
    ASSERT_EQ(landlords.size(), 1u);
    {
      const std::string& landlord = *landlords.begin();
      SCOPED_TRACE(landlord);
      EXPECT_EQ(tally.state.at(landlord), "Maharashtra");
      const std::string& gstin = tally.gstin.at(landlord);
      EXPECT_TRUE(gstin.starts_with("27")) << gstin;
      EXPECT_EQ(with_gstin_check(gstin.substr(0, 14)), gstin);
      const std::string& pan = tally.pan.at(landlord);
      EXPECT_TRUE(well_formed_pan(pan)) << pan;
      EXPECT_EQ(gstin.substr(2, 10), pan);
      EXPECT_EQ(pan[3], 'F') << pan;
      EXPECT_EQ(pan[4], landlord[0]) << pan;
    }
    // The agent's drafts of the month the book has not booked are that month's bill and its
    // payment, as every other month's: the bill, a journal on the month's last day (the year's
    // first in April), through the landlord, the same rent and GST and the same TDS kept back,
    // the draft naming the landlord with its GSTIN (the supplier whose GST the input credit is,
    // and the deductee of the TDS, the party the voucher credits); then the payment of what the
    // bill owes, from HDFC Bank on the day the bank's statement shows it, that day's debit being
    // the rent transfer of the bill's month and of that amount.
    {
      const std::string& landlord = *landlords.begin();
      FakeCloud cloud;
      const auto drafts = drafted_rent(books, days, cloud);
      ASSERT_EQ(drafts.size(), 2u);
      const DraftedVoucher& bill = drafts[0];
      const DraftedVoucher& paid = drafts[1];
      const sys_days month_began{c.today.year() / c.today.month() / 1};
      const std::string billed = iso_date(
          yyyymmdd(c.today.month() == April ? month_began : month_began - std::chrono::days{1}));
      EXPECT_EQ(bill.type, "Journal");
      EXPECT_EQ(bill.date, billed);
      const std::map<std::string, std::int64_t> billed_entries(bill.entries.begin(),
                                                               bill.entries.end());
      EXPECT_EQ(billed_entries, (std::map<std::string, std::int64_t>{{"Rent", rent},
                                                                     {"Input CGST", rent_half_tax},
                                                                     {"Input SGST", rent_half_tax},
                                                                     {landlord, -rent_due},
                                                                     {"TDS Payable", -rent_tds}}));
      EXPECT_EQ(bill.vendor, (std::map<std::string, std::string>{{landlord, landlord}}));
      EXPECT_EQ(bill.party, landlord);
      EXPECT_EQ(bill.party_gstin, tally.gstin.at(landlord));
      EXPECT_NE(bill.tds_description.find(landlord), std::string::npos) << bill.tds_description;
      // The vendor the lines name is the landlord as the cloud holds it, GSTIN and PAN alike.
      const Json vendor = cloud.with_state(
          [](FakeCloudState& st) { return seeded_uploads(st).vendors.at(kLandlordVendor); });
      EXPECT_EQ(vendor["name"], landlord);
      EXPECT_EQ(vendor["gst_number"], tally.gstin.at(landlord));
      EXPECT_EQ(vendor["pan"], tally.pan.at(landlord));
      EXPECT_EQ(paid.type, "Payment");
      EXPECT_EQ(paid.entries, (std::vector<std::pair<std::string, std::int64_t>>{
                                  {landlord, rent_due}, {"HDFC Bank", -rent_due}}));
      EXPECT_EQ(paid.vendor, (std::map<std::string, std::string>{{landlord, landlord}}));
      EXPECT_EQ(paid.date, std::max(bill.date, days.ago(30)));
      static constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
      std::string transfer = "NEFT DR " + landlord + " RENT ";
      for (auto& ch : transfer)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      transfer += kMonths[std::stoi(bill.date.substr(5, 2)) - 1];
      std::size_t debits = 0;
      for (const auto& line : demo_bank_account(books, days).account.lines) {
        if (line.description != transfer) continue;
        ++debits;
        EXPECT_FALSE(line.credit);
        EXPECT_EQ(line.date, paid.date);
        EXPECT_EQ(std::llround(line.amount * 100), rent_due);
      }
      EXPECT_EQ(debits, 1u) << transfer;
    }

    // A private limited company's capital: its share capital under Capital Account and its
    // reserves under Reserves & Surplus (a group below Capital Account), each in credit, and no
    // other ledger below Capital Account.
    EXPECT_EQ(tally.group_parent.at("Reserves & Surplus"), "Capital Account");
    EXPECT_TRUE(tally.company_formal_name.ends_with(" Private Limited"));
    std::map<std::string, std::vector<std::string>> capital;
    for (const auto& [name, group] : tally.group)
      if (group == "Capital Account" || group == "Reserves & Surplus") {
        capital[group].push_back(name);
        EXPECT_LT(tally.opening.at(name), 0) << name;
      }
    EXPECT_EQ(capital["Capital Account"], std::vector<std::string>{"Share Capital"});
    EXPECT_EQ(capital["Reserves & Surplus"].size(), 1u);
    EXPECT_FALSE(tally.group.contains("Capital Account"));

    // Advance tax: under Loans & Advances (Asset), paid from a bank on the 15th of June,
    // September, December and March as each falls due by today; by each, the share of the year's
    // tax due (15, 45, 75 and 100 per cent) within the instalments' rounding to 100 rupees. The
    // year's tax: the book's profit over the year at the rate it runs at, taxed at 25.168 per cent
    // (section 115BAA's 22, its 10 per cent surcharge and 4 per cent cess).
    EXPECT_EQ(tally.group.at("Advance Tax"), "Loans & Advances (Asset)");
    EXPECT_EQ(tally.group_parent.at("Loans & Advances (Asset)"), "Current Assets");
    const double tax = static_cast<double>(profit) * static_cast<double>(year_days) /
                       static_cast<double>(span) * 0.25168;
    const std::map<std::string, double> kDue = {{std::to_string(days.year_from) + "0615", 0.15},
                                                {std::to_string(days.year_from) + "0915", 0.45},
                                                {std::to_string(days.year_from) + "1215", 0.75},
                                                {std::to_string(days.year_from + 1) + "0315", 1.0}};
    std::map<std::string, std::int64_t> advance;  // by day
    for (const auto& v : tally.vouchers)
      for (const auto& [ledger, debit] : v.entries)
        if (ledger == "Advance Tax") {
          EXPECT_EQ(v.type, "Payment") << v.date;
          EXPECT_GT(debit, 0) << v.date;
          EXPECT_TRUE(std::ranges::all_of(v.entries, [&](const auto& e) {
            return e.first == "Advance Tax" || tally.group.at(e.first) == "Bank Accounts";
          })) << v.date;
          advance[v.date] += debit;
        }
    std::int64_t advance_paid = 0;
    std::size_t instalments = 0;
    for (const auto& [due, share] : kDue) {
      if (due > yyyymmdd(sys_days{c.today})) {
        EXPECT_FALSE(advance.contains(due)) << due;
        continue;
      }
      ASSERT_TRUE(advance.contains(due)) << due;
      advance_paid += advance.at(due);
      ++instalments;
      EXPECT_NEAR(static_cast<double>(advance_paid), share * tax, 5001.0)
          << "by " << due << ", of a year's tax of " << tax;
    }
    EXPECT_EQ(advance.size(), instalments);
    EXPECT_GT(instalments, 0u);

    // The overdraft's interest: every month's is its day-end balances (the last day's before
    // the interest) at the book's yearly rate over 365 days, to the paisa.
    const std::string od = "Axis Bank OD A/c";
    std::int64_t od_balance = tally.opening.at(od), product = 0, booked = 0, recomputed = 0;
    sys_days since = first;
    std::size_t charged = 0;
    for (const auto& v : tally.vouchers) {
      std::int64_t by = 0;
      for (const auto& [ledger, debit] : v.entries)
        if (ledger == od) by += debit;
      if (by == 0) continue;
      const sys_days on = sys_day(v.date);
      if (v.party != "Interest on OD") {
        product += -od_balance * (on - since).count();
        since = on;
        od_balance += by;
        continue;
      }
      product += -od_balance * (on - since + std::chrono::days{1}).count();
      std::smatch rate;
      ASSERT_TRUE(std::regex_search(v.narration, rate, std::regex(R"(@ ([0-9.]+)% p\.a\.)")))
          << v.narration;
      const auto rate_basis = std::llround(std::stod(rate[1]) * 100);  // hundredths of a per cent
      const std::int64_t interest = (product * rate_basis + 1'825'000) / 3'650'000;
      EXPECT_EQ(-by, interest) << v.date << ": " << v.narration;
      booked += -by;
      recomputed += interest;
      ++charged;
      product = 0;
      since = on + std::chrono::days{1};
      od_balance += by;
    }
    EXPECT_EQ(booked, recomputed);
    EXPECT_GE(charged, 3u);

    // TDS under section 194J: kept back on the professional's fee bill (a journal crediting the
    // professional), 10 per cent of the fee to the rupee, once the professional's fees of the
    // financial year exceed 50,000 (then on all of them, the earlier bills' too); no payment
    // keeps any back (salaries aside, under section 192).
    struct Year {
      std::int64_t fees = 0, taxed = 0;
    };
    std::map<std::string, Year> professionals;
    std::size_t bills_taxed = 0, bills_under = 0;
    for (const auto& v : tally.vouchers) {
      std::int64_t fee = 0, tds = 0;
      for (const auto& [ledger, debit] : v.entries) {
        if (ledger == "Professional Fees") fee += debit;
        if (ledger == "TDS Payable" && debit < 0) tds -= debit;
      }
      if (v.type == "Payment" && v.party != "Salaries") EXPECT_EQ(tds, 0) << v.narration;
      if (fee == 0) continue;
      SCOPED_TRACE(v.narration);
      EXPECT_EQ(v.type, "Journal");
      EXPECT_EQ(tally.group.at(v.party), "Sundry Creditors");
      Year& year = professionals[v.party];
      year.fees += fee;
      std::int64_t wanted = 0;
      if (year.fees > 5'000'000) {
        wanted = ((year.fees - year.taxed) / 10 + 50) / 100 * 100;
        year.taxed = year.fees;
      }
      EXPECT_EQ(tds, wanted) << "fees of the year " << year.fees;
      EXPECT_EQ(v.narration.ends_with(", TDS u/s 194J deducted"), wanted > 0);
      ++(wanted > 0 ? bills_taxed : bills_under);
    }
    EXPECT_GT(bills_taxed, 0u);
    EXPECT_GT(bills_under, 0u);

    // One PAN, a company's (its fifth letter the name's first), inside each of the company's
    // GSTINs, every one with its check character.
    ASSERT_EQ(tally.company_gstins.size(), books.options().gst_registrations);
    EXPECT_TRUE(well_formed_pan(tally.company_pan)) << tally.company_pan;
    EXPECT_EQ(tally.company_pan[3], 'C');
    EXPECT_EQ(tally.company_pan[4], tally.company_formal_name[0]);
    for (const auto& gstin : tally.company_gstins) {
      EXPECT_EQ(gstin.substr(2, 10), tally.company_pan) << gstin;
      EXPECT_EQ(with_gstin_check(gstin.substr(0, 14)), gstin);
    }
    EXPECT_EQ(tally.company_gstin, tally.company_gstins.at(0));
    // Every party's PAN is its own, of a holder type, its fifth letter the name's first (a
    // person's, the surname's: one of the name's words), and inside the party's GSTIN.
    std::set<std::string> pans, holders;
    std::size_t parties = 0;
    for (const auto& [name, group] : tally.group) {
      if (group != "Sundry Debtors" && group != "Sundry Creditors") continue;
      SCOPED_TRACE(name);
      ++parties;
      ASSERT_TRUE(tally.pan.contains(name));
      const std::string& pan = tally.pan.at(name);
      EXPECT_TRUE(well_formed_pan(pan)) << pan;
      pans.insert(pan);
      holders.insert(pan.substr(3, 1));
      if (pan[3] == 'P') {
        std::set<char> initials;
        for (std::size_t at = 0; at < name.size(); at = name.find(' ', at) + 1) {
          initials.insert(name[at]);
          if (name.find(' ', at) == std::string::npos) break;
        }
        EXPECT_TRUE(initials.contains(pan[4])) << pan;
      } else {
        EXPECT_EQ(pan[4], name[0]) << pan;
      }
      const std::string& gstin = tally.gstin.at(name);
      EXPECT_EQ(gstin.substr(2, 10), pan) << gstin;
      EXPECT_EQ(with_gstin_check(gstin.substr(0, 14)), gstin);
    }
    EXPECT_EQ(pans.size(), parties);
    EXPECT_FALSE(pans.contains(tally.company_pan));
    EXPECT_EQ(holders, (std::set<std::string>{"C", "F", "P"}));

    // Depreciation: each quarter's, of each asset, a quarter of its yearly rate on the
    // written-down value it stood at, rounded to the paisa (the income-tax rules' rates of the
    // blocks: furniture 10, computers 40, office equipment 15 per cent).
    const std::map<std::string, std::int64_t> kRates = {
        {"Furniture & Fixtures", 10}, {"Computers", 40}, {"Office Equipment", 15}};
    std::map<std::string, std::int64_t> written_down;
    for (const auto& [asset, rate] : kRates) written_down[asset] = tally.opening.at(asset);
    std::size_t quarters = 0;
    for (const auto& v : tally.vouchers) {
      const bool depreciation = std::ranges::any_of(
          v.entries, [](const auto& e) { return e.first == "Depreciation" && e.second > 0; });
      for (const auto& [ledger, debit] : v.entries) {
        if (!kRates.contains(ledger)) continue;
        if (depreciation) {
          EXPECT_EQ(-debit, (written_down[ledger] * kRates.at(ledger) + 200) / 400)
              << ledger << " on " << v.date;
          with_paise += debit % 100 != 0;
        }
        written_down[ledger] += debit;
      }
      quarters += depreciation;
    }
    EXPECT_GT(quarters, 0u);
  }
  EXPECT_GT(with_paise, 0u) << "no quarter's figure has paise to round";
}

// The taxes and the stock of the book's year, recomputed from Tally's vouchers, masters and stock
// report, whatever day the demo starts on:
//   - every stock item's HSN code is a heading of the tariff (kHeadings), and every sale or
//     purchase of it carries that code;
//   - every rate is one of the year's (5, 18 or 40 per cent since 22 September 2025): goods at
//     their heading's, the services billed on journals (the landlord's rent among them) at 18;
//     an advocate's fees under reverse
//     charge: the bill carries no tax, and raises the tax (18 per cent) as the company's output
//     tax and its input credit, every fee bill of that party so;
//   - purchases carry their stock items (units at a rate, bought), sales theirs, one item each,
//     each item bought at one rate, its cost, and sold at one, its price;
//   - no item's stock goes below nil after any voucher, nor its stock in any godown: the item's
//     batches name the book's godowns and add up to its units and amount (a purchase brings its
//     goods into one godown, a sale takes them from godowns that hold them), the opening stock,
//     entered with no godown, being in Main Location, as Tally keeps it; each item's closing
//     stock in Tally's stock report is its opening and what it bought less what it sold, valued
//     at its cost.
TEST(DemoBooks, ChargeTheYearsTaxesAndKeepTheirStock) {
  const DemoDay cases[] = {
      {"the year's first day", 2026y / April / 1},
      {"mid-July, the first quarter closed", 2026y / July / 16},
      {"late December", 2026y / December / 29},
      {"the year's last day", 2027y / March / 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DemoDays days = DemoDays::on(sys_days{c.today});
    const SyntheticCompany books = make_demo_books(days);
    const TallyBook tally = read_tally(books, days);
    ASSERT_EQ(tally.stock.size(), books.options().stock_items);
    for (const auto& [name, item] : tally.stock)
      EXPECT_TRUE(kHeadings.contains(item.hsn)) << name << ": " << item.hsn;

    std::map<std::string, std::int64_t> stock;  // units, by item
    for (const auto& [name, item] : tally.stock) stock[name] = item.opening;
    // Units, by item and godown.
    ASSERT_TRUE(tally.godowns.contains("Main Location"));
    std::map<std::pair<std::string, std::string>, std::int64_t> in_godown;
    for (const auto& [name, item] : tally.stock) in_godown[{name, "Main Location"}] = item.opening;
    std::set<std::pair<std::string, std::string>> below_nil;
    std::size_t into_others = 0;  // batches brought to a godown other than Main Location
    std::map<std::string, std::set<std::int64_t>> bought_at, sold_at;
    std::set<int> rates;
    std::map<std::string, std::pair<std::size_t, std::size_t>> fee_bills;  // party: all, reverse
    std::size_t purchases = 0, reverse_bills = 0;
    for (const auto& v : tally.vouchers) {
      SCOPED_TRACE(v.type + " " + v.number);
      const bool goods = v.type == "Sales" || v.type == "Purchase";
      if (goods) {
        ASSERT_EQ(v.items.size(), 1u);
        purchases += v.type == "Purchase";
      } else {
        EXPECT_TRUE(v.items.empty());
      }
      for (const auto& item : v.items) {
        ASSERT_TRUE(tally.stock.contains(item.name)) << item.name;
        EXPECT_EQ(item.hsn, tally.stock.at(item.name).hsn) << item.name;
        EXPECT_EQ(item.bought, v.type == "Purchase");
        EXPECT_GT(item.qty, 0);
        (item.bought ? bought_at : sold_at)[item.name].insert(item.rate);
        stock[item.name] += item.bought ? item.qty : -item.qty;
        EXPECT_GE(stock[item.name], 0) << item.name << " on " << v.date;
        ASSERT_FALSE(item.batches.empty());
        if (item.bought) EXPECT_EQ(item.batches.size(), 1u) << "a purchase comes into one godown";
        std::int64_t units = 0, amount = 0;
        std::set<std::string> godowns;
        for (const auto& b : item.batches) {
          EXPECT_TRUE(tally.godowns.contains(b.godown)) << b.godown;
          EXPECT_TRUE(godowns.insert(b.godown).second) << b.godown << " twice";
          EXPECT_GT(b.qty, 0) << b.godown;
          EXPECT_EQ(b.amount, b.qty * item.rate) << b.godown;
          units += b.qty;
          amount += b.amount;
          std::int64_t& held = in_godown[{item.name, b.godown}];
          held += item.bought ? b.qty : -b.qty;
          if (held < 0) below_nil.insert({item.name, b.godown});
          into_others += item.bought && b.godown != "Main Location";
        }
        EXPECT_EQ(units, item.qty);
        EXPECT_EQ(amount, item.amount);
      }
      // The tax on the voucher's goods or services, by head, and what it is charged on.
      const bool bill = v.type == "Purchase" ||
                        (v.type == "Journal" && tally.group.at(v.party) == "Sundry Creditors");
      if (!goods && !bill) continue;
      std::map<std::string, std::int64_t> tax, reverse;
      std::int64_t taxable = 0, fee = 0;
      for (const auto& [ledger, debit] : v.entries) {
        const std::string& group = tally.group.at(ledger);
        if (group == "Sales Accounts" || group == "Purchase Accounts" ||
            group == "Indirect Expenses")
          taxable += v.type == "Sales" ? -debit : debit;
        if (ledger == "Professional Fees") fee += debit;
        if (ledger.starts_with(v.type == "Sales" ? "Output " : "Input "))
          tax[ledger.substr(ledger.find(' ') + 1)] += v.type == "Sales" ? -debit : debit;
        else if (ledger.starts_with("Output "))
          reverse[ledger.substr(7)] -= debit;
      }
      const int rate = rate_of(taxable, tax);
      rates.insert(rate);
      if (goods) {
        EXPECT_EQ(rate, kHeadings.at(v.items[0].hsn)) << v.items[0].hsn;
      } else {
        EXPECT_EQ(rate, 18) << "a service";
      }
      if (!reverse.empty()) {
        ++reverse_bills;
        EXPECT_EQ(reverse, tax);
        EXPECT_GT(fee, 0) << "only the advocate's fees bear GST under reverse charge";
        EXPECT_NE(v.narration.find("reverse charge"), std::string::npos) << v.narration;
      }
      if (fee > 0) {
        ++fee_bills[v.party].first;
        fee_bills[v.party].second += !reverse.empty();
      }
    }
    for (const auto& r : rates) {
      EXPECT_TRUE(r == 5 || r == 18 || r == 40) << r;
      if (r == 40)
        EXPECT_TRUE(std::ranges::any_of(kHeadings, [](const auto& h) { return h.second == 40; }));
    }
    // A party's fee bills are all under reverse charge or none; by the year's later months, the
    // advocate has billed.
    std::size_t advocates = 0;
    for (const auto& [party, bills] : fee_bills) {
      EXPECT_TRUE(bills.second == 0 || bills.second == bills.first) << party;
      advocates += bills.second > 0;
    }
    EXPECT_LE(advocates, 1u);
    if (c.today.month() != April && c.today.month() != July) EXPECT_GT(reverse_bills, 0u);

    // Each item bought at its cost and sold at its price, the closing stock what the vouchers
    // leave, at cost.
    for (const auto& [item, godown] : below_nil)
      ADD_FAILURE() << item << " in " << godown << " goes below nil";
    if (tally.vouchers.size() > 200) EXPECT_GT(into_others, 100u);
    for (const auto& [name, rates] : bought_at) EXPECT_EQ(rates.size(), 1u) << name;
    for (const auto& [name, rates] : sold_at) EXPECT_EQ(rates.size(), 1u) << name;
    for (const auto& [name, item] : tally.stock) {
      SCOPED_TRACE(name);
      EXPECT_EQ(item.closing, stock[name]);
      EXPECT_EQ(item.closing_value, item.closing * item.closing_rate);
      EXPECT_EQ(item.opening_value, item.opening * item.closing_rate);
      if (bought_at.contains(name)) EXPECT_EQ(*bought_at[name].begin(), item.closing_rate);
      if (sold_at.contains(name)) EXPECT_GT(*sold_at[name].begin(), item.closing_rate);
    }
    if (tally.vouchers.size() > 200) EXPECT_GT(purchases, 100u);
  }
}

// The trades a building-materials trader buys from: the stock group its goods are filed under,
// and what the name of a supplier of the trade holds (a steel trader's "Steel", "Ispat" or
// "Metal", a cable house's "Cable" or "Wire", ...).
struct Trade {
  const char* group;
  const char* supplier;
};
enum TradeOf { kSteel, kWire, kPipe, kCement, kPaint };
const Trade kTrades[] = {
    {"Steel Bars", R"(Steel|Ispat|Metal)"}, {"Wires & Cables", R"(Cable|Wire)"},
    {"Pipes", R"(Pipe|Polymer|Plastic)"},   {"Cement", R"(Cement)"},
    {"Paints", R"(Paint|Colour|Coating)"},
};

// What each of the book's goods is, by its name: the tariff heading it falls under, the unit it
// is traded in, what a trader pays a unit of it in 2026, from the first figure to the second
// (rupees, before GST), as the market quotes it, and the trade it is bought from. The first row
// whose pattern a name holds is the item's.
struct Goods {
  const char* pattern;
  const char* heading;
  const char* unit;
  double cost_from, cost_to;
  TradeOf trade;
};
const Goods kGoods[] = {
    {R"(^(TMT|MS Round) Bar )", "7214", "Kgs", 50, 75, kSteel},  // hot-rolled bars, by weight
    {R"(^FRL?S? Copper Wire .* \(90 m\)$)", "8544", "Coil", 800, 8000, kWire},  // insulated
    {R"(^Copper Earth Wire )", "7408", "Kgs", 900, 1400, kWire},    // bare copper wire, by weight
    {R"(^Copper Flexible Cable )", "8544", "Mtr", 50, 150, kWire},  // insulated cable, by the metre
    {R"( Pipe )", "3917", "Nos", 60, 3500, kPipe},                  // plastic pipes, by the length
    {R"(^White Cement \(1 kg\)$)", "2523", "Nos", 30, 60, kCement},  // a pack
    {R"(^White Cement \((5|25) kg\)$)", "2523", "Bag", 150, 1100, kCement},
    {R"( Cement( \d+ Grade)? \(50 kg\)$)", "2523", "Bag", 250, 550, kCement},  // a 50 kg bag
    {R"(Emulsion|^Cement Primer )", "3209", "Nos", 1500, 7000, kPaint},        // water-based, a tin
    {R"(Distemper)", "3210", "Nos", 500, 1200, kPaint},
    {R"(Enamel|Red Oxide|Wood Primer|Aluminium Paint)", "3208", "Nos", 150, 1600,
     kPaint},  // solvent-based
};

// goods_of: the row of kGoods a stock item's name is, or none.
const Goods* goods_of(const std::string& name) {
  const auto goods = std::ranges::find_if(
      kGoods, [&](const Goods& g) { return std::regex_search(name, std::regex(g.pattern)); });
  return goods == std::end(kGoods) ? nullptr : &*goods;
}

// Every stock item of the book is what its name says, whatever day the demo starts on: filed
// under the heading its goods fall under (kGoods, each a heading of the tariff, kHeadings) and
// under the stock group of its kind of goods (a group of the book's, below Primary, holding no
// other kind), counted in the unit it is traded in, a unit the book lists, its cost a unit what
// the market asks; every sale and purchase of it is in that unit, its quantity and its rate
// alike; and every purchase of it is from a supplier of its trade, whose name says that trade
// and no other.
TEST(DemoBooks, TradeEachItemUnderItsHeadingAndInItsUnit) {
  const DemoDay cases[] = {
      {"the year's first day", 2026y / April / 1},
      {"late December", 2026y / December / 29},
      {"the year's last day", 2027y / March / 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DemoDays days = DemoDays::on(sys_days{c.today});
    const SyntheticCompany books = make_demo_books(days);
    const TallyBook tally = read_tally(books, days);
    ASSERT_EQ(tally.stock.size(), books.options().stock_items);
    std::set<std::string> units, headings, groups;
    for (const auto& [name, item] : tally.stock) {
      SCOPED_TRACE(name);
      const Goods* goods = goods_of(name);
      ASSERT_NE(goods, nullptr) << "goods of no kind the book knows";
      EXPECT_TRUE(kHeadings.contains(goods->heading)) << goods->heading;
      EXPECT_EQ(item.hsn, goods->heading);
      EXPECT_EQ(item.group, kTrades[goods->trade].group);
      ASSERT_TRUE(tally.stock_group_parent.contains(item.group)) << item.group;
      EXPECT_EQ(tally.stock_group_parent.at(item.group), "&#4; Primary") << item.group;
      groups.insert(item.group);
      EXPECT_EQ(item.unit, goods->unit);
      EXPECT_TRUE(tally.units.contains(item.unit)) << item.unit;
      const double cost = static_cast<double>(item.closing_rate) / 100.0;
      EXPECT_GE(cost, goods->cost_from) << "a " << item.unit;
      EXPECT_LE(cost, goods->cost_to) << "a " << item.unit;
      units.insert(item.unit);
      headings.insert(item.hsn);
    }
    EXPECT_EQ(units, (std::set<std::string>{"Bag", "Coil", "Kgs", "Mtr", "Nos"}));
    EXPECT_EQ(headings.size(), 8u);
    // The book's stock groups are the five kinds of goods, each holding items.
    std::set<std::string> listed;
    for (const auto& [group, parent] : tally.stock_group_parent) listed.insert(group);
    EXPECT_EQ(listed, groups);
    EXPECT_EQ(groups.size(), std::size(kTrades));
    std::size_t lines = 0, purchases = 0;
    std::map<std::string, std::set<std::string>> suppliers;  // by trade
    for (const auto& v : tally.vouchers)
      for (const auto& item : v.items) {
        SCOPED_TRACE(v.type + " " + v.number + ": " + item.name + " from " + v.party);
        EXPECT_EQ(item.unit, tally.stock.at(item.name).unit);
        EXPECT_EQ(item.rate_unit, item.unit);
        ++lines;
        if (!item.bought) continue;
        ++purchases;
        const Goods* goods = goods_of(item.name);
        ASSERT_NE(goods, nullptr);
        for (const auto& trade : kTrades)
          EXPECT_EQ(std::regex_search(v.party, std::regex(trade.supplier)),
                    &trade == &kTrades[goods->trade])
              << "a supplier of " << kTrades[goods->trade].group << " only";
        suppliers[kTrades[goods->trade].group].insert(v.party);
      }
    if (c.today.month() != April) {
      EXPECT_GT(lines, 1000u);
      EXPECT_GT(purchases, 400u);
      // Every trade has its suppliers, in the company's state and outside it.
      for (const auto& trade : kTrades) {
        const auto& of = suppliers[trade.group];
        EXPECT_GT(of.size(), 2u) << trade.group;
        EXPECT_TRUE(std::ranges::any_of(of, [&](const std::string& s) {
          return tally.state.at(s) == tally.company_state;
        })) << trade.group;
        EXPECT_TRUE(std::ranges::any_of(of, [&](const std::string& s) {
          return tally.state.at(s) != tally.company_state;
        })) << trade.group;
      }
    }
  }
}

}  // namespace
}  // namespace qx::testing
