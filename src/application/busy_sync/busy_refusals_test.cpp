// The Busy refusals as one table: each Busy failure and each cloud failure met on the Busy
// side gives its code; the sentences that carry a port or the server's words carry them.
#include "application/busy_sync/busy_refusals.hpp"

#include <gtest/gtest.h>

#include "application/busy_sync/busy_commands.hpp"
#include "application/busy_sync/busy_text.hpp"
#include "application/error_mappings.hpp"

namespace qx::app {
namespace {

using B = ports::BusyError;
using E = ports::IntegrationsError;

TEST(BusyRefusals, CodesOfBusyFailures) {
  // One row for each kind busy_error_text handles. A new kind needs a row as well, since the
  // default branch would give it QX-BUSY-REFUSED without any test failing.
  const std::vector<std::pair<B, std::string_view>> table = {
      {B::not_reachable(), "QX-BUSY-NOT-REACHABLE"},
      {B::not_busy(), "QX-BUSY-NOT-BUSY"},
      {B::not_found(), "QX-BUSY-DIALOG"},
      {B::no_company(), "QX-BUSY-REFUSED"},
      {B::bad_login(), "QX-BUSY-BAD-LOGIN"},
      {B::refused("x"), "QX-BUSY-REFUSED"},
      {B::timeout(), "QX-BUSY-TIMEOUT"},
      {B::unreadable("x"), "QX-BUSY-REFUSED"},
      {B::network("x"), "QX-BUSY-REFUSED"},
      {B::write_blocked(), "QX-BUSY-REFUSED"}};
  for (const auto& [error, code] : table) {
    auto e = busy_error_to_app_error(error, 981);
    EXPECT_EQ(e.code(), code) << error.code();
    EXPECT_EQ(e.kind(), AppError::Kind::InvalidInput);
  }
  // A port other than the 981 used above shows that both mentions in the sentence come from the
  // argument.
  EXPECT_EQ(busy_error_text(B::not_reachable(), 12000),
            "Busy isn't answering on port 12000. Check that Busy is open on this computer and "
            "that 12000 is the listening port shown at the bottom of Busy's window.");
  EXPECT_EQ(busy_error_text(B::refused(""), 981), "Busy refused Quorvane's read. Busy said: \"\"");
}

TEST(BusyRefusals, CodesOfCloudFailuresOnTheBusySide) {
  // Several texts are empty or blank on purpose: the code follows from the kind of failure, not
  // from what the server wrote. Only a conflict is sorted by its text, and QX-INT-OTHER-BOOKS
  // comes out under another code than it came in with.
  const std::vector<std::pair<E, std::string_view>> table = {
      {E::not_found(), "QX-INT-404"},
      {E::conflict("QX-INT-OTHER-BOOKS: x"), "QX-BUSY-HAS-TALLY"},
      {E::conflict("QX-BUSY-EARLIER-YEAR"), "QX-BUSY-EARLIER-YEAR"},
      {E::forbidden(""), "QX-INT-403"},
      {E::company_not_accessible("x"), "QX-INT-403-SCOPE"},
      {E::integration_unlinked(""), "QX-INT-UNLINKED"},
      {E::link_change_not_allowed(" "), "QX-LINK-NOT-ALLOWED"}};
  for (const auto& [error, code] : table)
    EXPECT_EQ(app_error_from_busy_integrations(error).code(), code) << error.display();
  EXPECT_EQ(busy_conflict_busy_code(E::conflict("QX-BUSY-YEAR-START: x")), "QX-BUSY-YEAR-START");
  // The leading space hides the code, so the conflict goes to the shared mapping and no Busy code
  // comes back.
  EXPECT_FALSE(busy_conflict_busy_code(E::conflict(" QX-BUSY-EARLIER-YEAR")));
  EXPECT_FALSE(busy_conflict_busy_code(E::not_found()));
}

// The not-ready refusal of a link or sync start: the saved port, else 981; its own sentence only
// when Busy is known to run, nothing else is known, and a port is saved.
TEST(BusyRefusals, NotReadyNamesThePortAndOnlyARunningBusyGetsItsOwnSentence) {
  const std::string running_text =
      "Busy is open, but it is not answering on port 12000. If another Busy window was open when "
      "this one started, it could not take the port: close all Busy windows, then open Busy "
      "again with your company. If not, the listening port may be switched off in Busy.";
  // A lambda called on the spot with 12000. The sentence is spelled out here instead of taken from
  // busy_error_text, so a change of wording there shows up as a failure.
  const std::string port_text = [](int port) {
    return "Busy isn't answering on port " + std::to_string(port) +
           ". Check that Busy is open on this computer and that " + std::to_string(port) +
           " is the listening port shown at the bottom of Busy's window.";
  }(12000);
  struct Case {
    const char* what;
    std::optional<std::uint16_t> port;
    std::optional<bool> running;
    std::optional<std::string> detail;
    std::string text;
  };
  // The first case meets every condition for the special sentence; each later one breaks a single
  // condition and falls back to the ordinary port sentence. With no port saved even a running Busy
  // gets that one, with 981.
  const Case cases[] = {
      {"running, port saved", 12000, true, std::nullopt, running_text},
      {"running unknown", 12000, std::nullopt, std::nullopt, port_text},
      {"not running", 12000, false, std::nullopt, port_text},
      {"running with a detail", 12000, true, std::string("refused"), port_text},
      {"no port saved", std::nullopt, true, std::nullopt,
       "Busy isn't answering on port 981. Check that Busy is open on this computer and that 981 "
       "is the listening port shown at the bottom of Busy's window."},
  };
  for (const auto& c : cases) {
    // A fresh status for each case, so that settings or a detail from the one before can't leak
    // in. With no port the settings stay unset altogether.
    BusyStatus s;
    s.state = BusyState::NotReachable;
    if (c.port) s.settings = BusySettingsView{.port = *c.port, .user = "u", .has_password = true};
    s.program_running = c.running;
    s.detail = c.detail;
    auto e = busy_not_ready_error(s);
    EXPECT_EQ(e.code(), "QX-BUSY-NOT-READY") << c.what;
    EXPECT_EQ(e.detail(), c.text) << c.what;
  }
  // A Busy that was never set up has no port to name, so the sentence asks for the settings
  // instead.
  EXPECT_EQ(busy_not_ready_text(BusyState::NotSetUp, std::nullopt).detail(),
            "Busy is not set up on this computer yet. Enter Busy's port, user name and password "
            "first.");
}

TEST(BusyRefusals, ACloudThatAsksToWaitIsToldApartFromOtherServerErrors) {
  using E = ports::IntegrationsError;
  // The body makes no difference, whether empty, plain text or JSON: status 429 alone picks the
  // sentence, and the body is not shown.
  for (const char* body : {"", "slow down", R"({"error":"rate"})"})
    EXPECT_EQ(integrations_sync_text(E::server(429, body)),
              "Quorvane is taking in a lot of records just now and asked the app to wait. Sync "
              "again in a few minutes. What was already sent is kept.")
        << body;
  // Any words the server sent with a 502 are left out as well; only the status number is shown.
  EXPECT_EQ(integrations_sync_text(E::server(502, "Bad gateway")),
            "Quorvane had a problem taking the records (HTTP 502). Sync again in a few minutes. "
            "What was already sent is kept.");
  // A conflict is shown in the server's own words, trimmed; here those are nothing but the code.
  EXPECT_EQ(integrations_sync_text(E::conflict("  QX-BUSY-EARLIER-YEAR ")), "QX-BUSY-EARLIER-YEAR");
  // Compared with the shared mapping's own answer, not with a fixed code, so the check holds
  // whatever code that mapping gives to such a conflict.
  EXPECT_EQ(app_error_from_busy_integrations(E::conflict(" QX-BUSY-EARLIER-YEAR")).code(),
            app_error_from_integrations(E::conflict(" QX-BUSY-EARLIER-YEAR")).code());
}

}  // namespace
}  // namespace qx::app
