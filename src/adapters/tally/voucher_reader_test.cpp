#include "adapters/tally/voucher_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

#include "testing/synthetic_company.hpp"

namespace qx::adapters::tally {
namespace {

using ports::TallyCostAllocation;
using ports::TallyVoucher;

// A voucher element with the two identifying fields and whatever else a case needs.
std::string voucher(std::string_view guid, std::string_view inner = {}) {
  return "<VOUCHER><GUID>" + std::string(guid) + "</GUID><VOUCHERTYPENAME>Sales</VOUCHERTYPENAME>" +
         std::string(inner) + "</VOUCHER>";
}
std::string envelope(std::string_view body) {
  return "<ENVELOPE>" + std::string(body) + "</ENVELOPE>";
}

// One voucher's reading (the reply must be complete and hold exactly one voucher).
TallyVoucher only(std::string_view reply) {
  VoucherReport r = read_vouchers(reply);
  EXPECT_TRUE(r.complete()) << r.fault.value_or("");
  EXPECT_EQ(r.items.size(), 1u) << reply;
  return r.items.empty() ? TallyVoucher{} : r.items.front();
}

std::vector<std::string> guids(const VoucherReport& r) {
  std::vector<std::string> out;
  for (const auto& v : r.items) out.push_back(v.guid);
  return out;
}

TEST(VoucherReader, VoucherHeadFieldsAndDefaults) {
  TallyVoucher v = only(envelope(
      "<VOUCHER><GUID> g-1 </GUID><ALTERID>41</ALTERID><DATE>20-Nov-26</DATE>"
      "<VOUCHERTYPENAME>Sales</VOUCHERTYPENAME><VOUCHERNUMBER>S/12</VOUCHERNUMBER>"
      "<PARTYLEDGERNAME>Acme</PARTYLEDGERNAME><NARRATION>n</NARRATION><REFERENCE>r</REFERENCE>"
      "<AMOUNT>-1180.00</AMOUNT><PLACEOFSUPPLY>Maharashtra</PLACEOFSUPPLY>"
      "<COUNTRYOFRESIDENCE>India</COUNTRYOFRESIDENCE><MASTERID>9</MASTERID>"
      "<ISINVOICE>Yes</ISINVOICE><PERSISTEDVIEW>Invoice Voucher View</PERSISTEDVIEW>"
      "<REFERENCEDATE>1-Nov-26</REFERENCEDATE><IRN>abc</IRN><GSTREGISTRATION>MH Reg"
      "</GSTREGISTRATION><VOUCHERNUMBERSERIES>Default</VOUCHERNUMBERSERIES>"
      "<NUMBERINGSTYLE>Auto</NUMBERINGSTYLE></VOUCHER>"));
  EXPECT_EQ(v.guid, "g-1");
  EXPECT_EQ(v.alterid, 41);
  EXPECT_EQ(v.date, "20-Nov-26");  // Tally's text, not reformatted
  EXPECT_EQ(v.voucher_number, "S/12");
  EXPECT_EQ(v.party, "Acme");
  EXPECT_EQ(v.amount, "-1180.00");
  EXPECT_EQ(v.master_id, 9);
  EXPECT_TRUE(v.is_invoice);
  EXPECT_EQ(v.persisted_view, "Invoice Voucher View");
  EXPECT_EQ(v.gst_registration, "MH Reg");
  EXPECT_EQ(v.numbering_style, "Auto");
  EXPECT_FALSE(v.voucher_type_guid || v.reserved_type || v.numbering_method);

  TallyVoucher bare = only(envelope(voucher("g-2")));
  EXPECT_EQ(bare.alterid, 0);
  EXPECT_EQ(bare.date, "");
  EXPECT_EQ(bare.master_id, std::nullopt);
  EXPECT_EQ(bare.voucher_number, std::nullopt);
}

TEST(VoucherReader, KeepsVouchersWithTheirIdentityInOrder) {
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> guids;
  };
  const std::vector<Case> cases = {
      {"no vouchers", envelope("<DATA/>"), {}},
      {"a Tally error reply", envelope("<LINEERROR>Could not find Report</LINEERROR>"), {}},
      {"second without GUID",
       envelope(voucher("a") + "<VOUCHER><VOUCHERTYPENAME>Sales</VOUCHERTYPENAME></VOUCHER>" +
                voucher("c")),
       {"a", "c"}},
      {"empty voucher type",
       envelope("<VOUCHER><GUID>a</GUID><VOUCHERTYPENAME> </VOUCHERTYPENAME></VOUCHER>"),
       {}},
      {"first GUID blank, second stands",
       envelope("<VOUCHER><GUID> </GUID><GUID>b</GUID><VOUCHERTYPENAME>J</VOUCHERTYPENAME>"
                "</VOUCHER>"),
       {"b"}},
      {"two GUIDs, the first stands",
       envelope("<VOUCHER><GUID>a</GUID><GUID>b</GUID><VOUCHERTYPENAME>J</VOUCHERTYPENAME>"
                "</VOUCHER>"),
       {"a"}},
      {"a GUID inside an entry is not the voucher's",
       envelope("<VOUCHER><ENTRY><GUID>e</GUID></ENTRY><VOUCHERTYPENAME>J</VOUCHERTYPENAME>"
                "</VOUCHER>"),
       {}},
      {"unknown wrappers are passed over",
       "<ENVELOPE><BODY><DATA><X>" + voucher("a") + "</X></DATA></BODY></ENVELOPE>",
       {"a"}},
      {"a VOUCHER inside the open one starts it again",
       envelope("<VOUCHER><GUID>a</GUID><VOUCHER><GUID>b</GUID><VOUCHERTYPENAME>J"
                "</VOUCHERTYPENAME></VOUCHER></VOUCHER>" +
                voucher("c")),
       {"b", "c"}},
      {"a VOUCHER inside an entry",
       envelope("<VOUCHER><GUID>a</GUID><VOUCHERTYPENAME>J</VOUCHERTYPENAME><ENTRY><LEDGERNAME>"
                "L</LEDGERNAME><VOUCHER><GUID>b</GUID><VOUCHERTYPENAME>K</VOUCHERTYPENAME>"
                "<ENTRY><LEDGERNAME>M</LEDGERNAME></ENTRY></VOUCHER></ENTRY></VOUCHER>"),
       {"b"}},
      {"empty-element field is passed over",
       envelope("<VOUCHER><GUID/><GUID>z</GUID><VOUCHERTYPENAME>J</VOUCHERTYPENAME></VOUCHER>"),
       {"z"}},
  };
  for (const auto& c : cases) {
    VoucherReport r = read_vouchers(c.reply);
    EXPECT_TRUE(r.complete()) << c.name;
    EXPECT_EQ(guids(r), c.guids) << c.name;
  }
}

TEST(VoucherReader, IntegerAndFlagRules) {
  struct Case {
    const char* inner;
    std::int64_t alterid;
    std::optional<std::int64_t> master_id;
    bool cancelled;
  };
  const std::vector<Case> cases = {
      {"<ALTERID>abc</ALTERID><ALTERID>55</ALTERID>", 55, std::nullopt, false},
      {"<ALTERID> 7 </ALTERID><ALTERID>8</ALTERID>", 7, std::nullopt, false},
      {"<ALTERID>99999999999999999999</ALTERID>", 0, std::nullopt, false},
      {"<MASTERID>x</MASTERID><MASTERID>+12</MASTERID>", 0, 12, false},
      {"<ALTERID>0007</ALTERID><MASTERID>-3</MASTERID>", 7, -3, false},
      {"<ALTERID>999999999999999999</ALTERID>", 999999999999999999, std::nullopt, false},
      {"<ALTERID>9223372036854775807</ALTERID>", INT64_MAX, std::nullopt, false},
      {"<ALTERID>9223372036854775808</ALTERID><MASTERID>1 2</MASTERID>", 0, std::nullopt, false},
      {"<ALTERID>7x</ALTERID><MASTERID>0x10</MASTERID>", 0, std::nullopt, false},
      {"<ISCANCELLED>yes</ISCANCELLED>", 0, std::nullopt, true},
      {"<ISCANCELLED> YES </ISCANCELLED>", 0, std::nullopt, true},
      {"<ISCANCELLED>Yes</ISCANCELLED><ISCANCELLED>No</ISCANCELLED>", 0, std::nullopt, false},
      {"<ISCANCELLED>No</ISCANCELLED><ISCANCELLED>Yes</ISCANCELLED>", 0, std::nullopt, true},
      {"<ISCANCELLED>Y</ISCANCELLED>", 0, std::nullopt, false},
      {"<ISCANCELLED>1</ISCANCELLED>", 0, std::nullopt, false},
      {"<ISCANCELLED></ISCANCELLED>", 0, std::nullopt, false},
  };
  for (const auto& c : cases) {
    TallyVoucher v = only(envelope(voucher("g", c.inner)));
    EXPECT_EQ(v.alterid, c.alterid) << c.inner;
    EXPECT_EQ(v.master_id, c.master_id) << c.inner;
    EXPECT_EQ(v.is_cancelled, c.cancelled) << c.inner;
  }
  TallyVoucher optional = only(
      envelope(voucher("g",
                       "<ISOPTIONAL>Yes</ISOPTIONAL><ISPOSTDATED>yes</ISPOSTDATED><ISCANCELLED>No"
                       "</ISCANCELLED>")));
  EXPECT_TRUE(optional.is_optional);
  EXPECT_TRUE(optional.is_post_dated);
  EXPECT_FALSE(optional.is_cancelled);
}

TEST(VoucherReader, BuiltInValuesAndReferences) {
  TallyVoucher v = only(envelope(
      voucher("g",
              "<GSTREGISTRATION>&#4; Not Applicable</GSTREGISTRATION>"
              "<IRN>&#4; Not Applicable</IRN>"
              "<VOUCHERNUMBERSERIES>&#4; Default</VOUCHERNUMBERSERIES>"
              "<NARRATION>&#4; kept</NARRATION>"
              "<PERSISTEDVIEW>&#4;</PERSISTEDVIEW><PERSISTEDVIEW>Accounting</PERSISTEDVIEW>"
              "<PARTYLEDGERNAME>Shah &amp; Sons&#39; &#x20AC;&lt;1&gt;</PARTYLEDGERNAME>")));
  EXPECT_EQ(v.gst_registration, std::nullopt);  // a built-in value counts as not set
  EXPECT_EQ(v.voucher_number_series, std::nullopt);
  EXPECT_EQ(v.irn, std::nullopt);             // Tally's placeholder is not set in any field
  EXPECT_EQ(v.narration, "\x04 kept");        // a plain text field keeps a marked text that is data
  EXPECT_EQ(v.persisted_view, "Accounting");  // the marked value did not stand in the way
  EXPECT_EQ(v.party, "Shah & Sons' \u20AC<1>");
}

TEST(VoucherReader, LedgerEntriesWithBillsAndCostCentres) {
  TallyVoucher v = only(envelope(
      voucher("g",
              "<AMOUNT>100.00</AMOUNT>"
              "<ENTRY><LEDGERNAME>Acme</LEDGERNAME><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>"
              "<AMOUNT>-100.00</AMOUNT><AMOUNT>-999</AMOUNT><FOREXAMOUNT>-1.2 USD</FOREXAMOUNT>"
              "<RATEOFEXCHANGE>83.3</RATEOFEXCHANGE>"
              "<BILLALLOC><BILLREF>INV-1</BILLREF><BILLTYPE>New Ref</BILLTYPE>"
              "<BILLAMOUNT>-100.00</BILLAMOUNT><BILLFOREX>-1.2</BILLFOREX></BILLALLOC>"
              "<BILLALLOC><BILLTYPE>Advance</BILLTYPE></BILLALLOC>"
              "<BILLALLOC><BILLREF>INV-2</BILLREF></BILLALLOC>"
              "</ENTRY>"
              "<ENTRY><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AMOUNT>5</AMOUNT>"
              "<BILLALLOC><BILLREF>lost</BILLREF></BILLALLOC></ENTRY>"
              "<ENTRY><LEDGERNAME>Sales</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
              "<CATALLOC><CCCATEGORY>Primary Cost Category</CCCATEGORY>"
              "<CCALLOC><CCNAME>North</CCNAME><CCAMOUNT>60</CCAMOUNT></CCALLOC>"
              "<CCALLOC><CCNAME>South</CCNAME></CCALLOC>"
              "<CCALLOC><CCNAME>&#4; Not Applicable</CCNAME><CCAMOUNT>1</CCAMOUNT></CCALLOC>"
              "</CATALLOC>"
              "<CATALLOC><CCALLOC><CCNAME>Loose</CCNAME><CCAMOUNT>2</CCAMOUNT></CCALLOC></CATALLOC>"
              "</ENTRY>")));
  EXPECT_EQ(v.amount, "100.00");    // the entries' amounts are never the voucher's
  ASSERT_EQ(v.entries.size(), 2u);  // the entry without a ledger is dropped with its bill
  const auto& party = v.entries[0];
  EXPECT_EQ(party.ledger, "Acme");
  EXPECT_EQ(party.amount, "-100.00");
  EXPECT_TRUE(party.is_deemed_positive);
  EXPECT_EQ(party.forex_amount, "-1.2 USD");
  EXPECT_EQ(party.rate_of_exchange, "83.3");
  ASSERT_EQ(party.bill_allocations.size(), 2u);  // the one without BILLREF is dropped
  EXPECT_EQ(party.bill_allocations[0],
            (ports::TallyBillAllocation{"INV-1", "New Ref", "-100.00", "-1.2"}));
  EXPECT_EQ(party.bill_allocations[1], (ports::TallyBillAllocation{"INV-2", {}, "", {}}));

  const auto& sales = v.entries[1];
  EXPECT_EQ(sales.amount, "");
  EXPECT_FALSE(sales.is_deemed_positive);
  EXPECT_EQ(sales.cost_allocations,
            (std::vector<TallyCostAllocation>{{"Primary Cost Category", "North", "60"},
                                              {"Primary Cost Category", "South", ""},
                                              {std::nullopt, "Loose", "2"}}));
}

TEST(VoucherReader, InventoryEntriesWithAccountingAndBatchAllocations) {
  TallyVoucher v = only(envelope(voucher(
      "g",
      "<ITEM><STOCKITEMNAME>Widget</STOCKITEMNAME><BILLEDQTY> 10 Nos</BILLEDQTY>"
      "<ACTUALQTY>10 Nos</ACTUALQTY><RATE>50.00/Nos</RATE><AMOUNT>500.00</AMOUNT>"
      "<DISCOUNT>0</DISCOUNT><HSNCODE>8471</HSNCODE>"
      "<ITEMDEEMEDPOSITIVE>maybe</ITEMDEEMEDPOSITIVE><ITEMDEEMEDPOSITIVE>Yes"
      "</ITEMDEEMEDPOSITIVE>"
      "<ACCALLOC><ACCLEDGERNAME>Sales</ACCLEDGERNAME><ACCDEEMEDPOSITIVE>No</ACCDEEMEDPOSITIVE>"
      "<ACCAMOUNT>500.00</ACCAMOUNT><CATALLOC><CCCATEGORY>Regions</CCCATEGORY>"
      "<CCALLOC><CCNAME>West</CCNAME><CCAMOUNT>300</CCAMOUNT></CCALLOC>"
      "<CCALLOC><CCNAME>East</CCNAME><CCAMOUNT>200</CCAMOUNT></CCALLOC></CATALLOC></ACCALLOC>"
      "<ACCALLOC><ACCAMOUNT>1</ACCAMOUNT></ACCALLOC>"
      "<BATCHALLOC><GODOWNNAME>Main</GODOWNNAME><BATCHNAME>&#4; Primary Batch</BATCHNAME>"
      "<BATCHQTY>10 Nos</BATCHQTY><BATCHAMOUNT>500.00</BATCHAMOUNT></BATCHALLOC>"
      "<BATCHALLOC><GODOWNNAME> </GODOWNNAME><BATCHNAME>&#4; Any</BATCHNAME>"
      "<ORDERNO></ORDERNO></BATCHALLOC>"
      "<BATCHALLOC><GODOWNNAME>Only godown</GODOWNNAME></BATCHALLOC>"
      "</ITEM>"
      "<ITEM><STOCKITEMNAME>Gadget</STOCKITEMNAME><ITEMDEEMEDPOSITIVE>No</ITEMDEEMEDPOSITIVE>"
      "<ITEMDEEMEDPOSITIVE>Yes</ITEMDEEMEDPOSITIVE></ITEM>"
      "<ITEM><BILLEDQTY>1</BILLEDQTY></ITEM>")));
  EXPECT_EQ(v.amount, std::nullopt);  // the item's AMOUNT is not the voucher's
  ASSERT_EQ(v.inventory_entries.size(), 2u);
  const auto& w = v.inventory_entries[0];
  EXPECT_EQ(w.stock_item, "Widget");
  EXPECT_EQ(w.billed_qty, "10 Nos");
  EXPECT_EQ(w.rate, "50.00/Nos");
  EXPECT_EQ(w.amount, "500.00");
  EXPECT_EQ(w.hsn, "8471");
  EXPECT_EQ(w.is_deemed_positive, true);  // "maybe" left it unset, so "Yes" decided
  ASSERT_EQ(w.accounting_allocations.size(), 1u);
  const auto& acc = w.accounting_allocations[0];
  EXPECT_EQ(acc.ledger_name, "Sales");
  EXPECT_FALSE(acc.is_deemed_positive);
  EXPECT_EQ(acc.amount, "500.00");
  EXPECT_EQ(acc.cost_allocations, (std::vector<TallyCostAllocation>{{"Regions", "West", "300"},
                                                                    {"Regions", "East", "200"}}));
  ASSERT_EQ(w.batch_allocations.size(), 2u);  // the all-blank/built-in batch is dropped
  EXPECT_EQ(w.batch_allocations[0].godown_name, "Main");
  EXPECT_EQ(w.batch_allocations[0].batch_name, std::nullopt);
  EXPECT_EQ(w.batch_allocations[0].actual_qty, "10 Nos");
  EXPECT_EQ(w.batch_allocations[1], (ports::TallyBatchAllocation{.godown_name = "Only godown"}));
  EXPECT_EQ(v.inventory_entries[1].is_deemed_positive, false);  // No stood; Yes came too late
}

TEST(VoucherReader, CutOffOrMalformedRepliesAreIncomplete) {
  const std::string whole = envelope(voucher("a") + voucher("b") + voucher("c"));
  const std::size_t third = whole.find("<VOUCHER><GUID>c");
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"inside the third voucher", whole.substr(0, third + 20), {"a", "b"}},
      {"between vouchers", whole.substr(0, third), {"a", "b"}},
      {"inside a tag", whole.substr(0, whole.find("VOUCHERTYPENAME") + 4), {}},
      {"before the envelope closes", whole.substr(0, whole.size() - 3), {"a", "b", "c"}},
      {"mismatched end tag", envelope(voucher("a") + "<VOUCHER><GUID>b</DATE></VOUCHER>"), {"a"}},
      {"unterminated reference", envelope(voucher("a") + voucher("b&amp")), {"a"}},
  };
  for (const auto& c : cases) {
    VoucherReport r = read_vouchers(c.reply);
    EXPECT_FALSE(r.complete()) << c.name;
    EXPECT_FALSE(r.fault->empty()) << c.name;
    EXPECT_EQ(guids(r), c.kept) << c.name;
  }
  EXPECT_TRUE(read_vouchers(whole).complete());
  EXPECT_TRUE(read_vouchers("").complete());  // nothing at all is not a cut-off
}

// The reader takes a leaf element whole when it can; written so that it cannot (white space in
// every end tag, or a comment before every text), a reply must read the same.
TEST(VoucherReader, LeafShortcutReadsAsTheGeneralPath) {
  qx::testing::SyntheticCompany books(
      {.ledgers = 40, .vouchers = 60, .first_year = 2025, .stock_items = 5, .cost_centres = 3});
  std::string reply = books.vouchers_reply("20250401", "20260331");
  // Fields nested in fields, repeated, empty, with references, unknown elements around them.
  reply.insert(reply.rfind("</ENVELOPE>"),
               voucher("odd",
                       "<NARRATION>a<GUID>inner</GUID>b</NARRATION><X><Y>1</Y></X>"
                       "<PARTYLEDGERNAME></PARTYLEDGERNAME><PARTYLEDGERNAME>P &amp; Q"
                       "</PARTYLEDGERNAME><ISCANCELLED>Yes</ISCANCELLED><ISCANCELLED>No"
                       "</ISCANCELLED><ALTERID>x</ALTERID><ALTERID>7</ALTERID><ALTERID>8</ALTERID>"
                       "<REFERENCE>r1</REFERENCE><REFERENCE>r2</REFERENCE>"
                       "<ENTRY><LEDGERNAME><Z>L</Z></LEDGERNAME><AMOUNT>&#4;</AMOUNT></ENTRY>"));
  auto rewritten = [&](auto&& edit) {
    std::string out;
    for (std::size_t i = 0; i < reply.size(); ++i) edit(out, i);
    return out;
  };
  const std::string spaced = rewritten([&](std::string& out, std::size_t i) {
    if (reply[i] == '>' && reply.rfind("</", i) > reply.rfind('>', i - 1)) out += ' ';
    out += reply[i];
  });
  const std::string commented = rewritten([&](std::string& out, std::size_t i) {
    out += reply[i];
    if (reply[i] == '>' && i + 1 < reply.size() && reply[i + 1] != '<') out += "<!---->";
  });
  const VoucherReport plain = read_vouchers(reply);
  ASSERT_TRUE(plain.complete()) << plain.fault.value_or("");
  ASSERT_EQ(plain.items.size(), 61u);
  EXPECT_EQ(plain.items.back().narration, "ainnerb");  // the text of elements inside it too
  EXPECT_EQ(plain.items.back().party, "P & Q");
  EXPECT_EQ(plain.items.back().reference, "r1");
  for (const std::string* other : {&spaced, &commented}) {
    ASSERT_NE(*other, reply);
    const VoucherReport r = read_vouchers(*other);
    EXPECT_TRUE(r.complete()) << r.fault.value_or("");
    EXPECT_EQ(r.items, plain.items);
  }
}

// The reader first tries the start tag that followed the same tag last time. Where another
// element comes instead, even one whose name begins the same, or where the reply ends inside
// the tag, it must read as it would without the guess; and a reply whose start tags cannot be
// guessed (white space before every '>') reads the same as one whose tags mostly are.
TEST(VoucherReader, GuessedStartTagsReadAsScannedOnes) {
  const std::string learn = voucher("a", "<ALTERID>1</ALTERID><NARRATION>n</NARRATION>");
  struct Case {
    const char* name;
    std::string inner;
    std::int64_t alterid;
    const char* narration;
  };
  const std::vector<Case> cases = {
      {"the guess", "<ALTERID>2</ALTERID><NARRATION>m</NARRATION>", 2, "m"},
      {"a longer name", "<ALTERIDS>3</ALTERIDS><NARRATION>m</NARRATION>", 0, "m"},
      {"a shorter name", "<ALTERI>3</ALTERI><ALTERID>4</ALTERID><NARRATION>m</NARRATION>", 4, "m"},
      {"another case", "<alterid>3</alterid><NARRATION>m</NARRATION>", 0, "m"},
      {"an attribute", "<ALTERID K=\"v\">5</ALTERID><NARRATION>m</NARRATION>", 5, "m"},
      {"an empty element", "<ALTERID/><NARRATION>m</NARRATION>", 0, "m"},
      {"an end tag", "<NARRATION>m</NARRATION>", 0, "m"},
  };
  for (const auto& c : cases) {
    const VoucherReport r = read_vouchers(envelope(learn + learn + voucher("b", c.inner)));
    ASSERT_TRUE(r.complete()) << c.name << ": " << r.fault.value_or("");
    ASSERT_EQ(guids(r), (std::vector<std::string>{"a", "a", "b"})) << c.name;
    EXPECT_EQ(r.items[2].alterid, c.alterid) << c.name;
    EXPECT_EQ(r.items[2].narration, c.narration) << c.name;
  }
  const std::string whole = envelope(learn + learn + voucher("b", "<ALTERID>2</ALTERID>"));
  const std::size_t guessed = whole.rfind("<ALTERID>");
  for (std::size_t cut = guessed; cut < guessed + 9; ++cut) {
    const VoucherReport r = read_vouchers(whole.substr(0, cut));
    EXPECT_FALSE(r.complete()) << cut;
    EXPECT_EQ(guids(r), (std::vector<std::string>{"a", "a"})) << cut;
  }

  qx::testing::SyntheticCompany books(
      {.ledgers = 40, .vouchers = 60, .first_year = 2025, .stock_items = 5, .cost_centres = 3});
  const std::string reply = books.vouchers_reply("20250401", "20260331");
  std::string unguessable;
  for (std::size_t i = 0; i < reply.size(); ++i) {
    if (reply[i] == '>' && reply.rfind('<', i) != reply.rfind("</", i)) unguessable += ' ';
    unguessable += reply[i];
  }
  const VoucherReport plain = read_vouchers(reply);
  const VoucherReport scanned = read_vouchers(unguessable);
  ASSERT_TRUE(plain.complete()) << plain.fault.value_or("");
  ASSERT_TRUE(scanned.complete()) << scanned.fault.value_or("");
  ASSERT_EQ(plain.items.size(), 60u);
  EXPECT_EQ(scanned.items, plain.items);
}

// The reader compares an expected tag, and the end tag after its text, 32 bytes at a time
// where that many are left, and byte by byte nearer the end. A reply reads the same wherever
// its tags fall against those steps and against 64-byte blocks (shifted by 0 to 64 bytes at
// the front, with 0 to 40 bytes after the end); cut off at any byte, or given in pieces, it
// reads the vouchers closed before the cut and is never complete.
TEST(VoucherReader, ReadsTheSameWhereverItsTagsFallAndWhereverItEnds) {
  const std::string learn =
      voucher("a",
              "<DATE>20250401</DATE><NARRATION>n</NARRATION><REFERENCE>r</REFERENCE>"
              "<ISCANCELLED>No</ISCANCELLED><ENTRY><LEDGERNAME>Cash</LEDGERNAME>"
              "<AMOUNT>1.00</AMOUNT></ENTRY>");
  const std::string odd = voucher(
      "b", "<DATE>20250402</DATE><NARRATION>x &amp; y &#4; " + std::string(70, 'z') +
               "</NARRATION><REFERENCE>r2</REFERENCE ><ISCANCELLED>Yes</ISCANCELLED>"
               "<ENTRY><LEDGERNAME>\xff\xfe Bank \xe2\x82</LEDGERNAME><AMOUNTS>2.00</AMOUNTS>"
               "<AMOUNT>3.00</AMOUNT></ENTRY><ENTRY><LEDGERNAME>L</LEDGERNAME><AMOUNT></AMOUNT></"
               "ENTRY>");
  const std::string body = learn + learn + odd + voucher("c", "<DATE>1</DATE>");
  const VoucherReport plain = read_vouchers(envelope(body));
  ASSERT_TRUE(plain.complete()) << plain.fault.value_or("");
  ASSERT_EQ(guids(plain), (std::vector<std::string>{"a", "a", "b", "c"}));
  const TallyVoucher& b = plain.items[2];
  EXPECT_EQ(b.date, "20250402");
  EXPECT_EQ(b.narration, "x & y \x04 " + std::string(70, 'z'));
  EXPECT_EQ(b.reference, "r2");
  EXPECT_TRUE(b.is_cancelled);
  ASSERT_EQ(b.entries.size(), 2u);
  EXPECT_EQ(b.entries[0].ledger, "\xff\xfe Bank \xe2\x82");
  EXPECT_EQ(b.entries[0].amount, "3.00");  // <AMOUNTS> is another element
  EXPECT_EQ(b.entries[1].amount, "");

  // Each text in a heap block of exactly its size, so that a read past its end is caught.
  auto parse_exact = [](std::string_view text) {
    const auto copy = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(text.size(), 1));
    std::copy(text.begin(), text.end(), copy.get());
    return read_vouchers(std::string_view(copy.get(), text.size()));
  };
  for (std::size_t front = 0; front <= 64; ++front) {
    for (const std::size_t back :
         {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{40}}) {
      const std::string reply =
          "<ENVELOPE>" + std::string(front, ' ') + body + "</ENVELOPE>" + std::string(back, ' ');
      const VoucherReport r = parse_exact(reply);
      EXPECT_TRUE(r.complete()) << front << "/" << back << ": " << r.fault.value_or("");
      EXPECT_EQ(r.items, plain.items) << front << "/" << back;
      if (front % 16 != 0 || back != 0) continue;
      for (const std::size_t step : {std::size_t{1}, std::size_t{33}}) {
        VoucherReportReader reader(reply.size());
        for (std::size_t n = step; n < reply.size(); n += step)
          reader.read_arrived(std::string_view(reply).substr(0, n));
        EXPECT_EQ(reader.finish(reply).items, plain.items) << front << ", pieces of " << step;
      }
    }
  }
  // Cut off at every byte, a '<' last among them; the short ones are less than a block long.
  const std::string reply = envelope(body);
  for (std::size_t cut = 1; cut < reply.size(); ++cut) {
    const VoucherReport r = parse_exact(std::string_view(reply).substr(0, cut));
    EXPECT_FALSE(r.complete()) << cut;
    ASSERT_LE(r.items.size(), plain.items.size()) << cut;
    EXPECT_TRUE(std::equal(r.items.begin(), r.items.end(), plain.items.begin())) << cut;
    std::size_t closed = 0;  // the vouchers whose end tag lies before the cut
    for (std::size_t at = reply.find("</VOUCHER>"); at != std::string::npos && at + 10 <= cut;
         at = reply.find("</VOUCHER>", at + 1))
      ++closed;
    EXPECT_EQ(r.items.size(), closed) << cut;
  }
}

// A long reply's list is sized from its opening part: whether its first vouchers are much
// smaller or much larger than the rest, every voucher is read in order and the list keeps
// little room to spare.
TEST(VoucherReader, LongRepliesGetEveryVoucherInAListOfAboutTheirNumber) {
  const std::string small_one(40, 'n'), large_one(4000, 'n');
  for (const bool small_first : {true, false}) {
    std::string body;
    std::size_t n = 0;
    while (body.size() < (std::size_t{6} << 20)) {
      const bool early = body.size() < (std::size_t{1} << 20);
      const std::string& narration = early == small_first ? small_one : large_one;
      body += voucher("g-" + std::to_string(n++), "<NARRATION>" + narration + "</NARRATION>");
    }
    const VoucherReport r = read_vouchers(envelope(body));
    ASSERT_TRUE(r.complete()) << r.fault.value_or("");
    ASSERT_EQ(r.items.size(), n) << small_first;
    EXPECT_EQ(r.items.back().guid, "g-" + std::to_string(n - 1));
    EXPECT_LE(r.items.capacity(), n + n / 16 + 16) << small_first;
  }
}

// A reply read while it arrives reads as the whole reply, wherever the pieces that came end:
// inside a comment or CDATA that holds VOUCHER start tags, inside a voucher within a voucher,
// between vouchers at two depths, in a reply cut off or malformed part-way. Given other memory
// at the end (the reply moved, or converted), it is read afresh.
std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

std::string day_book_of_sixty() {
  qx::testing::SyntheticCompany books(
      {.ledgers = 40, .vouchers = 60, .first_year = 2025, .stock_items = 5, .cost_centres = 3});
  return books.vouchers_reply("20250401", "20260331");
}

// Replies whose VOUCHER start tags are not all where a voucher starts between vouchers.
std::vector<std::pair<const char*, std::string>> arriving_cases() {
  const std::string day_book = day_book_of_sixty();
  const std::string two = voucher("a") + voucher("b", "<NARRATION>n</NARRATION>");
  std::string malformed = day_book;
  malformed.insert(malformed.find("<VOUCHER>", malformed.size() / 2) + 9, "<GUID>x</DATE>");
  return {
      {"a day book", day_book},
      {"a comment holding vouchers", envelope(two + "<!-- " + two + two + " -->" + two)},
      {"CDATA holding vouchers", envelope(two + "<![CDATA[" + two + "]]>" + two)},
      {"a voucher inside a voucher",
       envelope(two + "<VOUCHER><GUID>x</GUID>" + two + "<VOUCHERTYPENAME>S</VOUCHERTYPENAME>" +
                "</VOUCHER>" + two)},
      {"vouchers at two depths", envelope(two + "<BODY>" + two + two + "</BODY>" + two)},
      {"a long voucher holding many",
       envelope("<VOUCHER><GUID>x</GUID><NARRATION>" + std::string(3000, 'n') + "</NARRATION>" +
                repeated(two, 30) + "<VOUCHERTYPENAME>S</VOUCHERTYPENAME></VOUCHER>" +
                repeated(two, 30))},
      {"start tags with attributes",
       envelope(two + "<VOUCHER REMOTEID=\"r\"><GUID>c</GUID><VOUCHERTYPENAME>S" +
                "</VOUCHERTYPENAME></VOUCHER>" + two)},
      {"cut off", day_book.substr(0, day_book.size() * 2 / 3)},
      {"malformed part-way", malformed},
  };
}

TEST(VoucherReader, ReadWhileArrivingReadsAsTheWholeReply) {
  const std::string day_book = day_book_of_sixty();
  for (const auto& [name, reply] : arriving_cases()) {
    const VoucherReport whole = read_vouchers(reply);
    for (const std::size_t step :
         {std::size_t{1}, std::size_t{37}, std::size_t{700}, std::size_t{4096}, reply.size()}) {
      for (const bool moved : {false, true}) {
        VoucherReportReader reader(step == 37 ? 0 : reply.size());
        for (std::size_t n = step; n < reply.size(); n += step)
          reader.read_arrived(std::string_view(reply).substr(0, n));
        const std::string elsewhere = moved ? reply : std::string();
        const VoucherReport got = reader.finish(moved ? elsewhere : reply);
        EXPECT_EQ(got.items, whole.items) << name << ", pieces of " << step << ", moved " << moved;
        EXPECT_EQ(got.fault, whole.fault) << name << ", pieces of " << step << ", moved " << moved;
      }
    }
  }
  // A reply shorter at the end than what came before it (in the same memory) reads as itself.
  VoucherReportReader reader(day_book.size());
  for (std::size_t n = 700; n < day_book.size(); n += 700)
    reader.read_arrived(std::string_view(day_book).substr(0, n));
  const std::string_view shorter = std::string_view(day_book).substr(0, day_book.size() / 2);
  const VoucherReport got = reader.finish(shorter);
  EXPECT_EQ(got.items, read_vouchers(shorter).items);
  EXPECT_EQ(got.fault, read_vouchers(shorter).fault);
  EXPECT_EQ(read_vouchers(day_book).items.size(), 60u);
}

// A long stretch still to read (what came since the last step, what is left at the end), read
// in parts by helpers (on threads of their own, never, or only after the reply is gone), reads
// as the whole reply: a part is kept only where the reading before it ended between vouchers at
// its start, so a part starting inside a comment, inside a voucher or at another depth is read
// again from the part before.
TEST(VoucherReader, ReadInPartsReadsAsTheWholeReply) {
  enum class Helper { Threads, Never, AfterTheReplyIsGone };
  for (const auto& [name, reply] : arriving_cases()) {
    const VoucherReport whole = read_vouchers(reply);
    // The first 100 bytes only, or pieces of 37 or 1,500 bytes up to the last 400.
    for (const std::size_t step : {std::size_t{0}, std::size_t{37}, std::size_t{1500}}) {
      for (const std::size_t parts : {std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
        for (const Helper helper : {Helper::Threads, Helper::Never, Helper::AfterTheReplyIsGone}) {
          auto text = std::make_unique<std::string>(reply);
          std::vector<std::thread> threads;
          std::vector<std::function<void()>> later;
          const VoucherReportReader::Helpers helpers{
              .spawn =
                  [&](std::function<void()> task) {
                    if (helper == Helper::Threads) threads.emplace_back(std::move(task));
                    if (helper == Helper::AfterTheReplyIsGone) later.push_back(std::move(task));
                  },
              .parts = parts,
              .least_part_bytes = 1};
          VoucherReportReader reader(text->size());
          if (step == 0) reader.read_arrived(std::string_view(*text).substr(0, 100), helpers);
          for (std::size_t n = step; step != 0 && n + 400 < text->size(); n += step)
            reader.read_arrived(std::string_view(*text).substr(0, n), helpers);
          const VoucherReport got = reader.finish(*text, helpers);
          for (auto& t : threads) t.join();
          const std::string at = std::string(name) + ", step " + std::to_string(step) + ", " +
                                 std::to_string(parts) + " parts, helper " +
                                 std::to_string(int(helper));
          if (helper == Helper::Threads && step == 0 && reply == arriving_cases()[0].second)
            EXPECT_EQ(threads.size(), parts - 1) << at;  // the day book is split as asked
          text.reset();  // a late task finds its part read and reads nothing
          for (auto& task : later) task();
          EXPECT_EQ(got.items, whole.items) << at;
          EXPECT_EQ(got.fault, whole.fault) << at;
        }
      }
    }
  }
}

TEST(VoucherReader, StoreRules) {
  std::optional<std::string> slot;
  store_trimmed(slot, " \u00A0 ");  // Unicode white space only: nothing stored
  EXPECT_EQ(slot, std::nullopt);
  store_trimmed(slot, "\u2003a\tb\u00A0");
  EXPECT_EQ(slot, "a\tb");
  store_trimmed(slot, "c");  // a later value replaces (the reader guards first-wins itself)
  EXPECT_EQ(slot, "c");
  store_trimmed_applicable(slot, " \x04 Any");
  EXPECT_EQ(slot, "c");
  store_trimmed_applicable(slot, "d\x04");
  EXPECT_EQ(slot, "d\x04");
}

}  // namespace
}  // namespace qx::adapters::tally
