// AuditorClient: the auditor service's client, one object behind the lanes port and the
// auditor page's ports (conversations, messages, files, schedules). Each area of endpoints lives
// in a file of its own (auditor_lanes.cpp, auditor_chat.cpp, ...); operations no area has built
// yet keep the page's default answer (Unsupported).
//
//   auto client = std::make_shared<AuditorClient>(new_auditor_http(auditor_base_url(), http));
//   state.auditor_lanes = client;
//   state.auditor_page = client;
#pragma once

#include <memory>

#include "adapters/cloud/auditor_config.hpp"
#include "ports/auditor_ports.hpp"

namespace qx::adapters::cloud {

// One object can be stored behind both ports because the class derives from both. Each override
// must match a virtual function of these two bases or of a base of theirs. The keyword matters
// here: if a port's signature changes, the build fails, instead of the port's default answer
// quietly taking over.
class AuditorClient final : public ports::AuditorLanes, public ports::AuditorConversations {
 public:
  // Result type of the asynchronous calls, taken from the lanes port and used for the overrides of
  // both bases. A call with nothing to return on success gives R<Nothing>, so its result tells
  // only success or failure.
  template <class T>
  using R = ports::AuditorLanes::R<T>;
  using Nothing = std::monostate;

  // The settings are moved into a shared const object and are fixed from then on. To change a
  // limit, copy http(), edit the copy and build a new client from it.
  explicit AuditorClient(AuditorHttp http)
      : http_(std::make_shared<const AuditorHttp>(std::move(http))) {}

  // The reference is valid while the settings object lives. A chat turn holds it from start to
  // end, which is one reason the client must outlive its calls.
  const AuditorHttp& http() const { return *http_; }

  // AuditorLanes (auditor_lanes.cpp; chat_send in auditor_chat.cpp)
  bool is_configured() const override { return http_->base_url.has_value(); }
  // Strings are taken by value here and in the calls below, so a coroutine owns its arguments
  // while it is suspended. References could dangle once the caller's temporaries are gone.
  R<ports::LaneChat> lane_get(std::string token, std::int64_t company_id,
                              std::int64_t vasp_upload_id) override;
  // The company comes before the upload. Both are std::int64_t, so the compiler does not notice
  // when they are swapped.
  R<ports::LaneOpened> lane_open(std::string token, std::int64_t company_id,
                                 std::int64_t vasp_upload_id, bool new_chat) override;
  // Fails without a frame when no service is configured, the message exceeds 10,000 characters or
  // the turn id is not a valid path segment. The running turn keeps a plain pointer to this
  // object, so the client must stay alive until the result arrives. The stop check returns true to
  // end the turn, and the sink is called on the turn's strand.
  R<Nothing> chat_send(std::string token, std::int64_t company_id, std::string company_seo,
                       ports::ChatSendRequest request, ports::StopCheck stop,
                       ports::FrameSink<ports::ChatFrame> sink) override;
  // Takes the same id that chat_send was given in request.turnId. A turn that ends on a company
  // change or an overlong line calls this itself and ignores the answer.
  R<std::string> chat_stop(std::string token, std::int64_t company_id,
                           std::string turn_id) override;
  // The query has no default, so a caller that wants no filter passes std::nullopt; the type keeps
  // that apart from an empty string.
  R<std::vector<ports::ConversationItem>> lane_conversations(
      std::string token, std::int64_t company_id, std::int64_t vasp_upload_id,
      std::optional<std::string> query) override;
  R<ports::ConversationDetail> lane_conversation(std::string token, std::int64_t company_id,
                                                 std::string conversation_id) override;
  // Token, conversation, card and status are all strings, so their order is not checked by the
  // compiler. The block is optional and must be passed as std::nullopt when there is none.
  R<Nothing> resolve_card(std::string token, std::int64_t company_id, std::string conversation_id,
                          std::string card_id, std::string status,
                          std::optional<Json> resolved_block) override;

  // AuditorConversations (auditor_conversations.cpp)
  R<ports::PageConversation> conv_create(std::string token, std::int64_t company_id,
                                         std::optional<std::string> title) override;
  // The filter is one struct, so a new criterion can be added there without changing this
  // signature or the port's.
  R<ports::ConvPage> conv_list(std::string token, std::int64_t company_id,
                               ports::ConvListFilter filter) override;
  R<ports::ConvSummary> conv_summary(std::string token, std::int64_t company_id) override;
  // The limit is optional here, while conv_messages requires both limit and offset.
  R<ports::PageDetail> conv_get(std::string token, std::int64_t company_id,
                                std::string conversation_id,
                                std::optional<std::uint32_t> limit) override;
  // Limit comes before offset, as in sched_list and sched_runs. Both are std::uint32_t, so a
  // swapped pair still compiles.
  R<ports::PageMessages> conv_messages(std::string token, std::int64_t company_id,
                                       std::string conversation_id, std::uint32_t limit,
                                       std::uint32_t offset) override;
  R<Nothing> conv_rename(std::string token, std::int64_t company_id, std::string conversation_id,
                         std::string title) override;
  // Archiving and its reverse share one call, with the wanted state as the last argument; conv_pin
  // and sched_set_paused follow the same pattern.
  R<Nothing> conv_archive(std::string token, std::int64_t company_id, std::string conversation_id,
                          bool archived) override;
  R<Nothing> conv_pin(std::string token, std::int64_t company_id, std::string conversation_id,
                      bool pinned) override;
  R<Nothing> conv_delete(std::string token, std::int64_t company_id,
                         std::string conversation_id) override;
  // Returns a result record of its own, where the calls for a single conversation above give only
  // success or failure.
  R<ports::ConvBulkResult> conv_bulk(std::string token, std::int64_t company_id,
                                     ports::ConvBulkRequest request) override;
  R<Json> conv_export(std::string token, std::int64_t company_id,
                      std::string conversation_id) override;

  // AuditorMessages (auditor_messages.cpp)
  R<ports::Feedback> feedback_submit(std::string token, std::int64_t company_id,
                                     std::string message_id, ports::FeedbackInput input) override;
  R<std::vector<ports::Feedback>> feedback_list(std::string token, std::int64_t company_id,
                                                std::string message_id) override;
  // Note and label are both optional strings side by side, note first. bookmark_list takes a label
  // in the same optional form.
  R<ports::Bookmark> bookmark_add(std::string token, std::int64_t company_id,
                                  std::string message_id, std::optional<std::string> note,
                                  std::optional<std::string> label) override;
  R<std::vector<ports::Bookmark>> bookmark_list(std::string token, std::int64_t company_id,
                                                std::optional<std::string> label,
                                                std::optional<std::uint32_t> limit) override;
  R<Nothing> bookmark_remove(std::string token, std::int64_t company_id,
                             std::string bookmark_id) override;
  R<Nothing> message_copy_log(std::string token, std::int64_t company_id,
                              std::string message_id) override;
  R<ports::AuditorPrefs> prefs_get(std::string token, std::int64_t company_id) override;
  // The patch has the same type that prefs_get returns, and so does the answer. In that type a
  // field can be left unset, and auditor_prefs_json writes only those that are set.
  R<ports::AuditorPrefs> prefs_update(std::string token, std::int64_t company_id,
                                      ports::AuditorPrefs patch) override;

  // AuditorFiles (auditor_files.cpp: the attachments of a chat and the artifacts' records;
  // auditor_file_fetch.cpp: the files themselves)
  R<ports::ChatAttachment> attachment_create(std::string token, std::int64_t company_id,
                                             std::optional<std::string> conversation_id,
                                             std::string file_name, std::string file_path,
                                             std::optional<std::string> file_type,
                                             std::optional<std::int64_t> file_size) override;
  // The box chooses which attachments are listed and has no default, so every caller names one.
  R<std::vector<ports::ChatAttachment>> attachment_list(std::string token, std::int64_t company_id,
                                                        ports::AttachBox box) override;
  R<Nothing> attachment_remove(std::string token, std::int64_t company_id,
                               std::string attachment_id) override;
  R<std::vector<ports::Artifact>> artifact_list(std::string token, std::int64_t company_id,
                                                std::optional<std::string> artifact_type,
                                                std::optional<std::uint32_t> limit) override;
  // A separate method rather than an optional argument of artifact_list: the conversation is
  // required here, and there is no type filter or limit.
  R<std::vector<ports::Artifact>> artifact_list_for_conversation(
      std::string token, std::int64_t company_id, std::string conversation_id) override;
  R<ports::Artifact> artifact_get(std::string token, std::int64_t company_id,
                                  std::string artifact_id) override;
  // Gives the file itself as a FetchedFile, where attachment_list gives records. The artifacts are
  // split in the same way between artifact_get and the two calls below.
  R<ports::FetchedFile> attachment_bytes(std::string token, std::int64_t company_id,
                                         std::string attachment_id) override;
  R<ports::FetchedFile> artifact_file(std::string token, std::int64_t company_id,
                                      std::string artifact_id) override;
  R<ports::FetchedFile> artifact_download(std::string token, std::int64_t company_id,
                                          std::string artifact_id) override;
  // The only artifact call that takes a format. It returns an ExportedArtifact rather than the
  // FetchedFile of the calls above.
  R<ports::ExportedArtifact> artifact_export(std::string token, std::int64_t company_id,
                                             std::string artifact_id, std::string format) override;

  // AuditorSchedules (auditor_schedules.cpp; the streams in auditor_sched_stream.cpp)
  R<ports::SchedulePage> sched_list(std::string token, std::int64_t company_id,
                                    std::optional<std::string> status, std::uint32_t limit,
                                    std::uint32_t offset) override;
  R<ports::ScheduleItem> sched_get(std::string token, std::int64_t company_id,
                                   std::string schedule_id) override;
  R<ports::ScheduleItem> sched_create(std::string token, std::int64_t company_id,
                                      ports::ScheduleBody body) override;
  // Takes the same body type as sched_create, with the schedule's id in front of it, and returns
  // the item in the same form.
  R<ports::ScheduleItem> sched_update(std::string token, std::int64_t company_id,
                                      std::string schedule_id, ports::ScheduleBody body) override;
  R<Nothing> sched_delete(std::string token, std::int64_t company_id,
                          std::string schedule_id) override;
  // Unlike sched_delete, it returns a record, so the outcome of a batch is more than a single
  // success or failure.
  R<ports::ScheduleBulkDelete> sched_bulk_delete(std::string token, std::int64_t company_id,
                                                 std::vector<std::string> ids) override;
  R<ports::ScheduleItem> sched_set_paused(std::string token, std::int64_t company_id,
                                          std::string schedule_id, bool paused) override;
  R<ports::ScheduleRun> sched_run_now(std::string token, std::int64_t company_id,
                                      std::string schedule_id) override;
  R<ports::ScheduleRunPage> sched_runs(std::string token, std::int64_t company_id,
                                       std::string schedule_id, std::uint32_t limit,
                                       std::uint32_t offset) override;
  // The run is optional but has no default: a caller that means no particular run says so with
  // std::nullopt.
  R<Nothing> sched_run_read(std::string token, std::int64_t company_id, std::string schedule_id,
                            std::optional<std::string> run_id) override;
  R<ports::EmailPreview> sched_email_preview(std::string token, std::int64_t company_id,
                                             std::string schedule_id,
                                             std::optional<std::string> run_id) override;
  // Delivers through a sink as chat_send does, so the result carries no data of its own. The frame
  // type differs from that of sched_run_stream, and the sinks cannot be exchanged.
  R<Nothing> sched_events_stream(std::string token, std::int64_t company_id,
                                 ports::StopCheck keep_going,
                                 ports::FrameSink<ports::ScheduleEventFrame> sink) override;
  // Schedule and run are both plain strings, with the schedule first. The run is required here,
  // while sched_run_read and sched_email_preview leave it optional.
  R<Nothing> sched_run_stream(std::string token, std::int64_t company_id, std::string schedule_id,
                              std::string run_id, ports::StopCheck keep_going,
                              ports::FrameSink<ports::RunStreamFrame> sink) override;

 private:
  // send: one auditor request on this client.
  R<Json> send(std::string method, std::string path, std::string token, std::int64_t company_id,
               ports::QueryPairs query = {}, std::optional<Json> body = std::nullopt) const;

  // Set once in the constructor and not null afterwards, which is why http() and is_configured()
  // dereference it without a check.
  AuditorHttpPtr http_;
};

// fetch_stored_file: the file behind a link the service named: https only (http too when the
// service itself is on plain http), no token or company sent, the body capped at 100 MiB.
Task<Result<ports::FetchedFile, ports::AuditorError>> fetch_stored_file(const AuditorHttp& client,
                                                                        std::string url);
// file_name_from_reply: the safe name from Content-Disposition's "filename=", else from the
// URL's last path segment; none when nothing usable is left.
std::optional<std::string> file_name_from_reply(std::optional<std::string> disposition,
                                                std::string_view url);

// The message records: readers of the service's replies and the UI's forms.
std::optional<ports::Bookmark> bookmark_from_json(const Json& value,
                                                  std::optional<std::string> fallback_message);
// The fallback message id is required here, while bookmark_from_json lets its caller have none.
// Both report an unreadable value as an empty optional, without a reason.
std::optional<ports::Feedback> feedback_from_json(const Json& value,
                                                  const std::string& fallback_message);
// Returns a Result, so a failure carries an AuditorError that can go straight back to the caller,
// unlike the empty optional of the two readers above.
Result<ports::AuditorPrefs, ports::AuditorError> auditor_prefs_from_json(const Json& value);
// auditor_prefs_json: only the set fields, in declared order ("{}" when none is set).
Json auditor_prefs_json(const ports::AuditorPrefs& prefs);
// Takes the record as a whole and cannot report a failure, so problems in a reply have to be
// caught earlier, by the matching reader.
Json bookmark_json(const ports::Bookmark& bookmark);
Json feedback_json(const ports::Feedback& feedback);

// chat_stream_body: the JSON body of one chat turn.
Json chat_stream_body(const ports::ChatSendRequest& request, const std::string& company_seo);

}  // namespace qx::adapters::cloud
