#include "ports/auditor_ports.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ports/port_outcome_test_support.hpp"
#include "testing/sync_wait.hpp"

namespace qx::ports {
namespace {

using test::outcome;
using testing::sync_wait;

struct Case {
  std::string name;
  std::function<std::string()> call;
  std::string expected;
};

TEST(AuditorPorts, StubLanesAreNotConfigured) {
  StubAuditorLanes lanes;
  EXPECT_FALSE(lanes.is_configured());
  const std::vector<Case> cases = {
      {"lane_get", [&] { return outcome(sync_wait(lanes.lane_get("x", 7, 7))); },
       "NotConfigured: no auditor service is configured"},
      {"lane_open", [&] { return outcome(sync_wait(lanes.lane_open("x", 7, 7, false))); },
       "NotConfigured: no auditor service is configured"},
      {"chat_send", [&] { return outcome(sync_wait(lanes.chat_send("x", 7, "x", {}, {}, {}))); },
       "NotConfigured: no auditor service is configured"},
      {"chat_stop", [&] { return outcome(sync_wait(lanes.chat_stop("x", 7, "x"))); },
       "NotConfigured: no auditor service is configured"},
      {"conversations", [&] { return outcome(sync_wait(lanes.conversations("x", 7, 7, {}))); },
       "NotConfigured: no auditor service is configured"},
      {"conversation", [&] { return outcome(sync_wait(lanes.conversation("x", 7, "x"))); },
       "NotConfigured: no auditor service is configured"},
      {"resolve_card", [&] { return outcome(sync_wait(lanes.resolve_card("x", 7, "x", "x", "x", {}))); },
       "NotConfigured: no auditor service is configured"},
  };
  ASSERT_EQ(cases.size(), 7u);
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
}

TEST(AuditorPorts, StubPageAnswersEveryOperationUnsupportedWithItsName) {
  StubAuditorConversations page;
  const std::vector<Case> cases = {
      {"feedback_submit", [&] { return outcome(sync_wait(page.feedback_submit("x", 7, "x", {}))); },
       "Unsupported: feedback_submit is not supported"},
      {"feedback_list", [&] { return outcome(sync_wait(page.feedback_list("x", 7, "x"))); },
       "Unsupported: feedback_list is not supported"},
      {"bookmark_add", [&] { return outcome(sync_wait(page.bookmark_add("x", 7, "x", {}, {}))); },
       "Unsupported: bookmark_add is not supported"},
      {"bookmark_list", [&] { return outcome(sync_wait(page.bookmark_list("x", 7, {}, {}))); },
       "Unsupported: bookmark_list is not supported"},
      {"bookmark_remove", [&] { return outcome(sync_wait(page.bookmark_remove("x", 7, "x"))); },
       "Unsupported: bookmark_remove is not supported"},
      {"message_copy_log", [&] { return outcome(sync_wait(page.message_copy_log("x", 7, "x"))); },
       "Unsupported: message_copy_log is not supported"},
      {"prefs_get", [&] { return outcome(sync_wait(page.prefs_get("x", 7))); },
       "Unsupported: prefs_get is not supported"},
      {"prefs_update", [&] { return outcome(sync_wait(page.prefs_update("x", 7, {}))); },
       "Unsupported: prefs_update is not supported"},
      {"attachment_create", [&] { return outcome(sync_wait(page.attachment_create("x", 7, {}, "x", "x", {}, {}))); },
       "Unsupported: attachment_create is not supported"},
      {"attachment_list", [&] { return outcome(sync_wait(page.attachment_list("x", 7, {}))); },
       "Unsupported: attachment_list is not supported"},
      {"attachment_remove", [&] { return outcome(sync_wait(page.attachment_remove("x", 7, "x"))); },
       "Unsupported: attachment_remove is not supported"},
      {"attachment_bytes", [&] { return outcome(sync_wait(page.attachment_bytes("x", 7, "x"))); },
       "Unsupported: attachment_bytes is not supported"},
      {"artifact_list", [&] { return outcome(sync_wait(page.artifact_list("x", 7, {}, {}))); },
       "Unsupported: artifact_list is not supported"},
      {"artifact_list_for_conversation", [&] { return outcome(sync_wait(page.artifact_list_for_conversation("x", 7, "x"))); },
       "Unsupported: artifact_list_for_conversation is not supported"},
      {"artifact_get", [&] { return outcome(sync_wait(page.artifact_get("x", 7, "x"))); },
       "Unsupported: artifact_get is not supported"},
      {"artifact_file", [&] { return outcome(sync_wait(page.artifact_file("x", 7, "x"))); },
       "Unsupported: artifact_file is not supported"},
      {"artifact_download", [&] { return outcome(sync_wait(page.artifact_download("x", 7, "x"))); },
       "Unsupported: artifact_download is not supported"},
      {"artifact_export", [&] { return outcome(sync_wait(page.artifact_export("x", 7, "x", "x"))); },
       "Unsupported: artifact_export is not supported"},
      {"sched_list", [&] { return outcome(sync_wait(page.sched_list("x", 7, {}, 7, 7))); },
       "Unsupported: sched_list is not supported"},
      {"sched_get", [&] { return outcome(sync_wait(page.sched_get("x", 7, "x"))); },
       "Unsupported: sched_get is not supported"},
      {"sched_create", [&] { return outcome(sync_wait(page.sched_create("x", 7, {}))); },
       "Unsupported: sched_create is not supported"},
      {"sched_update", [&] { return outcome(sync_wait(page.sched_update("x", 7, "x", {}))); },
       "Unsupported: sched_update is not supported"},
      {"sched_delete", [&] { return outcome(sync_wait(page.sched_delete("x", 7, "x"))); },
       "Unsupported: sched_delete is not supported"},
      {"sched_bulk_delete", [&] { return outcome(sync_wait(page.sched_bulk_delete("x", 7, {}))); },
       "Unsupported: sched_bulk_delete is not supported"},
      {"sched_set_paused", [&] { return outcome(sync_wait(page.sched_set_paused("x", 7, "x", false))); },
       "Unsupported: sched_set_paused is not supported"},
      {"sched_run_now", [&] { return outcome(sync_wait(page.sched_run_now("x", 7, "x"))); },
       "Unsupported: sched_run_now is not supported"},
      {"sched_runs", [&] { return outcome(sync_wait(page.sched_runs("x", 7, "x", 7, 7))); },
       "Unsupported: sched_runs is not supported"},
      {"sched_run_read", [&] { return outcome(sync_wait(page.sched_run_read("x", 7, "x", {}))); },
       "Unsupported: sched_run_read is not supported"},
      {"sched_email_preview", [&] { return outcome(sync_wait(page.sched_email_preview("x", 7, "x", {}))); },
       "Unsupported: sched_email_preview is not supported"},
      {"sched_events_stream", [&] { return outcome(sync_wait(page.sched_events_stream("x", 7, {}, {}))); },
       "Unsupported: sched_events_stream is not supported"},
      {"sched_run_stream", [&] { return outcome(sync_wait(page.sched_run_stream("x", 7, "x", "x", {}, {}))); },
       "Unsupported: sched_run_stream is not supported"},
      {"conv_create", [&] { return outcome(sync_wait(page.conv_create("x", 7, {}))); },
       "Unsupported: conv_create is not supported"},
      {"conv_list", [&] { return outcome(sync_wait(page.conv_list("x", 7, {}))); },
       "Unsupported: conv_list is not supported"},
      {"conv_summary", [&] { return outcome(sync_wait(page.conv_summary("x", 7))); },
       "Unsupported: conv_summary is not supported"},
      {"conv_get", [&] { return outcome(sync_wait(page.conv_get("x", 7, "x", {}))); },
       "Unsupported: conv_get is not supported"},
      {"conv_messages", [&] { return outcome(sync_wait(page.conv_messages("x", 7, "x", 7, 7))); },
       "Unsupported: conv_messages is not supported"},
      {"conv_rename", [&] { return outcome(sync_wait(page.conv_rename("x", 7, "x", "x"))); },
       "Unsupported: conv_rename is not supported"},
      {"conv_archive", [&] { return outcome(sync_wait(page.conv_archive("x", 7, "x", false))); },
       "Unsupported: conv_archive is not supported"},
      {"conv_pin", [&] { return outcome(sync_wait(page.conv_pin("x", 7, "x", false))); },
       "Unsupported: conv_pin is not supported"},
      {"conv_delete", [&] { return outcome(sync_wait(page.conv_delete("x", 7, "x"))); },
       "Unsupported: conv_delete is not supported"},
      {"conv_bulk", [&] { return outcome(sync_wait(page.conv_bulk("x", 7, {}))); },
       "Unsupported: conv_bulk is not supported"},
      {"conv_export", [&] { return outcome(sync_wait(page.conv_export("x", 7, "x"))); },
       "Unsupported: conv_export is not supported"},
  };
  ASSERT_EQ(cases.size(), 42u);
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
}

TEST(AuditorPorts, UnsupportedCarriesExactlyTheOperationName) {
  StubAuditorConversations page;
  auto files = std::make_shared<StubAuditorConversations>();
  std::shared_ptr<AuditorFiles> as_files = files;  // one object answers as any of the three
  std::shared_ptr<AuditorSchedules> as_schedules = files;
  auto a = sync_wait(as_files->artifact_list_for_conversation("t", 1, "c"));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().kind(), AuditorError::Kind::Unsupported);
  EXPECT_EQ(a.error().operation(), "artifact_list_for_conversation");
  auto s = sync_wait(as_schedules->sched_run_stream("t", 1, "s", "r", {}, {}));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().operation(), "sched_run_stream");
}

TEST(AuditorPorts, StubMentionsAnswerTheirDefaultRefusals) {
  StubAuditorMentions mentions;
  const std::vector<Case> cases = {
      {"mentions_search", [&] { return outcome(sync_wait(mentions.mentions_search("x", 7, "x"))); },
       "Rejected: mentions_search is not built yet"},
      {"mentions_resolve", [&] { return outcome(sync_wait(mentions.mentions_resolve("x", 7, {}))); },
       "Rejected: mentions_resolve is not built yet"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
}

}  // namespace
}  // namespace qx::ports
