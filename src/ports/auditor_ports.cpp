/*
 * Supplies the answers used where no adapter overrides an operation: each asynchronous body
 * completes with a refusal and ignores its arguments. The page operations for messages, files,
 * schedules and conversations share one helper that puts the operation's name in an AuditorError.
 * Mentions refuse with a CloudError instead, and the lane stub reports that no service is
 * configured. Nothing here keeps state or calls another operation, so calls may come in any order
 * and overriding one operation leaves the others refusing.
 */
#include "ports/auditor_ports.hpp"

namespace qx::ports {
namespace {

// Returns only the error half, which converts into the Result of each operation below whatever its
// success type. AuditorError stores the name as a view and not as a copy, so the argument must
// outlive every copy of the error; the string literals passed below live as long as the program.
std::unexpected<AuditorError> unsupported(std::string_view operation) {
  return qx::fail(AuditorError::unsupported(operation));
}

}  // namespace

// AuditorMessages defaults

auto AuditorMessages::feedback_submit(std::string, std::int64_t, std::string, FeedbackInput)
    -> R<Feedback> {
  // co_return makes the body a coroutine, so the error is delivered through the Task and has to be
  // read from its result. The literal repeats the method's name by hand and must be changed along
  // with it: display() shows "feedback_submit is not supported".
  co_return unsupported("feedback_submit");
}

// The trailing return type is looked up in the class's scope, which is why the member alias R
// needs no qualification here.
auto AuditorMessages::feedback_list(std::string, std::int64_t, std::string)
    -> R<std::vector<Feedback>> {
  // An error and not an empty list, so a caller can tell an operation that is not offered from a
  // message without feedback.
  co_return unsupported("feedback_list");
}

auto AuditorMessages::bookmark_add(std::string, std::int64_t, std::string,
                                   std::optional<std::string>, std::optional<std::string>)
    -> R<Bookmark> {
  co_return unsupported("bookmark_add");
}

auto AuditorMessages::bookmark_list(std::string, std::int64_t, std::optional<std::string>,
                                    std::optional<std::uint32_t>) -> R<std::vector<Bookmark>> {
  co_return unsupported("bookmark_list");
}

auto AuditorMessages::bookmark_remove(std::string, std::int64_t, std::string) -> R<Nothing> {
  // Success would carry only a monostate, so the error is the sole sign that nothing was removed.
  co_return unsupported("bookmark_remove");
}

auto AuditorMessages::message_copy_log(std::string, std::int64_t, std::string) -> R<Nothing> {
  co_return unsupported("message_copy_log");
}

auto AuditorMessages::prefs_get(std::string, std::int64_t) -> R<AuditorPrefs> {
  co_return unsupported("prefs_get");
}

auto AuditorMessages::prefs_update(std::string, std::int64_t, AuditorPrefs) -> R<AuditorPrefs> {
  // The patch is neither merged nor echoed back; the caller should keep showing the preferences it
  // had.
  co_return unsupported("prefs_update");
}

// AuditorFiles defaults

auto AuditorFiles::attachment_create(std::string, std::int64_t, std::optional<std::string>,
                                     std::string, std::string, std::optional<std::string>,
                                     std::optional<std::int64_t>) -> R<ChatAttachment> {
  // No record is made, so there is no attachment id to list, fetch or remove later.
  co_return unsupported("attachment_create");
}

auto AuditorFiles::attachment_list(std::string, std::int64_t, AttachBox)
    -> R<std::vector<ChatAttachment>> {
  co_return unsupported("attachment_list");
}

auto AuditorFiles::attachment_remove(std::string, std::int64_t, std::string) -> R<Nothing> {
  co_return unsupported("attachment_remove");
}

auto AuditorFiles::attachment_bytes(std::string, std::int64_t, std::string) -> R<FetchedFile> {
  co_return unsupported("attachment_bytes");
}

auto AuditorFiles::artifact_list(std::string, std::int64_t, std::optional<std::string>,
                                 std::optional<std::uint32_t>) -> R<std::vector<Artifact>> {
  co_return unsupported("artifact_list");
}

auto AuditorFiles::artifact_list_for_conversation(std::string, std::int64_t, std::string)
    -> R<std::vector<Artifact>> {
  // Does not fall back on artifact_list: an adapter that overrides only that one still refuses
  // here.
  co_return unsupported("artifact_list_for_conversation");
}

auto AuditorFiles::artifact_get(std::string, std::int64_t, std::string) -> R<Artifact> {
  co_return unsupported("artifact_get");
}

auto AuditorFiles::artifact_file(std::string, std::int64_t, std::string) -> R<FetchedFile> {
  co_return unsupported("artifact_file");
}

auto AuditorFiles::artifact_download(std::string, std::int64_t, std::string) -> R<FetchedFile> {
  co_return unsupported("artifact_download");
}

auto AuditorFiles::artifact_export(std::string, std::int64_t, std::string, std::string)
    -> R<ExportedArtifact> {
  // The format is not looked at, so "pdf" and an unknown format get the same error.
  co_return unsupported("artifact_export");
}

// AuditorSchedules defaults

auto AuditorSchedules::sched_list(std::string, std::int64_t, std::optional<std::string>,
                                  std::uint32_t, std::uint32_t) -> R<SchedulePage> {
  // Limit and offset are not looked at either; a limit of 0 gives this error, not an empty page.
  co_return unsupported("sched_list");
}

auto AuditorSchedules::sched_get(std::string, std::int64_t, std::string) -> R<ScheduleItem> {
  co_return unsupported("sched_get");
}

auto AuditorSchedules::sched_create(std::string, std::int64_t, ScheduleBody) -> R<ScheduleItem> {
  co_return unsupported("sched_create");
}

auto AuditorSchedules::sched_update(std::string, std::int64_t, std::string, ScheduleBody)
    -> R<ScheduleItem> {
  co_return unsupported("sched_update");
}

auto AuditorSchedules::sched_delete(std::string, std::int64_t, std::string) -> R<Nothing> {
  co_return unsupported("sched_delete");
}

auto AuditorSchedules::sched_bulk_delete(std::string, std::int64_t, std::vector<std::string>)
    -> R<ScheduleBulkDelete> {
  // An empty list of ids is refused too, not treated as a deletion with nothing to do.
  co_return unsupported("sched_bulk_delete");
}

auto AuditorSchedules::sched_set_paused(std::string, std::int64_t, std::string, bool)
    -> R<ScheduleItem> {
  // Pausing and resuming share this operation, so the error does not tell which one was asked for.
  co_return unsupported("sched_set_paused");
}

auto AuditorSchedules::sched_run_now(std::string, std::int64_t, std::string) -> R<ScheduleRun> {
  co_return unsupported("sched_run_now");
}

auto AuditorSchedules::sched_runs(std::string, std::int64_t, std::string, std::uint32_t,
                                  std::uint32_t) -> R<ScheduleRunPage> {
  co_return unsupported("sched_runs");
}

auto AuditorSchedules::sched_run_read(std::string, std::int64_t, std::string,
                                      std::optional<std::string>) -> R<Nothing> {
  co_return unsupported("sched_run_read");
}

auto AuditorSchedules::sched_email_preview(std::string, std::int64_t, std::string,
                                           std::optional<std::string>) -> R<EmailPreview> {
  co_return unsupported("sched_email_preview");
}

auto AuditorSchedules::sched_events_stream(std::string, std::int64_t, StopCheck,
                                           FrameSink<ScheduleEventFrame>) -> R<Nothing> {
  // Neither the stop check nor the sink is called. A listener gets no frame at all and must learn
  // of the end from the result.
  co_return unsupported("sched_events_stream");
}

auto AuditorSchedules::sched_run_stream(std::string, std::int64_t, std::string, std::string,
                                        StopCheck, FrameSink<RunStreamFrame>) -> R<Nothing> {
  co_return unsupported("sched_run_stream");
}

// AuditorConversations defaults

auto AuditorConversations::conv_create(std::string, std::int64_t, std::optional<std::string>)
    -> R<PageConversation> {
  co_return unsupported("conv_create");
}

// R here is the alias AuditorConversations declares again for itself; its three bases each have
// one, and without the redeclaration the name would be ambiguous.
auto AuditorConversations::conv_list(std::string, std::int64_t, ConvListFilter) -> R<ConvPage> {
  co_return unsupported("conv_list");
}

auto AuditorConversations::conv_summary(std::string, std::int64_t) -> R<ConvSummary> {
  co_return unsupported("conv_summary");
}

auto AuditorConversations::conv_get(std::string, std::int64_t, std::string,
                                    std::optional<std::uint32_t>) -> R<PageDetail> {
  co_return unsupported("conv_get");
}

auto AuditorConversations::conv_messages(std::string, std::int64_t, std::string, std::uint32_t,
                                         std::uint32_t) -> R<PageMessages> {
  co_return unsupported("conv_messages");
}

auto AuditorConversations::conv_rename(std::string, std::int64_t, std::string, std::string)
    -> R<Nothing> {
  co_return unsupported("conv_rename");
}

auto AuditorConversations::conv_archive(std::string, std::int64_t, std::string, bool)
    -> R<Nothing> {
  co_return unsupported("conv_archive");
}

auto AuditorConversations::conv_pin(std::string, std::int64_t, std::string, bool) -> R<Nothing> {
  co_return unsupported("conv_pin");
}

auto AuditorConversations::conv_delete(std::string, std::int64_t, std::string) -> R<Nothing> {
  co_return unsupported("conv_delete");
}

auto AuditorConversations::conv_bulk(std::string, std::int64_t, ConvBulkRequest)
    -> R<ConvBulkResult> {
  // The request is refused as a whole, so there is no partial result to go through.
  co_return unsupported("conv_bulk");
}

auto AuditorConversations::conv_export(std::string, std::int64_t, std::string) -> R<Json> {
  co_return unsupported("conv_export");
}

// AuditorMentions defaults

auto AuditorMentions::mentions_search(std::string, std::int64_t, std::string)
    -> R<std::vector<MentionGroup>> {
  // R in AuditorMentions is built on CloudError, so the helper above does not fit. Code that looks
  // for AuditorError's Unsupported kind will not meet it here.
  co_return qx::fail(CloudError::rejected("mentions_search is not built yet"));
}

auto AuditorMentions::mentions_resolve(std::string, std::int64_t, std::vector<std::string>)
    -> R<std::vector<std::vector<MentionItem>>> {
  // The rule of one list per label holds only for a success; even an empty set of labels ends in
  // this refusal.
  co_return qx::fail(CloudError::rejected("mentions_resolve is not built yet"));
}

// StubAuditorLanes

bool StubAuditorLanes::is_configured() const { return false; }

auto StubAuditorLanes::lane_get(std::string, std::int64_t, std::int64_t) -> R<LaneChat> {
  // NotConfigured carries no operation name, so the errors of all lane operations here compare
  // equal and only the call itself tells them apart.
  co_return qx::fail(AuditorError::not_configured());
}

auto StubAuditorLanes::lane_open(std::string, std::int64_t, std::int64_t, bool) -> R<LaneOpened> {
  co_return qx::fail(AuditorError::not_configured());
}

auto StubAuditorLanes::chat_send(std::string, std::int64_t, std::string, ChatSendRequest, StopCheck,
                                 FrameSink<ChatFrame>) -> R<Nothing> {
  // Fails before any turn exists: the sink receives no frame and there is no turn id to stop.
  co_return qx::fail(AuditorError::not_configured());
}

auto StubAuditorLanes::chat_stop(std::string, std::int64_t, std::string) -> R<std::string> {
  // An error and not the status "finished", which a caller could take for a turn that had really
  // ended.
  co_return qx::fail(AuditorError::not_configured());
}

auto StubAuditorLanes::lane_conversations(std::string, std::int64_t, std::int64_t,
                                          std::optional<std::string>)
    -> R<std::vector<ConversationItem>> {
  // A failure, so the caller does not mistake a program without a service for a document without
  // conversations.
  co_return qx::fail(AuditorError::not_configured());
}

auto StubAuditorLanes::lane_conversation(std::string, std::int64_t, std::string)
    -> R<ConversationDetail> {
  co_return qx::fail(AuditorError::not_configured());
}

auto StubAuditorLanes::resolve_card(std::string, std::int64_t, std::string, std::string,
                                    std::string, std::optional<Json>) -> R<Nothing> {
  // The card's status and resolved block are dropped, so the caller must not mark the card as
  // resolved.
  co_return qx::fail(AuditorError::not_configured());
}

}  // namespace qx::ports
