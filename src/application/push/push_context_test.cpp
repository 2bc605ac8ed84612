// The run's lookups and dated openings, read through the Tally client from the fake Tally.
#include "application/push/push_context.hpp"

#include <gtest/gtest.h>

#include "adapters/tally/test_support.hpp"
#include "common/text/time_text.hpp"
#include "telemetry/capture.hpp"
#include "testing/fake_tally.hpp"
#include "testing/synthetic_company.hpp"

namespace qx::app::push {
namespace {

using adapters::tally::client_for;
using adapters::tally::run_task;
using std::chrono::year;
using testing::FakeTally;

// Builds a whole reply with status 1, so a test that wants an unreadable one has to damage it on
// purpose.
std::string wrap(std::string_view body) {
  return "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>1</STATUS></"
         "HEADER><BODY><DATA><COLLECTION>" +
         std::string(body) + "</COLLECTION></DATA></BODY></ENVELOPE>";
}

std::string balance(std::string_view name, std::string_view opening, bool dr) {
  return "<LEDGER><NAME>" + std::string(name) + "</NAME><OPENING>" + std::string(opening) +
         "</OPENING><OPENINGISDR>" + (dr ? "Yes" : "No") +
         "</OPENINGISDR><CLOSING>0</CLOSING></LEDGER>";
}

std::string day_text(ports::Date d) { return text::utc_date_text(std::chrono::sys_days{d}); }

// Every ledger starts with "999.00", so an opening that was neither replaced nor cleared shows up
// at once.
std::vector<ports::TallyLedger> ledgers(std::initializer_list<const char*> names) {
  std::vector<ports::TallyLedger> out;
  for (const char* n : names) {
    ports::TallyLedger l;
    l.name = n;
    l.opening_balance = "999.00";  // the undated opening the ledger read gave
    out.push_back(l);
  }
  return out;
}

// A missing opening is written as "none", which keeps it apart from an empty text or a zero.
std::string openings(const std::vector<ports::TallyLedger>& rows) {
  std::string out;
  for (const auto& l : rows) out += l.name + "=" + l.opening_balance.value_or("none") + ";";
  return out;
}

TEST(PushContext, OpeningText) {
  // The small amounts check the padding and the sign: 7 paise has no rupees but still reads
  // "-0.07", and 0 has no sign. The last two are the ends of the range, where negating INT64_MIN
  // as a signed number would overflow.
  const std::pair<std::int64_t, const char*> cases[] = {{123456, "-1234.56"},
                                                        {-5, "0.05"},
                                                        {0, "0.00"},
                                                        {100, "-1.00"},
                                                        {-100, "1.00"},
                                                        {7, "-0.07"},
                                                        {INT64_MIN, "92233720368547758.08"},
                                                        {INT64_MAX, "-92233720368547758.07"}};
  for (auto [paise, text] : cases) EXPECT_EQ(opening_balance_text(paise), text) << paise;
}

TEST(PushContext, DatedOpeningsFromTally) {
  FakeTally tally;
  // "Cash" comes twice with different amounts, and "cash" differs only in case. A lookup that
  // ignored case would take 7.00 for Cash, because it comes last.
  tally.on("QXLedgerBalances",
           FakeTally::reply(wrap(balance("Cash", "10.00", true) + balance("Bank", "1.00", false) +
                                 balance("Cash", "2.50", true) + balance("cash", "7.00", true))));
  tally.start();
  auto client = client_for(tally);
  auto rows = ledgers({"Cash", "Bank", "Capital"});
  // The rows are changed in place, and run_task finishes the task before they are read below.
  run_task(
      apply_dated_ledger_openings(*client, "Acme", year{2024} / 4 / 1, year{2025} / 3 / 31, rows));
  // The later of two same-named balances wins; names match exactly; an unnamed ledger has none.
  EXPECT_EQ(openings(rows), "Cash=-2.50;Bank=1.00;Capital=none;");
  // The period must reach Tally in the request itself, as dates without separators; otherwise the
  // openings would belong to some other period.
  EXPECT_NE(
      tally.bodies().at(0).find("<SVFROMDATE>20240401</SVFROMDATE><SVTODATE>20250331</SVTODATE>"),
      std::string::npos)
      << tally.bodies().at(0);
}

TEST(PushContext, UnreadableBalancesLeaveNoOpening) {
  const std::string full = wrap(balance("Cash", "10.00", true) + balance("Bank", "1.00", false));
  // A whole reply with one ledger whose balance does not read is not the whole list either:
  // the other ledger does not keep its opening as if the first had none.
  const std::string one_unread =
      wrap(balance("Cash", "10.00", true) + balance("Bank", "1.00 Cr", false));
  // The replies fail in different ways: cut off halfway, an HTTP error, a page that is not Tally's
  // XML, and a complete reply with one bad amount. All must end the same way, with no opening on
  // either ledger.
  for (auto reply :
       {FakeTally::reply_cut_off(full, full.size() / 2), FakeTally::reply_status(500, ""),
        FakeTally::reply_html(), FakeTally::reply(one_unread)}) {
    FakeTally tally;
    tally.on("QXLedgerBalances", reply);
    tally.start();
    auto client = client_for(tally);
    auto rows = ledgers({"Cash", "Bank"});
    // The capture has to exist before the task runs, or the warning would be missed.
    telemetry::LogCapture cap;
    run_task(apply_dated_ledger_openings(*client, "Acme", year{2024} / 4 / 1, year{2025} / 3 / 31,
                                         rows));
    EXPECT_EQ(openings(rows), "Cash=none;Bank=none;");
    bool warned = false;
    for (const auto& r : cap.records_for("qx_application::push")) {
      // The whole message is compared, so a change to the warning's wording in
      // apply_dated_ledger_openings must be made here too.
      warned = warned || (r["fields"]["message"] ==
                          "dated ledger openings not read — ledgers go without an opening");
    }
    EXPECT_TRUE(warned);
  }
}

TEST(PushContext, LoadContext) {
  const std::string units = wrap("<UNIT NAME=\"Nos\"><GUID>u1</GUID></UNIT>");
  // The item names "Nos" as its base unit, the same unit as in the reply above, so the context can
  // be checked for the item's unit as well as its GUID.
  const std::string items =
      wrap("<STOCKITEM NAME=\"Bolt\"><GUID>s1</GUID><BASEUNITS>Nos</BASEUNITS></STOCKITEM>");
  const std::string groups = wrap("<STOCKGROUP NAME=\"G\"><GUID>sg</GUID></STOCKGROUP>");
  const std::string types =
      wrap("<VOUCHERTYPE NAME=\"Sales\"><GUID>v1</GUID><PARENT>Sales</PARENT></VOUCHERTYPE>");
  auto rows = ledgers({"Cash"});
  // The helper sets no GUID, and without one the lookup from ledger name to GUID could not be
  // checked.
  rows[0].guid = "l1";

  {  // everything readable
    FakeTally tally;
    tally.on("QXUnits", FakeTally::reply(units));
    tally.on("QXStockGroups", FakeTally::reply(groups));
    tally.on("QXStockItems", FakeTally::reply(items));
    tally.on("QXVchTypes", FakeTally::reply(types));
    tally.start();
    // The task takes the client by reference. The temporary client lives to the end of this
    // statement, and run_task has finished by then.
    auto got = run_task(load_push_context(*client_for(tally), "Acme", rows, {}));
    // The result is checked with ASSERT, since the lines below dereference it.
    ASSERT_TRUE(got) << got.error().code();
    EXPECT_EQ(got->ledger_guids.at("Cash"), "l1");
    EXPECT_EQ(got->stock_item_guids.at("Bolt"), "s1");
    EXPECT_EQ(got->stock_item_units.at("Bolt"), "Nos");
    EXPECT_FALSE(got->voucher_types.types.empty());
  }
  {  // voucher types unreadable: an empty index, still a context
    FakeTally tally;
    tally.on("QXUnits", FakeTally::reply(units));
    tally.on("QXStockGroups", FakeTally::reply(groups));
    tally.on("QXStockItems", FakeTally::reply(items));
    // Thirty bytes end inside the header, before any voucher type, so the index has nothing to
    // hold.
    tally.on("QXVchTypes", FakeTally::reply_cut_off(types, 30));
    tally.start();
    auto got = run_task(load_push_context(*client_for(tally), "Acme", rows, {}));
    ASSERT_TRUE(got) << got.error().code();
    EXPECT_TRUE(got->voucher_types.types.empty());
  }
  {  // inventory unreadable: the Tally error, and voucher types are not asked for
    FakeTally tally;
    // Units are cut off while the other inventory replies are whole: one unreadable part is enough
    // to fail the load.
    tally.on("QXUnits", FakeTally::reply_cut_off(units, 40));
    tally.on("QXStockGroups", FakeTally::reply(groups));
    tally.on("QXStockItems", FakeTally::reply(items));
    tally.on("QXVchTypes", FakeTally::reply(types));
    tally.start();
    auto got = run_task(load_push_context(*client_for(tally), "Acme", rows, {}));
    ASSERT_FALSE(got);
    // The routes list the requests the fake received. The voucher type reply is ready, so its
    // absence here shows that the load stopped by itself.
    for (const auto& route : tally.routes()) EXPECT_NE(route, "QXVchTypes");
  }
}

TEST(PushContext, MonthlyWindows) {
  using std::chrono::year_month_day;
  auto d = [](int y, unsigned m, unsigned dd) {
    return year_month_day{year{y}, std::chrono::month{m}, std::chrono::day{dd}};
  };
  // Each window is followed by a blank, so every expected text that is not empty ends with one.
  auto text = [](const std::vector<DateWindow>& ws) {
    std::string out;
    for (const auto& w : ws) {
      out += day_text(w.from) + ".." + day_text(w.to) + " ";
    }
    return out;
  };
  struct Case {
    year_month_day from, to;
    int months;
    const char* expected;
  };
  // From 31 January 2021 the starts run 28 February, 28 March and 28 April; the next, 28 May, is
  // past 15 May, so the last window closes there. In 2024 the cut falls on 29 February, and the
  // first window ends on the 28th. Equal dates give one window of a single day.
  const Case cases[] = {
      {d(2020, 4, 1), d(2020, 6, 15), 1,
       "2020-04-01..2020-04-30 2020-05-01..2020-05-31 2020-06-01..2020-06-15 "},
      {d(2021, 1, 31), d(2021, 5, 15), 1,
       "2021-01-31..2021-02-27 2021-02-28..2021-03-27 2021-03-28..2021-04-27 "
       "2021-04-28..2021-05-15 "},
      {d(2024, 1, 31), d(2024, 3, 1), 1, "2024-01-31..2024-02-28 2024-02-29..2024-03-01 "},
      {d(2020, 4, 1), d(2020, 4, 1), 1, "2020-04-01..2020-04-01 "},
      {d(2020, 4, 2), d(2020, 4, 1), 1, ""},
      {d(2020, 1, 1), d(2020, 12, 31), 6, "2020-01-01..2020-06-30 2020-07-01..2020-12-31 "},
  };
  for (const auto& c : cases) EXPECT_EQ(text(monthly_windows(c.from, c.to, c.months)), c.expected);
}

TEST(PushContext, ReadRangeStartsAtTheBooks) {
  testing::SyntheticCompany books({.ledgers = 2, .first_year = 2020});  // books begin 2020-04-01
  struct Case {
    std::chrono::year_month_day today;
    bool tally_fails;
    const char* from;
  };
  // The second and third cases stand on either side of the limit: books that begin today are
  // accepted, while on the day before they lie in the future and the 1990 date is used.
  const Case cases[] = {
      {year{2020} / 6 / 15, false, "2020-04-01"},
      {year{2020} / 4 / 1, false, "2020-04-01"},
      {year{2020} / 3 / 31, false, "1990-01-01"},  // books begin after today
      {year{2020} / 6 / 15, true, "1990-01-01"},
  };
  for (const auto& c : cases) {
    FakeTally tally;
    books.install(tally);
    // This has to come after install, so that the failing reply takes the place of the company's
    // good one.
    if (c.tally_fails) tally.on("QXCurrentCompany", FakeTally::reply_status(500, ""));
    tally.start();
    auto range = run_task(voucher_read_range(*client_for(tally), c.today));
    EXPECT_EQ(day_text(range.from), c.from);
    // The end of the range is today in every case, even when the start falls back.
    EXPECT_EQ(range.to, c.today);
  }
}

}  // namespace
}  // namespace qx::app::push
