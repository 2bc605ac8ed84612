#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ports/agent_gateway.hpp"
#include "ports/dashboard_gateway.hpp"
#include "ports/port_outcome_test_support.hpp"
#include "testing/block_on.hpp"

namespace qx::ports {
namespace {

using test::outcome;
using testing::block_on;

struct Case {
  std::string name;
  std::function<std::string()> call;
  std::string expected;
};

TEST(AgentGateway, StubFailsEveryOperationAsUnsupportedNeverAsSignedOut) {
  StubAgentGateway stub;
  // banking_call is left out: its BankingCall argument is defined with the banking route table.
  const std::vector<Case> cases = {
      {"lane_steps", [&] { return outcome(block_on(stub.lane_steps("x", 7, 7))); },
       "Rejected: lane_steps is not supported by this gateway"},
      {"staged_list", [&] { return outcome(block_on(stub.staged_list("x", 7, {}))); },
       "Rejected: staged_list is not supported by this gateway"},
      {"staged_row", [&] { return outcome(block_on(stub.staged_row("x", 7, 7))); },
       "Rejected: staged_row is not supported by this gateway"},
      {"staged_approve_group",
       [&] { return outcome(block_on(stub.staged_approve_group("x", 7, {}))); },
       "Rejected: staged_approve_group is not supported by this gateway"},
      {"staged_discard_group",
       [&] { return outcome(block_on(stub.staged_discard_group("x", 7, {}))); },
       "Rejected: staged_discard_group is not supported by this gateway"},
      {"journal_entry_read", [&] { return outcome(block_on(stub.journal_entry_read("x", 7, 7))); },
       "Rejected: journal_entry_read is not supported by this gateway"},
      {"journal_entry_post", [&] { return outcome(block_on(stub.journal_entry_post("x", 7, 7))); },
       "Rejected: journal_entry_post is not supported by this gateway"},
      {"staged_detail", [&] { return outcome(block_on(stub.staged_detail("x", 7, 7))); },
       "Rejected: staged_detail is not supported by this gateway"},
      {"staged_update",
       [&] { return outcome(block_on(stub.staged_update("x", 7, 7, {}, {}, {}))); },
       "Rejected: staged_update is not supported by this gateway"},
      {"staged_undo", [&] { return outcome(block_on(stub.staged_undo("x", 7, 7, false))); },
       "Rejected: staged_undo is not supported by this gateway"},
      {"card_ledger", [&] { return outcome(block_on(stub.card_ledger("x", 7, {}, "x", "x"))); },
       "Rejected: card_ledger is not supported by this gateway"},
      {"tds_estimate", [&] { return outcome(block_on(stub.tds_estimate("x", 7, 7, {}))); },
       "Rejected: tds_estimate is not supported by this gateway"},
      {"ref_data", [&] { return outcome(block_on(stub.ref_data("x", 7, {}, "x"))); },
       "Rejected: ref_data is not supported by this gateway"},
      {"books_read", [&] { return outcome(block_on(stub.books_read("x", 7, {}, {}))); },
       "Rejected: books_read is not supported by this gateway"},
      {"books_delete", [&] { return outcome(block_on(stub.books_delete("x", 7, {}, {}))); },
       "Rejected: books_delete is not supported by this gateway"},
      {"banking_export", [&] { return outcome(block_on(stub.banking_export("x", 7, "x", {}))); },
       "Rejected: banking_export is not supported by this gateway"},
  };
  ASSERT_EQ(cases.size(), 16u);
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
}

TEST(DashboardGateway, StubFailsEverySectionAsUnauthenticated) {
  StubDashboardGateway stub;
  for (auto section : {DashboardSection::OverviewCards, DashboardSection::RiskCompliance}) {
    EXPECT_EQ(outcome(block_on(stub.dashboard_data("t", 1, section))),
              "Unauthenticated: not authenticated");
  }
}

}  // namespace
}  // namespace qx::ports
