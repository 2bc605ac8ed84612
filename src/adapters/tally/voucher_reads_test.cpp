// The voucher reads and the voucher report request, against the fake Tally over HTTP.
#include <gtest/gtest.h>

#include "adapters/tally/test_support.hpp"
#include "adapters/tally/voucher_reader.hpp"
#include "adapters/tally/voucher_report.hpp"
#include "adapters/tally/xml_text.hpp"
#include "testing/synthetic_company.hpp"

namespace qx::adapters::tally {
namespace {

using namespace std::chrono;
using testing::FakeTally;
using Kind = TallyError::Kind;

// The request is compared as literal text, so a change to the header, the escaping, the date form
// or a definition has to be made here too. The company name carries an ampersand and quotes to
// show that it is escaped, and 1 April 2025 has to come out as 20250401.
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
  // The search stops at a newline, carriage return or tab, so the whole request has to be a single
  // unindented line.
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
  // Fields add their bare name and every other kind adds "KIND:name", so a line's fields read
  // straight after it, as in "LINE:QXVchBillLine bn bt ba bf".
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
  // 52 fields and 19 other definitions: one report, one form, eight parts, eight lines and one
  // collection.
  EXPECT_EQ(voucher_report_definitions().size(), 71u);
}

// The books hold 400 vouchers over a year and only April is asked for, so an answer that ignored
// the period would fail the count.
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
  // The count above would also match if both sides were zero, and front() on an empty vector is
  // undefined, so the test stops here when nothing came back.
  ASSERT_FALSE(april->empty());
  const auto& first = april->front();
  EXPECT_EQ(first.alterid, 1);
  EXPECT_EQ(first.date, "20250401");
  EXPECT_EQ(first.entries.size(), 2u);
  EXPECT_EQ(first.entries[0].bill_allocations.size(), 1u);

  // One read makes exactly one request. Its body equals the envelope built from the raw company
  // name, so the name is escaped once, in the envelope.
  ASSERT_EQ(tally.bodies().size(), 1u);
  EXPECT_EQ(tally.bodies()[0], voucher_report_envelope("Synthetic Traders & Co", 2025y / April / 1,
                                                       2025y / April / 30));
}

TEST(VoucherReads, ACutOffReplyIsAnErrorNotAShortList) {
  testing::SyntheticCompany books({.ledgers = 10, .vouchers = 30, .first_year = 2025});
  const std::string whole = books.vouchers_reply("20250401", "20260331");
  std::size_t tenth = 0;
  // Each search starts one past the previous match, so ten rounds end on the tenth opening tag.
  for (int i = 0; i < 10; ++i) tenth = whole.find("<VOUCHER>", tenth + 1);
  ASSERT_NE(tenth, std::string::npos);
  FakeTally tally;
  // The opening tag takes 9 of the 40 bytes, so the cut falls 31 bytes into the tenth voucher,
  // with nine whole vouchers before it. Those nine must not come back as the answer.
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

  // The same client then gets the whole reply, which shows that a broken read leaves nothing
  // behind that spoils the next one.
  tally.on("QXVchReport", FakeTally::reply(whole));
  auto all =
      run_task(client->pull_vouchers_between("Synthetic", 2025y / April / 1, 2026y / March / 31));
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 30u);
}

// A month's reply of megabytes is read while it arrives: whatever form it comes in (a byte
// order mark, a stray invalid byte, UTF-16, Tally's refusal at its end, cut off), the read
// answers what reading the whole reply's text answers.
TEST(VoucherReads, LongRepliesReadWhileArrivingAnswerAsTheirWholeText) {
  testing::SyntheticCompany books(
      {.ledgers = 40, .vouchers = 3000, .years = 1, .first_year = 2025});
  const std::string reply = books.vouchers_reply("20250401", "20260331");
  // 2 << 20 is 2,097,152 bytes. A short reply could arrive in one piece and leave the reading
  // during transfer untested.
  ASSERT_GT(reply.size(), std::size_t{2} << 20);
  std::string stray = reply;
  // 11 is the length of the opening tag, so the byte lands at the start of a narration past the
  // middle of the reply, when earlier text may already have been read. 0xFF never occurs in valid
  // UTF-8.
  stray.insert(stray.find("<NARRATION>", reply.size() / 2) + 11, "\xFF");
  std::string refused = reply;
  // The last closing tag is searched for, so the refusal comes after every voucher, and a reader
  // that has already taken 3000 good ones must still report it.
  refused.insert(refused.rfind("</ENVELOPE>"), "<LINEERROR>No company loaded</LINEERROR>");
  // This reading in one piece is checked first: if it were incomplete, the comparisons below would
  // prove little.
  const VoucherReport whole = read_vouchers(reply);
  ASSERT_TRUE(whole.complete());
  ASSERT_EQ(whole.items.size(), 3000u);
  struct Case {
    const char* name;
    testing::ScriptedReply served;
    std::string text;  // what the read must answer as
  };
  // The served bytes and the text can differ: the byte order mark and UTF-16 must answer as the
  // plain reply, and the stray byte as its converted text.
  const std::vector<Case> cases = {
      {"as it is", FakeTally::reply(reply), reply},
      {"a byte order mark", FakeTally::reply("\xEF\xBB\xBF" + reply), reply},
      {"a stray byte", FakeTally::reply(stray), to_valid_utf8(stray)},
      {"UTF-16", FakeTally::reply_utf16(reply), reply},
      {"refused at its end", FakeTally::reply(refused), refused},
      {"cut off", FakeTally::reply_cut_off(reply, reply.size() - 100),
       reply.substr(0, reply.size() - 100)},
  };
  FakeTally tally;
  tally.start();
  auto client = client_for(tally);
  for (const auto& c : cases) {
    tally.on("QXVchReport", c.served);
    auto got =
        run_task(client->pull_vouchers_between("Synthetic", 2025y / April / 1, 2026y / March / 31));
    // The expected result comes from reading the same text in one call, so the two ways of reading
    // are held to each other.
    const VoucherReport expected = read_vouchers(c.text);
    // The refusal is picked out by its text before completeness is looked at, because it must give
    // Tally's own message and not a parse error.
    if (c.text == refused) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error(), TallyError::responded("Tally could not select the company "
                                                   "\"Synthetic\" (is it open in Tally?): No "
                                                   "company loaded"));
    } else if (!expected.complete()) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().kind(), Kind::XmlParse) << c.name;
    } else {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().display();
      EXPECT_EQ(*got, expected.items) << c.name;
    }
  }
  // Converting the stray byte changes what is read, so that case cannot pass by answering the
  // untouched vouchers.
  EXPECT_NE(read_vouchers(to_valid_utf8(stray)).items, whole.items);
}

TEST(VoucherReads, GuidByMasterId) {
  FakeTally tally;
  // The "<" after 42 keeps a longer id such as 420 from matching. The GUID has an attribute and
  // spaces around it, and neither may reach the answer.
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
  // An unknown id in a complete reply is a success holding no value, unlike the error a cut reply
  // gives.
  auto missing = run_task(client->voucher_guid_by_master_id("A&B", 7));
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, std::nullopt);

  // The lookup is given no period, so its request spans 1990 to 2099 and a voucher's date does not
  // hide it.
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

// A lookup whose reply broke off is no answer: "no voucher has this master id" would send the
// voucher to Tally a second time.
TEST(VoucherReads, GuidByMasterIdFromACutReplyIsAnError) {
  FakeTally tally;
  const std::string whole =
      "<ENVELOPE><VOUCHER><GUID>abc-42</GUID></VOUCHER><VOUCHER><GUID>x</GUID></VOUCHER></"
      "ENVELOPE>";
  // The first voucher tag starts at offset 10, so only 14 bytes arrive, "<ENVELOPE><VOU". With no
  // GUID in them, the fault check has to come before the tag search, or the answer would be an
  // empty success.
  tally.on("QXVchByMid", FakeTally::reply_cut_off(whole, whole.find("<VOUCHER>") + 4));
  tally.start();
  auto client = client_for(tally);
  auto cut = run_task(client->voucher_guid_by_master_id("A", 42));
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().kind(), Kind::XmlParse);
}

// With the port refusing connections there is no reply to read, and the transport's error kind
// must come back as it is, not turned into XmlParse.
TEST(VoucherReads, TransportFailuresPassThrough) {
  auto config = config_for_port(FakeTally::refusing_port());
  auto client = *TallyClient::create(config);
  auto got = run_task(client->pull_vouchers_between("A", 2025y / April / 1, 2025y / April / 2));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), Kind::NotReachable);
}

}  // namespace
}  // namespace qx::adapters::tally
