/*
 * Pins down what the stub gateways answer, and how the inherited session restore follows the token
 * check. Each table row defers one call, runs its coroutine to the end with `block_on` and reduces
 * the result to a short text through `outcome`, so that calls with different result types share
 * one comparison. That text leaves out some values, such as the bool of a token check, so these
 * are checked separately after the table.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ports/auth_gateway.hpp"
#include "ports/onboarding_gateway.hpp"
#include "ports/port_outcome_test_support.hpp"
#include "testing/block_on.hpp"

namespace qx::ports {
namespace {

using test::outcome;
using testing::block_on;

// `call` runs only when the loop reaches its row. The lambdas capture the stub by reference, so
// the stub must be declared before the table and outlive it.
struct Case {
  std::string name;
  std::function<std::string()> call;
  std::string expected;
};

TEST(AuthGateway, StubBehavesAsSignedOut) {
  StubAuthGateway stub;
  const std::vector<Case> cases = {
      {"sign_in_with_password",
       [&] { return outcome(block_on(stub.sign_in_with_password("x", "x"))); },
       "Unauthenticated: authentication failed"},
      {"send_sign_in_code", [&] { return outcome(block_on(stub.send_sign_in_code("x"))); },
       "Unauthenticated: authentication failed"},
      {"sign_in_with_code", [&] { return outcome(block_on(stub.sign_in_with_code("x", "x"))); },
       "Unauthenticated: authentication failed"},
      {"authenticate_access_token",
       [&] { return outcome(block_on(stub.authenticate_access_token("x"))); }, "ok"},
      {"restore_session", [&] { return outcome(block_on(stub.restore_session("x"))); }, "ok"},
      {"refresh_session", [&] { return outcome(block_on(stub.refresh_session("x"))); },
       "Unauthenticated: authentication failed"},
      {"sign_out", [&] { return outcome(block_on(stub.sign_out("x"))); }, "ok"},
      {"create_company", [&] { return outcome(block_on(stub.create_company("x", {}, {}))); },
       "Unauthenticated: authentication failed"},
      {"user_companies", [&] { return outcome(block_on(stub.user_companies("x"))); }, "ok [0]"},
  };
  // Pins the number of rows, so a call dropped from the table by mistake fails the test. Change it
  // together with the table.
  ASSERT_EQ(cases.size(), 9u);
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;

  // The table showed only "ok" for this call; here the answer itself is checked: the check
  // succeeded and the token was not accepted.
  EXPECT_EQ(block_on(stub.authenticate_access_token("tok")), false);
  auto restored = block_on(stub.restore_session("tok"));
  // Two layers are tested: the outer result says whether the call worked, the inner optional
  // whether there is a session. The outer one must hold before `restored->` may be used.
  ASSERT_TRUE(restored);
  EXPECT_FALSE(restored->has_value());  // refused, not an error
}

// Offers token checks only; the server's answer (or its failure) is scripted.
class TokenCheckOnly : public StubAuthGateway {
 public:
  // Tests change this between calls. It holds either a verdict or an error, so one member can
  // script an accepted token, a refused one and a failed check.
  Result<bool, AuthError> answer = true;
  // Reads `answer` when the coroutine runs and returns a copy, so the same script serves later
  // calls. The gateway must outlive the task.
  R<bool> authenticate_access_token(std::string) override { co_return answer; }
};

// The token check yields only a yes or no, so the restored session can carry just the token it was
// given; the ids, the refresh token and both lists stay empty.
TEST(AuthGateway, DefaultRestoreSessionFollowsTheTokenCheck) {
  TokenCheckOnly gw;
  auto accepted = block_on(gw.restore_session("tok-1"));
  ASSERT_TRUE(accepted);
  ASSERT_TRUE(accepted->has_value());
  EXPECT_EQ((*accepted)->access_token, "tok-1");
  EXPECT_FALSE((*accepted)->user_id);
  EXPECT_FALSE((*accepted)->refresh_token);
  EXPECT_TRUE((*accepted)->companies.empty());
  EXPECT_TRUE((*accepted)->ca_firms.empty());

  // A failed check must come through as its own error. Turned into an empty session, a network
  // timeout would look like a refused token.
  gw.answer = qx::fail(AuthError::network("timed out"));
  EXPECT_EQ(outcome(block_on(gw.restore_session("tok-1"))), "Network: network error: timed out");

  // `answer` still holds the network error, yet the result is Unauthenticated: refreshing does not
  // go through the token check.
  EXPECT_EQ(outcome(block_on(gw.refresh_session("any refresh token"))),
            "Unauthenticated: authentication failed");
}

TEST(OnboardingGateway, StubFailsSignUpAsUnauthenticatedAndPhoneStepsAsNotAvailable) {
  StubOnboardingGateway stub;
  // The arguments are mere fillers, as the rows test the kind of failure. Nine sign-up calls
  // report a missing sign-in, while the three phone calls report Rejected, which tells a caller
  // that the feature itself is absent.
  const std::vector<Case> cases = {
      {"submit_email", [&] { return outcome(block_on(stub.submit_email("x", {}))); },
       "Unauthenticated: not authenticated"},
      {"verify_otp", [&] { return outcome(block_on(stub.verify_otp("x", "x"))); },
       "Unauthenticated: not authenticated"},
      {"resend_otp", [&] { return outcome(block_on(stub.resend_otp("x"))); },
       "Unauthenticated: not authenticated"},
      {"sign_up_state", [&] { return outcome(block_on(stub.sign_up_state("x", {}))); },
       "Unauthenticated: not authenticated"},
      {"submit_profile", [&] { return outcome(block_on(stub.submit_profile("x", {}))); },
       "Unauthenticated: not authenticated"},
      {"lookup_gstin", [&] { return outcome(block_on(stub.lookup_gstin("x", "x"))); },
       "Unauthenticated: not authenticated"},
      {"create_company", [&] { return outcome(block_on(stub.create_company("x", {}))); },
       "Unauthenticated: not authenticated"},
      {"request_company_access",
       [&] { return outcome(block_on(stub.request_company_access("x", "x"))); },
       "Unauthenticated: not authenticated"},
      {"create_ca_firm", [&] { return outcome(block_on(stub.create_ca_firm("x", {}))); },
       "Unauthenticated: not authenticated"},
      {"phone_verification", [&] { return outcome(block_on(stub.phone_verification("x"))); },
       "Rejected: mobile verification is not available"},
      {"send_phone_code", [&] { return outcome(block_on(stub.send_phone_code("x", "x"))); },
       "Rejected: mobile verification is not available"},
      {"verify_phone_code", [&] { return outcome(block_on(stub.verify_phone_code("x", "x"))); },
       "Rejected: mobile verification is not available"},
  };
  ASSERT_EQ(cases.size(), 12u);
  // EXPECT lets the loop go on after a mismatch, so one run reports each wrong row by its name.
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
}

}  // namespace
}  // namespace qx::ports
