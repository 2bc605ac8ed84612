/*
 * Checks the Tally message builders by comparing their output with literal XML, either as whole
 * strings or as fragments that must or must not occur. The tests go from small pieces to large:
 * master messages and the inventory index, state names, single ledger entries with their
 * allocations, then complete voucher envelopes. Vouchers are plain structs that a test fills,
 * builds, changes and builds again, so later checks in a test depend on the fields set before
 * them. The last test parses its envelopes with XmlReader instead, to show that awkward text is
 * still read back from the element or attribute it was put in.
 */
#include "adapters/tally/message_builders.hpp"

#include <gtest/gtest.h>

#include "adapters/tally/xml_reader.hpp"

namespace qx::adapters::tally {
namespace {

using ports::CostCentreTag;

// Shared opening of the voucher envelopes, ending just inside SVCURRENTCOMPANY, so an expected
// string goes on with the escaped company name. The builders' output is compared byte for byte, so
// a change of tag order or spacing in the head breaks the journal and delete checks together.
constexpr std::string_view kHead =
    "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
    "<REQUESTDESC><REPORTNAME>Vouchers</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>";

// Optional parts are left out rather than written empty. ISBILLWISEON is written as Yes or No, but
// ISCOSTCENTRESON appears only when it is on. A GSTIN of two spaces counts as absent and takes
// GSTREGISTRATIONTYPE with it, while "27X" brings both. A blank category becomes the default one,
// and a blank unit becomes "Nos" in the UNIT message and in the item's BASEUNITS alike, so the
// item refers to a unit that exists.
TEST(MasterMessages, LedgerPartyCostCentreUnitAndItem) {
  // Pairs a builder's result with the exact bytes expected. In the stock item case a rate of 18 is
  // split into 9 for CGST, 9 for SGST/UTGST and the full 18 for IGST, and the HSN code is written
  // three times: on the item, in the HSN details and in the GST details. The "&#4;" before
  // "Applicable" and "Any" must stay a character reference in the output, not be escaped again to
  // "&amp;#4;".
  struct Case {
    std::string got, want;
  } cases[] = {
      {ledger_master_xml("Rent & Co", "Indirect Expenses", false, false),
       "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><LEDGER NAME=\"Rent &amp; Co\" "
       "ACTION=\"Create\"><NAME.LIST>"
       "<NAME>Rent &amp; Co</NAME></NAME.LIST><PARENT>Indirect Expenses</PARENT><ISBILLWISEON>No"
       "</ISBILLWISEON></LEDGER></TALLYMESSAGE>"},
      {ledger_master_xml("A", "B", true, true),
       "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><LEDGER NAME=\"A\" "
       "ACTION=\"Create\"><NAME.LIST><NAME>A</NAME>"
       "</NAME.LIST><PARENT>B</PARENT><ISBILLWISEON>Yes</ISBILLWISEON><ISCOSTCENTRESON>Yes</"
       "ISCOSTCENTRESON>"
       "</LEDGER></TALLYMESSAGE>"},
      {party_ledger_message({.name = "P",
                             .group = "Sundry Creditors",
                             .gstin = std::string("  "),
                             .state = std::string("jammu and kashmir"),
                             .email = std::string(" a@b ")}),
       "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><LEDGER NAME=\"P\" "
       "ACTION=\"Create\"><NAME.LIST><NAME>P</NAME>"
       "</NAME.LIST><PARENT>Sundry Creditors</PARENT><ISBILLWISEON>Yes</ISBILLWISEON>"
       "<LEDSTATENAME>Jammu &amp; "
       "Kashmir</LEDSTATENAME><EMAIL>a@b</EMAIL></LEDGER></TALLYMESSAGE>"},
      {party_ledger_message({.name = "P",
                             .group = "G",
                             .gstin = std::string("27X"),
                             .pan = std::string("ABC"),
                             .address = std::string("1 Road"),
                             .pincode = std::string("411"),
                             .country = std::string("India"),
                             .phone = std::string("98")}),
       "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><LEDGER NAME=\"P\" "
       "ACTION=\"Create\"><NAME.LIST><NAME>P</NAME>"
       "</NAME.LIST><PARENT>G</PARENT><ISBILLWISEON>Yes</ISBILLWISEON><PARTYGSTIN>27X</PARTYGSTIN>"
       "<GSTREGISTRATIONTYPE>Regular</GSTREGISTRATIONTYPE><INCOMETAXNUMBER>ABC</INCOMETAXNUMBER>"
       "<ADDRESS.LIST TYPE=\"String\"><ADDRESS>1 "
       "Road</ADDRESS></ADDRESS.LIST><PINCODE>411</PINCODE>"
       "<COUNTRYNAME>India</COUNTRYNAME><LEDGERPHONE>98</LEDGERPHONE></LEDGER></TALLYMESSAGE>"},
      {cost_centre_message(" Pune ", std::string_view("  ")),
       "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><COSTCENTRE NAME=\"Pune\" "
       "ACTION=\"Create\"><NAME.LIST><NAME>"
       "Pune</NAME></NAME.LIST><CATEGORY>Primary Cost "
       "Category</CATEGORY></COSTCENTRE></TALLYMESSAGE>"},
      {ledger_alter_cost_centres_message("Rent"),
       "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><LEDGER NAME=\"Rent\" "
       "ACTION=\"Alter\"><ISCOSTCENTRESON>Yes"
       "</ISCOSTCENTRESON></LEDGER></TALLYMESSAGE>"},
      {build_inventory_masters({{.stock_item = "Bolt & Nut",
                                 .unit = " ",
                                 .hsn = std::string("7318"),
                                 .gst_rate = 18.0}},
                               {}),
       "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><UNIT NAME=\"Nos\" ACTION=\"Create\"><NAME>Nos</NAME>"
       "<ISSIMPLEUNIT>Yes</ISSIMPLEUNIT></UNIT></TALLYMESSAGE>"
       "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><STOCKITEM NAME=\"Bolt &amp; Nut\" "
       "ACTION=\"Create\"><NAME.LIST>"
       "<NAME>Bolt &amp; Nut</NAME></NAME.LIST><BASEUNITS>Nos</BASEUNITS><HSNCODE>7318</HSNCODE>"
       "<HSNDETAILS.LIST><APPLICABLEFROM>20170701</APPLICABLEFROM><HSNCODE>7318</"
       "HSNCODE><SRCOFHSNDETAILS>"
       "Specify Details Here</SRCOFHSNDETAILS></HSNDETAILS.LIST><GSTAPPLICABLE>&#4; "
       "Applicable</GSTAPPLICABLE>"
       "<GSTTYPEOFSUPPLY>Goods</GSTTYPEOFSUPPLY><GSTDETAILS.LIST><APPLICABLEFROM>20170701</"
       "APPLICABLEFROM>"
       "<CALCULATIONTYPE>On "
       "Value</CALCULATIONTYPE><HSNCODE>7318</HSNCODE><TAXABILITY>Taxable</TAXABILITY>"
       "<SRCOFGSTDETAILS>Specify Details "
       "Here</SRCOFGSTDETAILS><STATEWISEDETAILS.LIST><STATENAME>&#4; Any"
       "</STATENAME><RATEDETAILS.LIST><GSTRATEDUTYHEAD>CGST</"
       "GSTRATEDUTYHEAD><GSTRATEVALUATIONTYPE>Based on "
       "Value</GSTRATEVALUATIONTYPE><GSTRATE>9</GSTRATE></"
       "RATEDETAILS.LIST><RATEDETAILS.LIST><GSTRATEDUTYHEAD>"
       "SGST/UTGST</GSTRATEDUTYHEAD><GSTRATEVALUATIONTYPE>Based on "
       "Value</GSTRATEVALUATIONTYPE><GSTRATE>9"
       "</GSTRATE></RATEDETAILS.LIST><RATEDETAILS.LIST><GSTRATEDUTYHEAD>IGST</GSTRATEDUTYHEAD>"
       "<GSTRATEVALUATIONTYPE>Based on "
       "Value</GSTRATEVALUATIONTYPE><GSTRATE>18</GSTRATE></RATEDETAILS.LIST>"
       "</STATEWISEDETAILS.LIST></GSTDETAILS.LIST></STOCKITEM></TALLYMESSAGE>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Two kinds of matching meet here. A name is looked up among Tally's masters trimmed and without
// regard to case, but units repeated between the lines of one voucher are compared with their case
// kept.
TEST(MasterMessages, KnownNamesRepeatsAndRates) {
  // The two "widget" records differ only in case and a trailing space, so they share one key, and
  // the later one replaces the unit of the earlier.
  InventoryIndex index = index_inventory(
      {{.kind = "unit", .name = " NOS "},
       {.kind = "stock_item", .name = "Widget", .base_units = std::string(" Pcs ")},
       {.kind = "stock_item", .name = "widget ", .base_units = std::string("Box")}});
  EXPECT_EQ(index.stock_item_units.at("widget"), "Box");
  // "WIDGET" finds the key "widget" and gives up its own "nos" for "Box". "Other" is not in the
  // index, so its line keeps "Kg".
  auto lines = adopt_tally_units(
      {{.stock_item = "WIDGET", .unit = "nos"}, {.stock_item = "Other", .unit = "Kg"}}, index);
  EXPECT_EQ(lines[0].unit, "Box");
  EXPECT_EQ(lines[1].unit, "Kg");
  // The lines cover an empty unit that falls back to "Nos", an item name with a leading space,
  // three spellings of one unit, and rates whose halves need one decimal, three decimals or no GST
  // block.
  std::string msgs = build_inventory_masters({{.stock_item = "A", .unit = ""},
                                              {.stock_item = " A", .unit = "Nos"},
                                              {.stock_item = "B", .unit = "KG", .gst_rate = 5.0},
                                              {.stock_item = "C", .unit = "Kg", .gst_rate = 0.25},
                                              {.stock_item = "D", .unit = "kg", .gst_rate = 0.0}},
                                             index);
  EXPECT_EQ(msgs.find("<UNIT NAME=\"Nos\""), std::string::npos);  // Tally has NOS
  // Tally has no kg unit under any case, so "KG" and "Kg" both get a message: lines are not folded
  // against one another.
  EXPECT_NE(msgs.find("<UNIT NAME=\"KG\""), std::string::npos);
  EXPECT_NE(msgs.find("<UNIT NAME=\"Kg\""), std::string::npos);
  // The item name is written with its leading space, so the master's name is the same text the
  // voucher line carries.
  EXPECT_NE(msgs.find("<STOCKITEM NAME=\" A\""), std::string::npos);
  // Half of 5 is 2.5 and half of 0.25 is 0.125. Rates therefore keep the decimals they need; the
  // two decimals used for amounts would turn 0.125 into another rate.
  EXPECT_NE(msgs.find("<GSTRATE>2.5</GSTRATE>"), std::string::npos);
  EXPECT_NE(msgs.find("<GSTRATE>0.125</GSTRATE>"), std::string::npos);
  // Units Tally lacks: two empty units give one "Nos"; "Nos" and "NOS" are two units.
  InventoryIndex none;
  std::string units = build_inventory_masters(
      {{.stock_item = "P", .unit = ""}, {.stock_item = "Q", .unit = " "}}, none);
  EXPECT_EQ(units.find("<UNIT NAME=\"Nos\""), units.rfind("<UNIT NAME=\"Nos\""));
  EXPECT_NE(units.find("<UNIT NAME=\"Nos\""), std::string::npos);
  units = build_inventory_masters(
      {{.stock_item = "P", .unit = "Nos"}, {.stock_item = "Q", .unit = "NOS"}}, none);
  EXPECT_NE(units.find("<UNIT NAME=\"Nos\""), std::string::npos);
  EXPECT_NE(units.find("<UNIT NAME=\"NOS\""), std::string::npos);
  // Order matters because a STOCKITEM names its unit in BASEUNITS, so the unit has to be created
  // earlier in the same import. The last closing UNIT tag must come before the first item.
  EXPECT_LT(units.rfind("</UNIT>"), units.find("<STOCKITEM"));  // units before items
  // Item D is the last line, so a search from its opening tag to the end of the text sees only its
  // own message. A rate of 0 writes no GSTDETAILS block.
  std::size_t d = msgs.find("<STOCKITEM NAME=\"D\"");
  EXPECT_EQ(msgs.find("GSTDETAILS", d), std::string::npos);

  ports::DocumentVoucher v;
  // Tags for three ledgers: "Sales" repeated with other case and spacing, one tag under 0.005
  // rupees, one centre Tally knows as "KNOWN", one with a blank category, and a ledger whose only
  // tag is too small to count.
  v.legs = {{.ledger = "Rent",
             .cost_centres = {{.name = "Sales", .amount = 10},
                              {.name = "sales ", .amount = 5},
                              {.name = "Tiny", .amount = 0.004},
                              {.name = "Known", .amount = 1}}},
            {.ledger = "rent ",
             .cost_centres = {{.name = "Ops", .amount = 3, .category = std::string(" ")}}},
            {.ledger = "Low", .cost_centres = {{.name = "X", .amount = 0.001}}}};
  std::string centres = build_cost_centre_masters(v, {{.name = "KNOWN"}});
  EXPECT_NE(centres.find("<COSTCENTRE NAME=\"Sales\""), std::string::npos);
  // The first spelling wins: "sales " is the same centre once trimmed and folded, so it adds no
  // second message. The search is case sensitive and does not hit the "Sales" that was written.
  EXPECT_EQ(centres.find("sales"), std::string::npos);
  EXPECT_EQ(centres.find("Tiny"), std::string::npos);
  EXPECT_EQ(centres.find("Known"), std::string::npos);
  EXPECT_NE(centres.find("<NAME>Ops</NAME></NAME.LIST><CATEGORY>Primary Cost Category</CATEGORY>"),
            std::string::npos);
  // "rent " is the same ledger as "Rent" and is listed once, under its first spelling. "Low" is
  // missing because 0.001 is below the 0.005 limit, so cost centres are not switched on for it.
  EXPECT_EQ(ledgers_with_cost_centres(v), (std::vector<std::string>{"Rent"}));
}

// The lookup ignores case, treats "and" like "&", reads hyphens as spaces and folds runs of
// spaces, so three spellings of Jammu & Kashmir give one result. It does not translate older or
// longer names: "Orissa" and "NCT of Delhi" come back as given. Outer spaces are trimmed, as " Goa
// " shows.
TEST(StateNames, TableSpellings) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"jammu and kashmir", "Jammu & Kashmir"},
      {"JAMMU & KASHMIR", "Jammu & Kashmir"},
      {"Jammu-and-Kashmir", "Jammu & Kashmir"},
      {"Orissa", "Orissa"},
      {"NCT of Delhi", "NCT of Delhi"},
      {" Goa ", "Goa"},
      {"tamil  nadu", "Tamil Nadu"},
      {"Andaman and Nicobar Islands", "Andaman & Nicobar Islands"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_state_name(c.in), c.out) << c.in;
}

// Amount signs follow the deemed-positive flag in the entry, its bill and its cost allocations
// alike, so a flag and a sign that disagree would break these checks.
TEST(EntryFragments, SignsBillsAndCostAllocations) {
  EXPECT_EQ(
      write_ledger_entry("ALLLEDGERENTRIES.LIST", "Rent", true, 150, std::nullopt, {}),
      "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Rent</LEDGERNAME><ISPARTYLEDGER>No</ISPARTYLEDGER>"
      "<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><AMOUNT>-150.00</AMOUNT></ALLLEDGERENTRIES.LIST>");
  // With a bill the entry is marked as a party ledger; the entry above, without one, is not. The
  // bill allocation repeats the entry's full amount with the same sign, here 150.00 for a credit.
  EXPECT_EQ(write_payment_entry("P", false, 150, BillAllocation{"INV/1", "New Ref"}),
            "<ALLLEDGERENTRIES.LIST><LEDGERNAME>P</LEDGERNAME><ISPARTYLEDGER>Yes</ISPARTYLEDGER>"
            "<ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AMOUNT>150.00</"
            "AMOUNT><BILLALLOCATIONS.LIST><NAME>INV/1"
            "</NAME><BILLTYPE>New Ref</BILLTYPE><AMOUNT>150.00</AMOUNT></BILLALLOCATIONS.LIST>"
            "</ALLLEDGERENTRIES.LIST>");
  // The minus sign depends on the flag alone, not on the value, so a debit of zero is written as
  // -0.00.
  EXPECT_EQ(
      write_ledger_entry("X", "L", true, 0, std::nullopt, {}).find("<AMOUNT>-0.00</AMOUNT>") !=
          std::string::npos,
      true);
  // One call of write_cost_allocations: the tags, the entry amount they are set against, the debit
  // flag and the expected text. Tags of 60 and 60 against 100 are scaled by 100/120 to 50.00 each,
  // so they never exceed the entry, while 30 and 30 are left alone and not stretched to fill it.
  // 70.004 and 30 pass 100 by less than half a paisa and still write 70.00 and 30.00.
  struct Case {
    std::vector<CostCentreTag> tags;
    double amount;
    bool deemed;
    // Categories appear in the order they are first met and are trimmed before grouping, so "P"
    // and " P " share one block and C joins A there, ahead of B's default category. When no tag
    // counts, or the entry amount is 0, the result is an empty string and not an empty list
    // element.
    std::string want;
  } cases[] = {
      {{{.name = "A", .amount = 60}, {.name = "B", .amount = 60}},
       100,
       false,
       "<CATEGORYALLOCATIONS.LIST><CATEGORY>Primary Cost Category</CATEGORY><ISDEEMEDPOSITIVE>No"
       "</ISDEEMEDPOSITIVE><COSTCENTREALLOCATIONS.LIST><NAME>A</NAME><AMOUNT>50.00</AMOUNT>"
       "</COSTCENTREALLOCATIONS.LIST><COSTCENTREALLOCATIONS.LIST><NAME>B</NAME><AMOUNT>50.00</"
       "AMOUNT>"
       "</COSTCENTREALLOCATIONS.LIST></CATEGORYALLOCATIONS.LIST>"},
      {{{.name = "A", .amount = 30}, {.name = "B", .amount = 30}},
       100,
       true,
       "<CATEGORYALLOCATIONS.LIST><CATEGORY>Primary Cost Category</CATEGORY><ISDEEMEDPOSITIVE>Yes"
       "</ISDEEMEDPOSITIVE><COSTCENTREALLOCATIONS.LIST><NAME>A</NAME><AMOUNT>-30.00</AMOUNT>"
       "</COSTCENTREALLOCATIONS.LIST><COSTCENTREALLOCATIONS.LIST><NAME>B</NAME><AMOUNT>-30.00</"
       "AMOUNT>"
       "</COSTCENTREALLOCATIONS.LIST></CATEGORYALLOCATIONS.LIST>"},
      {{{.name = "A", .amount = 70.004}, {.name = "B", .amount = 30}},
       100,
       false,
       "<CATEGORYALLOCATIONS.LIST><CATEGORY>Primary Cost Category</CATEGORY><ISDEEMEDPOSITIVE>No"
       "</ISDEEMEDPOSITIVE><COSTCENTREALLOCATIONS.LIST><NAME>A</NAME><AMOUNT>70.00</AMOUNT>"
       "</COSTCENTREALLOCATIONS.LIST><COSTCENTREALLOCATIONS.LIST><NAME>B</NAME><AMOUNT>30.00</"
       "AMOUNT>"
       "</COSTCENTREALLOCATIONS.LIST></CATEGORYALLOCATIONS.LIST>"},
      {{{.name = "A", .amount = 1, .category = std::string("P")},
        {.name = "B", .amount = 1},
        {.name = "C", .amount = 1, .category = std::string(" P ")}},
       3,
       false,
       "<CATEGORYALLOCATIONS.LIST><CATEGORY>P</CATEGORY><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
       "<COSTCENTREALLOCATIONS.LIST><NAME>A</NAME><AMOUNT>1.00</AMOUNT></"
       "COSTCENTREALLOCATIONS.LIST>"
       "<COSTCENTREALLOCATIONS.LIST><NAME>C</NAME><AMOUNT>1.00</AMOUNT></"
       "COSTCENTREALLOCATIONS.LIST>"
       "</CATEGORYALLOCATIONS.LIST><CATEGORYALLOCATIONS.LIST><CATEGORY>Primary Cost "
       "Category</CATEGORY>"
       "<ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><COSTCENTREALLOCATIONS.LIST><NAME>B</"
       "NAME><AMOUNT>1.00"
       "</AMOUNT></COSTCENTREALLOCATIONS.LIST></CATEGORYALLOCATIONS.LIST>"},
      {{{.name = "  ", .amount = 5}, {.name = "A", .amount = 0.004}}, 100, false, ""},
      {{{.name = "A", .amount = 5}}, 0, false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(write_cost_allocations(c.tags, c.deemed, c.amount), c.want);
  // Three tags of 33.333 against 100 are not scaled: each writes 33.33.
  std::string thirds = write_cost_allocations({{.name = "A", .amount = 33.333},
                                               {.name = "B", .amount = 33.333},
                                               {.name = "C", .amount = 33.333}},
                                              false, 100);
  EXPECT_EQ(std::count(thirds.begin(), thirds.end(), 'L') > 0, true);
  EXPECT_NE(thirds.find("<NAME>C</NAME><AMOUNT>33.33</AMOUNT>"), std::string::npos);
}

// Journal and delete envelopes are compared whole, and the payment and receipt by the entries that
// matter. The same structs are changed between builds to show which fields make an element or
// attribute vanish.
TEST(VoucherEnvelopes, JournalPaymentAndDeleteBytes) {
  // The kind "PAYMENT" is matched without regard to case and written as "Payment". This numbering
  // method lets the number "7" through, and the line feed in the narration turns into one space,
  // so the text stays on one line.
  ports::TallyJournalVoucher j{.company = "A & B",
                               .remote_id = "r\"1",
                               .date = "2025-04-01",
                               .number = "7",
                               .lines = {{"Cash", 1500, true}, {"Bank", 1500, false}},
                               .kind = "PAYMENT",
                               .numbering_method = std::string("Automatic (Manual Override)"),
                               .narration = std::string("line one\nline two")};
  EXPECT_EQ(
      build_journal_envelope(j),
      std::string(kHead) +
          "A &amp; B</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC><REQUESTDATA>"
          "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><VOUCHER REMOTEID=\"r&quot;1\" VCHTYPE=\"Payment\" "
          "ACTION=\"Create\" OBJVIEW=\"Accounting Voucher "
          "View\"><DATE>20250401</DATE><EFFECTIVEDATE>"
          "20250401</EFFECTIVEDATE><VOUCHERTYPENAME>Payment</VOUCHERTYPENAME><VOUCHERNUMBER>7</"
          "VOUCHERNUMBER>"
          "<NARRATION>line one line "
          "two</NARRATION><ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME>"
          "<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><AMOUNT>-1500.00</AMOUNT></"
          "ALLLEDGERENTRIES.LIST>"
          "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Bank</LEDGERNAME><ISDEEMEDPOSITIVE>No</"
          "ISDEEMEDPOSITIVE>"
          "<AMOUNT>1500.00</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER></TALLYMESSAGE></REQUESTDATA>"
          "</IMPORTDATA></BODY></ENVELOPE>");
  // A blank remote id drops the REMOTEID attribute altogether. Under plain "Automatic" numbering
  // the number is withheld although the struct still holds "7", and a kind that is not recognised
  // falls back to Journal.
  j.remote_id = "   ";
  j.numbering_method = "Automatic";
  j.kind = "journal entry";
  std::string plain = build_journal_envelope(j);
  EXPECT_EQ(plain.find("REMOTEID"), std::string::npos);
  EXPECT_EQ(plain.find("VOUCHERNUMBER"), std::string::npos);
  EXPECT_NE(plain.find("VCHTYPE=\"Journal\""), std::string::npos);

  // A payment with one charge. The voucher type is not set, so the default applies, which debits
  // the party. The empty voucher number must leave VOUCHERNUMBER out.
  ports::PaymentVoucher p{.company = "C",
                          .remote_id = "p1",
                          .date = "2025-04-01",
                          .voucher_number = "",
                          .party_ledger = "Vendor",
                          .bank_ledger = "HDFC",
                          .bank_group = "Bank Accounts",
                          .bill_ref = "INV-9",
                          .charges = {{"Bank Charges", "Indirect Expenses", 25}},
                          .amount = 10000};
  std::string pay = payment_voucher_envelope(p);
  EXPECT_NE(pay.find("<LEDGER NAME=\"HDFC\" ACTION=\"Create\">"), std::string::npos);
  EXPECT_EQ(pay.find("VOUCHERNUMBER"), std::string::npos);
  EXPECT_NE(
      pay.find(
          "<LEDGERNAME>Vendor</LEDGERNAME><ISPARTYLEDGER>Yes</ISPARTYLEDGER><ISDEEMEDPOSITIVE>Yes"
          "</ISDEEMEDPOSITIVE><AMOUNT>-10000.00</AMOUNT><BILLALLOCATIONS.LIST><NAME>INV-9</NAME>"
          "<BILLTYPE>Agst Ref</BILLTYPE><AMOUNT>-10000.00</AMOUNT>"),
      std::string::npos);
  EXPECT_NE(
      pay.find(
          "<LEDGERNAME>Bank Charges</LEDGERNAME><ISPARTYLEDGER>No</ISPARTYLEDGER><ISDEEMEDPOSITIVE>"
          "Yes</ISDEEMEDPOSITIVE><AMOUNT>-25.00</AMOUNT>"),
      std::string::npos);
  // On a payment the bank is credited with the amount and the charges together: 10000 + 25 =
  // 10025. That balances the debits of 10000 to the vendor and 25 to Bank Charges.
  EXPECT_NE(
      pay.find("<LEDGERNAME>HDFC</LEDGERNAME><ISPARTYLEDGER>No</ISPARTYLEDGER><ISDEEMEDPOSITIVE>No"
               "</ISDEEMEDPOSITIVE><AMOUNT>10025.00</AMOUNT>"),
      std::string::npos);
  // As a receipt the sides turn round: the party is credited with 10000 and the bank debited with
  // 10000 - 25 = 9975, since the charge comes off what reaches the bank. The advance flag changes
  // the bill type from "Agst Ref" to "Advance" but keeps the reference.
  p.voucher_type = ports::PaymentVoucherType::Receipt;
  p.advance = true;
  std::string rec = payment_voucher_envelope(p);
  EXPECT_NE(
      rec.find(
          "<ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AMOUNT>10000.00</AMOUNT><BILLALLOCATIONS.LIST>"
          "<NAME>INV-9</NAME><BILLTYPE>Advance</BILLTYPE>"),
      std::string::npos);
  EXPECT_NE(
      rec.find("<LEDGERNAME>HDFC</LEDGERNAME><ISPARTYLEDGER>No</ISPARTYLEDGER><ISDEEMEDPOSITIVE>Yes"
               "</ISDEEMEDPOSITIVE><AMOUNT>-9975.00</AMOUNT>"),
      std::string::npos);

  // A deletion finds its voucher by REMOTEID, so the id is written as stored, leading space
  // included; a trimmed id would be a different one.
  EXPECT_EQ(
      voucher_delete_envelope("C", {" V-1", "Credit Note", "2025-04-01"}),
      std::string(kHead) +
          "C</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC><REQUESTDATA>"
          "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><VOUCHER REMOTEID=\" V-1\" VCHTYPE=\"Credit Note\" "
          "ACTION=\"Delete\"><DATE>20250401</DATE><VOUCHERTYPENAME>Credit "
          "Note</VOUCHERTYPENAME></VOUCHER>"
          "</TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>");
  // A blank date leaves the DATE element out instead of writing it empty.
  EXPECT_EQ(voucher_delete_envelope("C", {"V", "Sales", " "}).find("<DATE>"), std::string::npos);
}

// Base voucher for the document tests, which change their own copy. It balances: 1000 + 90 + 90 =
// 1180. The direction is left at its default, Purchase, and the blank group on the leg makes the
// builder choose "Purchase Accounts".
ports::DocumentVoucher purchase() {
  ports::DocumentVoucher v;
  v.company = "C";
  v.remote_id = "doc-1";
  v.voucher_number = "INV-7";
  v.date = "2025-04-01";
  v.party_ledger = "Vendor & Co";
  v.legs = {{.ledger = "Purchases", .group = " ", .amount = 1000}};
  v.cgst = 90;
  v.sgst = 90;
  v.total = 1180;
  return v;
}

// On a purchase the party is credited and the expense and tax legs are debited, so +1180 meets
// -1000, -90 and -90. No set of existing ledgers is passed, so a master is written for each ledger
// checked here.
TEST(VoucherEnvelopes, DocumentVoucherSidesAndParts) {
  auto v = purchase();
  std::string e = document_voucher_envelope(v);
  EXPECT_NE(e.find("<LEDGER NAME=\"Vendor &amp; Co\" ACTION=\"Create\"><NAME.LIST><NAME>Vendor "
                   "&amp; Co</NAME>"
                   "</NAME.LIST><PARENT>Sundry Creditors</PARENT><ISBILLWISEON>Yes</ISBILLWISEON>"),
            std::string::npos);
  EXPECT_NE(e.find("<PARENT>Purchase Accounts</PARENT>"), std::string::npos);
  EXPECT_NE(e.find("<LEDGER NAME=\"Input CGST\" ACTION=\"Create\"><NAME.LIST><NAME>Input "
                   "CGST</NAME></NAME.LIST>"
                   "<PARENT>Duties &amp; Taxes</PARENT>"),
            std::string::npos);
  EXPECT_NE(
      e.find(
          "<VOUCHER REMOTEID=\"doc-1\" VCHTYPE=\"Purchase\" ACTION=\"Create\" OBJVIEW=\"Accounting "
          "Voucher "
          "View\"><DATE>20250401</DATE><EFFECTIVEDATE>20250401</EFFECTIVEDATE><VOUCHERTYPENAME>"
          "Purchase</VOUCHERTYPENAME><VOUCHERNUMBER>INV-7</VOUCHERNUMBER><PARTYLEDGERNAME>Vendor "
          "&amp; Co"
          "</PARTYLEDGERNAME><ALLLEDGERENTRIES.LIST><LEDGERNAME>Vendor &amp; "
          "Co</LEDGERNAME><ISPARTYLEDGER>"
          "Yes</ISPARTYLEDGER><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AMOUNT>1180.00</AMOUNT>"
          "<BILLALLOCATIONS.LIST><NAME>INV-7</NAME><BILLTYPE>New "
          "Ref</BILLTYPE><AMOUNT>1180.00</AMOUNT>"),
      std::string::npos);
  EXPECT_NE(
      e.find(
          "<LEDGERNAME>Purchases</LEDGERNAME><ISPARTYLEDGER>No</ISPARTYLEDGER><ISDEEMEDPOSITIVE>Yes"
          "</ISDEEMEDPOSITIVE><AMOUNT>-1000.00</AMOUNT>"),
      std::string::npos);
  EXPECT_NE(e.find("<LEDGERNAME>Input "
                   "SGST</LEDGERNAME><ISPARTYLEDGER>No</ISPARTYLEDGER><ISDEEMEDPOSITIVE>Yes"
                   "</ISDEEMEDPOSITIVE><AMOUNT>-90.00</AMOUNT>"),
            std::string::npos);
  EXPECT_EQ(e.find("PERSISTEDVIEW"), std::string::npos);

  {
    // On a purchase a negative round-off goes to the credit side, beside the party, as a positive
    // 0.40. At 0.009 the entry is left out altogether.
    auto p = purchase();
    p.round_off = -0.40;
    std::string pe = document_voucher_envelope(p);
    EXPECT_NE(pe.find("<LEDGERNAME>Round "
                      "Off</LEDGERNAME><ISPARTYLEDGER>No</ISPARTYLEDGER><ISDEEMEDPOSITIVE>No"
                      "</ISDEEMEDPOSITIVE><AMOUNT>0.40</AMOUNT>"),
              std::string::npos);
    p.round_off = 0.009;
    EXPECT_EQ(document_voucher_envelope(p).find("Round Off"), std::string::npos);
    p.round_off = 0;
    // A leg that reduces the party takes its amount off the party's entry, 1180 - 10 = 1170, and
    // is posted on the party's own side. The credits 1170 and 10 then still meet the debits of
    // 1180.
    p.extra_legs = {
        {.ledger = "TDS", .group = "Duties & Taxes", .amount = 10, .reduces_party = true}};
    pe = document_voucher_envelope(p);
    EXPECT_NE(pe.find("<AMOUNT>1170.00</AMOUNT><BILLALLOCATIONS.LIST>"), std::string::npos);
    EXPECT_NE(
        pe.find("<LEDGERNAME>TDS</LEDGERNAME><ISPARTYLEDGER>No</ISPARTYLEDGER><ISDEEMEDPOSITIVE>No"
                "</ISDEEMEDPOSITIVE><AMOUNT>10.00</AMOUNT>"),
        std::string::npos);
  }
  // The same extras on a debit note: the party moves to the debit side, and the TDS and round-off
  // entries move with it. The party amount is again 1180 - 10 = 1170; the round-off does not
  // change it. An invoice to set off against is trimmed and turns the bill from "New Ref" into
  // "Agst Ref".
  v.extra_legs = {
      {.ledger = "TDS", .group = "Duties & Taxes", .amount = 10, .reduces_party = true}};
  v.round_off = -0.40;
  v.direction = ports::VoucherDirection::DebitNote;
  v.against_invoice = std::string(" INV/7 ");
  e = document_voucher_envelope(v);
  EXPECT_NE(e.find("<PERSISTEDVIEW>Accounting Voucher View</PERSISTEDVIEW>"), std::string::npos);
  EXPECT_NE(
      e.find(
          "<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><AMOUNT>-1170.00</AMOUNT><BILLALLOCATIONS.LIST>"
          "<NAME>INV/7</NAME><BILLTYPE>Agst Ref</BILLTYPE>"),
      std::string::npos);
  // A debit note debits the party: a negative round-off sits with the party, on the debit side.
  EXPECT_NE(
      e.find(
          "<LEDGERNAME>Round Off</LEDGERNAME><ISPARTYLEDGER>No</ISPARTYLEDGER><ISDEEMEDPOSITIVE>Yes"
          "</ISDEEMEDPOSITIVE><AMOUNT>-0.40</AMOUNT>"),
      std::string::npos);
  EXPECT_NE(
      e.find("<LEDGERNAME>TDS</LEDGERNAME><ISPARTYLEDGER>No</ISPARTYLEDGER><ISDEEMEDPOSITIVE>Yes"
             "</ISDEEMEDPOSITIVE><AMOUNT>-10.00</AMOUNT>"),
      std::string::npos);

  // Inventory lines switch the voucher to the invoice view, where no ledger entry may use the
  // ALLLEDGERENTRIES.LIST tag. The lines bring three edge cases: a quantity of 0, an empty unit
  // with an amount below half a paisa, and an ordinary line.
  auto inv = purchase();
  inv.place_of_supply = std::string("tamil  nadu");
  inv.inventory = {
      {.stock_item = "Widget",
       .unit = "Pcs",
       .qty = 0,
       .amount = 500,
       .ledger = "Purchase - Stock"},
      {.stock_item = "Nut", .unit = "", .qty = 1.5, .amount = 0.004, .ledger = "Purchase - Stock"},
      {.stock_item = "Bolt", .unit = "Nos", .qty = 2, .amount = 10, .ledger = "stock"}};
  e = document_voucher_envelope(inv);
  EXPECT_NE(e.find("OBJVIEW=\"Invoice Voucher View\""), std::string::npos);
  EXPECT_EQ(e.find("ALLLEDGERENTRIES.LIST"), std::string::npos);
  EXPECT_NE(e.find("<PLACEOFSUPPLY>Tamil Nadu</PLACEOFSUPPLY>"), std::string::npos);
  // A quantity of 0 cannot be divided by, so the whole amount of 500 stands as the rate.
  EXPECT_NE(e.find("<RATE>500.00/Pcs</RATE><ACTUALQTY>0 Pcs</ACTUALQTY>"), std::string::npos);
  // ACTUALQTY directly after ISDEEMEDPOSITIVE shows that the RATE element was left out for a line
  // worth only 0.004. The empty unit became "Nos", and the amount is written as 0.00 without a
  // minus sign although the line is a debit.
  EXPECT_NE(
      e.find(
          "<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><ACTUALQTY>1.5 Nos</ACTUALQTY><BILLEDQTY>1.5 Nos"
          "</BILLEDQTY><AMOUNT>0.00</AMOUNT>"),
      std::string::npos);
  EXPECT_NE(e.find("<GODOWNNAME>Main Location</GODOWNNAME><BATCHNAME>Primary "
                   "Batch</BATCHNAME><AMOUNT>-10.00"),
            std::string::npos);
  // Two lines post to "Purchase - Stock", but its master may be created only once; the second
  // search starts one character past the first hit to look for a repeat.
  std::size_t first = e.find("<LEDGER NAME=\"Purchase - Stock\"");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(e.find("<LEDGER NAME=\"Purchase - Stock\"", first + 1), std::string::npos);
  EXPECT_NE(e.find("<LEDGER NAME=\"stock\""), std::string::npos);
}

// Walks a whole envelope with the reader: it must be well formed.
std::vector<std::string> texts_of(std::string_view doc, std::string_view tag, bool* ok) {
  XmlReader r(doc);
  std::vector<std::string> out;
  bool in = false;
  std::string buf;
  for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
    if (e.kind == XmlEvent::Start && e.name == tag) {
      in = true;
      buf.clear();
    } else if (in && e.kind == XmlEvent::Text) {
      buf.append(e.name);
    } else if (in && e.kind == XmlEvent::Ref) {
      decode_reference(e.name, buf);
    } else if (in && e.kind == XmlEvent::End && e.name == tag) {
      out.push_back(buf);
      in = false;
    }
  }
  *ok = !r.failed() && r.depth() == 0;
  return out;
}

TEST(VoucherEnvelopes, HostileTextsStayInsideTheirElements) {
  // Holds the five characters XML escapes, two control characters, and a closing tag followed by a
  // new element, which would end LEDGERNAME early if written raw.
  const std::string hostile = "A\"B'C<D>&E\x01\x7F</LEDGERNAME><X a=\"1\">";
  // What must be read back: the two control characters are gone and the rest is unchanged, markup
  // included, because escaping is undone by the reader.
  const std::string kept = "A\"B'C<D>&E</LEDGERNAME><X a=\"1\">";
  auto v = purchase();
  v.party_ledger = hostile;
  v.remote_id = hostile;
  v.narration = hostile + "\r\nsecond line";
  v.reference = hostile;
  v.legs[0].ledger = hostile;
  v.legs[0].cost_centres = {{.name = hostile, .amount = 1000, .category = hostile}};
  bool ok = false;
  std::string e = document_voucher_envelope(v);
  // The party's entry comes first in the voucher, so index 0 is the party ledger.
  auto ledgers = texts_of(e, "LEDGERNAME", &ok);
  ASSERT_TRUE(ok) << e;
  ASSERT_FALSE(ledgers.empty());
  EXPECT_EQ(ledgers[0], kept);
  // Carriage return and line feed each become a space, which gives the two spaces before "second
  // line".
  EXPECT_EQ(texts_of(e, "NARRATION", &ok).at(0), kept + "  second line");
  EXPECT_EQ(texts_of(e, "CATEGORY", &ok).at(0), kept);
  XmlReader r(e);
  for (XmlEvent ev = r.next(); !ev.is_last(); ev = r.next()) {
    if (ev.kind == XmlEvent::Start && ev.name == "VOUCHER") {
      // In an attribute the double quote matters most, as a raw one would end the value. The full
      // text must come back from REMOTEID.
      EXPECT_EQ(XmlReader::attribute(ev, "REMOTEID"), kept);
    }
  }
  ports::TallyJournalVoucher j{.company = hostile,
                               .remote_id = hostile,
                               .date = "2025-04-01",
                               .number = hostile,
                               .lines = {{hostile, 1, true}},
                               .narration = hostile};
  // For the remaining builders the returned texts are ignored; the walk is done for `ok`, which
  // shows that the message is well formed.
  texts_of(build_journal_envelope(j), "LEDGERNAME", &ok);
  EXPECT_TRUE(ok);
  texts_of(party_ledger_message({.name = hostile, .group = hostile, .address = hostile}), "NAME",
           &ok);
  EXPECT_TRUE(ok);
  texts_of(voucher_delete_envelope(hostile, {hostile, hostile, ""}), "VOUCHERTYPENAME", &ok);
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace qx::adapters::tally
