// Imports and deletion against the fake Tally over HTTP.
#include <gtest/gtest.h>

#include <functional>

#include "adapters/tally/import_result.hpp"
#include "adapters/tally/test_support.hpp"
#include "testing/fake_day_book.hpp"

namespace qx::adapters::tally {
namespace {

using testing::FakeTally;

// Runs TallyClient against FakeTally, a scripted server that answers by route, and compares
// results, error texts and the requests that arrived. The usual course is to script the replies,
// start the server, take a client from client_for and drive its coroutines with run_task. Tests
// then read routes, bodies or request_count, and call clear_requests first when earlier traffic
// would spoil the check. Some later tests install FakeDayBook, which keeps the vouchers it is
// sent, so that saving, refusing and deleting can be seen across calls. The collection replies are
// wrapped here in the envelope that the list readers expect.
std::string wrap(std::string_view body) {
  return "<ENVELOPE><BODY><DATA><COLLECTION>" + std::string(body) +
         "</COLLECTION></DATA></BODY></ENVELOPE>";
}

// Calls read_import_result directly, with no server. The cases show that "already exists" lines
// are dropped in any case, that other line errors win over good counts, and that the errors are
// joined in the order of the reply.
TEST(CheckImportResult, CountsAndErrors) {
  struct Case {
    std::string reply;
    // Empty means the reply must be read as a success.
    std::optional<std::string> error;
  } cases[] = {
      {"<CREATED>0</CREATED><ALTERED>1</ALTERED>", std::nullopt},
      {"<CREATED>0</CREATED><ALTERED>0</ALTERED><EXCEPTIONS>1</EXCEPTIONS>",
       std::string(kCreatedNothing)},
      {"<LINEERROR>Ledger Already Exists</LINEERROR><CREATED>0</CREATED>",
       std::string(kCreatedNothing)},
      {"<LINEERROR>x already exists</LINEERROR><LINEERROR>Voucher type 'J' "
       "missing</LINEERROR><CREATED>5</CREATED>",
       "Voucher type 'J' missing"},
      {"<LINEERROR>a</LINEERROR><LINEERROR>b</LINEERROR>", "a; b"},
      // Counts whose sum passes the 64-bit range still add up to more than nothing.
      {"<CREATED>9223372036854775807</CREATED><ALTERED>1</ALTERED>", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = read_import_result(c.reply);
    if (c.error) {
      ASSERT_FALSE(r) << c.reply;
      EXPECT_EQ(r.error(), TallyError::responded(*c.error));
    } else {
      ASSERT_TRUE(r) << c.reply;
      // Holds for the whole table, because each successful case has ALTERED 1. A new successful
      // case needs the same count, or its own expectation.
      EXPECT_EQ(r->altered, 1);
    }
  }
}

// Follows the master requests through one client: ledgers first, with the exact bytes of one
// request, then the ways a cost centre can be found, made, refused or left in doubt.
TEST(CreateMasters, LedgerPartyAndCostCentre) {
  FakeTally tally;
  // The replies are handed out in order, one for each All Masters request, so the four calls below
  // must keep their order and number.
  tally.on_sequence("All Masters",
                    {FakeTally::import_reply(1, 0, 0), FakeTally::import_reply(0, 1, 0),
                     FakeTally::import_reply(0, 0, 0, {"Ledger 'X' Already Exists"}),
                     FakeTally::import_reply(0, 0, 0, {"Group 'Nope' does not exist", "second"})});
  tally.on("QXCostCentres",
           FakeTally::reply(wrap("<COSTCENTRE NAME=\"Pune\"><GUID>c</GUID></COSTCENTRE>")));
  tally.start();
  auto client = client_for(tally);
  EXPECT_TRUE(run_task(client->create_ledger("C", "Rent", "Indirect Expenses")));
  EXPECT_TRUE(run_task(client->import_party_ledger("C", {.name = "P", .group = "Sundry Debtors"})));
  // Takes the third reply: the "already exists" line is dropped, the counts are 0, and what is
  // left is the created-nothing sentence.
  EXPECT_EQ(run_task(client->create_ledger("C", "X", "G")).error(),
            TallyError::responded(std::string(kCreatedNothing)));
  // Both line errors of the fourth reply show up, joined by "; ".
  EXPECT_EQ(run_task(client->create_ledger("C", "X", "Nope")).error(),
            TallyError::responded("Group 'Nope' does not exist; second"));
  // Compares the complete first request, so a change to the envelope, the order of elements or the
  // escaping shows up here.
  EXPECT_EQ(
      tally.bodies()[0],
      "<ENVELOPE><HEADER><TALLYREQUEST>Import "
      "Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA><REQUESTDESC>"
      "<REPORTNAME>All Masters</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>C</SVCURRENTCOMPANY>"
      "</STATICVARIABLES></REQUESTDESC><REQUESTDATA><TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><LEDGER "
      "NAME=\"Rent\" ACTION=\"Create\"><NAME.LIST><NAME>Rent</NAME></NAME.LIST><PARENT>Indirect "
      "Expenses"
      "</PARENT><ISBILLWISEON>No</ISBILLWISEON></LEDGER></TALLYMESSAGE></REQUESTDATA></IMPORTDATA>"
      "</BODY></ENVELOPE>");

  // Cost centres: a known name (any case, spaces) sends nothing; "already exists" succeeds.
  tally.clear_requests();
  // " pune " has to match the "Pune" in the scripted list. The route check below proves that the
  // list was read and no create request followed.
  EXPECT_TRUE(run_task(client->create_cost_centre("C", " pune ")));
  EXPECT_EQ(tally.routes(), (std::vector<std::string>{"QXCostCentres"}));
  tally.on_sequence("All Masters",
                    {FakeTally::import_reply(0, 0, 0, {"Cost Centre 'Delhi' already exists"}),
                     FakeTally::import_reply(0, 0, 0, {"Cost centres are not enabled"})});
  // Delhi is not in the list, so the request is sent, and the "already exists" answer with zero
  // counts is still a success.
  EXPECT_TRUE(run_task(client->create_cost_centre("C", "Delhi")));
  EXPECT_EQ(run_task(client->create_cost_centre("C", "Goa")).error(),
            TallyError::responded("Check that the company keeps cost centres (F11). Tally says: "
                                  "Cost centres are not enabled"));

  // A reply that neither counts the cost centre nor says it exists made nothing, and one cut off
  // before its envelope closes may have lost the line error that refused it.
  const std::string made_nothing =
      "Tally accepted the request but created nothing. Check that the company keeps cost "
      "centres (F11) and the right company is open, then try again.";
  // Has both CREATED 1 and a line error. Cut just before <LINEERROR>, it still shows a good count,
  // so the check for the closing envelope is the one thing that can fail it.
  const std::string whole = FakeTally::import_reply(1, 0, 0, {"Cost centres are not enabled"}).body;
  struct Case {
    const char* what;
    testing::ScriptedReply reply;
    // Empty for a success, otherwise the kind of error. A cut reply gives XmlParse, and a whole
    // reply that made nothing gives Responded.
    std::optional<TallyError::Kind> fails;
  } cases[] = {
      {"counted as created", FakeTally::import_reply(1, 0, 0), std::nullopt},
      {"counted as altered", FakeTally::import_reply(0, 1, -1), std::nullopt},
      {"nothing counted", FakeTally::import_reply(0, 0, 0), TallyError::Kind::Responded},
      {"an empty envelope", FakeTally::reply("<ENVELOPE></ENVELOPE>"), TallyError::Kind::Responded},
      {"cut before its line error", FakeTally::reply_cut_off(whole, whole.find("<LINEERROR>")),
       TallyError::Kind::XmlParse},
  };
  for (const auto& c : cases) {
    // Sets the answer for this case. "Goa" is never in the scripted list, so each case does reach
    // the create request.
    tally.on("All Masters", c.reply);
    auto r = run_task(client->create_cost_centre("C", "Goa"));
    if (!c.fails) {
      EXPECT_TRUE(r) << c.what << ": " << r.error().debug();
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind(), *c.fails) << c.what;
    // The exact sentence is compared for Responded. For the cut reply the kind alone is checked.
    if (*c.fails == TallyError::Kind::Responded)
      EXPECT_EQ(r.error(), TallyError::responded(made_nothing)) << c.what;
  }
}

// A small document voucher that the tests alter as needed. It has no inventory and no cost
// centres, so importing it as it stands takes two requests: the ledger names and the voucher. Its
// direction is left at the default, which goes out as a Purchase voucher, and it carries the
// number INV-7 that a commercial credit later uses as its reference.
ports::DocumentVoucher purchase() {
  ports::DocumentVoucher v;
  v.company = "C";
  v.remote_id = "doc-1";
  v.voucher_number = "INV-7";
  v.date = "2025-04-01";
  v.party_ledger = "Vendor";
  v.legs = {{.ledger = "Purchases", .group = "Purchase Accounts", .amount = 1000}};
  v.total = 1000;
  return v;
}

// Walks through the answers to a voucher request: saved, refused, and those that leave it open
// whether the voucher was saved.
TEST(ImportVoucher, OutcomesOfTheVoucherReply) {
  // Spelled out here because the constant sits in an unnamed namespace that the test cannot reach.
  // A change of wording has to be made in both places.
  const std::string exceptions_text =
      "Tally would not take this voucher \u2014 it put it in its exceptions list and gave no "
      "reason. It usually "
      "passes: six vouchers refused this way on 15 Sep 2026 imported untouched half an hour later, "
      "with nothing "
      "changed. Tally's own exceptions list is the only place a reason exists.";
  // Whole replies kept as text so that they can be cut at chosen points. Cut at <LASTVCHID>, the
  // counts are there without the id; with one character less, everything is there but the end of
  // the last tag. Both must come out as unconfirmed.
  const std::string saved = FakeTally::import_reply(1, 0, 0, {}, 57).body;
  // The -1 leaves EXCEPTIONS out, as Tally.ERP 9 does. Cutting this form shows that the allowance
  // for a missing EXCEPTIONS does not excuse an unfinished reply.
  const std::string erp9 = FakeTally::import_reply(1, 0, -1, {}, 57).body;
  const std::string may_have_saved = "Tally may have saved it; check before posting again.";
  // Either id or error is set in a case, never both.
  struct Case {
    testing::ScriptedReply reply;
    std::optional<std::int64_t> id;
    std::optional<std::string> error;
  } cases[] = {
      {FakeTally::import_reply(1, 0, 0, {}, 57), 57, std::nullopt},
      // A reply that does not say whether the voucher was saved is never a success.
      {FakeTally::import_reply(1, 0, 0), std::nullopt,
       "Tally's reply gave no voucher id (LASTVCHID). " + may_have_saved},
      {FakeTally::reply_cut_off(saved, saved.find("<LASTVCHID>")), std::nullopt,
       "Tally's reply was cut off before it said whether it saved the voucher. " + may_have_saved},
      {FakeTally::reply_cut_off(saved, saved.size() - 1), std::nullopt,
       "Tally's reply was cut off before it said whether it saved the voucher. " + may_have_saved},
      {FakeTally::reply_cut_off(erp9, erp9.size() - 3), std::nullopt,
       "Tally's reply was cut off before it said whether it saved the voucher. " + may_have_saved},
      // Tally.ERP 9 writes no EXCEPTIONS: a whole reply without it is a save.
      {FakeTally::import_reply(1, 0, -1, {}, 57), 57, std::nullopt},
      {FakeTally::reply("<RESPONSE><CREATED>1</CREATED><ALTERED>0</ALTERED><LASTVCHID>57</"
                        "LASTVCHID></RESPONSE>"),
       57, std::nullopt},
      {FakeTally::import_reply(1, 0, -1), std::nullopt,
       "Tally's reply did not say whether it saved the voucher (no EXCEPTIONS count). " +
           may_have_saved},
      {FakeTally::reply("<RESPONSE><CREATED>1</CREATED><LASTVCHID>57</LASTVCHID></RESPONSE>"),
       std::nullopt,
       "Tally's reply did not say whether it saved the voucher (no ALTERED count). " +
           may_have_saved},
      {FakeTally::reply("<RESPONSE></RESPONSE>"), std::nullopt,
       "Tally's reply did not say whether it saved the voucher (no CREATED count). " +
           may_have_saved},
      {FakeTally::import_reply(1, 0, 0, {}, 0), std::nullopt,
       "Tally reported success but did not save it \u2014 it returned no voucher id."},
      {FakeTally::import_reply(1, 0, 1, {}, 58), std::nullopt,
       exceptions_text + " We sent it as a Purchase voucher dated 1-Apr-2025."},
      {FakeTally::import_reply(0, 0, 0), std::nullopt, std::string(kCreatedNothing)},
      {FakeTally::import_reply(0, 0, 0,
                               {"Ledger 'Vendor' already exists", "Voucher date is missing"}),
       std::nullopt, "Voucher date is missing"},
  };
  FakeTally tally;
  tally.start();
  auto client = client_for(tally);
  for (const auto& c : cases) {
    // No answer is scripted for the ledger names request. Whatever comes back, import_voucher goes
    // on to the voucher, so the outcome depends on this reply alone.
    tally.on("Vouchers", c.reply);
    tally.clear_requests();
    auto got = run_task(client->import_voucher(purchase()));
    EXPECT_EQ(tally.request_count(),
              2u);  // no inventory, no cost centres: the ledger names, then the voucher
    // The expected kind follows from the end of the expected text, so the sentence and the kind
    // are checked together: one that ends in the may-have-saved advice must be unconfirmed, any
    // other responded.
    if (c.error) {
      ASSERT_FALSE(got);
      // An answer that does not say whether the voucher was saved is told apart from a refusal.
      EXPECT_EQ(got.error(), c.error->ends_with(may_have_saved) ? TallyError::unconfirmed(*c.error)
                                                                : TallyError::responded(*c.error));
    } else {
      ASSERT_TRUE(got) << got.error().debug();
      EXPECT_EQ(*got, c.id);
    }
  }
  // An invoice number of two blanks counts as missing, and the request count of 0 shows that the
  // note was stopped before anything was sent, the ledger list included.
  auto note = purchase();
  note.direction = ports::VoucherDirection::CreditNote;
  note.against_invoice = std::string("  ");
  tally.clear_requests();
  EXPECT_EQ(run_task(client->import_voucher(note)).error(),
            TallyError::responded(
                "A credit or debit note needs the number of the invoice it is against."));
  EXPECT_EQ(tally.request_count(), 0u);
}

// Checks which master requests go out before the voucher, in what order, and which refusals hold
// the voucher back.
TEST(ImportVoucher, MasterStepsBeforeTheVoucher) {
  FakeTally tally;
  // The company keeps one unit, Pcs, and one item, Widget, which is counted in it. The steps below
  // compare the voucher with that stock.
  tally.on("QXUnits", FakeTally::reply(wrap("<UNIT NAME=\"Pcs\"><GUID>u</GUID></UNIT>")));
  tally.on("QXStockGroups", FakeTally::reply(wrap("")));
  tally.on("QXStockItems",
           FakeTally::reply(wrap(
               "<STOCKITEM NAME=\"Widget\"><GUID>s</GUID><BASEUNITS>Pcs</BASEUNITS></STOCKITEM>")));
  tally.on("QXCostCentres", FakeTally::reply(wrap("")));
  tally.on("All Masters", FakeTally::import_reply(1, 0, 0));
  tally.on("Vouchers", FakeTally::import_reply(1, 0, 0, {}, 9));
  tally.start();
  auto client = client_for(tally);

  auto v = purchase();
  // "widget" is the Widget that Tally has, but in another unit. The item has to be matched in any
  // case and its line moved to Pcs.
  v.inventory = {
      {.stock_item = "widget", .unit = "nos", .qty = 2, .amount = 100, .ledger = "Stock"}};
  auto got = run_task(client->import_voucher(v));
  ASSERT_TRUE(got) << got.error().debug();
  // There is no All Masters between the stock lists and the ledger names: once the line uses
  // Tally's own unit, nothing is left to create.
  EXPECT_EQ(tally.routes(), (std::vector<std::string>{"QXUnits", "QXStockGroups", "QXStockItems",
                                                      "QXLedgerNames", "Vouchers"}));
  // The unit changes while the quantity stays 2; nothing is converted.
  EXPECT_NE(tally.bodies().back().find("<ACTUALQTY>2 Pcs</ACTUALQTY>"), std::string::npos);

  tally.clear_requests();
  // Gadget is unknown to Tally, so there is no unit to adopt. It keeps "nos", and both the item
  // and the unit have to be made.
  v.inventory[0].stock_item = "Gadget";
  // A tagged leg adds three requests: the cost centre list, the creation of Pune, and the
  // alteration that switches cost centres on for Purchases.
  v.legs[0].cost_centres = {{.name = "Pune", .amount = 1000}};
  ASSERT_TRUE(run_task(client->import_voucher(v)));
  // The body indexes below follow this list: 3 holds the units and items, 5 the cost centre and 6
  // the ledger alteration.
  EXPECT_EQ(tally.routes(), (std::vector<std::string>{"QXUnits", "QXStockGroups", "QXStockItems",
                                                      "All Masters", "QXCostCentres", "All Masters",
                                                      "All Masters", "QXLedgerNames", "Vouchers"}));
  auto bodies = tally.bodies();
  EXPECT_NE(bodies[3].find("<STOCKITEM NAME=\"Gadget\""), std::string::npos);
  EXPECT_NE(bodies[3].find("<UNIT NAME=\"nos\""), std::string::npos);  // Tally keeps only Pcs
  EXPECT_NE(bodies[5].find("<COSTCENTRE NAME=\"Pune\""), std::string::npos);
  EXPECT_NE(bodies[6].find("<LEDGER NAME=\"Purchases\" ACTION=\"Alter\">"), std::string::npos);

  // A refused unit request stops before the voucher; an Alter refusal does not.
  tally.on_sequence("All Masters", {FakeTally::import_reply(0, 0, 0, {"Unit 'Box' is invalid"})});
  tally.clear_requests();
  // The first All Masters answer is now a refusal, so the import must end at that request. The
  // last route shows that neither the cost centre steps nor the voucher followed.
  auto refused = run_task(client->import_voucher(v));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Tally could not create the units and stock items this voucher needs, so the voucher "
            "was not sent. "
            "Tally says: Unit 'Box' is invalid");
  EXPECT_EQ(tally.routes().back(), "All Masters");
  // Units and cost centre are accepted, and the third answer refuses the alteration because the
  // ledger is missing. The import still succeeds, since the voucher request can create that ledger
  // itself.
  tally.on_sequence("All Masters",
                    {FakeTally::import_reply(1, 0, 0), FakeTally::import_reply(1, 0, 0),
                     FakeTally::import_reply(0, 0, 0, {"Ledger 'Purchases' does not exist"})});
  EXPECT_TRUE(run_task(client->import_voucher(v)));
}

// A master request answered only with "already exists" lets the voucher go; any other line error
// of the units or cost-centres request stops it.
TEST(ImportVoucher, MasterRequestLineErrors) {
  // The fixed part of the message, to which the refused case adds Tally's line errors.
  const std::string centres_refused =
      "Tally could not create the cost centres this voucher is tagged to, so the voucher was not "
      "sent. Check that the company keeps cost centres (F11). Tally says: ";
  struct Case {
    const char* what;
    std::vector<testing::ScriptedReply> masters;  // units, then cost centres, then the Alter
    std::optional<std::string> error;
  } cases[] = {
      {"units already there",
       {FakeTally::import_reply(0, 0, 0, {"Stock Item 'Gadget' already exists"}),
        FakeTally::import_reply(1, 0, 0), FakeTally::import_reply(0, 1, 0)},
       std::nullopt},
      {"cost centre already there",
       {FakeTally::import_reply(2, 0, 0),
        FakeTally::import_reply(0, 0, 0, {"Cost Centre 'Pune' already exists"}),
        FakeTally::import_reply(0, 1, 0)},
       std::nullopt},
      {"cost centres refused",
       {FakeTally::import_reply(2, 0, 0),
        FakeTally::import_reply(0, 0, 0,
                                {"Cost Centres are not enabled", "Category &apos;X&apos;"}),
        FakeTally::import_reply(0, 1, 0)},
       centres_refused + "Cost Centres are not enabled; Category 'X'"},
  };
  // A new server for each case, so the scripted sequence starts at its first reply and the routes
  // hold one import only.
  for (const auto& c : cases) {
    FakeTally tally;
    // All the lists are empty, so the units, the item and the cost centre are missing and the
    // master requests do go out.
    tally.on("QXUnits", FakeTally::reply(wrap("")));
    tally.on("QXStockGroups", FakeTally::reply(wrap("")));
    tally.on("QXStockItems", FakeTally::reply(wrap("")));
    tally.on("QXCostCentres", FakeTally::reply(wrap("")));
    tally.on_sequence("All Masters", c.masters);
    tally.on("Vouchers", FakeTally::import_reply(1, 0, 0, {}, 9));
    tally.start();
    auto client = client_for(tally);
    auto v = purchase();
    // The item needs the first master request, and the tag on the next line the second and third.
    // Without both, the scripted replies would reach the wrong requests.
    v.inventory = {{.stock_item = "Gadget", .unit = "Pcs", .qty = 1, .amount = 10, .ledger = "S"}};
    v.legs[0].cost_centres = {{.name = "Pune", .amount = 1000}};
    auto got = run_task(client->import_voucher(v));
    const auto routes = tally.routes();
    if (c.error) {
      ASSERT_FALSE(got) << c.what;
      // The reply holds &apos;X&apos; and the expected text 'X', so the line errors must be
      // decoded before they are shown.
      EXPECT_EQ(got.error(), TallyError::responded(*c.error)) << c.what;
      // Searches the whole list of routes instead of its end, so a voucher sent at any point would
      // be noticed.
      EXPECT_EQ(std::count(routes.begin(), routes.end(), "Vouchers"), 0) << c.what;
    } else {
      ASSERT_TRUE(got) << c.what << ": " << got.error().debug();
      EXPECT_EQ(routes.back(), "Vouchers") << c.what;
    }
  }
}

// A note needs the invoice it is against, unless it is a commercial credit: that one goes as a
// new reference named by its own number.
TEST(ImportVoucher, NotesAgainstAnInvoiceOrCommercialCredit) {
  FakeTally tally;
  tally.on("Vouchers", FakeTally::import_reply(1, 0, 0, {}, 11));
  tally.start();
  auto client = client_for(tally);
  // Each direction puts one note through three states: no invoice, commercial credit, and an
  // invoice given.
  for (auto direction : {ports::VoucherDirection::CreditNote, ports::VoucherDirection::DebitNote}) {
    auto note = purchase();
    note.direction = direction;
    // The second direction comes after the first one's successful imports, so the count has to
    // start again from 0.
    tally.clear_requests();
    EXPECT_EQ(run_task(client->import_voucher(note)).error(),
              TallyError::responded(
                  "A credit or debit note needs the number of the invoice it is against."));
    EXPECT_EQ(tally.request_count(), 0u);

    // The invoice is still missing here; the flag alone lets the note pass. Its bill allocation is
    // a New Ref under the note's own number, INV-7.
    note.commercial_credit = true;
    auto got = run_task(client->import_voucher(note));
    ASSERT_TRUE(got) << got.error().debug();
    EXPECT_EQ(*got, 11);
    EXPECT_NE(tally.bodies().back().find("<BILLALLOCATIONS.LIST><NAME>INV-7</NAME><BILLTYPE>New "
                                         "Ref</BILLTYPE>"),
              std::string::npos);

    note.commercial_credit = false;
    // With the flag off again, the number is what lets the note through. The blanks around INV/3
    // must be gone from the request, where it stands as an Agst Ref.
    note.against_invoice = std::string(" INV/3 ");
    ASSERT_TRUE(run_task(client->import_voucher(note)));
    EXPECT_NE(tally.bodies().back().find("<BILLALLOCATIONS.LIST><NAME>INV/3</NAME><BILLTYPE>Agst "
                                         "Ref</BILLTYPE>"),
              std::string::npos);
  }
}

// The voucher's request creates only the ledgers Tally lacks, names compared trimmed and in any
// case; a ledger list that cannot be read leaves every ledger in.
TEST(ImportVoucher, CreatesOnlyTheLedgersTallyLacks) {
  // The ledger list is scripted twice, first readable and then refused, and the same voucher is
  // sent each time.
  FakeTally tally;
  tally.on("Vouchers", FakeTally::import_reply(1, 0, 0, {}, 5));
  tally.start();
  auto client = client_for(tally);
  auto v = purchase();
  // Brings the ledger "Input CGST" into the request, beside the party and the purchase ledger.
  v.cgst = 90;
  // Looks in the last request received, which after a successful import is the voucher, for a
  // create message with exactly this name.
  auto created = [&](std::string_view ledger) {
    return tally.bodies().back().find("<LEDGER NAME=\"" + std::string(ledger) +
                                      "\" ACTION=\"Create\">") != std::string::npos;
  };
  // "VENDOR" and " input cgst " differ from the voucher's names in case and blanks, and must still
  // count as held. Purchases is not listed, so it is the one to be created.
  tally.on("QXLedgerNames",
           FakeTally::reply(wrap("<LEDGER NAME=\"VENDOR\"/><LEDGER NAME=\" input cgst \"/>")));
  ASSERT_TRUE(run_task(client->import_voucher(v)));
  EXPECT_FALSE(created("Vendor"));
  EXPECT_FALSE(created("Input CGST"));
  EXPECT_TRUE(created("Purchases"));

  // The list now fails to read. The import still succeeds, and all three ledgers are in the
  // request to be created.
  tally.on("QXLedgerNames", FakeTally::company_refusal("C"));
  ASSERT_TRUE(run_task(client->import_voucher(v)));
  for (const char* ledger : {"Vendor", "Purchases", "Input CGST"}) EXPECT_TRUE(created(ledger));
}

// Tags of 0.004, or without a name, tag nothing: no cost centre is read, made or switched on.
TEST(ImportVoucher, UnusableCostCentreTagsSendNoMasterRequest) {
  FakeTally tally;
  tally.on("Vouchers", FakeTally::import_reply(1, 0, 0, {}, 9));
  tally.start();
  auto client = client_for(tally);
  // The first tag has a name but too small an amount, the second an amount but a blank name. The
  // third case puts one tag of each sort on the same leg, so that two unusable tags do not add up
  // to a usable one.
  const std::vector<std::vector<ports::CostCentreTag>> cases = {
      {{.name = "Pune", .amount = 0.004}},
      {{.name = "  ", .amount = 500}},
      {{.name = "", .amount = 500}, {.name = "Goa", .amount = 0.004}},
  };
  for (const auto& tags : cases) {
    auto v = purchase();
    v.legs[0].cost_centres = tags;
    tally.clear_requests();
    auto got = run_task(client->import_voucher(v));
    ASSERT_TRUE(got) << got.error().debug();
    // Neither QXCostCentres nor All Masters may appear, so the list, the creation and the ledger
    // alteration were all skipped.
    EXPECT_EQ(tally.routes(), (std::vector<std::string>{"QXLedgerNames", "Vouchers"}))
        << tags[0].name << " " << tags[0].amount;
  }
}

// One sequence of five voucher replies serves both kinds of import: the three payments take the
// first three, the two journals the rest. The calls depend on that order.
TEST(PaymentAndJournal, OutcomesAndTexts) {
  FakeTally tally;
  // The tag <LASTVCHID> has 11 characters, so the cut 14 characters after its start keeps all of
  // the id 124 and loses the closing tags. An id that can be read does not make a cut reply a
  // success.
  const std::string saved = FakeTally::import_reply(1, 0, 0, {}, 124).body;
  tally.on_sequence("Vouchers",
                    {FakeTally::import_reply(1, 0, 0, {}, 123), FakeTally::import_reply(1, 0, 0),
                     FakeTally::import_reply(1, 0, 0, {}, 0),
                     FakeTally::reply_cut_off(saved, saved.find("<LASTVCHID>") + 14),
                     FakeTally::import_reply(1, 0, 1, {}, 5)});
  tally.start();
  auto client = client_for(tally);
  ports::PaymentVoucher p{.company = "C",
                          .remote_id = "p",
                          .date = "2025-04-01",
                          .party_ledger = "V",
                          .bank_ledger = "HDFC",
                          .bank_group = "Bank Accounts",
                          .bill_ref = "B",
                          .amount = 10};
  EXPECT_EQ(*run_task(client->import_payment_voucher(p)), 123);
  // The second reply has its counts but no id, which leaves the save open. The third names id 0,
  // which is reported as not saved.
  EXPECT_EQ(run_task(client->import_payment_voucher(p)).error().text(),
            "Tally's reply gave no voucher id (LASTVCHID). Tally may have saved it; check before "
            "posting again.");
  EXPECT_EQ(run_task(client->import_payment_voucher(p)).error().text(),
            "Tally reported success but did not save it \u2014 it returned no voucher id.");
  // Its two lines balance, a debit and a credit of 1, so the cut reply is the reason for the
  // failure.
  ports::TallyJournalVoucher cut{.company = "C",
                                 .remote_id = "j0",
                                 .date = "2025-12-09",
                                 .lines = {{"A", 1, true}, {"B", 1, false}},
                                 .kind = "Journal"};
  EXPECT_EQ(run_task(client->import_journal_voucher(cut)).error().text(),
            "Tally's reply was cut off before it said whether it saved the voucher. Tally may have "
            "saved it; "
            "check before posting again.");
  // The kind is "contra", yet the expected text says Journal: the message uses that fixed word,
  // not the kind.
  ports::TallyJournalVoucher j{.company = "C",
                               .remote_id = "j",
                               .date = "2025-12-09",
                               .lines = {{"A", 1, true}, {"B", 1, false}},
                               .kind = "contra"};
  auto err = run_task(client->import_journal_voucher(j));
  ASSERT_FALSE(err);
  // Just the end is compared, because the long text before it is covered by the document voucher
  // test. The day is written without a leading zero, as 9-Dec-2025.
  EXPECT_TRUE(err.error().text().ends_with(" We sent it as a Journal voucher dated 9-Dec-2025."))
      << err.error().text();
}

// A journal's texts reach Tally trimmed, line breaks flattened: a note that ends in a line
// break, or a ledger picked with a blank after it, is the text itself.
TEST(PaymentAndJournal, JournalTextsAreSentTrimmed) {
  FakeTally tally;
  tally.on("Vouchers", FakeTally::import_reply(1, 0, 0, {}, 7));
  tally.start();
  auto client = client_for(tally);
  // Each text field here has blanks or line breaks around it, and the narration has one inside as
  // well: "\tRent for\nDecember\n" must arrive as "Rent for December", the inner break turned into
  // a space.
  ports::TallyJournalVoucher j{.company = " Acme & Co ",
                               .remote_id = " qx-j-1 ",
                               .date = "2025-12-09",
                               .number = " JV/7 ",
                               .lines = {{" Rent ", 1500, true}, {"Cash\n", 1500, false}},
                               .kind = "Journal",
                               .narration = std::string("\tRent for\nDecember\n")};
  ASSERT_TRUE(run_task(client->import_journal_voucher(j)));
  const std::string body = tally.bodies().back();
  // Searches for separate fragments, so the rest of the envelope may change without breaking this
  // test. The company shows that trimming and escaping both apply: " Acme & Co " becomes "Acme
  // &amp; Co".
  for (const char* part :
       {"<SVCURRENTCOMPANY>Acme &amp; Co</SVCURRENTCOMPANY>",
        "<VOUCHER REMOTEID=\"qx-j-1\" VCHTYPE=\"Journal\"", "<VOUCHERNUMBER>JV/7</VOUCHERNUMBER>",
        "<NARRATION>Rent for December</NARRATION>", "<LEDGERNAME>Rent</LEDGERNAME>",
        "<LEDGERNAME>Cash</LEDGERNAME>"}) {
    EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
  }
}

// TallyPrime wraps its import answer in an envelope, one element a line: every import reads it
// as it reads Tally.ERP 9's bare RESPONSE.
TEST(Imports, TallyPrimesEnvelopedAnswerReadsAsTheBareOne) {
  // One client goes through a table of import kinds, each answered in TallyPrime's enveloped form,
  // and the outcome has to be the one a bare RESPONSE would give.
  FakeTally tally;
  tally.on("QXCostCentres", FakeTally::reply(wrap("")));
  tally.on("QXLedgerNames", FakeTally::reply(wrap("")));
  tally.start();
  auto client = client_for(tally);
  using R = testing::ScriptedReply;
  using Outcome = std::optional<std::string>;  // the error's text, none for a success
  // Declared before the table because one of its lambdas captures it by reference.
  const ports::TallyJournalVoucher journal{.company = "C",
                                           .remote_id = "j",
                                           .date = "2025-12-09",
                                           .lines = {{"A", 1, true}, {"B", 1, false}},
                                           .kind = "Journal"};
  // route says which request the reply is scripted for, and run makes the call and reduces its
  // result to an Outcome.
  struct Case {
    const char* what;
    const char* route;
    R reply;
    std::function<Outcome(TallyClient&)> run;
    Outcome expected;
  } cases[] = {
      {"ledger made", "All Masters", FakeTally::prime_import_reply(1, 0, 0),
       [](TallyClient& c) -> Outcome {
         auto r = run_task(c.create_ledger("C", "Rent", "Indirect Expenses"));
         return r ? Outcome{} : r.error().text();
       },
       std::nullopt},
      {"ledger refused", "All Masters",
       FakeTally::prime_import_reply(0, 0, 0, {"Group &apos;Nope&apos; does not exist"}),
       [](TallyClient& c) -> Outcome {
         // The reply holds the group name between &apos; entities, so the expected text also shows
         // that they are decoded inside the envelope.
         auto r = run_task(c.create_ledger("C", "Rent", "Nope"));
         return r ? Outcome{} : r.error().text();
       },
       "Group 'Nope' does not exist"},
      {"cost centre made", "All Masters", FakeTally::prime_import_reply(1, 0, 0),
       [](TallyClient& c) -> Outcome {
         auto r = run_task(c.create_cost_centre("C", "Pune"));
         return r ? Outcome{} : r.error().text();
       },
       std::nullopt},
      {"journal saved", "Vouchers", FakeTally::prime_import_reply(1, 0, 0, {}, 91),
       [&](TallyClient& c) -> Outcome {
         auto r = run_task(c.import_journal_voucher(journal));
         if (!r) return r.error().text();
         // An unexpected id is turned into a text, so the failure prints it. A missing id shows as
         // -1.
         return *r == 91 ? Outcome{} : Outcome{"voucher id " + std::to_string(r->value_or(-1))};
       },
       std::nullopt},
      {"document voucher saved", "Vouchers", FakeTally::prime_import_reply(1, 0, 0, {}, 92),
       [](TallyClient& c) -> Outcome {
         auto r = run_task(c.import_voucher(purchase()));
         if (!r) return r.error().text();
         return *r == 92 ? Outcome{} : Outcome{"voucher id " + std::to_string(r->value_or(-1))};
       },
       std::nullopt},
      {"voucher deleted", "Vouchers", FakeTally::prime_import_reply(0, 0, 0, {}, -1, 1),
       [](TallyClient& c) -> Outcome {
         auto r = run_task(c.delete_voucher("C", {"V-1", "Purchase", "2025-04-01"}));
         if (!r) return r.error().text();
         // A false result is not an error of the client, so it is given a text of its own here;
         // otherwise it would pass for a success.
         return *r ? Outcome{} : Outcome{"not deleted"};
       },
       std::nullopt},
  };
  for (auto& c : cases) {
    // Replaces the answer of this case's route. The two empty lists scripted at the start stay, so
    // the cost centre and the document voucher find nothing known.
    tally.on(c.route, c.reply);
    EXPECT_EQ(c.run(*client), c.expected) << c.what;
  }
}

// Covers the three results of a deletion: true, false and an error. A reply that counts something
// other than DELETED gives false, while one that counts nothing is an error.
TEST(DeleteVoucher, CountsLineErrorsAndBlankIds) {
  struct Case {
    std::string reply;
    // Set exactly when error is empty.
    std::optional<bool> deleted;
    std::optional<std::string> error;
  } cases[] = {
      {"<RESPONSE><DELETED>1</DELETED></RESPONSE>", true, std::nullopt},
      {"<RESPONSE><DELETED>0</DELETED></RESPONSE>", false, std::nullopt},
      {"<RESPONSE><CREATED>0</CREATED></RESPONSE>", false, std::nullopt},
      {"<RESPONSE><LINEERROR>Voucher does not exist!</LINEERROR></RESPONSE>", false, std::nullopt},
      // Decoded as every import's line errors are.
      {"<RESPONSE><LINEERROR>Voucher does not exist!</LINEERROR><LINEERROR>Locked &amp; closed "
       "&apos;Q1&apos;"
       "</LINEERROR></RESPONSE>",
       std::nullopt, "Voucher does not exist!; Locked & closed 'Q1'"},
      // Cut off before it says: never "nothing deleted".
      {"<RESPONSE><CREATED>0</CREATED><ALTERED>0</ALTERED><DELE", std::nullopt,
       "Tally's reply was cut off before it said whether it deleted the voucher. Check the voucher "
       "in Tally "
       "before trying again."},
      {"<RESPONSE></RESPONSE>", std::nullopt,
       "Tally accepted the request but reported nothing. Check the right company is open, then try "
       "again."},
  };
  FakeTally tally;
  tally.start();
  auto client = client_for(tally);
  // In the mixed case, one line error says the voucher is gone and another that it is locked, so
  // the whole call fails and both are shown. The cut case still has CREATED and ALTERED counts,
  // which would read as "nothing deleted" if the closing tag were not checked first.
  for (const auto& c : cases) {
    tally.on("Vouchers", FakeTally::reply(c.reply));
    auto got = run_task(client->delete_voucher("C", {"V-1", "Purchase", "2025-04-01"}));
    if (c.error) {
      ASSERT_FALSE(got) << c.reply;
      EXPECT_EQ(got.error(), TallyError::responded(*c.error));
    } else {
      ASSERT_TRUE(got) << c.reply;
      EXPECT_EQ(*got, *c.deleted);
    }
  }
  // Clears the requests of the table, so that the count of 0 proves a blank REMOTEID is stopped
  // before sending.
  tally.clear_requests();
  EXPECT_EQ(run_task(client->delete_voucher("C", {"   ", "Purchase", ""})).error(),
            TallyError::responded("voucher delete needs the REMOTEID it was created with"));
  EXPECT_EQ(tally.request_count(), 0u);
}

// Deleting is safe to repeat: the voucher goes the first time, and Tally's "does not exist"
// answer the second time is no failure.
TEST(DeleteVoucher, TheSameVoucherTwiceFromTheDayBook) {
  // The day book answers in place of scripted replies and keeps what it is given, so the second
  // deletion meets the state that the first one left.
  FakeTally tally;
  testing::FakeDayBook day_book;
  day_book.install(tally);
  tally.start();
  auto client = client_for(tally);
  auto v = purchase();
  ASSERT_TRUE(run_task(client->import_voucher(v)));
  // The voucher is identified by the remote id it was imported with, doc-1, along with its type
  // and date.
  const ports::VoucherDeletion deletion{v.remote_id, "Purchase", v.date};
  // The first pass must report a deletion. The second gets "does not exist" from the day book,
  // which delete_voucher turns into false and not into an error.
  for (bool expected : {true, false}) {
    auto got = run_task(client->delete_voucher("C", deletion));
    ASSERT_TRUE(got) << got.error().debug();
    EXPECT_EQ(*got, expected);
  }
  EXPECT_TRUE(day_book.vouchers().empty());
  // The id is listed once, so the second request removed nothing.
  EXPECT_EQ(day_book.deleted(), std::vector<std::string>{v.remote_id});
}

// What the Day Book keeps of an imported voucher reads back as it was sent: names and the
// narration with "&", "<" and ">" come back as those characters, once escaped on the wire.
TEST(ImportVoucher, NamesWithEntitiesReadBackFromTheDayBook) {
  // Checks the texts at two places: as the day book holds them after the import, and as the client
  // reads them back. Escaping twice, or not decoding, would show at one of them.
  FakeTally tally;
  testing::FakeDayBook day_book;
  day_book.install(tally);
  tally.start();
  auto client = client_for(tally);
  auto v = purchase();
  v.party_ledger = "Bharat & Sons";
  // Puts all three characters into one ledger name. The party has just "&", and the narration has
  // all three again.
  v.legs[0].ledger = "Rates & <Taxes>";
  v.narration = "Bill 7 & 8 <May>";
  ASSERT_TRUE(run_task(client->import_voucher(v)));
  ASSERT_EQ(day_book.vouchers().size(), 1u);
  const auto held = day_book.vouchers().front();
  EXPECT_EQ(held.party_ledger, "Bharat & Sons");
  EXPECT_EQ(held.narration, "Bill 7 & 8 <May>");
  // The leg's ledger is looked up by its plain name, so it must have been decoded before the day
  // book recorded it.
  EXPECT_EQ(day_book.moved().count("Rates & <Taxes>"), 1u);

  using namespace std::chrono;
  // The voucher is dated 1 April, the first day of the range, so the start date has to be
  // included.
  auto read =
      run_task(client->pull_vouchers_between("C", year{2025} / April / 1, year{2025} / April / 30));
  ASSERT_TRUE(read) << read.error().debug();
  ASSERT_EQ(read->size(), 1u);
  const auto& got = read->front();
  EXPECT_EQ(got.party.value_or(""), "Bharat & Sons");
  EXPECT_EQ(got.narration.value_or(""), "Bill 7 & 8 <May>");
  std::vector<std::string> ledgers;
  for (const auto& e : got.entries) ledgers.emplace_back(e.ledger);
  // The order is checked as well: the party's entry comes before that of the leg.
  EXPECT_EQ(ledgers, (std::vector<std::string>{"Bharat & Sons", "Rates & <Taxes>"}));
}

// Tally takes a voucher only when the company holds every ledger it names, or the request
// creates it: a journal naming a ledger the company lacks is refused with Tally's line error and
// nothing is saved; a document voucher, which creates its ledgers in the same request, is taken.
TEST(ImportVoucher, ALedgerTheCompanyLacksIsRefused) {
  // Shows the difference between a journal, which relies on ledgers the company already has, and a
  // document voucher, which brings its own.
  FakeTally tally;
  testing::FakeDayBook day_book;
  day_book.install(tally);
  // From here on, the day book takes a voucher only if its ledgers are among these or have been
  // created since.
  day_book.hold_ledgers({"Rent", "Cash & Bank"});
  tally.on("All Masters", FakeTally::import_reply(1, 0, 0));
  tally.start();
  auto client = client_for(tally);
  // "rent" differs from the held "Rent" in case alone and is not the one refused. The second line
  // names a ledger the company does not have.
  ports::TallyJournalVoucher j{.company = "C",
                               .remote_id = "j-1",
                               .date = "2025-04-01",
                               .lines = {{"rent", 1500, true}, {"Petty <Cash>", 1500, false}},
                               .kind = "Journal"};
  auto refused = run_task(client->import_journal_voucher(j));
  ASSERT_FALSE(refused);
  // The name comes back with its angle brackets, so the line error was decoded before being shown.
  EXPECT_EQ(refused.error(), TallyError::responded("Ledger 'Petty <Cash>' does not exist!"));
  EXPECT_TRUE(day_book.vouchers().empty());

  // Changing this one name is enough for the same journal to be taken, which shows that the ledger
  // was the reason for the refusal.
  j.lines[1].ledger = "Cash & Bank";
  EXPECT_TRUE(run_task(client->import_journal_voucher(j)));
  auto v = purchase();  // its party and purchase ledgers are created by the request
  EXPECT_TRUE(run_task(client->import_voucher(v)));
  // The accepted journal and the document voucher. The refused journal left nothing behind.
  EXPECT_EQ(day_book.vouchers().size(), 2u);

  // A ledger made in Tally since (an All Masters create) is one the company holds.
  ASSERT_TRUE(run_task(client->create_ledger("C", "Petty <Cash>", "Cash-in-Hand")));
  // A new id makes this a separate voucher, not a second import of j-1, so the count can rise to
  // 3.
  j.remote_id = "j-2";
  j.lines[1].ledger = "Petty <Cash>";
  // The ledger name that was refused at first is now accepted, because create_ledger added it
  // through All Masters in between.
  auto taken = run_task(client->import_journal_voucher(j));
  EXPECT_TRUE(taken) << taken.error().debug();
  EXPECT_EQ(day_book.vouchers().size(), 3u);
}

}  // namespace
}  // namespace qx::adapters::tally
