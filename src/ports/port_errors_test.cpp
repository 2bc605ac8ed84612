#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/errors.hpp"

namespace qx::ports {
namespace {

struct DisplayCase {
  std::string shown;
  std::string expected;
};

// Display texts are read back by the web UI and log readers: every kind, byte for byte.
TEST(PortErrors, DisplayTextsOfEveryKind) {
  const std::vector<DisplayCase> cases = {
      {CloudError::unauthenticated().display(), "not authenticated"},
      {CloudError::not_found().display(), "not found"},
      {CloudError::rejected("Bill is locked").display(), "Bill is locked"},
      {CloudError::rejected("").display(), ""},
      {CloudError::conflict("stale_version", "Reload first").display(), "Reload first"},
      {CloudError::throttled(0).display(),
       "Quorvane is rate-limiting this app (too many requests) \u2014 try again in 0s"},
      {CloudError::throttled(120).display(),
       "Quorvane is rate-limiting this app (too many requests) \u2014 try again in 120s"},
      {CloudError::network("reset").display(), "network error: reset"},
      {CloudError::decode("eof").display(), "decode error: eof"},

      {AuthError::unauthenticated().display(), "authentication failed"},
      {AuthError::onboarding_incomplete({.state = "otp_pending",
                                         .email = "a@b.in",
                                         .tokens = OnboardingTokens{.access_token = "t"}})
           .display(),
       "sign-up not finished"},
      {AuthError::rejected("").display(), ""},
      {AuthError::rejected("Wrong password").display(), "Wrong password"},
      {AuthError::network("reset").display(), "network error: reset"},
      {AuthError::decode("eof").display(), "response decoding failed: eof"},

      {TallyError::not_reachable().display(), "Tally not reachable on 127.0.0.1:9000"},
      {TallyError::not_reachable("[::1]:9001").display(), "Tally not reachable on [::1]:9001"},
      {TallyError::timed_out("127.0.0.2:9000", std::chrono::seconds(4)).display(),
       "Tally did not answer within 4 s on 127.0.0.2:9000"},
      {TallyError::timed_out("127.0.0.1:9000", std::chrono::milliseconds(250)).display(),
       "Tally did not answer within 250 ms on 127.0.0.1:9000"},
      {TallyError::responded("No company").display(), "Tally responded with an error: No company"},
      {TallyError::xml_parse("bad tag").display(), "XML parse error: bad tag"},
      {TallyError::network("reset").display(), "Network error: reset"},
      {TallyError::busy().display(), "Tally is busy \u2014 try again shortly"},

      {IntegrationsError::unauthenticated().display(), "not authenticated"},
      {IntegrationsError::not_found().display(), "not found"},
      {IntegrationsError::conflict("x").display(), "conflict: x"},
      {IntegrationsError::forbidden("x").display(), "forbidden: x"},
      {IntegrationsError::company_not_accessible("x").display(), "company not accessible: x"},
      {IntegrationsError::integration_unlinked("x").display(), "integration unlinked: x"},
      {IntegrationsError::link_change_not_allowed("x").display(), "link change not allowed: x"},
      {IntegrationsError::payload_too_large().display(), "payload too large"},
      {IntegrationsError::validation("x").display(), "validation error: x"},
      {IntegrationsError::server(502, "").display(), "server error HTTP 502: "},
      {IntegrationsError::server(503, "down").display(), "server error HTTP 503: down"},
      {IntegrationsError::network("reset").display(), "network error: reset"},
      {IntegrationsError::decode("eof").display(), "decode error: eof"},

      {BusyError::not_reachable().display(), "Busy is not reachable"},
      {BusyError::not_busy().display(), "the program answering on this port is not Busy"},
      {BusyError::not_found().display(), "Busy is open but is not answering requests"},
      {BusyError::no_company().display(), "no company is open in Busy"},
      {BusyError::bad_login().display(), "Busy did not accept the user name or password"},
      {BusyError::refused("locked").display(), "Busy refused the request: locked"},
      {BusyError::timeout().display(), "Busy took too long to answer"},
      {BusyError::unreadable("junk").display(), "could not read Busy's reply: junk"},
      {BusyError::network("reset").display(), "network error: reset"},
      {BusyError::write_blocked().display(), "only read requests are sent to Busy"},

      {StoreError::not_found().display(), "not found"},
      {StoreError::conflict("x").display(), "conflict: x"},
      {StoreError::database("x").display(), "database error: x"},
      {StoreError::serialization("x").display(), "serialization error: x"},

      {VaultError::not_found().display(), "vault entry not found"},
      {VaultError::access_denied().display(), "vault access denied"},
      {VaultError::backend("x").display(), "vault backend error: x"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected);
}

TEST(PortErrors, BusyCodesAreStableSnakeCase) {
  const std::vector<std::pair<BusyError, std::string>> cases = {
      {BusyError::not_reachable(), "not_reachable"},
      {BusyError::not_busy(), "not_busy"},
      {BusyError::not_found(), "not_found"},
      {BusyError::no_company(), "no_company"},
      {BusyError::bad_login(), "bad_login"},
      {BusyError::refused("r"), "refused"},
      {BusyError::timeout(), "timeout"},
      {BusyError::unreadable("u"), "unreadable"},
      {BusyError::network("n"), "network"},
      {BusyError::write_blocked(), "write_blocked"},
  };
  for (const auto& [e, code] : cases) EXPECT_EQ(e.code(), code);
}

TEST(PortErrors, DebugFormsNameKindsAndFieldsButNoTokens) {
  EXPECT_EQ(CloudError::conflict("bill_has_file", "Has a file").debug(),
            R"(Conflict { code: "bill_has_file", message: "Has a file" })");
  EXPECT_EQ(CloudError::throttled(5).debug(), "Throttled(5)");
  EXPECT_EQ(TallyError::network("a\"b\n").debug(), R"(Network("a\"b\n"))");
  EXPECT_EQ(IntegrationsError::server(500, "x").debug(), R"(Server { status: 500, body: "x" })");
  EXPECT_EQ(VaultError::access_denied().debug(), "AccessDenied");

  auto e = AuthError::onboarding_incomplete(
      {.state = "profile_pending",
       .email = "a@b.in",
       .pending_invite = PendingInvite{.type = "ca_firm", .name = "Rao & Co"},
       .tokens = OnboardingTokens{.access_token = "secret-access", .refresh_token = "secret-r"}});
  const auto dbg = e.debug();
  EXPECT_EQ(dbg.find("secret"), std::string::npos) << dbg;
  EXPECT_NE(
      dbg.find(
          R"(pending_invite: Some(PendingInvite { type: "ca_firm", name: Some("Rao & Co") }))"),
      std::string::npos)
      << dbg;
}

}  // namespace
}  // namespace qx::ports
