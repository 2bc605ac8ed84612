// Readers of the auditor service's replies, and the writers of the records the UI receives.
// Lenient readers (lists of messages, chats, attachments inside messages and stream events)
// never fail: what does not fit is left out or given its default. Strict list readers (the
// attachment and artifact replies) read all or nothing and fail as Decode "<subject>: ...".
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "ports/auditor_error.hpp"
#include "ports/auditor_records.hpp"

namespace qx::adapters::cloud {

// Attachments and artifacts.
// chat_attachment_from_json: one attachment read leniently; none without an "id".
std::optional<ports::ChatAttachment> chat_attachment_from_json(const Json& value);
std::vector<ports::ChatAttachment> chat_attachments_from_json(const Json& array);
Result<std::vector<ports::ChatAttachment>, ports::AuditorError> chat_attachments_from_values(
    const Json& array, std::string_view subject);
Result<ports::ChatAttachment, ports::AuditorError> chat_attachment_from_value(
    const Json& value, std::string_view subject);
Result<std::vector<ports::Artifact>, ports::AuditorError> artifacts_from_values(
    const Json& array, std::string_view subject);
Result<ports::Artifact, ports::AuditorError> artifact_from_value(const Json& value,
                                                                 std::string_view subject);
// artifact_export_from_reply: an export reply read strictly, failing with `subject`.
Result<ports::ArtifactExport, ports::AuditorError> artifact_export_from_reply(
    const Json& value, std::string_view subject);
Json attachment_json(const ports::ChatAttachment& a);
// reword_file_error: the service's file refusals in the words of the file screens.
ports::AuditorError reword_file_error(ports::AuditorError e);
Json artifact_json(const ports::Artifact& a);

// Lane chats.
std::optional<ports::ConversationItem> page_conversation_from_json(const Json& value);
// page_message_brief_from_json: one message of a conversation page; none without an "id".
std::optional<ports::ChatMessage> page_message_brief_from_json(const Json& value);
std::vector<ports::ChatMessage> page_message_briefs_from_json(const Json& array);
std::vector<ports::DraftOutcome> draft_outcomes_from_json(const Json& array);

Json conversation_item_json(const ports::ConversationItem& c);
Json chat_message_json(const ports::ChatMessage& m);
// draft_outcome_json: a settled draft as the UI receives it, every key written.
Json draft_outcome_json(const ports::DraftOutcome& o);
Json conversation_detail_json(const ports::ConversationDetail& d);
Json lane_chat_json(const ports::LaneChat& l);
Json lane_opened_json(const ports::LaneOpened& l);

// Schedules: the create and update body (only the fields set), and the records as written.
Json schedule_fields_to_json(const ports::ScheduleBody& body);
Json schedule_page_json(const ports::SchedulePage& p);
Json schedule_run_page_json(const ports::ScheduleRunPage& p);

}  // namespace qx::adapters::cloud
