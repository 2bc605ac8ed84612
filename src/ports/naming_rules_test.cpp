/*
 * Pins the naming rules, the parsing of document kinds and dashboard sections, and the query pairs
 * built for the activity log. Most tests walk a table of inputs and expected results and print the
 * input on a mismatch, so a new case is usually one more row. The records are small local structs,
 * which the templates accept because they reach fields by member name or through a lambda.
 */
#include "ports/naming_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/activity_log_query.hpp"
#include "ports/vocabularies.hpp"

namespace qx::ports {
namespace {

TEST(NamingRules, OwnerOrAdminRole) {
  struct Company {
    std::optional<std::string> role;
  };
  // Padding is forgiven but letter case is not: " company_admin\t" passes and "Company_Owner"
  // fails. An absent role and an empty one both give false.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"company_owner", true},   {" company_admin\t", true}, {"Company_Owner", false},
      {"company_member", false}, {std::nullopt, false},      {"", false},
  };
  for (const auto& [role, expected] : cases)
    EXPECT_EQ(is_company_owner_or_admin(Company{role}), expected) << role.value_or("<none>");
}

struct Named {
  std::optional<std::string> name;
};

TEST(NamingRules, DefaultEntryAndResolvedName) {
  // Returns the optional by value, so each call makes a temporary. This exercises the reference
  // binding in default_entry and resolve_default_name that keeps the text alive while it is
  // viewed.
  const auto name_of = [](const Named& n) { return n.name; };
  const std::vector<Named> with_default = {{"Main"}, {" DEFAULT "}, {"Other"}};
  const std::vector<Named> without = {{" First "}, {"Second"}};
  const std::vector<Named> empty;

  // Addresses are compared, so the result has to point into the caller's list; a pointer to a copy
  // would fail.
  EXPECT_EQ(default_entry(with_default, name_of), &with_default[1]);
  EXPECT_EQ(default_entry(without, name_of), &without[0]);
  EXPECT_EQ(default_entry(empty, name_of), nullptr);

  struct Case {
    std::optional<std::string_view> own;
    const std::vector<Named>* list;
    std::optional<std::string> expected;
  };
  // " Default " counts as no name of its own, so the list decides: its entry " DEFAULT " comes
  // back trimmed but with its capitals, as "DEFAULT". With no such entry in the list, " First " is
  // used and gives "First".
  const std::vector<Case> cases = {
      {" Own ", &with_default, "Own"}, {" Default ", &with_default, "DEFAULT"},
      {"dEfAuLt", &without, "First"},  {std::nullopt, &without, "First"},
      {"   ", &without, "First"},      {std::nullopt, &empty, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_default_name(c.own, *c.list, name_of), c.expected)
        << std::string(c.own.value_or("<none>"));
  // default_entry still returns this entry, being the first, and the blank check in
  // resolve_default_name then turns it into no name.
  const std::vector<Named> blank_first = {{"  "}};
  EXPECT_EQ(resolve_default_name(std::nullopt, blank_first, name_of), std::nullopt);
}

TEST(NamingRules, VoucherCodeEntriesAndRenumberMentions) {
  // Code 10 sits in entries 1 and 2 to test list order. Entry 3 lacks its first name, and entry 4
  // covers no code at all.
  const std::vector<VoucherCodeEntry> entries = {
      {.id = 1, .codes = {9, 10}, .first_name = "a", .second_name = "Sales A"},
      {.id = 2, .codes = {10, 11}, .first_name = "b", .second_name = "Sales B"},
      {.id = 3, .codes = {12}, .first_name = std::nullopt, .second_name = "Sales C"},
      {.id = 4, .codes = {}, .first_name = "d", .second_name = "Sales D"},
  };
  EXPECT_EQ(entry_with_voucher_code(entries, 10), &entries[0]);
  EXPECT_EQ(entry_with_voucher_code(entries, 11), &entries[1]);
  EXPECT_EQ(entry_with_voucher_code(entries, 99), nullptr);
  // Entry 1 is found for code 10 and drops out. Entry 2 stays although it holds 10 as well, "Sales
  // C" is missing for want of a first name, and entry 4 counts without any codes.
  EXPECT_EQ(other_entry_names(entries, 10), (std::vector<std::string>{"Sales B", "Sales D"}));
  EXPECT_TRUE(other_entry_names(entries, 99).empty());

  struct Msg {
    std::optional<std::string> message;
  };
  const auto msg = [](const Msg& m) { return m.message; };
  // The absent message is passed over and the search goes on to the second one. Below, the hyphen
  // in "re-number" breaks the match.
  EXPECT_TRUE(
      mentions_renumber(std::vector<Msg>{{std::nullopt}, {"Please RENUMBER vouchers"}}, msg));
  EXPECT_FALSE(mentions_renumber(std::vector<Msg>{{std::nullopt}, {"re-number"}}, msg));
}

TEST(NamingRules, TaxLedgersNumberingAndVoucherTypes) {
  struct Choice {
    std::optional<std::string> cgst, sgst, igst;
  };
  // One head each for the three states of a setting: blank, padded and absent. Only the padded one
  // overrides the built name.
  const std::optional<Choice> set =
      Choice{.cgst = "  ", .sgst = " State Tax ", .igst = std::nullopt};
  EXPECT_EQ(tax_ledger_name(set, "Input", "CGST"), "Input CGST");
  EXPECT_EQ(tax_ledger_name(set, "Input", "SGST"), "State Tax");
  EXPECT_EQ(tax_ledger_name(set, "Output", "IGST"), "Output IGST");
  EXPECT_EQ(tax_ledger_name(std::optional<Choice>{}, "Output", "CGST"), "Output CGST");
  // "sgst" matches no branch, so the configured " State Tax " is not consulted and the head is
  // copied as given.
  EXPECT_EQ(tax_ledger_name(set, "Input", "sgst"), "Input sgst");  // heads are exact

  const std::vector<std::pair<std::optional<std::string_view>, bool>> numbering = {
      {std::nullopt, true},
      {"  ", true},
      {"Manual", true},
      {" manual ", true},
      {"Automatic (Manual Override)", true},
      {"Automatic", false},
      {"Multi-user Auto", false},
  };
  for (const auto& [m, manual] : numbering)
    EXPECT_EQ(numbering_is_manual(m), manual) << std::string(m.value_or("<none>"));

  const std::vector<std::pair<std::string_view, std::string_view>> types = {
      {" PAYMENT ", "Payment"}, {"contra", "Contra"}, {"Receipt", "Receipt"},
      {"sales", "Journal"},     {"", "Journal"},
  };
  for (const auto& [kind, type] : types) EXPECT_EQ(tally_voucher_type_for_kind(kind), type) << kind;
}

TEST(Vocabularies, DocumentKindsAndDashboardSectionsParseExactly) {
  // Both short forms and plurals parse, but "purchase_invoice" and "sales_invoice" do not, whereas
  // the singular "credit_note" does. Case and padding are not forgiven here, unlike in most naming
  // rules above.
  const std::vector<std::pair<std::string_view, std::optional<DocumentKind>>> kinds = {
      {"purchase", DocumentKind::PurchaseInvoice},
      {"purchase_invoices", DocumentKind::PurchaseInvoice},
      {"sales", DocumentKind::SalesInvoice},
      {"sales_invoices", DocumentKind::SalesInvoice},
      {"bank", DocumentKind::BankDetails},
      {"bank_details", DocumentKind::BankDetails},
      {"credit_note", DocumentKind::CreditNote},
      {"credit_notes", DocumentKind::CreditNote},
      {"debit_note", DocumentKind::DebitNote},
      {"debit_notes", DocumentKind::DebitNote},
      {"purchase_invoice", std::nullopt},
      {"sales_invoice", std::nullopt},
      {"Purchase", std::nullopt},
      {" purchase", std::nullopt},
  };
  for (const auto& [text, kind] : kinds) EXPECT_EQ(parse_document_kind(text), kind) << text;

  EXPECT_EQ(parse_dashboard_section("overview_cards"), DashboardSection::OverviewCards);
  EXPECT_EQ(parse_dashboard_section("risk_compliance"), DashboardSection::RiskCompliance);
  EXPECT_EQ(parse_dashboard_section("Overview_cards"), std::nullopt);
  // The cast needs the sections to be numbered from 0 without gaps up to the count. Each name has
  // to parse back to the section it came from.
  for (std::size_t i = 0; i < kDashboardSectionCount; ++i) {
    const auto s = static_cast<DashboardSection>(i);
    EXPECT_EQ(parse_dashboard_section(dashboard_section_name(s)), s);
  }
  // Fixes the number itself, so adding or moving a section ahead of this one fails here even when
  // the round trip above still passes.
  EXPECT_EQ(static_cast<int>(*parse_dashboard_section("growth_performance_graphs")), 10);
}

TEST(ActivityLogQuery, PairsInFixedOrderSkippingBlanks) {
  struct Query {
    std::optional<std::uint32_t> page, per_page;
    std::optional<std::string> search, category, result, actor_type, status, module_name,
        action_type, company_id, request_id, sort_by, sort_direction, start_date, end_date;
  };
  // Designated initialisers must follow the member order. Members left out stay empty and should
  // yield no pair.
  Query q{.page = 2,
          .per_page = 50,
          .search = "  gst  ",
          .category = "   ",
          .company_id = "17",
          .sort_direction = "desc",
          .end_date = "2026-03-31"};
  // The numbers become text, "  gst  " is trimmed, and the blank category vanishes like the absent
  // fields.
  EXPECT_EQ(activity_log_query(q), (QueryPairs{{"page", "2"},
                                               {"per_page", "50"},
                                               {"search", "gst"},
                                               {"company_id", "17"},
                                               {"sort_direction", "desc"},
                                               {"end_date", "2026-03-31"}}));
  EXPECT_TRUE(activity_log_query(Query{}).empty());
}

}  // namespace
}  // namespace qx::ports
