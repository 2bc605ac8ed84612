// Pure rules of the Tally link: the gate's status form, integration names, reasons, roles
// and the ledger and group pickers.
#include <gtest/gtest.h>

#include "application/tally_link/gate.hpp"
#include "application/tally_link/link_change.hpp"
#include "application/tally_link/master_commands.hpp"

namespace qx::app {
namespace {

using ports::TallyCompanyRef;

// Each row gives the inputs of gate_status and the expected state and sentence. The first row has
// matching GUIDs yet expects Unbound, so the missing binding decides before any comparison. Rows
// two and three share the state NoCompanyOpen and differ only in the sentence: Tally did not
// answer, or it answered with nothing open. The last row compares "G-1" with "g-1" and expects
// Mismatch, so GUIDs are matched with case.
TEST(GateStatus, StatesAndSentences) {
  const std::optional<std::string> g = "G-1";
  const struct {
    bool bound;
    std::optional<std::string> stored;
    bool answered;
    std::optional<TallyCompanyRef> open;
    GateState state;
    std::optional<std::string> message;
  } cases[] = {
      {false, g, true, TallyCompanyRef{"Acme", "G-1"}, GateState::Unbound,
       "Connect a Tally company to get started."},
      {true, g, false, std::nullopt, GateState::NoCompanyOpen,
       "Tally isn't reachable. Open Tally Prime with the connected company to sync."},
      {true, g, true, std::nullopt, GateState::NoCompanyOpen,
       "No company is open in Tally. Open the connected company to sync."},
      {true, g, true, TallyCompanyRef{"Acme", std::nullopt}, GateState::NoCompanyGuid,
       "Tally did not provide a company GUID to verify."},
      {true, g, true, TallyCompanyRef{"Acme", "G-1"}, GateState::Matched, std::nullopt},
      {true, g, true, TallyCompanyRef{"Beta", "g-1"}, GateState::Mismatch,
       "Tally has a different company open ('Beta') than the one connected."},
  };
  for (const auto& c : cases) {
    auto v = gate_status(c.bound, c.stored, c.answered, c.open);
    EXPECT_EQ(v.state, c.state);
    EXPECT_EQ(v.message, c.message);
  }
}

// A run of dropped characters and spaces becomes one space, and none is left at the ends; hyphen,
// underscore and digits stay. In the second case both bytes of "é" go and leave a single space,
// giving "Caf _Noir 1".
TEST(IntegrationName, KeepsAsciiWordsJoinedBySingleSpaces) {
  EXPECT_EQ(integration_name("Acme (India)  &  Sons - 2024"), "Acme India Sons - 2024");
  EXPECT_EQ(integration_name("  Café_Noir\t1 "), "Caf _Noir 1");
  EXPECT_EQ(integration_name("&&()"), "Tally");
  EXPECT_EQ(integration_name(""), "Tally");
}

TEST(CleanReason, TrimsAndCutsAtFiveHundredCharacters) {
  EXPECT_EQ(clean_reason(std::nullopt), std::nullopt);
  EXPECT_EQ(clean_reason("   "), std::nullopt);
  EXPECT_EQ(clean_reason("  moved offices "), "moved offices");
  std::string long_reason;
  // In UTF-8 this makes 600 characters in 1200 bytes. A limit counted in bytes would keep only 250
  // of them, so the size checked below shows that characters are counted.
  for (int i = 0; i < 600; ++i) long_reason += "é";
  auto cut = clean_reason(long_reason);
  // An ASSERT rather than an EXPECT, because the next line dereferences cut and must not run on an
  // empty optional.
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), 1000u);  // 500 two-byte characters
}

// The role is compared as it stands: the trailing space in "company_admin " is enough to refuse
// company 2. A company that is not in the list gets a different code from one whose role is too
// low, and an empty list asks for sign-in instead of reporting the company as forbidden.
TEST(LinkRole, OwnersAndAdminsOnlyAndExactly) {
  std::vector<ports::AuthCompany> companies = {
      {.id = 1, .name = "A", .role = "company_owner"},
      {.id = 2, .name = "B", .role = "company_admin "},
      {.id = 3, .name = "C", .role = "accountant"},
  };
  EXPECT_TRUE(check_link_role(companies, 1));
  EXPECT_EQ(check_link_role(companies, 2).error().code(), "QX-LINK-NOT-ALLOWED");
  EXPECT_EQ(check_link_role(companies, 3).error().code(), "QX-LINK-NOT-ALLOWED");
  EXPECT_EQ(check_link_role(companies, 4).error().code(), "QX-COMPANY-FORBIDDEN");
  EXPECT_EQ(check_link_role({}, 1).error().code(), "QX-AUTH-SIGNIN");
}

// An omitted primary group or GSTIN is absent, not blank, so a row can test the two cases apart.
ports::TallyLedger ledger(std::string name, std::string parent,
                          std::optional<std::string> primary = {},
                          std::optional<std::string> gstin = {}, bool deleted = false) {
  ports::TallyLedger l;
  l.name = std::move(name);
  l.parent = std::move(parent);
  l.primary_group = std::move(primary);
  l.gstin = std::move(gstin);
  l.is_deleted = deleted;
  return l;
}

// "CASH" is dropped as a duplicate of the earlier "Cash", but "Café" and "CAFÉ" both stay, since
// ASCII case folding leaves "é" and "É" different. "Old" is missing because it is deleted. "Rent"
// leads the list although its name sorts after "Freight", because its parent group is recommended.
TEST(LedgerOptions, RecommendedFirstThenByNameWithAsciiCaseDuplicatesDropped) {
  auto options = ledger_options({
      ledger("Zeta Traders", "Sundry Creditors", std::nullopt, "29ABCDE1234F1Z5"),
      ledger("Cash", "Cash-in-Hand"),
      ledger("CASH", "Cash-in-Hand"),
      ledger("Café", "Sundry Debtors"),
      ledger("CAFÉ", "Sundry Debtors"),
      ledger("Rent", "INDIRECT Expenses", "Indirect Expenses", "   "),
      ledger("Courier", "Office Costs", "Indirect Expenses"),
      ledger("Old", "Purchase Accounts", std::nullopt, std::nullopt, true),
      ledger("Freight", "Purchase Accounts Sub"),
  });
  std::vector<std::string> names;
  for (const auto& o : options) names.push_back(o.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Rent", "Café", "CAFÉ", "Cash", "Courier", "Freight",
                                             "Zeta Traders"}));
  // The parent "INDIRECT Expenses" counts as recommended whatever its case, and the option keeps
  // the ledger's own spelling of it.
  EXPECT_TRUE(options[0].recommended);
  EXPECT_EQ(options[0].group, "INDIRECT Expenses");
  EXPECT_FALSE(options[0].gstin);  // blank GSTIN left out
  EXPECT_EQ(options.back().gstin, "29ABCDE1234F1Z5");
  // A sub-group of a recommended group is not recommended, whatever its top-level group; the
  // option names the group the ledger is under.
  EXPECT_FALSE(options[4].recommended);
  EXPECT_EQ(options[4].group, "Office Costs");
  EXPECT_FALSE(options[5].recommended);  // a sub-group's own name is not in the list
}

// Blankness is judged without the spaces, so "  " is left out, yet "b " keeps its trailing space
// in the result. "a" falls away as a case duplicate of the earlier "A", and the answer is sorted,
// not in input order.
TEST(LedgerGroups, BlankAndDeletedLeftOutNamesKeptUntrimmed) {
  auto group = [](std::string name, bool deleted = false) {
    ports::TallyGroup g;
    g.name = std::move(name);
    g.is_deleted = deleted;
    return g;
  };
  EXPECT_EQ(
      ledger_group_names({group("b "), group("  "), group("A"), group("a"), group("x", true)}),
      (std::vector<std::string>{"A", "b "}));
}

}  // namespace
}  // namespace qx::app
