/*
 * Filters a synthetic company's book down to the records whose GUIDs a predicate accepts, then
 * derives dashboard figures from that subset and writes register rows, accounts and figures into a
 * fake cloud's state. The filtered book is the one input to both later steps, so the register, the
 * chart and the dashboard agree with each other. Sums are kept as whole paise with debits positive
 * and credits negative; they become decimal amounts only in the rows handed to the cloud. The
 * figures are worked out in a single walk over the vouchers, followed by the ledgers' closing
 * balances and the stock adjustment. The dashboard is written last, after the register and chart,
 * and only when at least one voucher is held.
 */
#include "testing/demo_synced_books.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <set>
#include <utility>

#include "testing/demo_books.hpp"
#include "testing/fake_cloud_dashboard.hpp"
#include "testing/fake_cloud_uploads.hpp"
#include "testing/row_value.hpp"

namespace qx::testing {
namespace {

// The overdraft counts as money here although account_group_of files it as a liability: paying
// from it is money out just as paying from a bank is, and moving funds between it and a bank must
// net to nil.
bool is_money(const std::string& group) {
  return group == "Bank Accounts" || group == "Cash-in-Hand" || group == "Bank OD A/c";
}
bool is_other_income(const std::string& group) {
  return group == "Direct Incomes" || group == "Indirect Incomes";
}
bool is_expense(const std::string& group) {
  return group == "Purchase Accounts" || group == "Direct Expenses" || group == "Indirect Expenses";
}
// gst_head: +1 for an output GST ledger, -1 for an input one, 0 for any other (TDS kept back,
// though under Duties & Taxes too, is no GST).
int gst_head(const std::string& ledger, const std::string& group) {
  // The group is tested first, so a ledger elsewhere in the book whose name happens to begin with
  // "Output " or "Input " is not taken for tax.
  if (group != "Duties & Taxes") return 0;
  if (ledger.starts_with("Output ")) return 1;
  if (ledger.starts_with("Input ")) return -1;
  return 0;
}

Json card(const char* label, std::int64_t paise) {
  return {{"label", label}, {"amount_paise", paise}};
}

// quarter_cards: the first quarter's sales against the last whole quarter's, and the growth
// from one to the other, each quarter named by its months. The book is kept up to today, so the
// quarter of its newest voucher is whole only when that voucher is dated on the quarter's last
// day; with no whole quarter after the first, the first is set against the one under way, said
// "to date".
Json quarter_cards(const std::map<std::string, std::array<std::int64_t, 3>>& months,
                   const std::string& newest_day) {
  static constexpr const char* kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct Quarter {
    int year = 0, first_month = 0;  // first_month 1, 4, 7 or 10
    std::int64_t sales = 0;
  };
  // The map's "YYYY-MM" keys sort by date, so months of one quarter arrive together and comparing
  // with the last quarter alone is enough. A quarter without vouchers gets no entry here.
  std::vector<Quarter> quarters;
  for (const auto& [month, f] : months) {
    const int year = std::atoi(month.substr(0, 4).c_str());
    const int m = std::atoi(month.substr(5, 2).c_str());
    // Steps back to the quarter's first month: May gives 5 - 4 % 3 = 4, December gives 12 - 11 % 3
    // = 10.
    const int first = m - (m - 1) % 3;
    if (quarters.empty() || quarters.back().year != year || quarters.back().first_month != first)
      quarters.push_back({year, first, 0});
    quarters.back().sales += f[0];
  }
  if (quarters.empty()) return Json::array();
  // Only the quarter that holds the newest voucher can be unfinished; the others count as whole.
  // With a newest day of 20250630, April to June 2025 is whole; with 20250629 it is not.
  const auto whole = [&](const Quarter& q) {
    // No voucher means no newest day, and the substr calls below need all eight digits.
    if (newest_day.size() != 8) return true;
    const int year = std::atoi(newest_day.substr(0, 4).c_str());
    const int m = std::atoi(newest_day.substr(4, 2).c_str());
    if (year != q.year || m - (m - 1) % 3 != q.first_month) return true;
    const std::chrono::year_month_day last{
        std::chrono::year{q.year} / std::chrono::month{static_cast<unsigned>(q.first_month + 2)} /
        std::chrono::last};
    return std::atoi(newest_day.substr(6, 2).c_str()) ==
               static_cast<int>(static_cast<unsigned>(last.day())) &&
           m == q.first_month + 2;
  };
  const auto label = [&](const Quarter& q) {
    // kNames counts from 0 and first_month from 1, so a first_month of 4 picks entries 3 and 5 and
    // reads "Apr–Jun".
    return "Sales, " + std::string(kNames[q.first_month - 1]) + "–" + kNames[q.first_month + 1] +
           " " + std::to_string(q.year) + (whole(q) ? "" : " to date");
  };
  const auto sales_card = [&](const Quarter& q) {
    return Json{{"label", label(q)}, {"amount_paise", q.sales}};
  };
  const Quarter& first = quarters.front();
  // Points into `quarters`, which must not grow from here on, or the pointer and the reference
  // above would dangle.
  const Quarter* last = nullptr;
  // Goes from the newest quarter backwards and stops at the first whole one. The first quarter is
  // skipped by address so that it is never compared with itself.
  for (auto it = quarters.rbegin(); it != quarters.rend() && !last; ++it)
    if (&*it != &first && whole(*it)) last = &*it;
  // Reached with a second quarter still under way. A third quarter would leave a whole one in the
  // middle for the loop to find, as only the newest can be unfinished.
  if (!last && quarters.size() > 1) last = &quarters.back();
  if (!last) return Json::array({sales_card(first)});
  // Scaling by 1000 before rounding and dividing by 10 after keeps one decimal: from 300 to 400
  // gives 333.3, rounded to 333, so 33.3 percent. A first quarter with no sales shows 0 instead of
  // dividing by zero.
  const double growth =
      first.sales == 0
          ? 0.0
          : std::round(1000.0 * static_cast<double>(last->sales - first.sales) / first.sales) /
                10.0;
  return Json::array(
      {sales_card(first), sales_card(*last), {{"label", "Growth"}, {"percent", growth}}});
}

// account_group_of: the cloud's kind of account for a ledger under Tally's group.
std::string account_group_of(const std::string& group) {
  if (group == "Capital Account" || group == "Reserves & Surplus") return "equity";
  if (group == "Sundry Creditors" || group == "Duties & Taxes" || group == "Bank OD A/c")
    return "liability";
  if (group == "Sales Accounts" || group == "Indirect Incomes") return "income";
  if (group == "Indirect Expenses" || group == "Purchase Accounts") return "expense";
  return "asset";
}

}  // namespace

HeldBook held_book(const SyntheticCompany& books,
                   const std::function<bool(const std::string& guid)>& held) {
  // voucher_index and vouchers grow in step: entry k of one gives the place in the book of entry k
  // of the other, which hold_synced_book relies on for ids and GUIDs.
  HeldBook out;
  for (std::size_t i = 0; i < books.voucher_total(); ++i) {
    if (!held(books.voucher_guid(i))) continue;
    out.voucher_index.push_back(i);
    out.vouchers.push_back(books.voucher(i));
  }
  // The stock items' values at cost, a debit written negative as Tally writes it: the opening
  // in the masters, the closing in the stock report of the book's last day, of the items whose
  // masters value their opening stock.
  const auto each_item = [](const std::string& reply, const auto& with) {
    for (std::size_t at = reply.find("<STOCKITEM"); at != std::string::npos;
         at = reply.find("<STOCKITEM", at + 1)) {
      // Each item is cut out first so that a tag it lacks is reported as absent, not found in the
      // next item.
      const std::string item = reply.substr(at, reply.find("</STOCKITEM>", at) - at);
      const auto inside = [&item](const std::string& tag) -> std::optional<std::int64_t> {
        // The tag is sought without its closing bracket, so one carrying attributes still matches;
        // the value starts after the next ">".
        const std::size_t open = item.find("<" + tag);
        if (open == std::string::npos) return {};
        const std::size_t a = item.find('>', open) + 1;
        // Rounds to whole paise, since a decimal times 100 may fall just short of the integer, and
        // flips the sign: "-1234.50" becomes 123450.
        return -std::llround(std::stod(item.substr(a, item.find("</" + tag, a) - a)) * 100);
      };
      const std::size_t g = item.find('>', item.find("<GUID")) + 1;
      with(item.substr(g, item.find("</GUID", g) - g), inside);
    }
  };
  // Filled by the masters pass and read by the stock report pass, so the masters must go first.
  // Only held items enter it, which is why the second pass does not ask `held` again.
  std::set<std::string> valued;
  each_item(books.stock_items_reply(), [&](const std::string& guid, const auto& inside) {
    const auto opening = inside("OPENINGVALUE");
    if (!opening || !held(guid)) return;
    valued.insert(guid);
    out.opening_stock += *opening;
  });
  each_item(books.stock_report_reply(), [&](const std::string& guid, const auto& inside) {
    if (valued.contains(guid)) out.closing_stock += inside("CLOSINGVALUE").value_or(0);
  });
  // Worked out once for the whole book, not per ledger; a ledger with no entry in it closes at 0.
  const auto balances = closing_balances(books);
  for (std::size_t i = 0; i < books.options().ledgers; ++i) {
    if (!held(books.ledger_guid(i))) continue;
    std::string name = books.ledger_name(i);
    const auto b = balances.find(name);
    out.ledgers[name] = {i, books.ledger_group(i), b == balances.end() ? 0 : b->second};
    // The name is moved away last, after it has served as the key for both lookups above.
    out.ledger_order.push_back(std::move(name));
  }
  return out;
}

Json dashboard_sections(const HeldBook& held, std::size_t gst_registrations) {
  // A ledger that is not held yields an empty group, which matches none of the group tests: its
  // amounts enter no total, and its presence keeps a voucher from counting as a GST settlement.
  auto group_of = [&](const std::string& name) {
    const auto it = held.ledgers.find(name);
    return it == held.ledgers.end() ? std::string() : it->second.group;
  };
  std::int64_t revenue = 0, other_income = 0, expenses = 0, money_in = 0, money_out = 0;
  std::int64_t biggest_payment = 0, sales_count = 0, journal_count = 0;
  std::int64_t output_tax = 0, input_tax = 0, gst_paid = 0;
  std::map<std::string, std::array<std::int64_t, 3>> months;  // "2025-04" -> sales, in, out
  std::map<std::string, std::int64_t> customers;
  std::string newest_day;  // "YYYYMMDD" of the newest voucher held
  for (const auto& v : held.vouchers) {
    // Fixed-width YYYYMMDD strings compare in date order, so the larger string is the later day
    // whatever order the vouchers come in.
    newest_day = std::max(newest_day, v.date);
    // operator[] starts a month it has not seen with three zeros, so the sums below need no setup.
    auto& m = months[v.date.substr(0, 4) + "-" + v.date.substr(4, 2)];
    // Each of the voucher's ledgers, with its debit (positive) or credit (negative).
    const auto entries = v.entries();
    // A voucher that moves GST's ledgers and nothing but them and the money pays or sets off
    // GST; any other voucher's GST is the tax its sale or bill carries.
    bool moves_gst = false, settles_gst = true;
    for (const auto& [ledger, debit] : entries) {
      const std::string group = group_of(ledger);
      if (gst_head(ledger, group) != 0)
        moves_gst = true;
      else if (!is_money(group))
        settles_gst = false;
    }
    // A plain transfer from bank to cash touches no ledger outside money and would pass the loop
    // above, so it must also have moved GST to count as a settlement.
    settles_gst = settles_gst && moves_gst;
    // What the money ledgers took in from (or gave out to) anyone but themselves: a transfer
    // from one to another nets to nil.
    std::int64_t money = 0;
    // A second pass is needed because settles_gst depends on all the entries, and the tax branch
    // below must know it before adding anything.
    for (const auto& [ledger, debit] : entries) {
      const std::string group = group_of(ledger);
      if (is_money(group)) {
        money += debit;
      } else if (group == "Sales Accounts") {
        // Sales are credits, so subtracting the negative figure raises revenue; a debit to a sales
        // ledger, such as a return, lowers it and the month's sales alike.
        revenue -= debit;
        m[0] -= debit;
      } else if (is_other_income(group)) {
        other_income -= debit;
      } else if (is_expense(group)) {
        expenses += debit;
      } else if (!settles_gst) {
        // Output tax is credited and input tax debited, hence the opposite signs: an output entry
        // of -1800 adds 1800 to output_tax. Settlements are kept out, as their entries clear tax
        // already counted on the sales and bills.
        const int head = gst_head(ledger, group);
        if (head > 0) output_tax -= debit;
        if (head < 0) input_tax += debit;
      }
    }
    (money > 0 ? money_in : money_out) += std::abs(money);
    // Slot 1 is money received and slot 2 money paid. A net of zero goes to the paid side and adds
    // nothing.
    m[money > 0 ? 1 : 2] += std::abs(money);
    // A settlement that takes 500000 paise from the bank has money = -500000 and adds that much; a
    // set-off between duty ledgers moves no money and adds 0.
    if (settles_gst) gst_paid -= money;
    if (v.type == "Sales") {
      ++sales_count;
      // Customers are ranked by value before tax, unlike the register's total_amount, which comes
      // from v.paise.
      customers[v.party] += static_cast<std::int64_t>(v.taxable_paise());
    } else if (v.type == "Payment") {  // what it paid out of the company's money
      // Starting from 0 and comparing the negated net means a Payment voucher that brings money
      // in, or only shifts it between money ledgers, never sets the figure.
      biggest_payment = std::max(biggest_payment, -money);
    } else if (v.type == "Journal") {
      ++journal_count;
    }
  }
  // Balances come from the ledgers, not the voucher walk, so they include whatever the ledgers
  // opened with. Creditors and duties normally close in credit, so their sign is flipped to read
  // as amounts owed.
  std::int64_t receivables = 0, payables = 0, gst_payable = 0;
  for (const auto& [name, l] : held.ledgers) {
    if (l.group == "Sundry Debtors") receivables += l.closing;
    if (l.group == "Sundry Creditors") payables -= l.closing;
    if (gst_head(name, l.group) != 0) gst_payable -= l.closing;
  }
  // The goods sold at cost: the purchases, with the stock the year opened with, less what is
  // left.
  expenses += held.opening_stock - held.closing_stock;
  // Must follow the stock adjustment. Purchases of 1000 with opening stock 200 and closing stock
  // 300 make expenses 900, so revenue of 1500 leaves 600.
  const std::int64_t surplus = revenue + other_income - expenses;
  Json by_month = Json::array();
  for (const auto& [month, f] : months)
    by_month.push_back({{"month", month},
                        {"sales_paise", f[0]},
                        {"received_paise", f[1]},
                        {"paid_paise", f[2]},
                        {"net_cash_flow_paise", f[1] - f[2]}});
  // The amount comes first in the pair so that it decides the order.
  std::vector<std::pair<std::int64_t, std::string>> top;
  for (const auto& [name, paise] : customers) top.emplace_back(paise, name);
  // Sorting through reverse iterators puts the largest first; equal amounts fall back to the name,
  // later names first, so the order is stable from run to run.
  std::sort(top.rbegin(), top.rend());
  Json top_customers = Json::array();
  for (std::size_t i = 0; i < top.size() && i < 5; ++i)
    top_customers.push_back({{"customer", top[i].second}, {"sales_paise", top[i].first}});
  // One decimal, as for growth: 600 on 1500 gives 400, then 40.0. No revenue shows 0.
  const double margin =
      revenue == 0 ? 0.0 : std::round(1000.0 * static_cast<double>(surplus) / revenue) / 10.0;
  const auto n = static_cast<std::int64_t>(held.vouchers.size());
  const auto year = [](std::initializer_list<Json> cards) {
    Json list = Json::array();
    for (const Json& c : cards) list.push_back(c);
    return Json{{"financial_year_to_date", std::move(list)}};
  };
  // The average sale is an integer division in paise that drops the remainder, and it is 0 when
  // there are no Sales vouchers.
  return {
      {"overview_cards", year({card("Revenue", revenue),
                               card("Other income", other_income),
                               card("Expenses", expenses),
                               card("Surplus", surplus),
                               {{"label", "Vouchers"}, {"count", n}}})},
      {"overview_graphs", {{"by_month", by_month}}},
      {"overview_tables", {{"top_customers", top_customers}}},
      {"overview_receivables_payables",
       {{"as_on_today", Json::array({card("Billed and not yet received", receivables),
                                     card("Owed to suppliers", payables)})}}},
      {"overview_accounts", year({card("Money in", money_in), card("Money out", money_out),
                                  card("Net cash flow", money_in - money_out)})},
      {"profitability", year({card("Revenue", revenue),
                              card("Other income", other_income),
                              card("Expenses", expenses),
                              card("Surplus", surplus),
                              {{"label", "Margin"}, {"percent", margin}}})},
      {"liquidity", year({card("Received", money_in), card("Paid", money_out),
                          card("Net cash flow", money_in - money_out)})},
      {"efficiency", year({card("Average sale", sales_count == 0 ? 0 : revenue / sales_count),
                           card("Largest payment", biggest_payment),
                           {{"label", "Journal entries"}, {"count", journal_count}}})},
      {"taxation", year({card("Taxable sales", revenue),
                         card("Output GST", output_tax),
                         card("Input GST", input_tax),
                         card("GST paid", gst_paid),
                         card("GST payable", gst_payable),
                         {{"label", "GST registrations"},
                          {"count", static_cast<std::int64_t>(gst_registrations)}}})},
      {"growth_performance", {{"first_and_last_quarter", quarter_cards(months, newest_day)}}},
      {"growth_performance_graphs", {{"by_month", by_month}}},
      {"risk_compliance", year({{{"label", "Cancelled vouchers"}, {"count", 0}},
                                card("Largest payment", biggest_payment)})},
  };
}

void set_book_dashboard(FakeCloud& cloud, std::int64_t company, const HeldBook& held,
                        std::size_t gst_registrations) {
  // Kept in a named value because items() refers to it for as long as the loop runs.
  const Json sections = dashboard_sections(held, gst_registrations);
  for (const auto& [section, figures] : sections.items())
    set_dashboard_section(cloud, company, section, figures);
}

void hold_synced_book(FakeCloud& cloud, const SyntheticCompany& books, const HeldBook& held) {
  std::vector<Json> register_rows;
  for (std::size_t k = 0; k < held.vouchers.size(); ++k) {
    const auto& v = held.vouchers[k];
    // Ids follow the place in the book, not in the held list, so a voucher keeps its id when
    // others join: with vouchers 0 and 2 held, k = 1 gives id 100002.
    const std::size_t i = held.voucher_index[k];
    const double amount = static_cast<double>(v.paise) / 100.0;
    Json lines = Json::array();
    // An entry fills one side and leaves the other 0: a debit of -118000 becomes a credit of
    // 1180.00.
    for (const auto& [ledger, debit] : v.entries())
      lines.push_back({{"account_name", ledger},
                       {"debit", debit > 0 ? static_cast<double>(debit) / 100.0 : 0.0},
                       {"credit", debit < 0 ? static_cast<double>(-debit) / 100.0 : 0.0}});
    register_rows.push_back(
        {{"id", 100000 + static_cast<std::int64_t>(i)},
         {"voucher_number", v.type + " " + v.number},
         {"date", iso_date(v.date)},
         {"voucher_type", v.type},
         {"narration", v.narration.empty() ? v.type + " " + v.number : v.narration},
         {"party_name", v.party},
         {"total_amount", amount},
         {"source", "tally"},
         {"external_id", books.voucher_guid(i)},
         {"lines", std::move(lines)}});
  }
  std::vector<Json> ledgers;
  for (const auto& name : held.ledger_order) {
    // at() throws for a name missing from the map, so ledger_order and ledgers must be filled
    // together, as held_book does.
    const HeldLedger& l = held.ledgers.at(name);
    ledgers.push_back({{"id", 200000 + static_cast<std::int64_t>(l.index)},
                       {"name", name},
                       {"account_group", account_group_of(l.group)},
                       {"account_type", l.group},
                       {"parent_id", nullptr},
                       {"is_active", true},
                       {"source", "tally"},
                       {"balance", static_cast<double>(l.closing) / 100.0}});
  }
  cloud.with_state([&](FakeCloudState& st) {
    auto& s = seeded_uploads(st);
    // Clearing this id range first lets a repeated call replace the earlier register, dropping
    // vouchers no longer held, while rows outside the range stay.
    std::erase_if(s.journal_vouchers,
                  [](const auto& kv) { return kv.first >= 100000 && kv.first < 200000; });
    // Each voucher is filed in the voucher book of its type, where the company keeps one.
    for (auto& row : register_rows) {
      // A type that matches no voucher book leaves the row without a journal_id.
      for (const auto& [book, j] : s.journals)
        if (row_value(j, "name", "") == row["voucher_type"].get<std::string>())
          row["journal_id"] = book;
      s.journal_vouchers[row["id"].get<std::int64_t>()] = row;
    }
    // Must come before the matching by name below, so that what that finds is the cloud's own
    // accounts and not rows left by an earlier call.
    std::erase_if(s.accounts, [](const Json& a) {
      const auto id = row_value(a, "id", std::int64_t{0});
      return id >= 200000 && id < 300000;
    });
    // An account the cloud already had under a ledger's name is that ledger (its id and
    // kind kept): the chart holds each of the book's ledgers once, with its balance.
    for (auto& l : ledgers) {
      const auto same = std::ranges::find_if(s.accounts, [&](const Json& a) {
        return row_value(a, "name", "") == l["name"].get<std::string>();
      });
      if (same == s.accounts.end()) {
        s.accounts.push_back(l);
        continue;
      }
      (*same)["balance"] = l["balance"];
      (*same)["source"] = "tally";
    }
  });
  // With no voucher held, the dashboard is left as it was instead of being overwritten with zeros.
  if (!held.vouchers.empty()) set_book_dashboard(cloud, 1, held, books.options().gst_registrations);
}

}  // namespace qx::testing
