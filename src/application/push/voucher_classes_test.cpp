/*
 * Checks the path from a Tally voucher's type name to its cloud record. Rows from the fixtures go
 * through index_voucher_types, the attach step writes base type, GUID and numbering method onto a
 * voucher, and classify_voucher then reads that voucher, so attaching has to come first.
 * Table-driven cases cover the bounds of the parent chain, the order of the decisions, the turning
 * of payments into journals, dates and group depth. Tests share no state: each builds its own
 * index or maps, and outcomes of classification are compared as short texts.
 */
#include "application/push/voucher_classes.hpp"

#include <gtest/gtest.h>

#include "application/push/push_fixtures.hpp"
#include "application/push/voucher_records.hpp"

namespace qx::app::push {
namespace {

namespace fx = fixtures;

// Turns an outcome into one text, such as "sales_invoice/sales" or "held:stock", so a table row
// can state it and a failure prints it. The final dereference relies on a class that is neither
// Record nor Held being Skipped.
std::string describe(const VoucherClass& c) {
  if (auto* k = c.record()) return std::string(k->resource_type) + "/" + std::string(k->kind);
  if (auto r = c.hold_reason()) return "held:" + std::string(to_text(*r));
  return "skipped:" + std::string(to_text(*c.skip_reason()));
}

// The limit counts names examined, starting type included, so these two chains sit on either side
// of 16.
TEST(VoucherClasses, BaseTypeFollowsTheParentChainWithinItsBounds) {
  auto rows = fx::company_types();
  // A chain of 16 custom types above Sales: the 16th step is never taken.
  for (int i = 0; i < 16; ++i)
    rows.push_back(fx::type("Deep " + std::to_string(i),
                            i == 15 ? std::string("Sales") : "Deep " + std::to_string(i + 1)));
  // Near 0 to Near 14 are 15 names, which makes Sales the 16th and last one examined, so Near 0
  // resolves. Deep 0 to Deep 15 already use up the 16, Sales would be the 17th, and Deep 0 gets no
  // base type.
  rows.push_back(fx::type("Near 0", "Near 1"));
  for (int i = 1; i < 15; ++i)
    rows.push_back(fx::type("Near " + std::to_string(i),
                            i == 14 ? std::string("Sales") : "Near " + std::to_string(i + 1)));
  const auto index = index_voucher_types(rows);
  struct Case {
    std::string name;
    std::optional<std::string> base;
  } cases[] = {
      {"Cash Sales", "sales"},  {"  CASH sales ", "sales"}, {"Debit Note", "debit note"},
      {"Loop A", std::nullopt}, {"Unknown", std::nullopt},  {"Deep 0", std::nullopt},
      {"Near 0", "sales"},      {"payroll", "payroll"},     {"", std::nullopt},
  };
  // The odd spelling "  CASH sales " must reach the same row as "Cash Sales", because lookups go
  // through index_key. A loop, an unlisted name and an empty name each end in nullopt rather than
  // an error.
  for (const auto& c : cases)
    EXPECT_EQ(resolve_base_voucher_type(c.name, index), c.base) << "'" << c.name << "'";

  // "Sales" has no row here and still resolves, since a predefined name answers for itself. "Cash
  // Sales" has a row but neither a parent nor a predefined name, so its chain ends without an
  // answer.
  const auto no_parents = index_voucher_types({fx::type("Cash Sales", std::nullopt)});
  EXPECT_EQ(resolve_base_voucher_type("Sales", no_parents), "sales");
  EXPECT_EQ(resolve_base_voucher_type("Cash Sales", no_parents), std::nullopt);
}

// Lower-casing ASCII letters alone would leave the É as it is, and the lower-case spelling would
// then miss the row.
TEST(VoucherClasses, UnicodeNamesIndexByTheirFullLowerCase) {
  const auto index = index_voucher_types({fx::type("ÉCHANGE Sales", "Sales")});
  EXPECT_NE(find_voucher_type(index, "échange sales"), nullptr);
  EXPECT_EQ(resolve_base_voucher_type(" Échange SALES", index), "sales");
}

// The lookup takes a base type and walks no chain, which is why "Cash Sales" is unknown here
// although it resolves to sales through an index. Unknown names are held, not skipped, so they can
// still be sent once the type becomes known.
TEST(VoucherClasses, ClassifyVoucherTypeTable) {
  struct Case {
    const char* base;
    const char* want;
  } cases[] = {
      {"sales", "sales_invoice/sales"},
      {" Purchase ", "purchase_invoice/purchase"},
      {"contra", "journal_entry/contra"},
      {"payroll", "journal_entry/journal"},
      {"JOURNAL", "journal_entry/journal"},
      {"receipt", "invoice_payment/receipt"},
      {"payment", "invoice_payment/payment"},
      {"credit note", "credit_note/credit_note"},
      {"debit note", "debit_note/debit_note"},
      {"sales order", "sales_order/sales_order"},
      {"purchase order", "purchase_order/purchase_order"},
      {"receipt note", "stock_voucher/receipt_note"},
      {"delivery note", "stock_voucher/delivery_note"},
      {"rejections in", "stock_voucher/rejection_in"},
      {"rejections out", "stock_voucher/rejection_out"},
      {"stock journal", "stock_voucher/stock_journal"},
      {"physical stock", "stock_voucher/physical_stock"},
      {"memorandum", "skipped:non_posting"},
      {"reversing journal", "skipped:non_posting"},
      {"attendance", "skipped:non_posting"},
      {"material in", "held:stock"},
      {"job work in order", "held:stock"},
      {"job work out order", "held:stock"},
      {"  \tJob Work Out Order  ", "held:stock"},  // longer than any kind until trimmed
      {"job work out orders", "held:unknown_type"},
      {"reversing journal of the year", "held:unknown_type"},
      {"", "held:unknown_type"},
      {"Cash Sales", "held:unknown_type"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(classify_voucher_type(c.base)), c.want) << c.base;
}

// Pins which rule wins when several could apply. Clearing the entries skips a Sales voucher but
// not a Sales Order or a Production one, and a missing number holds Cash Sales but not Manual
// Sales, whose numbering method differs.
TEST(VoucherClasses, ClassifyVoucherDecidesInOrder) {
  const auto index = index_voucher_types(fx::company_types());
  struct Case {
    const char* name;
    ports::TallyVoucher v;
    const char* want;
  };
  // Builds a fresh voucher for each case and lets the case alter only the field it is about, so
  // the other rules see the fixture's ordinary values.
  auto v = [](const char* type, auto&& change) {
    auto x = fx::voucher("g", type);
    change(x);
    return x;
  };
  auto same = [](ports::TallyVoucher&) {};
  std::vector<Case> cases = {
      {"two levels below Sales", v("Cash Sales", same), "sales_invoice/sales"},
      {"optional beats everything", v("Cash Sales", [](auto& x) { x.is_optional = true; }),
       "skipped:optional"},
      {"type loop", v("Loop A", same), "held:unknown_type"},
      {"type not in Tally's list", v("Unknown", same), "held:unknown_type"},
      {"stock-only type", v("Material In", same), "held:stock"},
      {"memorandum", v("Memorandum", same), "skipped:non_posting"},
      {"sales without ledger lines", v("Sales", [](auto& x) { x.entries.clear(); }),
       "skipped:no_ledger_lines"},
      {"order without ledger lines", v("Sales Order", [](auto& x) { x.entries.clear(); }),
       "sales_order/sales_order"},
      {"manufacturing journal", v("Production", [](auto& x) { x.entries.clear(); }),
       "stock_voucher/manufacturing"},
      {"plain stock journal", v("Stock Journal", same), "stock_voucher/stock_journal"},
      {"auto-numbered, blank number", v("Sales", [](auto& x) { x.voucher_number = "  "; }),
       "held:awaiting_number"},
      {"auto-numbered, <AUTO>", v("Sales", [](auto& x) { x.voucher_number = "<AUTO>"; }),
       "held:awaiting_number"},
      {"auto-numbered, no number",
       v("Cash Sales", [](auto& x) { x.voucher_number = std::nullopt; }), "held:awaiting_number"},
      {"numbered None", v("Manual Sales", [](auto& x) { x.voucher_number = std::nullopt; }),
       "sales_invoice/sales"},
  };
  for (auto& c : cases) {
    // Must run before classify_voucher, which depends on the base type and numbering method
    // written here. It changes the voucher, hence the non-const loop variable.
    attach_voucher_type(index, c.v);
    EXPECT_EQ(describe(classify_voucher(c.v, index)), c.want) << c.name;
  }
}

// A read's rows have each type name worked out once and their texts from one arena: every
// row must end as it would through attach_voucher_type on its own, including the rows whose
// type is not in the index (their GUID and numbering method are left as they were).
TEST(VoucherClasses, AttachingAReadsRowsGivesWhatEachRowGetsAlone) {
  const auto index = index_voucher_types(fx::company_types());
  std::vector<ports::TallyVoucher> rows;
  // Repeats and spelling variants are deliberate: " sales " and "SALES" share an index key with
  // "Sales" but are different texts, so answers kept per name must agree for each of them.
  for (const char* name : {"Sales", "Cash Sales", " sales ", "SALES", "Cash Sales", "Production",
                           "Unknown", "Manual Sales", "Loop A", "", "Sales", "Unknown"}) {
    auto v = fx::voucher("g", name);
    // Filling the fields beforehand shows which ones attaching overwrites and which it leaves;
    // with empty fields the two could not be told apart for a type outside the index.
    v.voucher_type_guid = "stale";
    v.numbering_method = "stale";
    v.reserved_type = "stale";
    rows.push_back(std::move(v));
  }
  // The copy has to be taken before either attach runs, so that both start from the same stale
  // values.
  auto alone = rows;
  for (auto& v : alone) attach_voucher_type(index, v);
  attach_voucher_types(index, rows);
  // Stops the test on a size mismatch, as the loop below indexes both vectors by the same
  // position.
  ASSERT_EQ(rows.size(), alone.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], alone[i]) << i;
  EXPECT_EQ(rows[6].voucher_type_guid, "stale");  // not in the index
  // The base type is replaced even when none is found, so a stale one cannot steer classification;
  // GUID and method change only when a row exists.
  EXPECT_EQ(rows[6].reserved_type, std::nullopt);
  EXPECT_EQ(rows[2].voucher_type_guid, "vt-Sales");
}

TEST(VoucherClasses, AnEmptyIndexOnlyKnowsPredefinedNames) {
  const VoucherTypeIndex empty = index_voucher_types({});
  auto sales = fx::voucher("a", "Sales");
  sales.voucher_number = std::nullopt;  // no method anywhere: not held for its number
  auto custom = fx::voucher("b", "Cash Sales");
  auto stock = fx::voucher("c", "Stock Journal");
  // Iterates over pointers so that the attached values land in the named vouchers checked below,
  // not in copies.
  for (auto* v : {&sales, &custom, &stock}) attach_voucher_type(empty, *v);
  EXPECT_EQ(describe(classify_voucher(sales, empty)), "sales_invoice/sales");
  EXPECT_EQ(describe(classify_voucher(custom, empty)), "held:unknown_type");
  // With no rows nothing can mark the type as a manufacturing journal, so it stays a plain stock
  // journal.
  EXPECT_EQ(describe(classify_voucher(stock, empty)), "stock_voucher/stock_journal");
  EXPECT_FALSE(sales.voucher_type_guid.has_value());
}

TEST(VoucherClasses, NumberingMethodOfATypeAndItsChain) {
  auto own_default = fx::type("Own Default", "Sales");
  // "Default" as a type's own method defers to its series. The series named " default " then wins
  // over "Branch", although it comes second, because the name is trimmed and compared without
  // case.
  own_default.numbering_method = "Default";
  own_default.series = {fx::series("Branch", "Manual"),
                        fx::series(" default ", "Automatic (Manual Override)")};
  auto first_series = fx::type("First Series", "Sales");
  // No series is named Default, so the first one counts and its method is trimmed to "Manual".
  first_series.series = {fx::series("Branch", " Manual "), fx::series("Other", "Automatic")};
  auto inherits = fx::type("Inherits", "First Series");
  auto bare = fx::type("Bare", std::nullopt);
  const auto index = index_voucher_types({own_default, first_series, inherits, bare});
  EXPECT_EQ(voucher_type_numbering_method(own_default), "Automatic (Manual Override)");
  EXPECT_EQ(voucher_type_numbering_method(first_series), "Manual");
  // Inherits has no method of its own, as the direct lookup below shows; the value comes from its
  // parent First Series.
  EXPECT_EQ(effective_numbering_method(index, "Inherits"), "Manual");
  EXPECT_EQ(voucher_type_numbering_method(inherits), std::nullopt);
  EXPECT_EQ(effective_numbering_method(index, "Bare"), std::nullopt);

  auto v = fx::voucher("g", "inherits");
  attach_voucher_type(index, v);
  EXPECT_EQ(v.voucher_type_guid, "vt-Inherits");
  EXPECT_EQ(v.numbering_method, "Manual");
  EXPECT_EQ(v.reserved_type, "sales");  // a predefined name ends the chain, listed or not
}

TEST(VoucherClasses, PaymentsAndReceiptsSettlingNoBillOrMovingNoMoneyAreJournals) {
  // Tally names the top group as the primary group; the bank and cash groups are on the chain,
  // one or two groups up.
  const std::vector<ports::TallyGroup> chart = {
      {"g1", "Bank Accounts", "Current Assets", "Current Assets", 1, false},
      {"g2", " cash-in-hand ", "Current Assets", "Current Assets", 2, false},
      {"g3", "Mumbai Banks", "Bank Accounts", "Current Assets", 3, false},
      {"g4", "Bank Accounts Old", "Current Assets", "Current Assets", 4, false},
  };
  const std::vector<ports::TallyLedger> ledgers = {
      fixtures::ledger("HDFC Bank", "Bank Accounts", "Current Assets"),
      fixtures::ledger("Cash", " cash-in-hand ", "Current Assets"),
      fixtures::ledger("ICICI Fort", "Mumbai Banks", "Current Assets"),
      fixtures::ledger("Petty Cash", "Cash Boxes", "Cash-in-Hand"),
      fixtures::ledger("Old Bank", "Bank Accounts Old", "Current Assets"),
      fixtures::ledger("Rent", "Indirect Expenses"),
      fixtures::ledger("Supplier 000002", "Sundry Creditors", "Current Liabilities")};
  // Four ledgers qualify. HDFC Bank and Cash match by parent, ICICI Fort by one link from Mumbai
  // Banks to Bank Accounts, and Petty Cash by its primary group, its parent not being in the
  // chart. Old Bank does not, as group names are compared whole.
  const CashOrBankLedgers groups = cash_or_bank_ledgers(ledgers, group_parents(chart));
  const RecordKind payment{"invoice_payment", "payment"};
  // The bill sits on the first entry and the money ledger is usually the second, so the two
  // conditions must be gathered across entries rather than met by a single one.
  auto make = [](std::string a, std::string b, std::optional<std::string> bill) {
    ports::TallyVoucher v;
    v.entries.push_back(fixtures::entry(a, "-500.00", true, bill));
    v.entries.push_back(fixtures::entry(b, "500.00", false));
    return v;
  };
  struct Case {
    const char* name;
    ports::TallyVoucher v;
    RecordKind want;
  } cases[] = {
      {"bank and Agst Ref", make("Supplier 000002", "HDFC Bank", " Agst Ref"), payment},
      {"cash and New Ref", make("Supplier 000002", "Cash", "new ref"), payment},
      {"bank two groups down", make("Supplier 000002", "ICICI Fort", "Agst Ref"), payment},
      {"cash as the primary group", make("Supplier 000002", "Petty Cash", "New Ref"), payment},
      {"a look-alike bank group",
       make("Supplier 000002", "Old Bank", "Agst Ref"),
       {"journal_entry", "journal"}},
      {"bank, no bill",
       make("Supplier 000002", "HDFC Bank", std::nullopt),
       {"journal_entry", "journal"}},
      {"bill between expense ledgers",
       make("Rent", "Supplier 000002", "New Ref"),
       {"journal_entry", "journal"}},
      {"On Account bill",
       make("Supplier 000002", "HDFC Bank", "On Account"),
       {"journal_entry", "journal"}},
      {"no entries", ports::TallyVoucher{}, {"journal_entry", "journal"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refine_payment_kind(c.v, groups, payment), c.want) << c.name;
  // An empty voucher turns a payment into a journal, yet a sales kind passes through untouched
  // because only invoice_payment kinds are refined.
  RecordKind sales{"sales_invoice", "sales"};
  EXPECT_EQ(refine_payment_kind(ports::TallyVoucher{}, groups, sales), sales);
}

// Two-digit years split between 69 (2069) and 70 (1970). Eight digits are split by position with
// no calendar check, so 20241399 gives 2024-13-99, while 31-Feb-24 is not a real day and comes
// back as text. Callers cannot assume the result is a date.
TEST(VoucherClasses, TallyDatesNormalise) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"20240401", "2024-04-01"},    {"1-Apr-24", "2024-04-01"},
      {"01-apr-2024", "2024-04-01"}, {" 2024-04-01 ", "2024-04-01"},
      {"April 1", "April 1"},        {"31-Dec-69", "2069-12-31"},
      {"1-Jan-70", "1970-01-01"},    {"20241399", "2024-13-99"},
      {"31-Feb-24", "31-Feb-24"},    {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_tally_date(c.in), c.want) << c.in;
}

TEST(VoucherClasses, GroupDepthAndRecommendedGroups) {
  TextMap<std::string> parents{{"Sundry Debtors", "Current Assets"},
                               {"Debtors North", "Sundry Debtors"},
                               {"Orphan", "Missing"},
                               {"A", "B"},
                               {"B", "A"}};
  EXPECT_EQ(group_depth("Current Assets", parents, 64), 0u);
  EXPECT_EQ(group_depth("Orphan", parents, 64), 1u);
  EXPECT_EQ(group_depth("Debtors North", parents, 64), 2u);
  // A and B are each other's parent, so only the limit ends the walk and the depth equals it.
  // Orphan counts 1 because the link to Missing exists even though Missing has no entry.
  EXPECT_EQ(group_depth("A", parents, 64), 64u);
  EXPECT_TRUE(is_recommended_group("  Loans & Advances (Asset) "));
  EXPECT_FALSE(is_recommended_group("Sundry Debtors"));
}

}  // namespace
}  // namespace qx::app::push
