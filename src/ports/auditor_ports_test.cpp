/*
 * Checks that the stub auditor ports refuse calls with exact texts. Three of the tests build a
 * table of Case rows, each with a label, a lambda that calls one operation on a local stub, and
 * the expected text; block_on waits for the result, outcome turns it into a string, and a loop
 * compares the strings. The remaining test reads the operation name from the error itself, calling
 * through base-class pointers. No state is shared between tests, since each makes its own stubs.
 */
#include "ports/auditor_ports.hpp"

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

// Operations with unlike argument lists fit in one vector because each lambda takes no arguments
// and returns the string made by outcome.
struct Case {
  // Used only to tell rows apart in a failure message, so it need not match the method:
  // "conversations" labels the call to lane_conversations.
  std::string name;
  // Nothing runs while the table is built; the operation is called when the loop invokes this. The
  // lambdas capture by reference, so the stub has to be alive at that point.
  std::function<std::string()> call;
  // Compared as a whole string, so a change of wording or punctuation in a refusal fails the row.
  std::string expected;
};

// The lanes stub gives one text for all its operations and does not name the one that was called,
// unlike the page stub in the next test.
TEST(AuditorPorts, StubLanesAreNotConfigured) {
  StubAuditorLanes lanes;
  // The flag has to agree with the refusals below: a stub that reported itself configured and then
  // answered NotConfigured would mislead a caller that asks first.
  EXPECT_FALSE(lanes.is_configured());
  // The arguments "x", 7, false and {} are there to satisfy the signatures; no expected text
  // depends on them.
  const std::vector<Case> cases = {
      {"lane_get", [&] { return outcome(block_on(lanes.lane_get("x", 7, 7))); },
       "NotConfigured: no auditor service is configured"},
      {"lane_open", [&] { return outcome(block_on(lanes.lane_open("x", 7, 7, false))); },
       "NotConfigured: no auditor service is configured"},
      {"chat_send", [&] { return outcome(block_on(lanes.chat_send("x", 7, "x", {}, {}, {}))); },
       "NotConfigured: no auditor service is configured"},
      {"chat_stop", [&] { return outcome(block_on(lanes.chat_stop("x", 7, "x"))); },
       "NotConfigured: no auditor service is configured"},
      {"conversations", [&] { return outcome(block_on(lanes.lane_conversations("x", 7, 7, {}))); },
       "NotConfigured: no auditor service is configured"},
      {"conversation", [&] { return outcome(block_on(lanes.lane_conversation("x", 7, "x"))); },
       "NotConfigured: no auditor service is configured"},
      {"resolve_card",
       [&] { return outcome(block_on(lanes.resolve_card("x", 7, "x", "x", "x", {}))); },
       "NotConfigured: no auditor service is configured"},
  };
  // Guards against a row being lost in an edit, and ends the test before the loop if the number
  // differs. Adding a row means raising the number; it is unsigned to match what size() returns.
  ASSERT_EQ(cases.size(), 7u);
  // EXPECT_EQ carries on after a mismatch, so one run reports all the wrong rows, each with its
  // label.
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
}

// Here the text is built around the operation: prefs_get must give "Unsupported: prefs_get is not
// supported". A stub method that passes on another method's name is therefore caught by its own
// row.
TEST(AuditorPorts, StubPageAnswersEveryOperationUnsupportedWithItsName) {
  // Declared before the table because the lambdas hold a reference to it; locals are destroyed in
  // reverse order, so the table goes first.
  StubAuditorConversations page;
  // Expected texts are spelled out in full instead of being joined from the label, so a mistyped
  // label cannot alter what is checked.
  const std::vector<Case> cases = {
      {"feedback_submit", [&] { return outcome(block_on(page.feedback_submit("x", 7, "x", {}))); },
       "Unsupported: feedback_submit is not supported"},
      {"feedback_list", [&] { return outcome(block_on(page.feedback_list("x", 7, "x"))); },
       "Unsupported: feedback_list is not supported"},
      {"bookmark_add", [&] { return outcome(block_on(page.bookmark_add("x", 7, "x", {}, {}))); },
       "Unsupported: bookmark_add is not supported"},
      {"bookmark_list", [&] { return outcome(block_on(page.bookmark_list("x", 7, {}, {}))); },
       "Unsupported: bookmark_list is not supported"},
      {"bookmark_remove", [&] { return outcome(block_on(page.bookmark_remove("x", 7, "x"))); },
       "Unsupported: bookmark_remove is not supported"},
      {"message_copy_log", [&] { return outcome(block_on(page.message_copy_log("x", 7, "x"))); },
       "Unsupported: message_copy_log is not supported"},
      {"prefs_get", [&] { return outcome(block_on(page.prefs_get("x", 7))); },
       "Unsupported: prefs_get is not supported"},
      {"prefs_update", [&] { return outcome(block_on(page.prefs_update("x", 7, {}))); },
       "Unsupported: prefs_update is not supported"},
      {"attachment_create",
       [&] { return outcome(block_on(page.attachment_create("x", 7, {}, "x", "x", {}, {}))); },
       "Unsupported: attachment_create is not supported"},
      {"attachment_list", [&] { return outcome(block_on(page.attachment_list("x", 7, {}))); },
       "Unsupported: attachment_list is not supported"},
      {"attachment_remove", [&] { return outcome(block_on(page.attachment_remove("x", 7, "x"))); },
       "Unsupported: attachment_remove is not supported"},
      {"attachment_bytes", [&] { return outcome(block_on(page.attachment_bytes("x", 7, "x"))); },
       "Unsupported: attachment_bytes is not supported"},
      {"artifact_list", [&] { return outcome(block_on(page.artifact_list("x", 7, {}, {}))); },
       "Unsupported: artifact_list is not supported"},
      {"artifact_list_for_conversation",
       [&] { return outcome(block_on(page.artifact_list_for_conversation("x", 7, "x"))); },
       "Unsupported: artifact_list_for_conversation is not supported"},
      {"artifact_get", [&] { return outcome(block_on(page.artifact_get("x", 7, "x"))); },
       "Unsupported: artifact_get is not supported"},
      {"artifact_file", [&] { return outcome(block_on(page.artifact_file("x", 7, "x"))); },
       "Unsupported: artifact_file is not supported"},
      {"artifact_download", [&] { return outcome(block_on(page.artifact_download("x", 7, "x"))); },
       "Unsupported: artifact_download is not supported"},
      {"artifact_export", [&] { return outcome(block_on(page.artifact_export("x", 7, "x", "x"))); },
       "Unsupported: artifact_export is not supported"},
      {"sched_list", [&] { return outcome(block_on(page.sched_list("x", 7, {}, 7, 7))); },
       "Unsupported: sched_list is not supported"},
      {"sched_get", [&] { return outcome(block_on(page.sched_get("x", 7, "x"))); },
       "Unsupported: sched_get is not supported"},
      {"sched_create", [&] { return outcome(block_on(page.sched_create("x", 7, {}))); },
       "Unsupported: sched_create is not supported"},
      {"sched_update", [&] { return outcome(block_on(page.sched_update("x", 7, "x", {}))); },
       "Unsupported: sched_update is not supported"},
      {"sched_delete", [&] { return outcome(block_on(page.sched_delete("x", 7, "x"))); },
       "Unsupported: sched_delete is not supported"},
      {"sched_bulk_delete", [&] { return outcome(block_on(page.sched_bulk_delete("x", 7, {}))); },
       "Unsupported: sched_bulk_delete is not supported"},
      {"sched_set_paused",
       [&] { return outcome(block_on(page.sched_set_paused("x", 7, "x", false))); },
       "Unsupported: sched_set_paused is not supported"},
      {"sched_run_now", [&] { return outcome(block_on(page.sched_run_now("x", 7, "x"))); },
       "Unsupported: sched_run_now is not supported"},
      {"sched_runs", [&] { return outcome(block_on(page.sched_runs("x", 7, "x", 7, 7))); },
       "Unsupported: sched_runs is not supported"},
      {"sched_run_read", [&] { return outcome(block_on(page.sched_run_read("x", 7, "x", {}))); },
       "Unsupported: sched_run_read is not supported"},
      {"sched_email_preview",
       [&] { return outcome(block_on(page.sched_email_preview("x", 7, "x", {}))); },
       "Unsupported: sched_email_preview is not supported"},
      {"sched_events_stream",
       [&] { return outcome(block_on(page.sched_events_stream("x", 7, {}, {}))); },
       "Unsupported: sched_events_stream is not supported"},
      {"sched_run_stream",
       [&] { return outcome(block_on(page.sched_run_stream("x", 7, "x", "x", {}, {}))); },
       "Unsupported: sched_run_stream is not supported"},
      {"conv_create", [&] { return outcome(block_on(page.conv_create("x", 7, {}))); },
       "Unsupported: conv_create is not supported"},
      {"conv_list", [&] { return outcome(block_on(page.conv_list("x", 7, {}))); },
       "Unsupported: conv_list is not supported"},
      {"conv_summary", [&] { return outcome(block_on(page.conv_summary("x", 7))); },
       "Unsupported: conv_summary is not supported"},
      {"conv_get", [&] { return outcome(block_on(page.conv_get("x", 7, "x", {}))); },
       "Unsupported: conv_get is not supported"},
      {"conv_messages", [&] { return outcome(block_on(page.conv_messages("x", 7, "x", 7, 7))); },
       "Unsupported: conv_messages is not supported"},
      {"conv_rename", [&] { return outcome(block_on(page.conv_rename("x", 7, "x", "x"))); },
       "Unsupported: conv_rename is not supported"},
      {"conv_archive", [&] { return outcome(block_on(page.conv_archive("x", 7, "x", false))); },
       "Unsupported: conv_archive is not supported"},
      {"conv_pin", [&] { return outcome(block_on(page.conv_pin("x", 7, "x", false))); },
       "Unsupported: conv_pin is not supported"},
      {"conv_delete", [&] { return outcome(block_on(page.conv_delete("x", 7, "x"))); },
       "Unsupported: conv_delete is not supported"},
      {"conv_bulk", [&] { return outcome(block_on(page.conv_bulk("x", 7, {}))); },
       "Unsupported: conv_bulk is not supported"},
      {"conv_export", [&] { return outcome(block_on(page.conv_export("x", 7, "x"))); },
       "Unsupported: conv_export is not supported"},
  };
  // Counts the rows of this table, not the methods of the interface: a new operation is covered
  // only once a row is added for it and this number is raised.
  ASSERT_EQ(cases.size(), 42u);
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
}

// Callers can tell what was refused from the error's fields, without parsing a message, and this
// holds when they know the object only by one of its interfaces.
TEST(AuditorPorts, UnsupportedCarriesExactlyTheOperationName) {
  StubAuditorConversations page;
  // The interface pointers below share ownership of this single object. The conversions compile
  // only while the stub derives from both AuditorFiles and AuditorSchedules.
  auto files = std::make_shared<StubAuditorConversations>();
  std::shared_ptr<AuditorFiles> as_files = files;  // one object answers as any of the three
  std::shared_ptr<AuditorSchedules> as_schedules = files;
  // This name begins with the name of another operation, artifact_list, so the exact comparison
  // below also tells the two apart.
  auto a = block_on(as_files->artifact_list_for_conversation("t", 1, "c"));
  // Has to come before error() is read: if the call succeeded there would be no error to inspect,
  // and ASSERT_FALSE leaves the test at that point.
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().kind(), AuditorError::Kind::Unsupported);
  EXPECT_EQ(a.error().operation(), "artifact_list_for_conversation");
  // A streaming operation is refused in the awaited result itself, so the caller learns of it
  // without reading a single frame.
  auto s = block_on(as_schedules->sched_run_stream("t", 1, "s", "r", {}, {}));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().operation(), "sched_run_stream");
}

// The mentions stub refuses with another kind and wording, "Rejected" and "is not built yet", so
// code that looks for Unsupported does not match these answers.
TEST(AuditorPorts, StubMentionsAnswerTheirDefaultRefusals) {
  StubAuditorMentions mentions;
  const std::vector<Case> cases = {
      {"mentions_search", [&] { return outcome(block_on(mentions.mentions_search("x", 7, "x"))); },
       "Rejected: mentions_search is not built yet"},
      {"mentions_resolve", [&] { return outcome(block_on(mentions.mentions_resolve("x", 7, {}))); },
       "Rejected: mentions_resolve is not built yet"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
}

}  // namespace
}  // namespace qx::ports
