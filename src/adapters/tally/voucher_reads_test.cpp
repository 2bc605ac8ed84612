// The voucher reads and the voucher report request, against the fake Tally over HTTP.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "adapters/tally/test_support.hpp"
#include "adapters/tally/voucher_report.hpp"
#include "common/runtime.hpp"
#include "testing/synthetic_company.hpp"

namespace qx::adapters::tally {
namespace {

using namespace std::chrono;
using testing::FakeTally;
using Kind = TallyError::Kind;

TEST(VoucherReportRequest, EnvelopeAsTallyExpectsIt) {
  std::string env =
      voucher_report_envelope("Shah & \"Sons\"", 2025y / April / 1, 2025y / April / 30);
  EXPECT_TRUE(env.starts_with(
      "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Data</TYPE>"
      "<ID>QXVchReport</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML"
      "</SVEXPORTFORMAT><SVCURRENTCOMPANY>Shah &amp; &quot;Sons&quot;</SVCURRENTCOMPANY>"
      "<SVFROMDATE>20250401</SVFROMDATE><SVTODATE>20250430</SVTODATE></STATICVARIABLES><TDL>"
      "<TDLMESSAGE><REPORT NAME=\"QXVchReport\"><FORMS>QXVchForm</FORMS></REPORT>"))
      << env.substr(0, 600);
  EXPECT_TRUE(env.ends_with("</COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>"));
  EXPECT_EQ(env.find_first_of("\n\r\t"), std::string::npos);
  // Two definitions written out in full.
  EXPECT_NE(env.find("<PART NAME=\"QXVchPart\"><LINES>QXVchLine</LINES><REPEAT>QXVchLine : "
                     "QXVchColl</REPEAT><SCROLLED>Vertical</SCROLLED></PART>"),
            std::string::npos);
  EXPECT_NE(env.find("<FIELD NAME=\"vg\"><SET>$GUID</SET><XMLTAG>\"GUID\"</XMLTAG></FIELD>"),
            std::string::npos);
  EXPECT_NE(env.find("<LINE NAME=\"QXVchEntryLine\"><FIELDS>el,ed,ea,ef,er</FIELDS><EXPLODE>"
                     "QXVchBillPart : Yes</EXPLODE><EXPLODE>QXVchCatPart : Yes</EXPLODE>"
                     "<XMLTAG>\"ENTRY\"</XMLTAG></LINE>"),
            std::string::npos);

  // The definitions, by kind and name, in the order sent.
  std::string order;
  for (const auto& d : voucher_report_definitions()) {
    if (d.kind != "FIELD") order += std::string(d.kind) + ":";
    order += std::string(d.name) + " ";
  }
  EXPECT_EQ(order,
            "REPORT:QXVchReport FORM:QXVchForm PART:QXVchPart LINE:QXVchLine vg va vd vt vn vp "
            "vnar vr vamt vpos vcor vc vo vpdt vmid vinv vpv vrd virn vgstr vns vnst "
            "PART:QXVchEntryPart LINE:QXVchEntryLine el ed ea ef er PART:QXVchBillPart "
            "LINE:QXVchBillLine bn bt ba bf PART:QXVchInvPart LINE:QXVchInvLine il ibq iaq irt "
            "iamt idisc ihsn idp PART:QXVchAccPart LINE:QXVchAccLine aal aad aaa "
            "PART:QXVchBatchPart LINE:QXVchBatchLine abg abn abo abt abd abq abam "
            "PART:QXVchCatPart LINE:QXVchCatLine ccat PART:QXVchCcPart LINE:QXVchCcLine ccn cca "
            "COLLECTION:QXVchColl ");
  EXPECT_EQ(voucher_report_definitions().size(), 71u);
}

TEST(VoucherReads, PullsThePeriodsVouchersThroughTheReport) {
  testing::SyntheticCompany books({.ledgers = 50, .vouchers = 400, .years = 1, .first_year = 2025});
  FakeTally tally;
  books.install(tally);
  tally.start();
  auto client = client_for(tally);

  auto april = run_task(client->pull_vouchers_between("Synthetic Traders & Co", 2025y / April / 1,
                                                      2025y / April / 30));
  ASSERT_TRUE(april.has_value()) << april.error().display();
  EXPECT_EQ(april->size(), books.vouchers_between("20250401", "20250430"));
  ASSERT_FALSE(april->empty());
  const auto& first = april->front();
  EXPECT_EQ(first.alterid, 1);
  EXPECT_EQ(first.date, "20250401");
  EXPECT_EQ(first.entries.size(), 2u);
  EXPECT_EQ(first.entries[0].bill_allocations.size(), 1u);

  ASSERT_EQ(tally.bodies().size(), 1u);
  EXPECT_EQ(tally.bodies()[0], voucher_report_envelope("Synthetic Traders & Co", 2025y / April / 1,
                                                       2025y / April / 30));
}

TEST(VoucherReads, ACutOffReplyIsAnErrorNotAShortList) {
  testing::SyntheticCompany books({.ledgers = 10, .vouchers = 30, .first_year = 2025});
  const std::string whole = books.vouchers_reply("20250401", "20260331");
  std::size_t tenth = 0;
  for (int i = 0; i < 10; ++i) tenth = whole.find("<VOUCHER>", tenth + 1);
  ASSERT_NE(tenth, std::string::npos);
  FakeTally tally;
  tally.on("QXVchReport", FakeTally::reply_cut_off(whole, tenth + 40));
  tally.start();
  auto client = client_for(tally);
  auto got =
      run_task(client->pull_vouchers_between("Synthetic", 2025y / April / 1, 2026y / March / 31));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), Kind::XmlParse);
  EXPECT_TRUE(got.error().display().starts_with(
      "XML parse error: the voucher report reply broke off after "))
      << got.error().display();

  tally.on("QXVchReport", FakeTally::reply(whole));
  auto all =
      run_task(client->pull_vouchers_between("Synthetic", 2025y / April / 1, 2026y / March / 31));
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 30u);
}

// between: the text of a request's element, such as its SVFROMDATE.
std::string between(std::string_view body, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">";
  std::size_t a = body.find(open);
  if (a == std::string_view::npos) return {};
  a += open.size();
  return std::string(body.substr(a, body.find('<', a) - a));
}

std::vector<std::string> guids_of(const std::vector<ports::TallyVoucher>& rows) {
  std::vector<std::string> out;
  for (const auto& v : rows) out.emplace_back(v.guid.view());
  return out;
}

// The periods read one after another, on a runtime of several threads: each period answers
// what pull_vouchers_between answers for it, each request goes out once and in the periods'
// order, and a request never goes out while the one before is still unanswered.
TEST(VoucherWindows, EachPeriodOnceInOrderOneRequestOutAtATime) {
  testing::SyntheticCompany books({.ledgers = 40, .vouchers = 600, .years = 1, .first_year = 2025});
  FakeTally tally;
  std::atomic<int> open{0};
  std::atomic<bool> overlapped{false};
  tally.on("QXVchReport", [&](std::string_view body) {
    if (++open > 1) overlapped = true;
    // Long enough that a request sent early would be seen beside this one.
    std::this_thread::sleep_for(milliseconds(5));
    auto reply = FakeTally::reply(
        books.vouchers_reply(between(body, "SVFROMDATE"), between(body, "SVTODATE")));
    --open;
    return reply;
  });
  tally.start();
  auto client = client_for(tally);
  Runtime rt(3);
  const std::string company = "Synthetic Traders & Co";

  auto month_periods = [](int count) {
    std::vector<ports::DatePeriod> out;
    year_month m = 2025y / April;
    for (int i = 0; i < count; ++i, m += months{1})
      out.push_back({m / 1, year_month_day{m / last}});
    return out;
  };
  struct Case {
    const char* name;
    std::vector<ports::DatePeriod> periods;
  };
  const std::vector<Case> cases = {
      {"a year of months", month_periods(12)},
      {"one period", {{2025y / May / 3, 2025y / September / 20}}},
      {"no period", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::string>> expected;
    for (const auto& p : c.periods) {
      auto rows =
          testing::block_on(rt.executor(), client->pull_vouchers_between(company, p.from, p.to));
      ASSERT_TRUE(rows.has_value()) << rows.error().display();
      expected.push_back(guids_of(*rows));
    }
    tally.clear_requests();

    auto read = client->read_voucher_windows(company, c.periods);
    std::size_t vouchers = 0;
    for (std::size_t i = 0; i < c.periods.size(); ++i) {
      EXPECT_FALSE(read->done());
      auto rows = testing::block_on(rt.executor(), read->next());
      ASSERT_TRUE(rows.has_value()) << rows.error().display();
      EXPECT_EQ(guids_of(*rows), expected[i]) << "period " << i;
      vouchers += rows->size();
    }
    EXPECT_TRUE(read->done());
    auto after = testing::block_on(rt.executor(), read->next());
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->empty());

    std::vector<std::string> sent;
    for (const auto& p : c.periods) sent.push_back(voucher_report_envelope(company, p.from, p.to));
    EXPECT_EQ(tally.bodies(), sent);
    if (c.periods.size() == 12) EXPECT_EQ(vouchers, 600u);
  }
  EXPECT_FALSE(overlapped.load());
}

// The first failure ends the read and is answered again; no later period is asked for once a
// transfer has failed. A reply that breaks off fails as it is read, by when the next period's
// request is already out (its reply is let go).
TEST(VoucherWindows, TheFirstFailureEndsTheRead) {
  testing::SyntheticCompany books({.ledgers = 10, .vouchers = 120, .years = 1, .first_year = 2025});
  const std::string april = books.vouchers_reply("20250401", "20250430");
  const std::string may = books.vouchers_reply("20250501", "20250531");
  const std::string june = books.vouchers_reply("20250601", "20250630");
  ASSERT_GT(may.size(), 400u);
  struct Case {
    const char* name;
    testing::ScriptedReply second;
    Kind kind;
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"the second reply broke off", FakeTally::reply_cut_off(may, may.size() / 2), Kind::XmlParse,
       3},
      {"the second reply is not Tally's", FakeTally::reply_html(), Kind::NotReachable, 2},
      {"Tally refused the company", FakeTally::company_refusal("Synthetic"), Kind::Responded, 2},
  };
  const std::vector<ports::DatePeriod> periods = {{2025y / April / 1, 2025y / April / 30},
                                                  {2025y / May / 1, 2025y / May / 31},
                                                  {2025y / June / 1, 2025y / June / 30},
                                                  {2025y / July / 1, 2025y / July / 31}};
  Runtime rt(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTally tally;
    tally.on_sequence("QXVchReport", {FakeTally::reply(april), c.second, FakeTally::reply(june),
                                      FakeTally::reply(june)});
    tally.start();
    auto client = client_for(tally);
    auto read = client->read_voucher_windows("Synthetic", periods);

    auto first = testing::block_on(rt.executor(), read->next());
    ASSERT_TRUE(first.has_value()) << first.error().display();
    EXPECT_EQ(first->size(), books.vouchers_between("20250401", "20250430"));
    for (int again = 0; again < 2; ++again) {
      auto failed = testing::block_on(rt.executor(), read->next());
      ASSERT_FALSE(failed.has_value());
      EXPECT_EQ(failed.error().kind(), c.kind) << failed.error().display();
      EXPECT_TRUE(read->done());
    }
    EXPECT_EQ(tally.request_count(), c.requests);
  }
}

TEST(VoucherReads, GuidByMasterId) {
  FakeTally tally;
  tally.on("QXVchByMid", [](std::string_view body) {
    bool known = body.find("$MasterID = 42<") != std::string_view::npos;
    return FakeTally::reply(known ? "<ENVELOPE><VOUCHER><GUID TYPE=\"String\"> abc-42 </GUID>"
                                    "</VOUCHER></ENVELOPE>"
                                  : "<ENVELOPE></ENVELOPE>");
  });
  tally.start();
  auto client = client_for(tally);

  auto found = run_task(client->voucher_guid_by_master_id("A&B", 42));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, "abc-42");
  auto missing = run_task(client->voucher_guid_by_master_id("A&B", 7));
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, std::nullopt);

  ASSERT_EQ(tally.bodies().size(), 2u);
  EXPECT_EQ(tally.bodies()[0],
            "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST>"
            "<TYPE>Collection</TYPE><ID>QXVchByMid</ID></HEADER><BODY><DESC><STATICVARIABLES>"
            "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><SVCURRENTCOMPANY>A&amp;B"
            "</SVCURRENTCOMPANY><SVFROMDATE>19900101</SVFROMDATE><SVTODATE>20991231</SVTODATE>"
            "</STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"QXVchByMid\"><TYPE>Voucher"
            "</TYPE><FILTER>QXMidEq</FILTER><FETCH>GUID</FETCH></COLLECTION><SYSTEM "
            "TYPE=\"Formulae\" NAME=\"QXMidEq\">$MasterID = 42</SYSTEM></TDLMESSAGE></TDL></DESC>"
            "</BODY></ENVELOPE>");
}

TEST(VoucherReads, TransportFailuresPassThrough) {
  auto config = config_for_port(FakeTally::refusing_port());
  auto client = *TallyClient::create(config);
  auto got = run_task(client->pull_vouchers_between("A", 2025y / April / 1, 2025y / April / 2));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), Kind::NotReachable);
}

}  // namespace
}  // namespace qx::adapters::tally
