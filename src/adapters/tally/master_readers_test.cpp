/*
 * Feeds short hand-written replies to the master readers and the company profile reader and
 * compares the records they answer with expected values. A test wraps its record elements with
 * envelope() or writes a bare reply, runs one reader over it, then looks at the items and, where a
 * break matters, at complete(). The tests share no state, so they may run in any order. Many
 * bodies repeat a tag, nest it or leave it blank on purpose: which value wins differs from reader
 * to reader, and the order of the elements in a body is often the very thing tested.
 */
#include "adapters/tally/master_readers.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "adapters/tally/company_profile.hpp"

namespace qx::adapters::tally {
namespace {

// Puts the body four elements deep, so records are met below the root and not at it. The closing
// tags matter too: a reply cut between two finished records still leaves these four open, which is
// how a reader can tell that it broke off.
std::string envelope(std::string_view body) {
  return "<ENVELOPE><BODY><DATA><COLLECTION>" + std::string(body) +
         "</COLLECTION></DATA></BODY></ENVELOPE>";
}

// Repeated tags show which value a field takes. ALTERID "x" is no number, so the later "+42" is
// read; an empty PARTYGSTIN gives way to the filled one after it; the empty GUID at the end does
// not wipe out "g-1". The details list comes after the ledger's own registration type and country
// and holds others, yet neither is replaced, and its ADDRESS is not added to the address.
TEST(ReadLedgers, FieldRulesOfOneLedger) {
  auto list = read_ledgers(envelope(R"(
    <LEDGER NAME=" Rao &amp; Sons ">
      <ADDRESS.LIST><ADDRESS>12 Main Road</ADDRESS><ADDRESS> </ADDRESS><ADDRESS>Pune</ADDRESS></ADDRESS.LIST>
      <GUID TYPE="String"> g-1 </GUID>
      <ALTERID>x</ALTERID><ALTERID>+42</ALTERID>
      <PARENT>&#4; Sundry Debtors</PARENT>
      <OPENINGBALANCE>-1,234.50</OPENINGBALANCE>
      <PARTYGSTIN></PARTYGSTIN><PARTYGSTIN>27AAAAA0000A1Z5</PARTYGSTIN>
      <GSTREGISTRATIONTYPE>&#4; Regular</GSTREGISTRATIONTYPE>
      <COUNTRYNAME>&#4; India</COUNTRYNAME>
      <LEDGSTREGDETAILS.LIST><GSTIN>A</GSTIN><GSTREGISTRATIONTYPE>Composition</GSTREGISTRATIONTYPE>
        <ADDRESS>not an address</ADDRESS><COUNTRYNAME>Nepal</COUNTRYNAME></LEDGSTREGDETAILS.LIST>
      <ISBILLWISEON> YES </ISBILLWISEON>
      <LEDGERPHONE></LEDGERPHONE><LEDGERMOBILE>98</LEDGERMOBILE>
      <EMAIL>a@b.in</EMAIL><PINCODE>411001</PINCODE><GUID/>
    </LEDGER>)"));
  ASSERT_TRUE(list.complete());
  ASSERT_EQ(list.items.size(), 1u);
  const auto& l = list.items[0];
  EXPECT_EQ(l.name, "Rao & Sons");
  EXPECT_EQ(l.guid, "g-1");
  EXPECT_EQ(l.alter_id, 42);
  // "\x04" ends at the space, which is no hex digit; a hex escape takes in as many hex digits as
  // follow it.
  EXPECT_EQ(l.parent, "\x04 Sundry Debtors");  // only trimmed: the mark stays
  EXPECT_EQ(l.opening_balance, "-1,234.50");
  EXPECT_EQ(l.gstin, "27AAAAA0000A1Z5");
  // The mark and the space after it are dropped here and in the country, unlike in the parent
  // above.
  EXPECT_EQ(l.gst_registration_type, "Regular");
  EXPECT_EQ(l.country, "India");
  EXPECT_EQ(l.is_bill_wise, true);
  // LEDGERPHONE is present but empty, so the mobile number stands in for it.
  EXPECT_EQ(l.phone, "98");
  // The blank ADDRESS between the two lines is left out before joining; kept, it would give "12
  // Main Road, , Pune".
  EXPECT_EQ(l.address, "12 Main Road, Pune");
  EXPECT_EQ(l.email, "a@b.in");
  EXPECT_EQ(l.pincode, "411001");
  EXPECT_FALSE(l.is_deleted);
}

// A field's text may come in several pieces (references, comments between runs of text); it
// reads as the one text they make, and the next field starts afresh.
TEST(ReadLedgers, FieldTextInPiecesReadsAsOneText) {
  struct Case {
    std::string_view parent, alter_id;
    std::string_view want_parent;
    std::int64_t want_alter_id;
  };
  // The references stand for plain characters: &#52; is "4", so "&#52;2" reads 42; &#48; is "0",
  // giving 10; &#x39; is "9". In the row with the note, the space on either side of the comment
  // survives, which gives two spaces in "Rao  Sons": trimming works on the joined text, not on its
  // pieces.
  const Case cases[] = {
      {"Rao &amp; Sons", "7", "Rao & Sons", 7},
      {"&amp;Co", "&#52;2", "&Co", 42},
      {"Co&amp;", "4<!-- x -->2", "Co&", 42},
      {" Rao <!-- note --> Sons ", " 1&#48; ", "Rao  Sons", 10},
      {"&#4; Primary", "&#x39;", "", 9},  // the not-set marker, then its word
      {"Plain", "12", "Plain", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parent);
    // GUID and EMAIL follow the fields in pieces to catch leftover text: if the buffer were not
    // emptied between fields, the guid would begin with the digits of ALTERID. EMAIL ends in a
    // reference, so its last piece has to be added before the field closes.
    auto list = read_ledgers(envelope("<LEDGER NAME=\"L\"><PARENT>" + std::string(c.parent) +
                                      "</PARENT><ALTERID>" + std::string(c.alter_id) +
                                      "</ALTERID><GUID>g</GUID><EMAIL>e&amp;</EMAIL></LEDGER>"));
    ASSERT_TRUE(list.complete());
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_EQ(list.items[0].parent, c.want_parent);
    EXPECT_EQ(list.items[0].alter_id, c.want_alter_id);
    EXPECT_EQ(list.items[0].guid, "g");
    EXPECT_EQ(list.items[0].email, "e&");
  }
}

// Five ledgers go in and three come out: the one without a GUID and the one whose name is only
// spaces are dropped. Ledger A has no GSTIN of its own, so its details lists supply it, field by
// field: the GSTIN is B from the second list, while the type stays Regular because only the first
// list gives one.
TEST(ReadLedgers, RegistrationFallbacksBillWiseAndDrops) {
  auto list = read_ledgers(envelope(R"(
    <LEDGER NAME="A"><GUID>1</GUID>
      <LEDGSTREGDETAILS.LIST><GSTIN>A</GSTIN><GSTREGISTRATIONTYPE>Regular</GSTREGISTRATIONTYPE></LEDGSTREGDETAILS.LIST>
      <LEDGSTREGDETAILS.LIST><GSTIN>B</GSTIN></LEDGSTREGDETAILS.LIST><ISBILLWISEON>No</ISBILLWISEON></LEDGER>
    <LEDGER NAME="NoGuid"><PARENT>x</PARENT></LEDGER>
    <LEDGER NAME="   "><GUID>2</GUID></LEDGER>
    <LEDGER NAME="C"><GUID>3</GUID><PARTYGSTIN>&#1;</PARTYGSTIN>
      <LEDGSTREGDETAILS.LIST><GSTIN>B</GSTIN></LEDGSTREGDETAILS.LIST><ISBILLWISEON/><ISBILLWISEON></ISBILLWISEON>
      <ALTERID>1.5</ALTERID></LEDGER>
    <LEDGER NAME="D"><GUID>4</GUID><ISBILLWISEON>Y</ISBILLWISEON><ALTERID>-7</ALTERID></LEDGER>)"));
  ASSERT_EQ(list.items.size(), 3u);
  EXPECT_EQ(list.items[0].gstin, "B");
  EXPECT_EQ(list.items[0].gst_registration_type, "Regular");
  EXPECT_EQ(list.items[0].is_bill_wise, false);
  // The ledger's parent is a plain string, so a missing PARENT reads as "" and not as an absent
  // value.
  EXPECT_EQ(list.items[0].parent, "");
  EXPECT_EQ(list.items[1].name, "C");
  EXPECT_EQ(list.items[1].gstin,
            std::nullopt);  // a ledger GSTIN that cleans away does not fall back
  // Both ISBILLWISEON elements are empty, which leaves the flag unknown; that differs from the
  // "No" of ledger A, which reads as false.
  EXPECT_EQ(list.items[1].is_bill_wise, std::nullopt);
  // "1.5" is not a whole number, so the id keeps its default of 0.
  EXPECT_EQ(list.items[1].alter_id, 0);
  // "Y" is not taken for yes, though " YES " in the first test is: case and outer spaces are
  // forgiven, short forms are not.
  EXPECT_EQ(list.items[2].is_bill_wise, false);
  EXPECT_EQ(list.items[2].alter_id, -7);
}

// A record counts only once its end tag has been read, and the fault is reported beside the
// records finished before it. Text with no element at all, such as "" or "not xml", leaves nothing
// open and so counts as a complete reply with no records.
TEST(ReadLedgers, ReplyCutOffOrMalformedKeepsFinishedRecordsAndSaysSo) {
  std::string full = envelope(
      "<LEDGER NAME=\"A\"><GUID>1</GUID></LEDGER><LEDGER NAME=\"B\"><GUID>2</GUID></LEDGER>"
      "<LEDGER NAME=\"C\"><GUID>3</GUID></LEDGER>");
  // The offset of the third ledger. Its start tag is 17 characters long, so a cut at third + 25
  // falls just after the "<" of "</GUID>", inside the record; a cut at third itself falls between
  // records, where only the wrapper is still open.
  std::size_t third = full.find("<LEDGER NAME=\"C\"");
  struct Case {
    std::string reply;
    std::size_t count;
    bool complete;
  } cases[] = {
      {full, 3, true},
      {full.substr(0, third + 25), 2, false},
      {full.substr(0, third), 2, false},
      {envelope("<LEDGER NAME=\"A\"><GUID>1</GUID></LEDGER><LEDGER "
                "NAME=\"B\"><GUID>2</PARENT></LEDGER>"),
       1, false},
      {"", 0, true},
      {"not xml", 0, true},
  };
  for (const auto& c : cases) {
    auto list = read_ledgers(c.reply);
    EXPECT_EQ(list.items.size(), c.count) << c.reply;
    EXPECT_EQ(list.complete(), c.complete) << c.reply;
  }
}

// One STOCKITEM of the two has a GUID and is kept; the UNIT has one too but is passed over, since
// the tag asked for is STOCKITEM. In this reader the mark is cleaned off the name as well.
TEST(ReadInventoryMasters, CleanedFieldsAndMarks) {
  auto list = read_inventory_masters(envelope(R"(
    <STOCKITEM NAME="&#4; Widget"><GUID>s1</GUID><PARENT>&#4; Primary</PARENT><BASEUNITS>Nos</BASEUNITS>
      <HSNCODE>&#4; 8471</HSNCODE><ALTERID>9</ALTERID><GSTTYPEOFSUPPLY>Goods</GSTTYPEOFSUPPLY></STOCKITEM>
    <STOCKITEM NAME="NoGuid"></STOCKITEM><UNIT NAME="Nos"><GUID>u</GUID></UNIT>)"),
                                     "STOCKITEM", "stock_item");
  ASSERT_EQ(list.items.size(), 1u);
  const auto& m = list.items[0];
  EXPECT_EQ(m.kind, "stock_item");
  EXPECT_EQ(m.name, "Widget");
  EXPECT_EQ(m.hsn_code, "8471");
  EXPECT_EQ(m.parent, std::nullopt);  // "\u0004 Primary": Tally's root, not a parent
  EXPECT_EQ(m.base_units, "Nos");
  EXPECT_EQ(m.alter_id, 9);
}

TEST(UnsetMarker, NoReaderStoresTallysPlaceholders) {
  // One field of each reader, written by Tally as its not-set marker and placeholder words.
  using Field = std::function<std::optional<std::string>(std::string_view marked)>;
  // Hands back a reference into the list it is given, which here is a temporary: the field must be
  // copied out within the same expression, as the cases do. at(0) throws on an empty list, where
  // [0] would be undefined; an ASSERT macro cannot be used because the lambda returns a value.
  auto first = [](const auto& list) -> const auto& {
    EXPECT_EQ(list.items.size(), 1u);
    return list.items.at(0);
  };
  struct Case {
    std::string what;
    Field field;
  } cases[] = {
      {"ledger parent",
       [&](std::string_view m) {
         auto p = first(read_ledgers(envelope("<LEDGER NAME=\"Cash\"><GUID>l</GUID><PARENT>" +
                                              std::string(m) + "</PARENT></LEDGER>")))
                      .parent;
         // This field is a plain string, so "" is turned into an absent value to let one check
         // serve the whole table.
         return p.empty() ? std::nullopt : std::optional(p);
       }},
      {"ledger primary group",
       [&](std::string_view m) {
         return first(read_ledgers(envelope("<LEDGER NAME=\"Cash\"><GUID>l</GUID><_PRIMARYGROUP>" +
                                            std::string(m) + "</_PRIMARYGROUP></LEDGER>")))
             .primary_group;
       }},
      {"ledger registration type",
       [&](std::string_view m) {
         return first(read_ledgers(
                          envelope("<LEDGER NAME=\"Cash\"><GUID>l</GUID><GSTREGISTRATIONTYPE>" +
                                   std::string(m) + "</GSTREGISTRATIONTYPE></LEDGER>")))
             .gst_registration_type;
       }},
      {"stock item base unit",
       [&](std::string_view m) {
         return first(read_inventory_masters(
                          envelope("<STOCKITEM NAME=\"W\"><GUID>s</GUID><BASEUNITS>" +
                                   std::string(m) + "</BASEUNITS></STOCKITEM>"),
                          "STOCKITEM", "stock_item"))
             .base_units;
       }},
      {"group parent",
       [&](std::string_view m) {
         return first(read_groups(envelope("<GROUP NAME=\"G\"><GUID>g</GUID><PARENT>" +
                                           std::string(m) + "</PARENT></GROUP>")))
             .parent;
       }},
      {"cost centre category",
       [&](std::string_view m) {
         return first(read_cost_centres(envelope("<COSTCENTRE NAME=\"C\"><GUID>c</GUID><CATEGORY>" +
                                                 std::string(m) + "</CATEGORY></COSTCENTRE>")))
             .category;
       }},
      {"voucher type numbering",
       [&](std::string_view m) {
         return first(read_voucher_types(
                          envelope("<VOUCHERTYPE NAME=\"V\"><GUID>v</GUID><NUMBERINGMETHOD>" +
                                   std::string(m) + "</NUMBERINGMETHOD></VOUCHERTYPE>")))
             .numbering_method;
       }},
      {"stock report unit",
       [&](std::string_view m) {
         // The stock report gives the name as a NAME child, not as an attribute. The item has no
         // CLOSINGQTY on purpose: its unit word would otherwise stand in for the missing base
         // unit.
         return first(
                    read_stock_items(envelope("<STOCKITEM><NAME>W</NAME><GUID>s</GUID><BASEUNITS>" +
                                              std::string(m) + "</BASEUNITS></STOCKITEM>")))
             .unit;
       }},
  };
  for (const auto& c : cases) {
    // The marker with a placeholder word, the marker alone, and the marker with spaces around it
    // must come out alike, as no value.
    for (std::string_view marked : {"&#4; Not Applicable", "&#4; Primary", "&#4;", " &#4; any "}) {
      EXPECT_EQ(c.field(marked), std::nullopt) << c.what << " " << marked;
    }
    // The counter-check: without it, a reader that dropped the field whatever it held would pass.
    EXPECT_EQ(c.field("Sundry Debtors"), "Sundry Debtors") << c.what;
  }
}

// The two listings treat repeats differently. Element names keep both "Nos", one of them nested
// deeper, while the company listing reports "A & B" once although attribute and child both give
// it.
TEST(ReadNamesAndCompanies, NamesDuplicatesAndFirstCompany) {
  auto units = read_element_names(
      "<E><UNIT NAME=\"Nos\"/><X><UNIT NAME=\" Nos \"></UNIT></X><UNIT NAME=\"\"/><UNIT/></E>",
      "UNIT");
  EXPECT_EQ(units.items, (std::vector<std::string>{"Nos", "Nos"}));
  auto companies = read_company_names(
      "<E><COMPANY NAME=\"A &amp; B\"><NAME>A &amp; B</NAME></COMPANY><COMPANY><NAME> C "
      "</NAME></COMPANY>"
      "<COMPANY NAME=\"D\"/></E>");
  EXPECT_EQ(companies.items, (std::vector<std::string>{"A & B", "C", "D"}));

  // The first row shows that a nameless company is skipped whole: its GUID "skip" must not end up
  // on "Two". In the cut row the name is already known from the start tag, so the company is
  // answered, but the unfinished GUID text "g" is not.
  struct Case {
    std::string_view reply;
    std::optional<std::string> name, guid;
  } cases[] = {
      {"<E><COMPANY><GUID>skip</GUID></COMPANY><COMPANY NAME=\"Two\"><GUID>g2</GUID></COMPANY></E>",
       "Two", "g2"},
      {"<E><COMPANY NAME=\"\"><NAME> Child </NAME><GUID> </GUID></COMPANY></E>", "Child",
       std::nullopt},
      {"<E><COMPANY NAME=\"Attr\"><NAME>Child</NAME></COMPANY></E>", "Attr", std::nullopt},
      {"<E><COMPANY NAME=\"Cut\"><GUID>g", "Cut", std::nullopt},
      {"<E></E>", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto company = read_first_company(c.reply);
    EXPECT_EQ(company.has_value(), c.name.has_value()) << c.reply;
    // EXPECT_EQ above does not stop the test, so both sides are checked before they are
    // dereferenced.
    if (company && c.name) {
      EXPECT_EQ(company->name, *c.name);
      EXPECT_EQ(company->guid, c.guid);
    }
  }
}

// Of two readable ALTERIDs a group keeps the first, 5 and not 6; an unreadable one leaves 0.
TEST(ReadGroupsAndCostCentres, FirstWinsAndRootParent) {
  auto groups = read_groups(envelope(R"(
    <GROUP NAME="Sundry Debtors"><GUID>g1</GUID><PARENT>Current Assets</PARENT>
      <_PRIMARYGROUP>Current Assets</_PRIMARYGROUP><ALTERID>abc</ALTERID></GROUP>
    <GROUP NAME="Capital Account"><GUID>g2</GUID><PARENT>&#4; Primary</PARENT><ALTERID>5</ALTERID><ALTERID>6</ALTERID></GROUP>
    <GROUP NAME="NoGuid"></GROUP>)"));
  ASSERT_EQ(groups.items.size(), 2u);
  EXPECT_EQ(groups.items[0].alterid, 0);
  EXPECT_EQ(groups.items[0].parent, "Current Assets");
  EXPECT_EQ(groups.items[1].parent, std::nullopt);
  EXPECT_EQ(groups.items[1].alterid, 5);
  auto centres =
      read_cost_centres(envelope("<COSTCENTRE NAME=\"Pune\"><GUID>c</GUID><CATEGORY>&#4; Primary "
                                 "Cost Category</CATEGORY></COSTCENTRE>"));
  ASSERT_EQ(centres.items.size(), 1u);
  // Placeholder words are matched against the whole text: "Primary" alone means no value, but this
  // longer name only loses its mark.
  EXPECT_EQ(centres.items[0].category, "Primary Cost Category");
}

// Here the last element wins even when it does not read: ALTERID 7 followed by "x" gives 0, the
// opposite of the group reader. The series' own NUMBERINGMETHOD comes later than the type's, yet
// must not replace it. The second series, which holds nothing but a restart, is not kept.
TEST(ReadVoucherTypes, SeriesRestartsAndLastWins) {
  auto types = read_voucher_types(envelope(R"(
    <VOUCHERTYPE NAME="Sales"><GUID>v1</GUID><PARENT>&#4; Sales</PARENT><ALTERID>7</ALTERID><ALTERID>x</ALTERID>
      <NUMBERINGMETHOD>Automatic</NUMBERINGMETHOD><ISACTIVE></ISACTIVE><PREVENTDUPLICATES>Yes</PREVENTDUPLICATES>
      <VOUCHERNUMBERSERIES.LIST><NAME>Default</NAME><NUMBERINGMETHOD>Manual</NUMBERINGMETHOD>
        <WIDTHOFNUMBER>4</WIDTHOFNUMBER><BEGINNINGNUMBER>x</BEGINNINGNUMBER><PREFILLZERO>Yes</PREFILLZERO>
        <RESTARTFROMLIST.LIST><DATE>20240401</DATE><PERIODBEGINNIGNUM>1</PERIODBEGINNIGNUM><RESTARTFROM>Yearly</RESTARTFROM></RESTARTFROMLIST.LIST>
        <RESTARTFROMLIST.LIST><DATE>1-Apr-2024</DATE><RESTARTFROM>Yearly</RESTARTFROM></RESTARTFROMLIST.LIST>
      </VOUCHERNUMBERSERIES.LIST>
      <VOUCHERNUMBERSERIES.LIST><RESTARTFROMLIST.LIST><DATE>20240401</DATE><RESTARTFROM>Monthly</RESTARTFROM></RESTARTFROMLIST.LIST></VOUCHERNUMBERSERIES.LIST>
    </VOUCHERTYPE>
    <VOUCHERTYPE NAME="Journal"><GUID>v2</GUID><ISACTIVE>No</ISACTIVE><ASMFGJRNL>yes</ASMFGJRNL></VOUCHERTYPE>)"));
  ASSERT_TRUE(types.complete());
  ASSERT_EQ(types.items.size(), 2u);
  const auto& s = types.items[0];
  EXPECT_EQ(s.alterid, 0);
  EXPECT_EQ(s.parent, "Sales");
  EXPECT_EQ(s.numbering_method, "Automatic");
  EXPECT_EQ(s.is_active, std::nullopt);
  EXPECT_TRUE(s.prevent_duplicates);
  ASSERT_EQ(s.series.size(), 1u);
  EXPECT_EQ(s.series[0].method, "Manual");
  EXPECT_EQ(s.series[0].width, 4);
  EXPECT_EQ(s.series[0].begin, std::nullopt);
  EXPECT_TRUE(s.series[0].prefill);
  // Of the two restarts only the one with a date in the form 20240401 and a beginning number is
  // kept.
  ASSERT_EQ(s.series[0].restarts.size(), 1u);
  EXPECT_EQ(s.series[0].restarts[0].date, "2024-04-01");
  EXPECT_EQ(s.series[0].restarts[0].begin, 1);
  EXPECT_EQ(s.series[0].restarts[0].period, "Yearly");
  EXPECT_EQ(types.items[1].is_active, false);
  EXPECT_TRUE(types.items[1].as_mfg);
}

// Amounts become whole paise, signed by the ISDR flag: "1,234.5" with Yes gives 123450, with No
// gives -123450. A missing flag counts as No, so a closing of 5 becomes -500. An empty amount is
// 0, and a ledger without a GUID is still listed.
TEST(ReadBalancesAndStock, AmountsSignsAndQuantities) {
  auto balances = read_ledger_balances(envelope(R"(
    <LEDGER><NAME>A</NAME><GUID>1</GUID><OPENING>1,234.5</OPENING><OPENINGISDR>Yes</OPENINGISDR>
      <CLOSING></CLOSING><CLOSINGISDR>No</CLOSINGISDR></LEDGER>
    <LEDGER><NAME>B</NAME><OPENING>1,234.5</OPENING><OPENINGISDR>No</OPENINGISDR><CLOSING>5</CLOSING></LEDGER>
    <LEDGER><NAME> </NAME><OPENING>x</OPENING></LEDGER>)"));
  // The nameless third ledger holds the opening "x"; it is dropped without marking the read as
  // unreadable.
  ASSERT_TRUE(balances.complete() && !balances.unreadable);
  ASSERT_EQ(balances.items.size(), 2u);  // the line without a name is no ledger
  EXPECT_EQ(balances.items[0].opening_paise, 123450);
  EXPECT_EQ(balances.items[0].closing_paise, 0);
  EXPECT_EQ(balances.items[1].opening_paise, -123450);
  EXPECT_EQ(balances.items[1].closing_paise, -500);
  EXPECT_EQ(balances.items[1].guid, "");

  // A ledger whose balance does not read is not left out of the list as if it had none: the
  // read says which ledger and what it holds.
  struct Bad {
    // Neither amount is accepted: the first carries its own sign, though the side is given by the
    // ISDR flag, and the second has three decimals, more than paise can hold.
    std::string line;
    std::string says;
  } bad[] = {
      {"<OPENING>-1,234.50</OPENING><CLOSING>1</CLOSING>",
       "ledger 'Bad': its opening balance '-1,234.50' is not an amount"},
      {"<OPENING>1</OPENING><CLOSING>1234.567</CLOSING>",
       "ledger 'Bad': its closing balance '1234.567' is not an amount"},
  };
  for (const auto& b : bad) {
    auto read =
        read_ledger_balances(envelope("<LEDGER><NAME>A</NAME><OPENING>1</OPENING><CLOSING>1</"
                                      "CLOSING></LEDGER><LEDGER><NAME>Bad</NAME>" +
                                      b.line + "</LEDGER>"));
    EXPECT_EQ(read.unreadable, b.says);
    // The list is moved away here, so its message has to be checked before this call. The reply
    // itself is well formed, yet an unreadable balance is answered as the same error kind,
    // XmlParse.
    auto whole = complete_or_error(std::move(read), "ledger balances");
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().kind(), ports::TallyError::Kind::XmlParse);
  }

  // The minus may be written "(-)" or "-". In "1 Box 5 Nos" two numbers with different units make
  // no single quantity, so the number is left out while the first unit word, Box, is kept.
  struct Q {
    std::optional<std::string> text;
    std::optional<double> qty;
    std::optional<std::string> unit;
  } quantities[] = {
      {"12.5 Nos", 12.5, "Nos"}, {"(-) 4 Nos", -4.0, "Nos"},
      {"-4 Nos", -4.0, "Nos"},   {"1 Box 5 Nos", std::nullopt, "Box"},
      {"7", 7.0, std::nullopt},  {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& q : quantities) {
    auto got = parse_stock_quantity(q.text);
    EXPECT_EQ(got.qty, q.qty) << q.text.value_or("-");
    EXPECT_EQ(got.unit, q.unit) << q.text.value_or("-");
  }
  auto items = read_stock_items(envelope(R"(
    <STOCKITEM><NAME>W</NAME><GUID>s</GUID><BASEUNITS>Not Applicable</BASEUNITS><CLOSINGQTY>12.5 Nos</CLOSINGQTY>
      <CLOSINGVALUE>(-)1,500.25</CLOSINGVALUE><CLOSINGRATE>1,200.5</CLOSINGRATE><COSTINGMETHOD>Avg. Cost</COSTINGMETHOD></STOCKITEM>
    <STOCKITEM><NAME>X</NAME><GUID>t</GUID><CLOSINGVALUE>1500.255</CLOSINGVALUE></STOCKITEM>
    <STOCKITEM><NAME>NoGuid</NAME></STOCKITEM>)"));
  ASSERT_EQ(items.items.size(), 2u);
  // The base unit is a placeholder, here even without the mark, so the unit comes from the
  // quantity "12.5 Nos".
  EXPECT_EQ(items.items[0].unit, "Nos");
  EXPECT_EQ(items.items[0].closing_qty, 12.5);
  EXPECT_EQ(items.items[0].closing_value_paise, -150025);
  EXPECT_EQ(items.items[0].closing_rate, 1200.5);
  EXPECT_EQ(items.items[0].costing_method, "Avg. Cost");
  // "1500.255" has a third decimal and is left out, but the item stays: unlike a ledger balance,
  // an unreadable stock value does not spoil the list.
  EXPECT_EQ(items.items[1].closing_value_paise, std::nullopt);
}

// The first company and the TAXUNIT elements beside it make one profile. Four units give two
// registrations: GSTINs are put in capitals before they are compared, so "dup" repeats the first,
// and "vat" is not kept either. Of KA's two details lists, the one from 2020 supplies state and
// date.
TEST(ReadCompanyProfile, MainGstinAddressAndRegistrations) {
  std::string reply = envelope(R"(
    <COMPANY NAME=" "><NAME>Acme &amp; Co</NAME><GUID>cg</GUID><STATENAME>Karnataka</STATENAME>
      <ADDRESS.LIST><ADDRESS>first line</ADDRESS><ADDRESS>second line</ADDRESS></ADDRESS.LIST>
      <MOBILENUMBERS.LIST><MOBILENUMBERS>98</MOBILENUMBERS><MOBILENUMBERS>99</MOBILENUMBERS></MOBILENUMBERS.LIST>
      <STARTINGFROM>20240401</STARTINGFROM><BOOKSFROM>1-Apr-24</BOOKSFROM><WEBSITE>&#4; Not set</WEBSITE></COMPANY>
    <COMPANY NAME="Later"><GUID>ignored</GUID></COMPANY>
    <TAXUNIT NAME="MH"><GSTREGNUMBER>27aaaaa0000a1z5</GSTREGNUMBER><USEDFOR>GST</USEDFOR>
      <GSTREGISTRATIONDETAILS.LIST><STATE>Maharashtra</STATE><FROMDATE>20170701</FROMDATE></GSTREGISTRATIONDETAILS.LIST></TAXUNIT>
    <TAXUNIT NAME="KA"><GSTREGNUMBER>29BBBBB0000B1Z5</GSTREGNUMBER>
      <GSTREGISTRATIONDETAILS.LIST><STATE>Old</STATE><FROMDATE>20170701</FROMDATE></GSTREGISTRATIONDETAILS.LIST>
      <GSTREGISTRATIONDETAILS.LIST><STATE>Karnataka</STATE><FROMDATE>20200401</FROMDATE>
        <REGISTRATIONTYPE>Regular</REGISTRATIONTYPE><ISINACTIVE>No</ISINACTIVE></GSTREGISTRATIONDETAILS.LIST></TAXUNIT>
    <TAXUNIT NAME="dup"><GSTREGNUMBER>27AAAAA0000A1Z5</GSTREGNUMBER></TAXUNIT>
    <TAXUNIT NAME="vat"><GSTREGNUMBER>X</GSTREGNUMBER><USEDFOR>gst</USEDFOR></TAXUNIT>)");
  auto read = read_company_profile(reply);
  ASSERT_TRUE(read.complete());
  ASSERT_EQ(read.items.size(), 1u);
  const auto* p = &read.items[0];
  EXPECT_EQ(p->name, "Acme & Co");
  EXPECT_EQ(p->address, "first line, second line");
  EXPECT_EQ(p->mobile, "98");
  EXPECT_EQ(p->financial_year_from, "2024-04-01");
  EXPECT_EQ(p->books_from, "2024-04-01");
  EXPECT_EQ(p->website, std::nullopt);
  ASSERT_EQ(p->gst_registrations.size(), 2u);
  EXPECT_EQ(p->gst_registrations[0].gstin, "27AAAAA0000A1Z5");
  EXPECT_EQ(p->gst_registrations[1].from_date, "2020-04-01");
  EXPECT_EQ(p->gst_registrations[1].state, "Karnataka");
  EXPECT_EQ(p->gstin, "29BBBBB0000B1Z5");  // the registration in the company's state

  std::string inactive = reply;
  // Replaces exactly the 14 characters of "<ISINACTIVE>No" and leaves the end tag alone. With the
  // Karnataka registration inactive, the match on state no longer counts and the main GSTIN
  // becomes that of the other registration.
  inactive.replace(inactive.find("<ISINACTIVE>No"), 14, "<ISINACTIVE>Yes");
  EXPECT_EQ(read_company_profile(inactive).items.at(0).gstin, "27AAAAA0000A1Z5");
  EXPECT_TRUE(
      read_company_profile(envelope("<COMPANY NAME=\"\"><NAME> </NAME></COMPANY>")).items.empty());
  EXPECT_TRUE(read_company_profile("garbage").items.empty());

  // A reply cut anywhere after the first company is a fault, never a shorter profile.
  for (std::size_t cut :
       {reply.find("<TAXUNIT NAME=\"KA\">") + 20, reply.find("</TAXUNIT>"), reply.size() - 12}) {
    // The cuts fall one character into KA's first child, just before MH's end tag, and inside
    // "</BODY>". The last one matters most: the records are finished by then, yet the reply still
    // counts as broken off.
    auto cut_off = read_company_profile(std::string_view(reply).substr(0, cut));
    EXPECT_FALSE(cut_off.complete()) << cut;
  }
}

TEST(ReadCompanyProfile, TakesOnlyTheCompanysOwnFields) {
  // Nested lists of the fetch carry tags of the same names; only direct children count.
  struct Case {
    const char* body;
    std::optional<std::string> guid, state, mobile;
    std::string address;
  };
  // The nested GUID stands once before and once after the company's own, so neither a first-wins
  // nor a last-wins rule could pass by luck. Lists have two levels to keep: ADDRESS.LIST directly
  // under the company and ADDRESS directly under that list. A MOBILENUMBERS outside its list is
  // not read.
  const Case cases[] = {
      {"<OTHER.LIST><GUID>nested</GUID></OTHER.LIST><GUID>own</GUID>", "own", std::nullopt,
       std::nullopt, ""},
      {"<GUID>own</GUID><OTHER.LIST><GUID>nested</GUID></OTHER.LIST>", "own", std::nullopt,
       std::nullopt, ""},
      {"<X><STATENAME>deep</STATENAME></X><STATENAME>Goa</STATENAME>", std::nullopt, "Goa",
       std::nullopt, ""},
      {"<X><ADDRESS.LIST><ADDRESS>deep</ADDRESS></ADDRESS.LIST></X><ADDRESS.LIST><ADDRESS>a</"
       "ADDRESS>"
       "<Y><ADDRESS>deeper</ADDRESS></Y></ADDRESS.LIST>",
       std::nullopt, std::nullopt, std::nullopt, "a"},
      {"<MOBILENUMBERS>loose</MOBILENUMBERS><MOBILENUMBERS.LIST><MOBILENUMBERS>9</MOBILENUMBERS></"
       "MOBILENUMBERS.LIST>",
       std::nullopt, std::nullopt, "9", ""},
  };
  for (const auto& c : cases) {
    auto read =
        read_company_profile(envelope(std::string("<COMPANY NAME=\"A\">") + c.body + "</COMPANY>"));
    ASSERT_EQ(read.items.size(), 1u) << c.body;
    const auto& p = read.items[0];
    EXPECT_EQ(p.guid, c.guid) << c.body;
    EXPECT_EQ(p.state, c.state) << c.body;
    EXPECT_EQ(p.mobile, c.mobile) << c.body;
    // An absent address and an empty one look the same in this check.
    EXPECT_EQ(p.address.value_or(""), c.address) << c.body;
  }
  // The first company is an empty element, and it still makes the profile; the second of the same
  // name adds none. The direct-child rule holds inside TAXUNIT and its details list too, so both
  // "deep" values are passed over.
  auto units = read_company_profile(envelope(
      "<COMPANY NAME=\"A\"/><COMPANY NAME=\"A\"><NAME>A</NAME></COMPANY>"
      "<TAXUNIT "
      "NAME=\"u\"><X><GSTREGNUMBER>deep</GSTREGNUMBER></X><GSTREGNUMBER>27aa</GSTREGNUMBER>"
      "<GSTREGISTRATIONDETAILS.LIST><Z><STATE>deep</STATE></Z><STATE>Goa</STATE></"
      "GSTREGISTRATIONDETAILS.LIST></TAXUNIT>"));
  ASSERT_EQ(units.items.size(), 1u);
  ASSERT_EQ(units.items[0].gst_registrations.size(), 1u);
  EXPECT_EQ(units.items[0].gst_registrations[0].gstin, "27AA");
  EXPECT_EQ(units.items[0].gst_registrations[0].state, "Goa");
}

}  // namespace
}  // namespace qx::adapters::tally
