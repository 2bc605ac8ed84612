/*
 * Tests the manifest from single amounts up to the stored JSON text and back. The building tests
 * send fixture vouchers through build(), which attaches voucher types first as build_run_manifest
 * requires, and check order, sums, counts and issues. The stored-form tests start from
 * sample_manifest() and compare whole texts, so a change in key order or in how an absent value is
 * written shows up at once. The reading tests feed hand-written JSON to the reader and compare the
 * start of the error message, or the text written back.
 */
#include "application/push/run_manifest.hpp"

#include <gtest/gtest.h>

#include "application/push/push_fixtures.hpp"

namespace qx::app::push {
namespace {

namespace fx = fixtures;
using namespace std::chrono;

// Covers rounding, grouping commas, signs, blanks, malformed texts and both ends of the range
// check. "12.344" rounds down, (344 + 5) / 10 = 34, while "0.005" gives (5 + 5) / 10 = 1 and
// "0.999" carries into a full 100. "-1,00,000.50" loses its sign and has Indian grouping, which
// passes because commas are dropped wherever they stand.
TEST(RunManifest, AmountToPaiseTable) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> paise;
  } cases[] = {
      {"1,234.567", 123457},
      {"12.344", 1234},
      {"0.999", 100},
      {"0.005", 1},
      {"-1,00,000.50", 10000050},
      {" +12 ", 1200},
      {"", 0},
      {"-", 0},
      {",", 0},
      {".5", 50},
      {"12.3.4", std::nullopt},
      {"1 000", std::nullopt},
      {"NaN", std::nullopt},
      {"1e3", std::nullopt},
      {"12.34x", std::nullopt},
      {"92233720368547758.07", 9223372036854775807},
      {"92233720368547758.08", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  // The row of twenty nines fails while its digits are being gathered; the one ending in .08 fails
  // at the final addition, one past the largest value.
  for (const auto& c : cases) EXPECT_EQ(amount_to_paise(c.text), c.paise) << c.text;
}

// Two ledgers are known here, so their legs carry GUIDs; any other ledger in a test falls back to
// its name. Today is fixed at 30 April 2025, which makes 1 May the first future date.
ManifestBuild build(std::vector<ports::TallyVoucher> rows) {
  auto index = index_voucher_types(fx::company_types());
  // The types are attached while the index is still whole: the next statement moves it into the
  // masters. The rows are taken by value because this changes them.
  attach_voucher_types(index, rows);
  auto masters = build_push_context({fx::ledger("Customer 000005", "Sundry Debtors"),
                                     fx::ledger("Sales 000003", "Sales Accounts")},
                                    {}, {}, std::move(index));
  return build_run_manifest(rows, masters, 2025y / April / 30);
}

// Eleven rows with nine GUIDs, as "a" and "b" come twice. "a" and "b" are live, "c" and "d"
// cancelled, "g" optional, "f" non-posting, "h" without ledger lines, "e" and "i" held. "d" and
// "e" have the same type and show that being cancelled is asked before being held.
TEST(RunManifest, OneVoucherPerGuidWithItsCounts) {
  // Makes a fixture voucher and lets the caller's lambda change the one thing its row is about.
  auto v = [](std::string guid, std::string type, std::int64_t alterid, auto change) {
    auto x = fx::voucher(std::move(guid), std::move(type), alterid);
    change(x);
    return x;
  };
  auto same = [](ports::TallyVoucher&) {};
  auto built = build({
      v("a", "Sales", 7, [](auto& x) { x.narration = "first"; }),
      v("b", "Sales Order", 3, [](auto& x) { x.entries.clear(); }),
      v("a", "Sales", 9, [](auto& x) { x.narration = "posted qx-pi-12 by Quorvane"; }),
      v("c", "Sales", 4, [](auto& x) { x.is_cancelled = true; }),
      v("d", "Material In", 5, [](auto& x) { x.is_cancelled = true; }),
      v("e", "Material In", 6, same),
      v("f", "Memorandum", 8, same),
      v("g", "Sales", 10, [](auto& x) { x.is_optional = true; }),
      v("h", "Journal", 11, [](auto& x) { x.entries.clear(); }),
      v("i", "Sales", 12,
        [](auto& x) {
          x.date = "1-May-25";
          x.voucher_number = "  ";
        }),
      v("b", "Sales Order", 3, [](auto& x) { x.narration = "later, same alter id"; }),
  });
  // "i" is held: Sales numbers automatically and Tally has not numbered it yet.
  EXPECT_EQ(built.counts, (ManifestCounts{2, 2, 1, 1, 1, 2}));
  // "b" comes first because its kept row is the second read, while the kept row of "a", with alter
  // id 9, is the third.
  ASSERT_EQ(built.vouchers.size(), 2u);
  const auto& a = built.vouchers[0];
  EXPECT_EQ(a.external_id, "b");  // at its first place: the first read wins a tie
  // Sales orders are listed without legs or cost shares; this one had its entries cleared and is
  // still live.
  EXPECT_TRUE(a.legs.empty());
  EXPECT_TRUE(a.cost_allocations.empty());
  const auto& s = built.vouchers[1];
  EXPECT_EQ(s.external_id, "a");
  EXPECT_EQ(s.alter_id, 9);
  // The narration has the marker in small letters, and it comes back in capitals.
  EXPECT_EQ(s.marker, "QX-PI-12");
  EXPECT_EQ(s.total_paise, 118000);
  EXPECT_EQ(s.date, "2025-04-07");
  EXPECT_FALSE(s.future_dated);
  EXPECT_EQ(s.reserved_type, "sales");
  // Shows what is left out of the text: "ledger_name" when the leg has none, and
  // "cost_allocations" when the list is empty.
  EXPECT_EQ(qx::json::write(s),
            R"({"external_id":"a","voucher_type":"Sales","reserved_type":"sales",)"
            R"("date":"2025-04-07","number":"9","alter_id":9,"total_paise":118000,"legs":[)"
            R"({"ledger_guid":"led-Customer 000005","amount_paise":118000},)"
            R"({"ledger_guid":"led-Sales 000003","amount_paise":-118000}],"future_dated":false,)"
            R"("marker":"QX-PI-12"})");
}

// Sums by ledger across entries and inventory lines, with names trimmed. Rent is 25000 + 5000 =
// 30000 from two spellings, and Sales cancels out.
TEST(RunManifest, LegsSumPerLedgerAndSortGuidsFirst) {
  auto v = fx::voucher("j", "Journal", 1);
  v.entries = {
      fx::entry("Sales 000003", "100.00", true),     fx::entry("Sales 000003", "100.00", false),
      fx::entry(" Rent ", "250.00", true),           fx::entry("Rent", "50.00", true),
      fx::entry("Customer 000005", "300.00", false), fx::entry("Adjust", "NaN", true)};
  // Attached to the first Rent entry, which is positive, so the shares are positive as well. The
  // third has an amount that does not read and must not disturb the two before it.
  v.entries[2].cost_allocations = {{std::nullopt, " Head Office ", "200.00"},
                                   {"Region", "North", "50.00"},
                                   {std::nullopt, "Bad", "x"}};
  ports::TallyVoucherItem item;
  item.stock_item = "Widget";
  // The same customer as in the entries, but under an inventory line: -30000 + 2000 gives the
  // -28000 checked below.
  item.accounting_allocations.push_back({"Customer 000005", true, "20.00", {}});
  v.inventory_entries = {item};
  auto built = build({v});
  ASSERT_EQ(built.vouchers.size(), 1u);
  const auto& legs = built.vouchers[0].legs;
  // Adjust has no leg either, because its single amount does not read.
  ASSERT_EQ(legs.size(), 2u);  // Sales nets to 0
  EXPECT_EQ(legs[0].ledger_guid, "led-Customer 000005");
  EXPECT_EQ(legs[0].amount_paise, -28000);
  EXPECT_EQ(legs[1].ledger_guid, std::nullopt);
  EXPECT_EQ(legs[1].ledger_name, "Rent");
  EXPECT_EQ(legs[1].amount_paise, 30000);
  const auto& costs = built.vouchers[0].cost_allocations;
  ASSERT_EQ(costs.size(), 2u);
  EXPECT_EQ(costs[0].cost_centre, "Head Office");
  // A share with no category sorts before one that has a category.
  EXPECT_EQ(costs[0].category, std::nullopt);
  EXPECT_EQ(costs[1].category, "Region");
  EXPECT_EQ(costs[1].amount_paise, 5000);
  // The unreadable amounts are reported, never counted as 0.
  ASSERT_EQ(built.issues.size(), 2u);
  // Issues come in the order the postings are worked through: the cost share under Rent is met
  // before the Adjust entry further down.
  EXPECT_EQ(built.issues[0], (AmountIssue{"j", "1", "cost_centre", "Bad", "x"}));
  EXPECT_EQ(built.issues[1], (AmountIssue{"j", "1", "ledger", "Adjust", "NaN"}));
}

// Legs come in the byte order of their keys (GUIDs, then names; bytes compared unsigned), and
// a ledger that comes back later in the voucher joins its earlier leg.
TEST(RunManifest, LegsComeInByteOrderOfTheirKeys) {
  // The last name begins with byte C3. Compared as signed chars it would come before "Alpha"; as
  // unsigned bytes it follows "Zeta". Zeta itself appears first and last, and its 1.00 and -0.50
  // must meet in one leg of 50.
  auto v = fx::voucher("k", "Journal", 1);
  v.entries = {fx::entry("Zeta", "1.00", true),         fx::entry("Sales 000003", "2.00", true),
               fx::entry("\xc3\x89mile", "3.00", true), fx::entry("Customer 000005", "4.00", false),
               fx::entry("Alpha", "5.00", true),        fx::entry("Zeta", "0.50", false)};
  auto built = build({v});
  ASSERT_EQ(built.vouchers.size(), 1u);
  std::vector<std::pair<std::string, std::int64_t>> got;
  // Flattens a leg to one text that says which of the two keys it carries, so the order and the
  // kind of key are checked together.
  for (const auto& leg : built.vouchers[0].legs)
    got.emplace_back(leg.ledger_guid ? "guid " + *leg.ledger_guid : "name " + *leg.ledger_name,
                     leg.amount_paise);
  const std::vector<std::pair<std::string, std::int64_t>> want = {
      {"guid led-Customer 000005", -400},
      {"guid led-Sales 000003", 200},
      {"name Alpha", 500},
      {"name Zeta", 50},
      {"name \xc3\x89mile", 300}};
  EXPECT_EQ(got, want);
}

// A total that is absent and one that does not read give the same 0, and neither keeps the voucher
// off the list.
TEST(RunManifest, AVoucherWhoseTotalDoesNotReadIsListedWithATotalOfZero) {
  auto bad = fx::voucher("bad", "Sales", 1);
  // The letters after the figure make the whole text unreadable; no part of it is used.
  bad.amount = "1,180.00 Dr";
  auto none = fx::voucher("none", "Sales", 2);
  none.amount = std::nullopt;
  auto future = fx::voucher("future", "Sales", 3);
  // One day after the today that build() passes.
  future.date = "20250501";
  auto built = build({bad, none, future});
  ASSERT_EQ(built.vouchers.size(), 3u);
  EXPECT_EQ(built.vouchers[0].external_id, "bad");
  EXPECT_EQ(built.vouchers[0].total_paise, 0);
  EXPECT_FALSE(built.vouchers[0].legs.empty());  // its legs are read as they are
  EXPECT_EQ(built.vouchers[1].external_id, "none");
  EXPECT_EQ(built.vouchers[1].total_paise, 0);
  EXPECT_TRUE(built.vouchers[2].future_dated);
  EXPECT_EQ(built.counts.live, 3u);
  // An unreadable total raises no issue; issues are raised for ledger amounts and cost shares.
  EXPECT_TRUE(built.issues.empty());
}

TEST(RunManifest, SkipSummaryChunksAndPins) {
  // The summary as the run gives it, with the two keys that have to go, "held" and "session_id",
  // and one, "max_alterid", that has to stay.
  const Json skips = Json::parse(
      R"({"optional":0,"non_posting":3,"no_ledger_lines":1,"held":{},"max_alterid":5123,"session_id":"s"})");
  // The six counts are given in the order of the struct: live, cancelled, optional, non-posting,
  // no ledger lines, held. The run's own "optional", "non_posting" and "no_ledger_lines" stay at
  // the outer level.
  EXPECT_EQ(
      qx::json::write_compact(manifest_skip_summary(skips, {120, 0, 0, 3, 1, 2})),
      R"({"in_read":{"cancelled":0,"held":2,"live":120,"no_ledger_lines":1,"non_posting":3,)"
      R"("optional":0},"max_alterid":5123,"no_ledger_lines":1,"non_posting":3,"optional":0})");
  // A null summary is replaced by an empty object, so the counts still have a place to go.
  EXPECT_TRUE(manifest_skip_summary(Json(), {}).contains("in_read"));

  // The longest list decides, not the sum: 1234 vouchers need (1234 + 499) / 500 = 3 chunks
  // whatever the 40 balances take, and in the last row the 1500 balances ask for the 3. Three
  // empty lists still give 1.
  struct Case {
    std::size_t v, b, s;
    std::uint32_t want;
  } cases[] = {{0, 0, 0, 1},    {500, 0, 0, 1},   {501, 0, 0, 2},
               {1001, 0, 0, 3}, {1234, 40, 0, 3}, {10, 1500, 2, 3}};
  for (const auto& c : cases) EXPECT_EQ(chunks_expected(c.v, c.b, c.s), c.want) << c.v;

  EXPECT_TRUE(is_pinned(ports::AlterIdPair{3, 9}, ports::AlterIdPair{3, 9}));
  // One counter that differs is enough to lose the pin.
  EXPECT_FALSE(is_pinned(ports::AlterIdPair{3, 9}, ports::AlterIdPair{3, 10}));
  EXPECT_FALSE(is_pinned(std::nullopt, ports::AlterIdPair{}));
}

TEST(RunManifest, BalancesStockAndCostCentres) {
  // The parent has an ASCII control inside and U+0085, stored as two bytes, near its end, with
  // blanks around. What is left after cleaning is "Bank Accounts".
  auto l = fx::ledger("HDFC Bank", " Bank\x01 Accounts\xC2\x85 ");
  auto blank = fx::ledger("Suspense", "  ");
  // The first row is found by GUID. The second has a GUID no ledger carries and is found by its
  // name. The third matches nothing and must still be listed.
  auto balances = build_manifest_balances({{"HDFC Bank", "led-HDFC Bank", 100, -200},
                                           {"Suspense", "other-guid", 0, 5},
                                           {"Nobody", "x", 1, 1}},
                                          {l, blank});
  ASSERT_EQ(balances.size(), 3u);
  EXPECT_EQ(balances[0].parent, "Bank Accounts");
  EXPECT_EQ(balances[1].parent, std::nullopt);  // found by name, parent blank
  EXPECT_EQ(balances[2].parent, std::nullopt);

  // The item with the blank name is dropped although it has a GUID.
  auto stock = drop_blank_names(
      {{"Widget", "s1", "Nos", 12.0, 1500, 1.25, "Avg. Cost"}, {"  ", "s2", {}, {}, {}, {}, {}}});
  ASSERT_EQ(stock.size(), 1u);
  // A whole quantity is written as 12.0, so it stays a decimal number in the text, while the value
  // in paise stays an integer.
  EXPECT_EQ(qx::json::write(stock[0]),
            R"({"item_guid":"s1","name":"Widget","unit":"Nos","closing_qty":12.0,)"
            R"("closing_value_paise":1500,"closing_rate":1.25,"costing_method":"Avg. Cost"})");
  // The alter id, 4 here, has no place in the manifest's record, and the absent parent is left out
  // rather than written as null.
  auto centres = narrow_record_list({{"c1", "Head Office", std::nullopt, "Primary", 4}});
  EXPECT_EQ(qx::json::write(centres[0]),
            R"({"guid":"c1","name":"Head Office","category":"Primary"})");
  EXPECT_EQ(qx::json::write(ports::ManifestCostCentre{.guid = "c2", .name = "Branch"}),
            R"({"guid":"c2","name":"Branch"})");
}

// A small manifest with several optional values left unset, so the expected text shows which are
// written as null and which are left out. The tests that need a valid header take it from here.
RunManifest sample_manifest() {
  RunManifest m;
  m.header.run_key = "0193c1a2-7b3e-4f01-8a2c-5d9e0f112233";
  m.header.integration_id = 77;
  m.header.tally_company_guid = "1a2b3c4d-guid";
  m.header.device_id = "dev";
  m.header.trigger = "manual";
  m.header.w0 = {10, 20};
  m.header.w1 = {10, 20};
  m.header.pinned = true;
  m.header.batch_keys = {"tally-1a2b3c4d-account-account-001-10"};
  m.header.skip_summary = Json::parse(R"({"optional":0,"in_read":{"live":1}})");
  m.header.held_summary = Json();
  m.header.chunks_expected = 1;
  ports::ManifestVoucher v;
  v.external_id = "a";
  v.voucher_type = "Sales";
  v.date = "2025-04-07";
  v.legs = {{std::nullopt, "Rent", 100}};
  m.vouchers = {v};
  return m;
}

// Fixes the stored text as a whole and checks that reading it and writing it again changes
// nothing.
TEST(RunManifest, StoredFormWritesAndReadsBack) {
  const RunManifest m = sample_manifest();
  const auto row = serialize_run_manifest(m, 42, ports::UtcTime{} + seconds(5));
  EXPECT_EQ(row.run_key, m.header.run_key);
  EXPECT_EQ(row.company_id, 42);
  EXPECT_EQ(row.chunks_expected, 1u);
  EXPECT_EQ(row.chunks_sent, 0u);
  // Equal times mean the row is due as soon as it is queued.
  EXPECT_EQ(row.next_attempt_at, row.created_at);
  // Here "number" and "trigger_reason" are written as null, but the voucher's marker and cost
  // allocations are absent. "cost_centres" is null because the list was not set, which is not the
  // same as an empty list.
  EXPECT_EQ(
      row.payload_json,
      R"({"header":{"run_key":"0193c1a2-7b3e-4f01-8a2c-5d9e0f112233","integration_id":77,)"
      R"("tally_company_guid":"1a2b3c4d-guid","device_id":"dev","trigger":"manual",)"
      R"("trigger_reason":null,"w0":{"master":10,"voucher":20},"w1":{"master":10,"voucher":20},)"
      R"("pinned":true,"rewound":false,"complete":false,)"
      R"("batch_keys":["tally-1a2b3c4d-account-account-001-10"],)"
      R"("skip_summary":{"in_read":{"live":1},"optional":0},"held_summary":null,)"
      R"("balances_as_on":null,"chunks_expected":1},"vouchers":[{"external_id":"a",)"
      R"("voucher_type":"Sales","reserved_type":null,"date":"2025-04-07","number":null,)"
      R"("alter_id":0,"total_paise":0,"legs":[{"ledger_guid":null,"ledger_name":"Rent",)"
      R"("amount_paise":100}],"future_dated":false}],"balances":[],"stock_items":[],)"
      R"("cost_centres":null})");
  auto back = qx::json::read_text<RunManifest>(row.payload_json);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(qx::json::write(*back), row.payload_json);
}

// The run holds its vouchers as their texts: joined in, they give the very text of the whole.
TEST(RunManifest, StoredFormFromVoucherTextsIsTheSameText) {
  RunManifest whole = sample_manifest();
  ports::ManifestVoucher second = whole.vouchers[0];
  // The quotes have to be escaped in the text and the accented letter takes more than one byte;
  // joining must carry both through unchanged.
  second.external_id = "b \"quoted\" \u00e9";
  second.marker = "m";
  // With a marker and a cost share, the second voucher has the keys that the first leaves out.
  second.cost_allocations = {{"g1", std::nullopt, "Head office", "Primary", 100}};
  whole.vouchers.push_back(second);
  // Gives the part after the voucher list some content, so a wrong cut there would show.
  whole.balances = {{"lg", "Rent", 5, 7, std::nullopt}};
  whole.cost_centres = std::vector<ports::ManifestCostCentre>{};
  // No vouchers takes the early return, one needs no comma, and two need one.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
    RunManifest m = whole;
    m.vouchers.resize(n);
    // The same manifest without its vouchers, which is what the text forms ask for: they supply
    // the list themselves.
    RunManifest bare = m;
    bare.vouchers.clear();
    std::vector<std::string> texts;
    for (const auto& v : m.vouchers) texts.push_back(qx::json::write(v));
    const auto at = ports::UtcTime{} + seconds(5);
    std::string one_buffer;
    // Built before the texts are moved away in the call further down.
    for (const auto& t : texts) one_buffer += (one_buffer.empty() ? "" : ",") + t;
    const auto buffered = serialize_run_manifest(bare, std::move(one_buffer), 42, at);
    const auto joined = serialize_run_manifest(bare, std::move(texts), 42, at);
    // The yardstick: the manifest written with its vouchers in place, which the other forms must
    // match byte for byte.
    const auto direct = serialize_run_manifest(m, 42, at);
    EXPECT_EQ(joined.payload_json, direct.payload_json) << n << " vouchers";
    EXPECT_EQ(buffered.payload_json, direct.payload_json) << n << " vouchers";
    // Written around the texts stored apart, the text is the same; one with vouchers of its
    // own has no such form.
    const auto around = serialize_manifest_around(bare, 42, at);
    ASSERT_TRUE(around);
    std::string list;
    for (const auto& v : m.vouchers) list += (list.empty() ? "" : ",") + qx::json::write(v);
    // The two stored pieces are used as they are: the row's text ends just inside the list and the
    // tail begins by closing it.
    EXPECT_EQ(around->row.payload_json + list + around->tail, direct.payload_json);
    EXPECT_EQ(around->row.chunks_expected, direct.chunks_expected);
    // `m` still has its own vouchers, so it has such a form only in the round with none.
    EXPECT_EQ(serialize_manifest_around(m, 42, at).has_value(), n == 0);
    EXPECT_EQ(joined.chunks_expected, direct.chunks_expected);
    EXPECT_EQ(joined.run_key, direct.run_key);
  }
}

// Records can be read from an object with named keys or from an array of values by position; these
// cases check which of them may be missing.
TEST(RunManifest, StoredFormReadingRules) {
  struct Case {
    const char* text;
    const char* fault;  // nullptr: reads
  } cases[] = {
      {R"({"master":5})", "missing field `voucher`"},
      {"[5]", "invalid length 1"},
      {"[5,6]", nullptr},
  };
  for (const auto& c : cases) {
    auto r = qx::json::read_text<ports::AlterIdPair>(c.text);
    if (!c.fault) {
      EXPECT_TRUE(r) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_TRUE(r.error().message.starts_with(c.fault)) << r.error().message;
    }
  }
  using V = ports::ManifestVoucher;
  // The array form needs nine values; the marker and the cost allocations may follow as a tenth
  // and an eleventh. Twelve are too many and eight too few. In the object form null is refused for
  // "legs" and "cost_allocations", and 0 is not taken for false.
  struct VCase {
    const char* text;
    const char* fault;
  } vcases[] = {
      {R"(["a","Sales",null,"d",null,1,2,[],false])", nullptr},
      {R"(["a","Sales",null,"d",null,1,2,[],false,"QX-SI-1"])", nullptr},
      {R"(["a","Sales",null,"d",null,1,2,[],false,null,[],1])", ""},
      {R"(["a","Sales",null,"d",null,1,2,[]])", "invalid length 8"},
      {R"({"external_id":"a","voucher_type":"S","date":"d","alter_id":1,"total_paise":2,"legs":[]})",
       "missing field `future_dated`"},
      {R"({"external_id":"a","alter_id":1})", "missing field `voucher_type`"},
      {R"({"external_id":"a","voucher_type":"S","date":"d","alter_id":12.0,"total_paise":2,"legs":[],"future_dated":false})",
       "invalid type"},
      {R"({"external_id":"a","voucher_type":"S","date":"d","alter_id":1,"total_paise":2,"legs":null,"future_dated":false})",
       "invalid type"},
      {R"({"external_id":"a","voucher_type":"S","date":"d","alter_id":1,"total_paise":2,"legs":[],"future_dated":false,"cost_allocations":null})",
       "invalid type"},
      {R"({"external_id":"a","voucher_type":"S","date":"d","alter_id":1,"total_paise":2,"legs":[[null,"Rent",5]],"future_dated":0})",
       "invalid type"},
  };
  for (const auto& c : vcases) {
    auto r = qx::json::read_text<V>(c.text);
    if (!c.fault) {
      EXPECT_TRUE(r) << c.text << " " << r.error().message;
    } else {
      ASSERT_FALSE(r) << c.text;
      // An empty fault fits any message, so that row checks only that reading fails.
      EXPECT_TRUE(r.error().message.starts_with(c.fault)) << c.text << " -> " << r.error().message;
    }
  }
  // A manifest text without "stock_items" and "cost_centres" still reads, and the cost centres are
  // then none rather than an empty list.
  auto without_stock =
      qx::json::read_text<RunManifest>(R"({"header":)" + qx::json::write(sample_manifest().header) +
                                       R"(,"vouchers":[],"balances":[]})");
  ASSERT_TRUE(without_stock) << without_stock.error().message;
  EXPECT_FALSE(without_stock->cost_centres.has_value());
  // "balances" has no such allowance: without it the text does not read.
  EXPECT_FALSE(qx::json::read_text<RunManifest>(
      R"({"header":)" + qx::json::write(sample_manifest().header) + R"(,"vouchers":[]})"));
}

// The voucher section's rows read back by their rules; a row that reads is written in its own
// form (keys in order, none as null or left out as each key says, unknown keys dropped).
template <class T>
std::string read_then_write(const std::string& text) {
  // The outcome is put in front of the text, so a single starts_with check can expect either a
  // rewritten record or an error.
  auto r = qx::json::read_text<T>(text);
  return r ? "ok " + qx::json::write(*r) : "error " + r.error().message;
}

TEST(RunManifest, VoucherLegAndAllocationForms) {
  using V = ports::ManifestVoucher;
  // The date is no real day, and the reader takes it all the same: the field is plain text to it.
  // The piece stops after the "alter_id" key, so each case can supply its own value.
  const std::string base =
      R"("external_id":"g","voucher_type":"Sales","date":"2025-04-31","alter_id":)";
  const std::string tail = R"(,"total_paise":5,"legs":[],"future_dated":false)";
  // Whole numbers must be written as such: 1e3 is refused like 12.5, although its value is whole.
  // -1 reads, and 9223372036854775808 is one past the signed 64-bit range. A repeated key is an
  // error, not a case of the last one winning.
  struct Case {
    std::string text, want;
  } vouchers[] = {
      {"{" + base + "-1" + tail + R"(,"extra":[1,{"x":2}]})",
       R"(ok {"external_id":"g","voucher_type":"Sales","reserved_type":null,"date":"2025-04-31",)"
       R"("number":null,"alter_id":-1,"total_paise":5,"legs":[],"future_dated":false})"},
      {"{" + base + "12.5" + tail + "}", "error invalid type"},
      {"{" + base + R"("12")" + tail + "}", "error invalid type"},
      {"{" + base + "1e3" + tail + "}", "error invalid type"},
      {"{" + base + "9223372036854775808" + tail + "}", "error invalid "},
      {R"({"external_id":"g","voucher_type":"S","date":"not a date","alter_id":1,"total_paise":2,)"
       R"("future_dated":false})",
       "error missing field `legs`"},
      {R"({"external_id":"g","voucher_type":"S","date":"d","alter_id":1,"total_paise":2,"legs":[],)"
       R"("future_dated":"true"})",
       "error invalid type"},
      {R"({"external_id":"g","voucher_type":"S","date":"d","alter_id":1,"total_paise":2,"legs":[],)"
       R"("future_dated":null})",
       "error invalid type"},
      {R"({"external_id":"g","external_id":"h","voucher_type":"S","date":"d","alter_id":1,)"
       R"("total_paise":2,"legs":[],"future_dated":false})",
       "error duplicate field `external_id`"},
  };
  for (const auto& c : vouchers) {
    const std::string got = read_then_write<V>(c.text);
    EXPECT_TRUE(got.starts_with(c.want)) << c.text << "\n gave " << got;
  }
  using L = ports::ManifestLeg;
  // "ledger_guid" is written even when null, "ledger_name" only when there is one. By position,
  // none of the three values may be left out: in the two-value array the 5 lands where the name
  // belongs and has the wrong type. The blank before Rent is kept.
  const Case legs[] = {
      {R"({"ledger_name":" Rent","amount_paise":-5})",
       R"(ok {"ledger_guid":null,"ledger_name":" Rent","amount_paise":-5})"},
      {R"({"ledger_guid":"g1","amount_paise":5})", R"(ok {"ledger_guid":"g1","amount_paise":5})"},
      {R"([null,"Rent",5])", R"(ok {"ledger_guid":null,"ledger_name":"Rent","amount_paise":5})"},
      {R"(["g1",5])", "error invalid type"},
      {R"(["g1",null,5,6])", "error "},
      {R"({"ledger_guid":"g1"})", "error missing field `amount_paise`"},
  };
  for (const auto& c : legs) {
    const std::string got = read_then_write<L>(c.text);
    EXPECT_TRUE(got.starts_with(c.want)) << c.text << "\n gave " << got;
  }
  using A = ports::ManifestCostAllocation;
  // The cost centre is required. The array form needs a null in the category's place; without it
  // the 5 lands there and the row fails.
  const Case allocations[] = {
      {R"({"ledger_guid":"g1","amount_paise":5})", "error missing field `cost_centre`"},
      {R"({"ledger_guid":"g1","cost_centre":"Pune","amount_paise":5})",
       R"(ok {"ledger_guid":"g1","cost_centre":"Pune","amount_paise":5})"},
      {R"([null,"Rent","Pune",null,5])",
       R"(ok {"ledger_guid":null,"ledger_name":"Rent","cost_centre":"Pune","amount_paise":5})"},
      {R"([null,"Rent","Pune",5])", "error invalid "},
  };
  for (const auto& c : allocations) {
    const std::string got = read_then_write<A>(c.text);
    EXPECT_TRUE(got.starts_with(c.want)) << c.text << "\n gave " << got;
  }
}

TEST(RunManifest, BalanceStockItemAndCostCentreForms) {
  struct Case {
    std::string text, want;
  };
  using B = ports::ManifestBalance;
  // The parent may be absent, null or left off the end of the array, and is then left out of the
  // written text. Paise must be integers, so 100.5, 1e2 and a quoted "1" all fail.
  const Case balances[] = {
      {R"({"ledger_guid":"g","ledger_name":"Rent","opening_paise":-250000,"closing_paise":0,"x":1})",
       R"(ok {"ledger_guid":"g","ledger_name":"Rent","opening_paise":-250000,"closing_paise":0})"},
      {R"({"ledger_guid":"g","ledger_name":"Rent","opening_paise":1,"closing_paise":2,"parent":null})",
       R"(ok {"ledger_guid":"g","ledger_name":"Rent","opening_paise":1,"closing_paise":2})"},
      {R"(["g","Rent",1,2])",
       R"(ok {"ledger_guid":"g","ledger_name":"Rent","opening_paise":1,"closing_paise":2})"},
      {R"(["g","Rent",1,2,"Expenses"])",
       R"(ok {"ledger_guid":"g","ledger_name":"Rent","opening_paise":1,"closing_paise":2,"parent":"Expenses"})"},
      {R"(["g","Rent",1])", "error invalid length 3"},
      {R"(["g","Rent",1,2,null,3])", "error "},
      {R"({"ledger_guid":"g","ledger_name":"Rent","opening_paise":100.5,"closing_paise":2})",
       "error invalid type"},
      {R"({"ledger_guid":"g","ledger_name":"Rent","opening_paise":1e2,"closing_paise":2})",
       "error invalid type"},
      {R"({"ledger_guid":"g","ledger_name":"Rent","opening_paise":"1","closing_paise":2})",
       "error invalid type"},
      {R"({"ledger_guid":"g","opening_paise":1,"closing_paise":2})",
       "error missing field `ledger_name`"},
  };
  for (const auto& c : balances) {
    const std::string got = read_then_write<B>(c.text);
    EXPECT_TRUE(got.starts_with(c.want)) << c.text << "\n gave " << got;
  }
  using S = ports::ManifestStockItem;
  // The five optional fields are written as null here, unlike a balance's parent, which is left
  // out.
  const std::string bare =
      R"(ok {"item_guid":"s","name":"Bolt","unit":null,"closing_qty":null,)"
      R"("closing_value_paise":null,"closing_rate":null,"costing_method":null})";
  // An object may omit the optional fields, but an array must hold all seven values. A quantity
  // accepts the integer 12 and comes back as 12.0; a value in paise accepts no fraction.
  const Case items[] = {
      {R"({"item_guid":"s","name":"Bolt"})", bare},
      {R"(["s","Bolt",null,null,null,null,null])", bare},
      {R"(["s","Bolt",null,null,null,null])", "error invalid length 6"},
      {R"({"item_guid":"s","name":"Bolt","closing_qty":12})",
       R"(ok {"item_guid":"s","name":"Bolt","unit":null,"closing_qty":12.0,)"},
      {R"({"item_guid":"s","name":"Bolt","closing_qty":"12"})", "error invalid type"},
      {R"({"item_guid":"s","name":"Bolt","closing_value_paise":1.5})", "error invalid type"},
  };
  for (const auto& c : items) {
    const std::string got = read_then_write<S>(c.text);
    EXPECT_TRUE(got.starts_with(c.want)) << c.text << "\n gave " << got;
  }
  using C = ports::ManifestCostCentre;
  // By position, two values are enough and the parent and category may be left off; one is too few
  // and five are too many.
  const Case centres[] = {
      {R"(["c","Pune"])", R"(ok {"guid":"c","name":"Pune"})"},
      {R"(["c"])", "error invalid length 1"},
      {R"(["c","Pune","HQ","Primary",1])", "error "},
      {R"({"guid":"c","name":"Pune","category":"Primary","y":2})",
       R"(ok {"guid":"c","name":"Pune","category":"Primary"})"},
  };
  for (const auto& c : centres) {
    const std::string got = read_then_write<C>(c.text);
    EXPECT_TRUE(got.starts_with(c.want)) << c.text << "\n gave " << got;
  }

  // The manifest's lists: only the cost centres take null, which is written back as null.
  const std::string header = R"({"header":)" + qx::json::write(sample_manifest().header);
  auto manifest = [&](const std::string& rest) {
    return read_then_write<RunManifest>(header + R"(,"vouchers":[])" + rest + "}");
  };
  // Null and an empty list are told apart on the way in and stay apart on the way out.
  EXPECT_TRUE(
      manifest(R"(,"balances":[],"cost_centres":null)").ends_with(R"("cost_centres":null})"));
  EXPECT_TRUE(manifest(R"(,"balances":[],"cost_centres":[])").ends_with(R"("cost_centres":[]})"));
  // Null is refused for the balances and the stock items, and the cost centres take neither an
  // object nor a text.
  for (const char* odd :
       {R"(,"balances":[],"cost_centres":{})", R"(,"balances":[],"cost_centres":"none")",
        R"(,"balances":null)", R"(,"balances":[],"stock_items":null)"})
    EXPECT_TRUE(manifest(odd).starts_with("error invalid type")) << odd << " " << manifest(odd);
}

// The header: every key but the two texts that may be none is required; its array form holds
// all sixteen values.
TEST(RunManifest, HeaderReadingRules) {
  // Parsed back into a value so that a case can drop or replace one key and leave the rest valid.
  const Json whole = Json::parse(qx::json::write(sample_manifest().header));
  auto without = [&](std::initializer_list<const char*> keys) {
    Json h = whole;
    for (const char* k : keys) h.erase(k);
    return h;
  };
  auto with = [&](const char* key, Json value) {
    Json h = whole;
    h[key] = std::move(value);
    return h;
  };
  // The array form is made from the header's own values, then shortened and lengthened by one to
  // try both sides of the required length.
  Json values = Json::array();
  for (const auto& [k, v] : whole.items()) values.push_back(v);
  ASSERT_EQ(values.size(), 16u);
  Json fifteen = values;
  fifteen.erase(fifteen.size() - 1);
  Json seventeen = values;
  seventeen.push_back(1);
  // A null summary counts as present; leaving out its key does not. With two keys missing, the
  // error names "run_key", though the case lists it second. A negative chunk count has the right
  // type but a wrong value, while a fraction has the wrong type.
  struct Case {
    const char* name;
    Json text;
    const char* fault;  // nullptr: reads
  } cases[] = {
      {"skip summary null", with("skip_summary", nullptr), nullptr},
      {"no skip summary", without({"skip_summary"}), "missing field `skip_summary`"},
      {"no held summary", without({"held_summary"}), "missing field `held_summary`"},
      {"first missing named", without({"device_id", "run_key"}), "missing field `run_key`"},
      {"no reason, no balances date", without({"trigger_reason", "balances_as_on"}), nullptr},
      {"pinned null", with("pinned", nullptr), "invalid type"},
      {"chunks negative", with("chunks_expected", -1), "invalid value"},
      {"integration as a fraction", with("integration_id", 77.5), "invalid type"},
      {"sixteen values", values, nullptr},
      {"fifteen values", fifteen, "invalid length 15"},
      {"seventeen values", seventeen, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = qx::json::read_text<ports::ManifestHeader>(c.text.dump());
    if (!c.fault) {
      ASSERT_TRUE(r) << r.error().message;
      // Holds for the cases that read, whether the reason was null or its key was missing.
      EXPECT_FALSE(r->trigger_reason.has_value());
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().message.starts_with(c.fault)) << r.error().message;
    }
  }
  // Made by joining texts: the header's opening brace is cut off and a first "run_key" is put in
  // front of its own. Setting the key on the parsed value would have replaced it instead.
  auto duplicated =
      qx::json::read_text<ports::ManifestHeader>(R"({"run_key":"a",)" + whole.dump().substr(1));
  ASSERT_FALSE(duplicated);
  EXPECT_TRUE(duplicated.error().message.starts_with("duplicate field `run_key`"))
      << duplicated.error().message;
}

}  // namespace
}  // namespace qx::app::push
