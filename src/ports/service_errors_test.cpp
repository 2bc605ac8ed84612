/*
 * Checks the two text forms of the dashboard, firm, onboarding and auditor errors against literal
 * strings. Each table row builds one error through its factory and renders it at once, so errors
 * of unrelated types end up as plain strings that a single loop can compare. The display form is
 * the bare message, while the debug form names the variant and quotes and escapes its text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/auditor_error.hpp"
#include "ports/dashboard_error.hpp"
#include "ports/firm_error.hpp"
#include "ports/onboarding_error.hpp"

namespace qx::ports {
namespace {

// All four members are strings, so a swapped pair still compiles and shows up only as a failed
// comparison.
struct Case {
  std::string display;
  std::string debug;
  std::string expected_display;
  std::string expected_debug;
};

// Works for any error type whose display() and debug() results convert to std::string.
template <class E>
Case c(const E& e, std::string display, std::string debug) {
  // Fills Case by position: actual texts first, then the expected ones.
  return {e.display(), e.debug(), std::move(display), std::move(debug)};
}

TEST(ServiceErrors, DisplayAndDebugForms) {
  const std::vector<Case> cases = {
      c(DashboardError::unauthenticated(), "not authenticated", "Unauthenticated"),
      c(DashboardError::network("server returned status 503"),
        "network error: server returned status 503", R"(Network("server returned status 503"))"),
      c(DashboardError::rejected(""), "", R"(Rejected(""))"),
      c(FirmError::not_offered(), "not offered by this server", "NotOffered"),
      c(FirmError::decode("bad \"json\""), "decode error: bad \"json\"",
        R"(Decode("bad \"json\""))"),
      c(OnboardingError::company_exists({"Acme", "m-1", "Acme Traders exists already"}),
        "Acme Traders exists already",
        R"(CompanyExists { name: "Acme", match_token: "m-1", message: "Acme Traders exists already" })"),
      c(OnboardingError::lookup_failed({"404", "GSTIN not found"}), "GSTIN not found",
        R"(LookupFailed { status: "404", message: "GSTIN not found" })"),
      c(OnboardingError::rejected("mobile verification is not available"),
        "mobile verification is not available",
        R"(Rejected("mobile verification is not available"))"),
      c(AuditorError::unsupported("conv_create"), "conv_create is not supported",
        R"(Unsupported("conv_create"))"),
      c(AuditorError::service({"lane_not_open", "Open the chat first.", {}, 409}),
        "Open the chat first.",
        R"(Service { code: "lane_not_open", message: "Open the chat first.", status: 409 })"),
      c(AuditorError::throttled(0), "the auditor is rate-limiting this app \u2014 try again in 0s",
        "Throttled(0)"),
  };
  for (const auto& k : cases) {
    // EXPECT rather than ASSERT lets later rows run after a mismatch.
    EXPECT_EQ(k.display, k.expected_display);
    EXPECT_EQ(k.debug, k.expected_debug);
  }
}

}  // namespace
}  // namespace qx::ports
