/*
 * Checks what the signed-out stub answers for the whole port, one table row per operation. Each
 * row holds a deferred call that runs the coroutine to its end with block_on and turns the result
 * into text with outcome. The loop at the end makes the calls and compares the texts. The first
 * eight rows expect Unauthenticated from the stub's own overrides, and the other nineteen expect
 * NotOffered from the base class defaults.
 */
#include "ports/firm_gateway.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ports/port_outcome_test_support.hpp"
#include "testing/block_on.hpp"

namespace qx::ports {
namespace {

using test::outcome;
using testing::block_on;

// One table row: name labels a failing comparison, call makes the request and gives its outcome as
// text, and expected is the full text to match. Returning text lets operations with different
// result types share one table.
struct Case {
  std::string name;
  std::function<std::string()> call;
  std::string expected;
};

// The expected texts pair the error's kind name with its display text, so \"Unauthenticated: not
// authenticated\" pins both; rewording either one in FirmError breaks these rows. The arguments
// are fillers, since the stub reads none of them.
TEST(FirmGateway, StubFailsTheFirstEightAsSignedOutAndTheRestAsNotOffered) {
  StubFirmGateway stub;
  // The lambdas hold stub by reference and run only in the loop below, so stub has to be declared
  // before the table and stay alive until the loop ends.
  const std::vector<Case> cases = {
      {"memberships", [&] { return outcome(block_on(stub.memberships("x"))); },
       "Unauthenticated: not authenticated"},
      {"access", [&] { return outcome(block_on(stub.get_access("x", 7))); },
       "Unauthenticated: not authenticated"},
      {"clients", [&] { return outcome(block_on(stub.clients("x", 7))); },
       "Unauthenticated: not authenticated"},
      {"overview", [&] { return outcome(block_on(stub.get_overview("x", 7))); },
       "Unauthenticated: not authenticated"},
      {"guided_tour", [&] { return outcome(block_on(stub.get_guided_tour("x", 7))); },
       "Unauthenticated: not authenticated"},
      {"update_tour_task",
       [&] { return outcome(block_on(stub.update_tour_task("x", 7, "x", "x"))); },
       "Unauthenticated: not authenticated"},
      {"client_health", [&] { return outcome(block_on(stub.client_health("x", 7, false))); },
       "Unauthenticated: not authenticated"},
      {"create_client", [&] { return outcome(block_on(stub.create_client("x", 7, {}))); },
       "Unauthenticated: not authenticated"},
      {"pin_cadence", [&] { return outcome(block_on(stub.pin_cadence("x", 7, 7, "x", "x"))); },
       "NotOffered: not offered by this server"},
      {"snooze_action", [&] { return outcome(block_on(stub.snooze_action("x", 7, 7, "x", "x"))); },
       "NotOffered: not offered by this server"},
      {"confirm_empty_months",
       [&] { return outcome(block_on(stub.confirm_empty_months("x", 7, 7, "x", {}))); },
       "NotOffered: not offered by this server"},
      {"withdraw_empty_month",
       [&] { return outcome(block_on(stub.withdraw_empty_month("x", 7, 7, "x", "x"))); },
       "NotOffered: not offered by this server"},
      {"me", [&] { return outcome(block_on(stub.me("x", 7))); },
       "NotOffered: not offered by this server"},
      {"update_me", [&] { return outcome(block_on(stub.update_me("x", {}))); },
       "NotOffered: not offered by this server"},
      {"update_profile", [&] { return outcome(block_on(stub.update_profile("x", 7, {}))); },
       "NotOffered: not offered by this server"},
      {"users", [&] { return outcome(block_on(stub.users("x", 7))); },
       "NotOffered: not offered by this server"},
      {"roles", [&] { return outcome(block_on(stub.roles("x", 7))); },
       "NotOffered: not offered by this server"},
      {"invite_users", [&] { return outcome(block_on(stub.invite_users("x", 7, {}))); },
       "NotOffered: not offered by this server"},
      {"update_user", [&] { return outcome(block_on(stub.update_user("x", 7, 7, {}))); },
       "NotOffered: not offered by this server"},
      {"remove_user", [&] { return outcome(block_on(stub.remove_user("x", 7, 7))); },
       "NotOffered: not offered by this server"},
      {"resend_invite", [&] { return outcome(block_on(stub.resend_invite("x", 7, 7))); },
       "NotOffered: not offered by this server"},
      {"activity_logs", [&] { return outcome(block_on(stub.activity_logs("x", 7, {}))); },
       "NotOffered: not offered by this server"},
      {"activity_log", [&] { return outcome(block_on(stub.get_activity_log("x", 7, 7))); },
       "NotOffered: not offered by this server"},
      {"activity_log_filters",
       [&] { return outcome(block_on(stub.get_activity_log_filters("x", 7))); },
       "NotOffered: not offered by this server"},
      {"archives", [&] { return outcome(block_on(stub.archives("x", 7))); },
       "NotOffered: not offered by this server"},
      {"restore_archive", [&] { return outcome(block_on(stub.restore_archive("x", 7, 7))); },
       "NotOffered: not offered by this server"},
      {"destroy_archive", [&] { return outcome(block_on(stub.destroy_archive("x", 7, 7))); },
       "NotOffered: not offered by this server"},
  };
  // 8 signed-out rows and 19 not-offered rows make 27. A row lost by accident stops the test here;
  // a new port operation needs its own row and a higher count.
  ASSERT_EQ(cases.size(), 27u);
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row by name.
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
}

}  // namespace
}  // namespace qx::ports
