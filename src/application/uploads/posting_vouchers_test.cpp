/*
 * Checks how cloud records become vouchers, with GoogleTest cases that run in memory on JSON
 * literals and small payment structs. The first tests pin the lenient readers and the paise
 * rounding, and the later ones rely on those rules when they check whole invoices, notes, leg
 * scaling and payments. Most tests walk a table of rows in which a record and its expected result
 * stand side by side, so a new rule usually means a new row. Expected money is written in paise
 * for invoices and in rupees for legs and payments. Refusals are compared by code or by full
 * wording, so changing a message breaks a test here.
 */
#include "application/uploads/posting_vouchers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qx::app::uploads {
namespace {

// Amounts are compared exactly, so a reader that returned 0 for bad text would fail against the
// expected empty optional.
TEST(PostingVouchers, AmountsReadGroupedOrNotAtAll) {
  struct Case {
    std::string text;
    std::optional<double> want;
  };
  // Commas must fall where grouping puts them: "1,000" and "1,00,000.50" both read, while "1,0"
  // and "1,0000" fail because the last group needs three digits. A leading or trailing comma, a
  // leading space, the empty text and a number too large for a double ("1e999") are refused as
  // well.
  const std::vector<Case> cases = {
      {"99.50", 99.5},        {"1,000", 1000},          {"1,00,000.50", 100000.5},
      {"-1,180", -1180},      {"1180", 1180},           {"1,0", std::nullopt},
      {",500", std::nullopt}, {"1,000,", std::nullopt}, {"1,0000", std::nullopt},
      {"NaN", std::nullopt},  {"inf", std::nullopt},    {"infinity", std::nullopt},
      {" 12", std::nullopt},  {"1e999", std::nullopt},  {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_amount_text(c.text), c.want) << c.text;
  // The double overload of the problem: a value that is not finite has no paise, so the answer is
  // empty and not some arbitrary integer.
  EXPECT_EQ(paise_of(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(paise_of(std::numeric_limits<double>::infinity()), std::nullopt);
  // 0.005 rupees is half a paisa and rounds away from zero to 1; the negative mirrors it to -1, so
  // a reversal cancels its original exactly.
  EXPECT_EQ(paise_of(0.005), 1);
  EXPECT_EQ(paise_of(-0.005), -1);
  // A flag is something that is not an amount and gives none, while null counts as absent and
  // gives 0. Callers depend on this difference to tell a bad figure from a missing one.
  EXPECT_EQ(json_f64_field(Json{{"a", true}}, "a"), std::nullopt) << "a flag is no amount";
  EXPECT_EQ(json_f64_field(Json{{"a", nullptr}}, "a"), 0.0);
}

TEST(PostingVouchers, FieldReadersGiveTheirEmptyAnswerForWhatIsNotThere) {
  // The date here has six bytes, fewer than the ten that issued_date_of keeps, so it must come
  // back whole and the cut must tolerate short text.
  const Json r = {{"twelve", 12}, {"half", 12.5},     {"none", nullptr},
                  {"flag", true}, {"text", " keep "}, {"issued_date", "1/4/25"}};
  // Text keeps its outer spaces, so a caller that needs a clean value has to trim it. Null, a flag
  // and an absent key all give the same empty string.
  for (const auto& [key, want] :
       std::vector<std::pair<const char*, std::string>>{{"twelve", "12"},
                                                        {"half", "12.5"},
                                                        {"none", ""},
                                                        {"flag", ""},
                                                        {"text", " keep "},
                                                        {"absent", ""}})
    EXPECT_EQ(json_text_field(r, key), want) << key;
  EXPECT_EQ(issued_date_of(r), "1/4/25");
  // A record that is an array has no members to look up; the reader answers with empty text and
  // must not throw.
  EXPECT_EQ(issued_date_of(Json::array()), "");

  struct IdCase {
    std::string candidate;
    Json record;
    std::optional<std::string> want;
  };
  // The candidate wins when it is all digits after trimming, and its leading zeros survive: " 0042
  // " gives "0042". Otherwise the record's id is used. An integer may be negative, and
  // 9223372036854775807, the largest signed 64-bit value, still passes, but 18446744073709551615
  // does not fit and gives none instead of wrapping to -1. A text id is trimmed and must be all
  // digits, so "17a" is refused.
  const std::vector<IdCase> ids = {
      {" 0042 ", Json::object(), "0042"},
      {"abc", {{"id", 17}}, "17"},
      {"abc", {{"id", -5}}, "-5"},
      {"abc", {{"id", " 18 "}}, "18"},
      {"abc", {{"id", "17a"}}, std::nullopt},
      {"abc", {{"id", 18446744073709551615ULL}}, std::nullopt},
      {"abc", {{"id", 9223372036854775807LL}}, "9223372036854775807"},
      {"", Json::object(), std::nullopt},
  };
  for (const auto& c : ids)
    EXPECT_EQ(json_numeric_id(c.candidate, &c.record), c.want) << c.record.dump();
  // The record pointer may be null; then only the candidate can supply an id.
  EXPECT_EQ(json_numeric_id("x", nullptr), std::nullopt);

  // Both parties sit in one document, so the result shows that the kind picks the side: a credit
  // note reads the client and a debit note the vendor, whose name of two spaces counts as blank.
  const Json doc = {{"client", {{"name", "Asha"}, {"gst_number", "29AB"}}},
                    {"vendor", {{"name", "  "}}}};
  EXPECT_EQ(party_name_and_gstin(doc, PostingKind::CreditNote),
            (std::pair<std::string, std::string>{"Asha", "29AB"}));
  EXPECT_EQ(party_name_and_gstin(doc, PostingKind::DebitNote), std::nullopt) << "a blank vendor";

  // Blankness is judged on the trimmed text, yet a number that passes is returned with its spaces:
  // " B-7 " stays as it is. A blank number, a missing key and a record that is not an object all
  // lead to the fallback.
  const Json numbered = {{"bill_number", " B-7 "}, {"invoice_number", "  "}};
  EXPECT_EQ(document_number_or(numbered, PostingKind::Purchase, "41"), " B-7 ");
  EXPECT_EQ(document_number_or(numbered, PostingKind::Sales, "41"), "41");
  EXPECT_EQ(document_number_or(numbered, PostingKind::CreditNote, "41"), "41");
  EXPECT_EQ(document_number_or(Json::array(), PostingKind::DebitNote, "41"), "41");
}

TEST(PostingVouchers, AnInvoiceIsBuiltInPaiseWithItsRoundOffAndNarration) {
  // The figures leave a gap on purpose: 1000 + 90 + 90 = 1180.00 against a total of 1180.40, so
  // the round-off is 118040 - 118000 = 40 paise. The total is grouped text while the other amounts
  // are numbers, so both forms are read in one document.
  const Json bill = {{"sub_total", 1000},
                     {"cgst", {{"amount", 90}}},
                     {"sgst", {{"amount", 90}}},
                     {"total_amount", "1,180.40"},
                     {"bill_number", "B-17"},
                     {"issued_date", "2025-04-01T10:00:00Z"},
                     {"narration", "  paid   in full "},
                     {"rcm_applicable", true}};
  // The GSTIN passed in is only spaces, and the voucher must then carry none at all instead of a
  // blank one.
  auto b = build_invoice_voucher(PostingKind::Purchase, "Acme", "QX-PI-9", "Purchases", "Ravi",
                                 std::string("  "), bill, "9");
  EXPECT_TRUE(b.unreadable.empty());
  EXPECT_EQ(b.taxable, 100000);
  EXPECT_EQ(b.total, 118040);
  EXPECT_EQ(b.round_off, 40);
  // The timestamp is cut to its first ten bytes, which leaves the plain date.
  EXPECT_EQ(b.voucher.date, "2025-04-01");
  EXPECT_EQ(b.voucher.voucher_number, "B-17");
  EXPECT_EQ(b.voucher.reference, "B-17");
  EXPECT_EQ(b.voucher.party_gstin, std::nullopt);
  // The remote id comes first, then the record's narration with its runs of spaces collapsed, then
  // the reverse-charge remark, joined by " | ".
  EXPECT_EQ(b.voucher.narration, "QX-PI-9 | paid in full | Reverse charge");
  ASSERT_EQ(b.voucher.legs.size(), 1u);
  EXPECT_EQ(b.voucher.legs[0].group, "Purchase Accounts");

  // A foreign document: each amount converted and rounded to paise once.
  const Json usd = {{"invoice_amount", 10.25},
                    {"total_amount", 10.25},
                    {"currency", " usd "},
                    {"exchange_rate", "80"},
                    {"narration", nullptr}};
  // The currency is trimmed and upper-cased and the rate may be text: 10.25 * 80 = 820.00 rupees,
  // or 82000 paise. Taxable and total convert alike, so no round-off appears.
  auto s =
      build_invoice_voucher(PostingKind::Sales, "Acme", "QX-SI-3", "Sales", "Client", {}, usd, "3");
  EXPECT_EQ(s.taxable, 82000);
  EXPECT_EQ(s.round_off, 0);
  // Without an invoice number the voucher has no reference, though the fallback "3" still appears
  // in the narration. A null narration is replaced by the import remark.
  EXPECT_EQ(s.voucher.reference, std::nullopt);
  EXPECT_EQ(s.voucher.narration,
            "QX-SI-3 | Imported from VaspUploads (3) | USD 10.25 @ 80.0000 = INR 820.00");

  // Amounts that do not read are named, never taken as nothing.
  auto bad = build_invoice_voucher(PostingKind::Purchase, "Acme", "QX-PI-1", "P", "V", {},
                                   Json{{"sub_total", "1O00"}, {"total_amount", "NaN"}}, "1");
  // Each bad member is listed under its JSON key, the taxable figure before the total. "1O00"
  // contains the letter O, so it does not read.
  EXPECT_EQ(bad.unreadable, (std::vector<std::string>{"sub_total", "total_amount"}));
}

TEST(PostingVouchers, CurrencyFiguresNumbersAndNarrationFollowTheirFallbacks) {
  // The three Paise fields are written in the order taxable, total, round_off in each row. An
  // empty reference means the voucher carries none.
  struct Case {
    const char* name;
    PostingKind kind;
    Json doc;
    Paise taxable, total, round_off;
    std::string number;
    std::optional<std::string> reference;
    std::string narration;
  };
  const Json taxes = {{"amount", 9}};
  // Rupees in any letter case or spacing ignore the rate of 80, which would otherwise give 800000
  // paise. Dollars without a rate convert at 1 and still show the conversion. The bill's taxable
  // is 11800 - 900 - 900 = 10000. A total of 0 counts as missing, so the sum 10000 + 900 = 10900
  // is used. A narration of spaces leaves the remote id alone, while an absent one brings the
  // import remark. A debit note keeps its own number but takes the supplier's, trimmed, as its
  // reference.
  const Case cases[] = {
      {"lower-case rupees", PostingKind::Sales,
       Json{{"invoice_amount", 100},
            {"total_amount", 100},
            {"currency", "inr"},
            {"exchange_rate", 80},
            {"invoice_number", "S-1"},
            {"narration", "x"}},
       10000, 10000, 0, "S-1", "S-1", "QX-1 | x"},
      {"rupees with spaces", PostingKind::Sales,
       Json{{"invoice_amount", 100},
            {"total_amount", 100},
            {"currency", "  Inr "},
            {"exchange_rate", 80},
            {"invoice_number", "S-1"},
            {"narration", "x"}},
       10000, 10000, 0, "S-1", "S-1", "QX-1 | x"},
      {"dollars without a rate", PostingKind::Sales,
       Json{{"invoice_amount", 100},
            {"total_amount", 100},
            {"currency", "USD"},
            {"invoice_number", "S-1"},
            {"narration", "x"}},
       10000, 10000, 0, "S-1", "S-1", "QX-1 | x | USD 100.00 @ 1.0000 = INR 100.00"},
      {"a bill with only an invoice amount: the total less its taxes", PostingKind::Purchase,
       Json{{"invoice_amount", 100},
            {"total_amount", 118},
            {"cgst", taxes},
            {"sgst", taxes},
            {"bill_number", "B-1"},
            {"narration", "x"}},
       10000, 11800, 0, "B-1", "B-1", "QX-1 | x"},
      {"no total: the sum", PostingKind::Sales,
       Json{{"invoice_amount", 100},
            {"total_amount", 0},
            {"igst", taxes},
            {"invoice_number", "S-1"},
            {"narration", "x"}},
       10000, 10900, 0, "S-1", "S-1", "QX-1 | x"},
      {"a narration of spaces", PostingKind::Sales,
       Json{{"invoice_amount", 1}, {"invoice_number", "S-1"}, {"narration", "   "}}, 100, 100, 0,
       "S-1", "S-1", "QX-1"},
      {"no number: the fallback and no reference", PostingKind::Sales,
       Json{{"invoice_amount", 1}, {"invoice_number", ""}}, 100, 100, 0, "77", std::nullopt,
       "QX-1 | Imported from VaspUploads (77)"},
      {"a debit note refers to the supplier's number", PostingKind::DebitNote,
       Json{{"invoice_amount", 1},
            {"debit_note_number", "DN-1"},
            {"supplier_note_number", " SN-9 "},
            {"narration", "x"}},
       100, 100, 0, "DN-1", "SN-9", "QX-1 | x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fallback "77" is the same for each row, so it shows up only where the document has no
    // usable number.
    auto b = build_invoice_voucher(c.kind, "Acme", "QX-1", "Ledger", "Party", {}, c.doc, "77");
    EXPECT_TRUE(b.unreadable.empty());
    EXPECT_EQ(b.taxable, c.taxable);
    EXPECT_EQ(b.total, c.total);
    EXPECT_EQ(b.round_off, c.round_off);
    EXPECT_EQ(b.voucher.voucher_number, c.number);
    EXPECT_EQ(b.voucher.reference, c.reference);
    EXPECT_EQ(b.voucher.narration, c.narration);
  }
}

TEST(PostingVouchers, LegsAreScaledToTheTotalToThePaisa) {
  // Runs the in-place scaling on legs that differ only in amount and hands back the amounts in leg
  // order.
  auto scaled = [](std::vector<double> amounts, double total) {
    std::vector<ports::ExpenseLeg> legs;
    for (double a : amounts) legs.push_back({.ledger = "L", .group = "G", .amount = a});
    scale_lines_to_total(legs, total);
    std::vector<double> out;
    for (const auto& l : legs) out.push_back(l.amount);
    return out;
  };
  // Each half scales to 49.995; rounding both up would give 100.00, a paisa too much, so the
  // second leg takes what is left, 49.99. The doubles are compared exactly.
  EXPECT_EQ(scaled({50, 50}, 99.99), (std::vector<double>{50.00, 49.99}));
  // The factor is 61 / 60, giving 10.1667, 20.3333 and 30.5; rounded to paise they add up to
  // 61.00.
  EXPECT_EQ(scaled({10, 20, 30}, 61), (std::vector<double>{10.17, 20.33, 30.50}));
  // Legs that sum to zero offer no proportion to scale by, so they stay at zero and the total is
  // not reached.
  EXPECT_EQ(scaled({0, 0}, 10), (std::vector<double>{0, 0}));
  EXPECT_EQ(scaled({12.5}, 80), (std::vector<double>{80}));
}

TEST(PostingVouchers, NotesAreCheckedBeforeTheyAreBuilt) {
  // A note that passes as a credit note. The original's type makes it a sales invoice, which is
  // why the same note fails when it is checked as a debit note.
  const Json good = {{"status", "booked"},
                     {"issued_date", "2025-04-01"},
                     {"original_document", {{"number", " INV-1 "}, {"type", "SalesInvoice"}}}};
  struct Case {
    std::string name;
    PostingKind kind;
    Json change;
    bool stock_sent;
    std::string code;  // empty: passes
  };
  // Status is compared trimmed and without regard to case. An inventory id marks a stock line as
  // number or text, but 0 and "0" do not. Stock lines are refused only when they were not sent
  // along. Cess of "0.00" passes, 0.01 is refused, and text that does not read is refused too
  // instead of counting as nothing. The date "2025-04-1" has nine characters, one short.
  const std::vector<Case> cases = {
      {"a booked credit note", PostingKind::CreditNote, {}, false, ""},
      {"cancelled",
       PostingKind::CreditNote,
       {{"status", "  Cancelled "}},
       false,
       "QX-UPLOAD-NOTE-STATUS"},
      {"a stock line not sent",
       PostingKind::CreditNote,
       {{"line_items", Json::array({{{"inventory_id", " 12 "}}})}},
       false,
       "QX-UPLOAD-NOTE-STOCK"},
      {"a stock line sent",
       PostingKind::CreditNote,
       {{"line_items", Json::array({{{"inventory_id", 12}}})}},
       true,
       ""},
      {"no stock in a zero id",
       PostingKind::CreditNote,
       {{"line_items", Json::array({{{"inventory_id", "0"}}, {{"inventory_id", 0}}})}},
       false,
       ""},
      {"a debit note on reverse charge",
       PostingKind::DebitNote,
       {{"rcm_applicable", true}, {"original_document", {{"number", "B-1"}}}},
       false,
       "QX-UPLOAD-NOTE-RCM"},
      {"a debit note against a sales invoice",
       PostingKind::DebitNote,
       {},
       false,
       "QX-UPLOAD-NOTE-ORIGINAL"},
      {"a commercial credit names no invoice",
       PostingKind::CreditNote,
       {{"commercial_credit", true}, {"original_document", nullptr}},
       false,
       ""},
      {"cess of nothing", PostingKind::CreditNote, {{"cess", {{"amount", "0.00"}}}}, false, ""},
      {"cess",
       PostingKind::CreditNote,
       {{"cess", {{"amount", 0.01}}}},
       false,
       "QX-UPLOAD-NOTE-CESS"},
      {"a cess that does not read",
       PostingKind::CreditNote,
       {{"cess", {{"amount", "n/a"}}}},
       false,
       "QX-UPLOAD-NOTE-CESS"},
      {"a short date",
       PostingKind::CreditNote,
       {{"issued_date", "2025-04-1"}},
       false,
       "QX-UPLOAD-NOTE-DATE"},
  };
  for (const auto& c : cases) {
    Json note = good;
    // Members are replaced whole, not merged: giving original_document only a number also drops
    // the type from the base note. The reverse-charge row needs that, or the sales type would
    // clash with a debit note.
    for (auto it = c.change.begin(); it != c.change.end(); ++it) note[it.key()] = it.value();
    auto checked = check_note_postable(c.kind, note, c.stock_sent);
    // GoogleTest evaluates the streamed text only on failure, so error() is not touched on a
    // result that succeeded.
    if (c.code.empty())
      EXPECT_TRUE(checked) << c.name << ": " << checked.error().display();
    else
      EXPECT_EQ(checked ? "" : std::string(checked.error().code()), c.code) << c.name;
  }
}

TEST(PostingVouchers, ANoteRefusalSaysWhyInItsOwnWordsAndWhatPassesEachCheck) {
  // The original has no type here, and a missing type is accepted for both kinds, so one base
  // serves credit and debit notes.
  const Json good = {{"status", "booked"},
                     {"issued_date", "2025-04-01T00:00"},
                     {"original_document", {{"number", "INV-1"}}}};
  // Works on a copy and overwrites whole top-level members. A null in the change stays in the note
  // as null; it does not remove the key.
  auto with = [&](Json change) {
    Json note = good;
    for (auto it = change.begin(); it != change.end(); ++it) note[it.key()] = it.value();
    return note;
  };
  struct Case {
    const char* name;
    PostingKind kind;
    Json note;
    std::string detail;  // empty: passes
  };
  // The wording shows the status trimmed and in lower case. A decimal 0.0 counts as a stock id,
  // unlike the integer 0, and a line that is not an object is skipped. The original's type is
  // matched with its letter case, so "purchaseinvoice" fails. The array at the end lacks both an
  // original and a date, and its message shows that the original is checked first.
  const Case cases[] = {
      {"approved", PostingKind::CreditNote, with({{"status", "approved"}}), ""},
      {"no status", PostingKind::DebitNote, with({{"status", nullptr}}), ""},
      {"a draft", PostingKind::DebitNote, with({{"status", " DRAFT"}}),
       "This debit note is draft in Quorvane, so it is not posted to Tally. Only a booked note "
       "is."},
      {"a stock line by a decimal zero", PostingKind::DebitNote,
       with({{"line_items", Json::array({{{"inventory_id", 0.0}}})}}),
       "This debit note returns stock items, and they were not sent with it, so Tally would not "
       "move the goods in its stock register. Nothing was sent. Post it again from its review."},
      {"no stock in a blank, false or null id", PostingKind::CreditNote,
       with({{"line_items", Json::array({{{"inventory_id", "  "}},
                                         {{"inventory_id", false}},
                                         {{"inventory_id", nullptr}},
                                         "not a line"})}}),
       ""},
      {"a credit note on reverse charge", PostingKind::CreditNote, with({{"rcm_applicable", true}}),
       ""},
      {"a debit note on reverse charge", PostingKind::DebitNote, with({{"rcm_applicable", true}}),
       "This debit note is against a bill on reverse charge. Debit notes against reverse-charge "
       "bills are not posted to Tally yet. Nothing was sent."},
      {"no original invoice", PostingKind::CreditNote, with({{"original_document", nullptr}}),
       "This credit note does not name the invoice it is against, and Tally needs it to settle "
       "the right bill. Open the credit note in Quorvane and choose its original invoice."},
      {"a credit note against a bill", PostingKind::CreditNote,
       with({{"original_document", {{"number", "B-1"}, {"type", "PurchaseInvoice"}}}}),
       "This credit note does not name the invoice it is against, and Tally needs it to settle "
       "the right bill. Open the credit note in Quorvane and choose its original invoice."},
      {"a type in another letter case", PostingKind::DebitNote,
       with({{"original_document", {{"number", "B-1"}, {"type", "purchaseinvoice"}}}}),
       "This debit note does not name the invoice it is against, and Tally needs it to settle the "
       "right bill. Open the debit note in Quorvane and choose its original invoice."},
      {"cess", PostingKind::DebitNote, with({{"cess", {{"amount", "5"}}}}),
       "This debit note carries cess, which is not posted to Tally yet. Nothing was sent."},
      {"no date", PostingKind::CreditNote, with({{"issued_date", "  2025-04-1  "}}),
       "This credit note has no issue date, so Tally cannot date its voucher."},
      {"not an object", PostingKind::CreditNote, Json::array(),
       "This credit note does not name the invoice it is against, and Tally needs it to settle "
       "the right bill. Open the credit note in Quorvane and choose its original invoice."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stock lines are reported as not sent in all rows, so a row with a real stock id must be
    // refused.
    auto checked = check_note_postable(c.kind, c.note, false);
    if (c.detail.empty()) {
      EXPECT_TRUE(checked) << checked.error().detail();
      continue;
    }
    // Stops the test if the note passed, because the lines below read an error that would not
    // exist.
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().kind(), AppError::Kind::InvalidInput);
    EXPECT_EQ(checked.error().detail(), c.detail);
    EXPECT_EQ(checked.error().correlation_id().size(), 36u);
  }

  // The voucher of a note settles its invoice, unless it is a commercial credit.
  auto credit = build_invoice_voucher(
      PostingKind::CreditNote, "Acme", "QX-CN-4", "Sales Returns", "Client", {},
      Json{{"invoice_amount", 10}, {"original_document", {{"number", " INV-1 "}}}}, "4");
  // The invoice number is trimmed so that it can match the bill's own reference.
  EXPECT_EQ(credit.voucher.against_invoice, "INV-1");
  EXPECT_FALSE(credit.voucher.commercial_credit);
  EXPECT_EQ(credit.voucher.legs.at(0).group, "Sales Accounts");
  // The original's number is blank, so no invoice is settled, and the commercial flag is carried
  // over to the voucher.
  auto commercial =
      build_invoice_voucher(PostingKind::DebitNote, "Acme", "QX-DN-5", "Purchases", "Supplier", {},
                            Json{{"invoice_amount", 10},
                                 {"commercial_credit", true},
                                 {"original_document", {{"number", " "}}}},
                            "5");
  EXPECT_EQ(commercial.voucher.against_invoice, std::nullopt);
  EXPECT_TRUE(commercial.voucher.commercial_credit);
  EXPECT_EQ(commercial.voucher.legs.at(0).group, "Purchase Accounts");
}

TEST(PostingVouchers, APaymentIsBuiltOrRefusedForWhatItLacks) {
  // A payment that passes, with three gaps for the builder to fill or tidy: a padded party ledger,
  // no bank group, and a charge whose group is only spaces. The checks below show the trimmed name
  // and the default groups.
  const PaymentPush base{.kind = "purchase",
                         .payment_id = 55,
                         .date = "2025-04-01",
                         .amount = 1000,
                         .party_ledger = " Ravi ",
                         .bank_ledger = "HDFC",
                         .bill_ref = "B-17",
                         .mode = "transfer",
                         .charges = {{"Bank Charges", "  ", 10}}};
  auto v = build_payment_voucher("Acme", false, base);
  ASSERT_TRUE(v) << v.error().display();
  EXPECT_EQ(v->narration, "QX-PAY-55 | Paid by transfer against B-17 (VaspUploads)");
  EXPECT_EQ(v->party_ledger, "Ravi");
  EXPECT_EQ(v->bank_group, "Bank Accounts");
  EXPECT_EQ(v->charges.at(0).group, "Indirect Expenses");

  // An advance settles no bill, so an empty bill_ref is allowed and the payment's remote id takes
  // its place. The blank mode is left out of the narration, and the receipt flag turns "Paid" into
  // "Received".
  PaymentPush advance = base;
  advance.advance = true;
  advance.bill_ref = "";
  advance.mode = "  ";
  auto a = build_payment_voucher("Acme", true, advance);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->bill_ref, "QX-PAY-55");
  EXPECT_EQ(a->narration, "QX-PAY-55 | Received on account, as an advance (Quorvane)");
  // A blank payment number is no number: the reference is the payment's own id.
  advance.payment_id = 42;
  advance.payment_number = "  ";
  auto blank = build_payment_voucher("Acme", true, advance);
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->bill_ref, "QX-PAY-42");
  advance.payment_number = " PV-9 ";
  // A real payment number, trimmed, goes ahead of the payment's id as the reference of an advance.
  EXPECT_EQ(build_payment_voucher("Acme", true, advance)->bill_ref, "PV-9");

  // Each change is applied to a fresh copy of the base, so the cases cannot affect one another. An
  // empty string means the payment was accepted; otherwise the refusal's wording is returned.
  auto refused = [&](auto change, bool receipt = false) {
    PaymentPush p = base;
    change(p);
    auto r = build_payment_voucher("Acme", receipt, p);
    return r ? std::string() : r.error().detail();
  };
  auto what = [](std::string w) {
    return "The payment has no " + w + ", so it was not posted to Tally.";
  };
  // NaN compares false with everything, so a plain test for amounts at or below zero would let it
  // through.
  EXPECT_EQ(refused([](PaymentPush& p) { p.amount = std::nan(""); }), what("amount"));
  EXPECT_EQ(refused([](PaymentPush& p) { p.amount = -5; }), what("amount"));
  // Both ledgers are blank, and the message names the party: only the first gap found is reported,
  // in a fixed order.
  EXPECT_EQ(refused([](PaymentPush& p) {
              p.party_ledger = " ";
              p.bank_ledger = "";
            }),
            what("party ledger"));
  // "01/04/2025" is ten characters long, just like a valid date, so length alone cannot be the
  // test.
  EXPECT_EQ(refused([](PaymentPush& p) { p.date = "01/04/2025"; }), what("date"));
  EXPECT_EQ(refused([](PaymentPush& p) { p.charges[0].amount = INFINITY; }),
            what("amount for a bank charge"));
  EXPECT_EQ(refused([](PaymentPush& p) { p.charges[0].amount = 0; }),
            what("amount for a bank charge"));
  // The base is not an advance, so here a blank bill reference is refused instead of being
  // replaced by the payment's id.
  EXPECT_EQ(refused([](PaymentPush& p) { p.bill_ref = "  "; }), what("bill reference"));
  EXPECT_EQ(refused([](PaymentPush& p) { p.charges[0].ledger = " \t "; }),
            what("ledger for a bank charge"));
  // On a receipt the charges come out of what reaches the bank: 100 - 100 leaves 0, and a voucher
  // with nothing for the bank is refused.
  EXPECT_EQ(refused(
                [](PaymentPush& p) {
                  p.amount = 100;
                  p.charges[0].amount = 100;
                },
                true),
            what("money left for the bank after its charges"));
  // The same figures pass for a payment, so the check on what is left for the bank must stay tied
  // to receipts.
  EXPECT_EQ(refused(
                [](PaymentPush& p) {
                  p.amount = 100;
                  p.charges[0].amount = 100;
                },
                false),
            "");
  // A refusal would turn into false through value_or, so true shows both that the kind was
  // accepted and that it is a receipt.
  EXPECT_EQ(require_payable_kind("sales").value_or(false), true);
  // A known kind that cannot be paid and a word that is no kind at all get different codes, so the
  // two checks must stay separate.
  EXPECT_EQ(require_payable_kind("debit_note").error().code(), "QX-UPLOAD-PAYMENT-KIND");
  EXPECT_EQ(require_payable_kind("cheese").error().code(), "QX-UPLOAD-KIND");
}

}  // namespace
}  // namespace qx::app::uploads
