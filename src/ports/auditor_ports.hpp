// The auditor ports: the chat lane of one uploaded document (AuditorLanes), and the auditor
// page: conversations (AuditorConversations), which extends messages (AuditorMessages), files
// (AuditorFiles) and schedules (AuditorSchedules) so one object answers all of them; and the
// mentions a user puts in a message (AuditorMentions).
//
// Every asynchronous operation takes the caller's access token and the company id first; the
// ports keep no session. Ids of conversations, messages, turns, cards, bookmarks, attachments,
// artifacts, schedules and runs are opaque text values, never pre-built path fragments: the
// adapter percent-encodes each one as a single path segment.
//
// Streamed operations end when the stream has ended (its last frame), when they fail, or once
// the stop check answers true; frames reach the sink one at a time, in order.
//
// The page's defaults fail with AuditorError::Unsupported carrying the operation's name, so an
// implementation can offer the page one operation at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/auditor_error.hpp"
#include "ports/auditor_records.hpp"
#include "ports/cloud_common.hpp"
#include "ports/cloud_error.hpp"

namespace qx::ports {

class AuditorLanes {
 public:
  template <class T>
  using R = Task<Result<T, AuditorError>>;
  using Nothing = std::monostate;

  virtual ~AuditorLanes() = default;

  // 1. Whether an auditor service address is set.
  virtual bool is_configured() const = 0;
  // 2.
  virtual R<LaneChat> lane_get(std::string token, std::int64_t company_id,
                               std::int64_t vasp_upload_id) = 0;
  // 3. `new_chat` asks for a new chat.
  virtual R<LaneOpened> lane_open(std::string token, std::int64_t company_id,
                                  std::int64_t vasp_upload_id, bool new_chat) = 0;
  // 4. Completes once the turn's stream has ended; every frame went to `sink`.
  virtual R<Nothing> chat_send(std::string token, std::int64_t company_id, std::string company_seo,
                               ChatSendRequest request, StopCheck stop,
                               FrameSink<ChatFrame> sink) = 0;
  // 5. The turn's status ("stopping", "finished" ...); "finished" when the service names none.
  virtual R<std::string> chat_stop(std::string token, std::int64_t company_id,
                                   std::string turn_id) = 0;
  // 6. The web, unarchived conversations of the document's lane; `query` uses the search.
  virtual R<std::vector<ConversationItem>> lane_conversations(std::string token,
                                                              std::int64_t company_id,
                                                              std::int64_t vasp_upload_id,
                                                              std::optional<std::string> query) = 0;
  // 7.
  virtual R<ConversationDetail> lane_conversation(std::string token, std::int64_t company_id,
                                                  std::string conversation_id) = 0;
  // 8.
  virtual R<Nothing> resolve_card(std::string token, std::int64_t company_id,
                                  std::string conversation_id, std::string card_id,
                                  std::string status, std::optional<Json> resolved_block) = 0;
};

class AuditorMessages {
 public:
  template <class T>
  using R = Task<Result<T, AuditorError>>;
  using Nothing = std::monostate;

  virtual ~AuditorMessages() = default;

  // 1.
  virtual R<Feedback> feedback_submit(std::string token, std::int64_t company_id,
                                      std::string message_id, FeedbackInput input);
  // 2.
  virtual R<std::vector<Feedback>> feedback_list(std::string token, std::int64_t company_id,
                                                 std::string message_id);
  // 3.
  virtual R<Bookmark> bookmark_add(std::string token, std::int64_t company_id,
                                   std::string message_id, std::optional<std::string> note,
                                   std::optional<std::string> label);
  // 4.
  virtual R<std::vector<Bookmark>> bookmark_list(std::string token, std::int64_t company_id,
                                                 std::optional<std::string> label,
                                                 std::optional<std::uint32_t> limit);
  // 5.
  virtual R<Nothing> bookmark_remove(std::string token, std::int64_t company_id,
                                     std::string bookmark_id);
  // 6. Records that the user copied the message (the copied text is not sent).
  virtual R<Nothing> message_copy_log(std::string token, std::int64_t company_id,
                                      std::string message_id);
  // 7.
  virtual R<AuditorPrefs> prefs_get(std::string token, std::int64_t company_id);
  // 8. Only the fields set in `patch` change.
  virtual R<AuditorPrefs> prefs_update(std::string token, std::int64_t company_id,
                                       AuditorPrefs patch);
};

class AuditorFiles {
 public:
  template <class T>
  using R = Task<Result<T, AuditorError>>;
  using Nothing = std::monostate;

  virtual ~AuditorFiles() = default;

  // 1. Registers an uploaded file as a draft attachment.
  virtual R<ChatAttachment> attachment_create(std::string token, std::int64_t company_id,
                                              std::optional<std::string> conversation_id,
                                              std::string file_name, std::string file_path,
                                              std::optional<std::string> file_type,
                                              std::optional<std::int64_t> file_size);
  // 2.
  virtual R<std::vector<ChatAttachment>> attachment_list(std::string token, std::int64_t company_id,
                                                         AttachBox box);
  // 3.
  virtual R<Nothing> attachment_remove(std::string token, std::int64_t company_id,
                                       std::string attachment_id);
  // 4. The file's bytes, fetched from the address the service gives.
  virtual R<FetchedFile> attachment_bytes(std::string token, std::int64_t company_id,
                                          std::string attachment_id);
  // 5.
  virtual R<std::vector<Artifact>> artifact_list(std::string token, std::int64_t company_id,
                                                 std::optional<std::string> artifact_type,
                                                 std::optional<std::uint32_t> limit);
  // 6.
  virtual R<std::vector<Artifact>> artifact_list_for_conversation(std::string token,
                                                                  std::int64_t company_id,
                                                                  std::string conversation_id);
  // 7.
  virtual R<Artifact> artifact_get(std::string token, std::int64_t company_id,
                                   std::string artifact_id);
  // 8. The artifact's file content.
  virtual R<FetchedFile> artifact_file(std::string token, std::int64_t company_id,
                                       std::string artifact_id);
  // 9. The artifact's bytes, fetched from the download address the service gives.
  virtual R<FetchedFile> artifact_download(std::string token, std::int64_t company_id,
                                           std::string artifact_id);
  // 10. `format` is "pdf" or "xlsx"; the export's record and the file fetched from its link.
  virtual R<ExportedArtifact> artifact_export(std::string token, std::int64_t company_id,
                                              std::string artifact_id, std::string format);
};

class AuditorSchedules {
 public:
  template <class T>
  using R = Task<Result<T, AuditorError>>;
  using Nothing = std::monostate;

  virtual ~AuditorSchedules() = default;

  // 1.
  virtual R<SchedulePage> sched_list(std::string token, std::int64_t company_id,
                                     std::optional<std::string> status, std::uint32_t limit,
                                     std::uint32_t offset);
  // 2.
  virtual R<ScheduleItem> sched_get(std::string token, std::int64_t company_id,
                                    std::string schedule_id);
  // 3.
  virtual R<ScheduleItem> sched_create(std::string token, std::int64_t company_id,
                                       ScheduleBody body);
  // 4.
  virtual R<ScheduleItem> sched_update(std::string token, std::int64_t company_id,
                                       std::string schedule_id, ScheduleBody body);
  // 5.
  virtual R<Nothing> sched_delete(std::string token, std::int64_t company_id,
                                  std::string schedule_id);
  // 6.
  virtual R<ScheduleBulkDelete> sched_bulk_delete(std::string token, std::int64_t company_id,
                                                  std::vector<std::string> ids);
  // 7. Pauses, or resumes.
  virtual R<ScheduleItem> sched_set_paused(std::string token, std::int64_t company_id,
                                           std::string schedule_id, bool paused);
  // 8. The run started.
  virtual R<ScheduleRun> sched_run_now(std::string token, std::int64_t company_id,
                                       std::string schedule_id);
  // 9.
  virtual R<ScheduleRunPage> sched_runs(std::string token, std::int64_t company_id,
                                        std::string schedule_id, std::uint32_t limit,
                                        std::uint32_t offset);
  // 10. Marks the run read, or every run of the schedule when no run id is given.
  virtual R<Nothing> sched_run_read(std::string token, std::int64_t company_id,
                                    std::string schedule_id, std::optional<std::string> run_id);
  // 11.
  virtual R<EmailPreview> sched_email_preview(std::string token, std::int64_t company_id,
                                              std::string schedule_id,
                                              std::optional<std::string> run_id);
  // 12. The account-wide schedule events.
  virtual R<Nothing> sched_events_stream(std::string token, std::int64_t company_id, StopCheck stop,
                                         FrameSink<ScheduleEventFrame> sink);
  // 13. The progress of one run.
  virtual R<Nothing> sched_run_stream(std::string token, std::int64_t company_id,
                                      std::string schedule_id, std::string run_id, StopCheck stop,
                                      FrameSink<RunStreamFrame> sink);
};

class AuditorConversations : public AuditorMessages, public AuditorFiles, public AuditorSchedules {
 public:
  template <class T>
  using R = Task<Result<T, AuditorError>>;
  using Nothing = std::monostate;

  ~AuditorConversations() override = default;

  // 1.
  virtual R<PageConversation> conv_create(std::string token, std::int64_t company_id,
                                          std::optional<std::string> title);
  // 2.
  virtual R<ConvPage> conv_list(std::string token, std::int64_t company_id, ConvListFilter filter);
  // 3.
  virtual R<ConvSummary> conv_summary(std::string token, std::int64_t company_id);
  // 4. `limit`: how many of the latest messages.
  virtual R<PageDetail> conv_get(std::string token, std::int64_t company_id,
                                 std::string conversation_id, std::optional<std::uint32_t> limit);
  // 5.
  virtual R<PageMessages> conv_messages(std::string token, std::int64_t company_id,
                                        std::string conversation_id, std::uint32_t limit,
                                        std::uint32_t offset);
  // 6.
  virtual R<Nothing> conv_rename(std::string token, std::int64_t company_id,
                                 std::string conversation_id, std::string title);
  // 7.
  virtual R<Nothing> conv_archive(std::string token, std::int64_t company_id,
                                  std::string conversation_id, bool archived);
  // 8.
  virtual R<Nothing> conv_pin(std::string token, std::int64_t company_id,
                              std::string conversation_id, bool pinned);
  // 9.
  virtual R<Nothing> conv_delete(std::string token, std::int64_t company_id,
                                 std::string conversation_id);
  // 10.
  virtual R<ConvBulkResult> conv_bulk(std::string token, std::int64_t company_id,
                                      ConvBulkRequest request);
  // 11. The conversation as one JSON value.
  virtual R<Json> conv_export(std::string token, std::int64_t company_id,
                              std::string conversation_id);
};

// AuditorMentions: served by the cloud API, so it fails with CloudError.
class AuditorMentions {
 public:
  template <class T>
  using R = Task<Result<T, CloudError>>;

  virtual ~AuditorMentions() = default;

  // 1.
  virtual R<std::vector<MentionGroup>> mentions_search(std::string token, std::int64_t company_id,
                                                       std::string term);
  // 2. One list per label.
  virtual R<std::vector<std::vector<MentionItem>>> mentions_resolve(
      std::string token, std::int64_t company_id, std::vector<std::string> labels);
};

using AuditorLanesPtr = std::shared_ptr<AuditorLanes>;
using AuditorConversationsPtr = std::shared_ptr<AuditorConversations>;
using AuditorMentionsPtr = std::shared_ptr<AuditorMentions>;

// StubAuditorLanes: a program without an auditor service: not configured, and every lane
// operation fails with NotConfigured.
class StubAuditorLanes : public AuditorLanes {
 public:
  bool is_configured() const override;
  R<LaneChat> lane_get(std::string token, std::int64_t company_id,
                       std::int64_t vasp_upload_id) override;
  R<LaneOpened> lane_open(std::string token, std::int64_t company_id, std::int64_t vasp_upload_id,
                          bool new_chat) override;
  R<Nothing> chat_send(std::string token, std::int64_t company_id, std::string company_seo,
                       ChatSendRequest request, StopCheck stop, FrameSink<ChatFrame> sink) override;
  R<std::string> chat_stop(std::string token, std::int64_t company_id,
                           std::string turn_id) override;
  R<std::vector<ConversationItem>> lane_conversations(std::string token, std::int64_t company_id,
                                                      std::int64_t vasp_upload_id,
                                                      std::optional<std::string> query) override;
  R<ConversationDetail> lane_conversation(std::string token, std::int64_t company_id,
                                          std::string conversation_id) override;
  R<Nothing> resolve_card(std::string token, std::int64_t company_id, std::string conversation_id,
                          std::string card_id, std::string status,
                          std::optional<Json> resolved_block) override;
};

// StubAuditorConversations: every page operation answers its default (Unsupported).
class StubAuditorConversations : public AuditorConversations {};

// StubAuditorMentions: both operations answer their default refusals.
class StubAuditorMentions : public AuditorMentions {};

}  // namespace qx::ports
