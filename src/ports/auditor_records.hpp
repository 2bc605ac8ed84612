// Records of the auditor ports: lane chats, page conversations and their messages, feedback,
// bookmarks and preferences, mentions, attachments and artifacts, and schedules with their runs
// and live frames. The auditor client reads and writes their serialised forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json.hpp"

namespace qx::ports {

// ChatFrame: one frame of a streamed turn as the UI receives it, a JSON object tagged by
// "type".
using ChatFrame = Json;

// QuestionOption: one choice of a question.
struct QuestionOption {
  std::string value;
  std::string label;
  std::optional<std::string> description;
  bool recommended = false;
};

// Question: one question of a card; the answered fields are filled once it was answered.
struct Question {
  std::string question;
  std::vector<QuestionOption> options;
  bool allow_custom = true;
  bool multiple = false;
  bool required = true;
  std::optional<std::string> answer;
  std::optional<std::vector<std::string>> answered_labels;  // none while nothing was picked
  std::optional<std::string> answered_custom;
  std::optional<std::string> answered_reply;
};

// QuestionCard: the agent's multiple-choice card; `block` is the service's own block of a
// waiting card, sent back settled with the answer.
struct QuestionCard {
  std::string card_id;
  std::string kind;  // "mcq" or "mcq_batch", or the kind of an unsupported card
  std::vector<Question> questions;
  std::optional<std::string> answered_reply;
  bool skipped = false;
  bool resolved = false;
  std::optional<Json> block;  // the block while the card is neither answered nor skipped
  bool unsupported = false;
};

// DraftOutcome: one draft of a conversation that was settled.
struct DraftOutcome {
  std::int64_t draft_id = 0;
  std::string status;  // "approved" or "discarded", or another
  std::optional<std::string> resource_type;
  std::optional<std::int64_t> resource_id;
  std::optional<std::string> document_number;
  std::optional<std::string> slug;
  std::optional<std::string> party_name;
  std::optional<double> total_amount;
};

// MentionRef: a record the user mentioned; `id` is sent back as it came.
struct MentionRef {
  std::string kind;
  std::string id;
  std::string label;
  std::optional<std::string> slug;
};

// MentionItem: a mentionable record.
struct MentionItem {
  std::string kind;
  Json id;  // as the cloud gave it: a string, a number ...
  std::string label;
  std::optional<std::string> slug;
  std::optional<std::string> party;
  std::optional<std::string> date;
  std::optional<Json> amount;  // as the cloud gave it
  std::optional<std::string> currency;
  std::optional<std::string> gstin;
};

// MentionGroup: search results of one kind.
struct MentionGroup {
  std::string kind;
  std::vector<MentionItem> items;
};

// Lanes (the chat bound to one uploaded document).

struct LaneChat {
  std::optional<std::string> conversation_id;
};

struct LaneOpened {
  std::string conversation_id;
  bool created = false;  // a new chat was made
};

// ChatSendRequest: one chat turn. `turnId` is a UUID the caller chooses, the handle to stop
// the turn; field names are the service's.
struct ChatSendRequest {
  std::optional<std::string> conversationId;  // none starts a new page chat
  std::optional<std::int64_t> vaspUploadId;   // set on a lane turn
  std::string message;
  std::string turnId;
  std::optional<std::string> pendingDockedCardId;
  std::optional<Json> resolvedBlock;
  std::vector<std::string> attachmentIds;
  std::vector<MentionRef> mentions;
  std::optional<Json> event;  // the follow-up turn after files finish
};

struct ConversationItem {
  std::string id;
  std::optional<std::string> title;
  std::int64_t message_count = 0;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  std::optional<std::int64_t> bound_vasp_upload_id;
  bool has_pending_card = false;
};

// ChatMessage: a stored message of a lane conversation.
struct ChatMessage {
  std::string id;
  std::string role;
  std::string kind;
  std::string content;
  std::optional<std::string> created_at;
  std::vector<Json> blocks;
};

struct ConversationDetail {
  ConversationItem conversation;
  std::vector<ChatMessage> messages;
  std::optional<std::int64_t> total;  // as the service reports it
  std::optional<QuestionCard> pending_card;
  std::vector<DraftOutcome> outcomes;
};

// Files: attachments and artifacts.

// AttachBox: which draft box of attachments to list; none is the box of a chat not started.
struct AttachBox {
  std::optional<std::string> conversation_id;
};

struct ChatAttachment {
  std::string id;
  std::string state;  // "draft", "sent" ...
  std::string file_name;
  std::optional<std::string> file_type;
  std::optional<std::int64_t> file_size;
  std::optional<std::int64_t> page_count;
  std::optional<std::string> conversation_id;
  std::optional<std::int64_t> vasp_upload_id;
  std::optional<std::string> handle;
  std::optional<std::string> parser_status;
  std::optional<std::string> upload_type;
  std::optional<std::string> outcome;  // "processing", "invoice_staged", "duplicate" ...
  std::optional<std::string> resource_type;
  std::optional<std::int64_t> resource_id;
  std::optional<std::string> resource_slug;
  std::optional<std::string> import_batch_id;
  std::optional<Json> summary;
  std::optional<std::string> review_status;  // "pending", "approved", "denied"
  bool awaiting_followup = false;            // the follow-up turn after the files is still owed
  std::optional<std::string> created_at;
};

struct Artifact {
  std::string id;
  std::string artifact_type;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> content_type;
  std::optional<std::int64_t> file_size;
  std::optional<Json> data;
  std::optional<std::string> created_at;
};

struct ArtifactExport {
  std::string artifact_id;
  std::string format;
  std::optional<std::string> title;
  std::string download_url;
  std::optional<std::int64_t> file_size;
};

// FetchedFile: a file read into memory (at most 100 MiB), with its content type and, when the
// reply named one, its safe file name.
struct FetchedFile {
  std::string bytes;
  std::optional<std::string> content_type;
  std::optional<std::string> file_name;
};

// ExportedArtifact: the export's record and the exported file.
struct ExportedArtifact {
  ArtifactExport record;
  FetchedFile file;
};

// Page conversations.

struct PageConversation {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  bool is_archived = false;
  bool is_pinned = false;
  std::string channel;  // "web" or "whatsapp"
  std::optional<std::string> phone_number;
  std::optional<std::string> surface;
  std::int64_t message_count = 0;
  std::optional<std::string> last_message_preview;
  bool has_pending_card = false;
  std::optional<std::int64_t> bound_vasp_upload_id;
};

// ConvListFilter: which page conversations to list; `q` set uses the search; `sort` is a field
// name with "-" in front for descending.
struct ConvListFilter {
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
  std::optional<bool> archived;
  std::optional<bool> pinned;
  std::optional<std::string> channel;
  std::optional<std::string> phoneNumber;
  std::optional<std::string> sort;
  std::optional<std::string> q;
  std::optional<std::int64_t> vaspUploadId;
};

struct ConvPage {
  std::vector<PageConversation> items;
  std::int64_t total = 0;
};

struct ChannelCounts {
  std::int64_t active = 0;
  std::int64_t archived = 0;
};
struct WhatsappNumber {
  std::string phone_number;
  std::optional<std::string> last_active_at;
  std::int64_t active = 0;
  std::int64_t archived = 0;
};
struct WhatsappCounts {
  std::int64_t active = 0;
  std::int64_t archived = 0;
  std::vector<WhatsappNumber> numbers;
};
struct ConvSummary {
  ChannelCounts web;
  WhatsappCounts whatsapp;
};

struct PageMessage {
  std::string id;
  std::string role;
  std::string kind;
  std::string content;
  std::optional<std::string> created_at;
  std::vector<Json> blocks;
  std::vector<Json> parts;
  std::vector<Json> activity_events;
  std::vector<ChatAttachment> attachments;
  std::vector<MentionRef> mentions;
  std::optional<Json> event;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::string> finish_reason;
  std::optional<std::string> model;
};

struct PageDetail {
  PageConversation conversation;
  std::vector<PageMessage> messages;  // the latest, oldest first
  std::optional<std::int64_t> total;
  std::optional<QuestionCard> pending_card;
  std::vector<DraftOutcome> outcomes;
};

struct PageMessages {
  std::vector<PageMessage> messages;
  std::optional<std::int64_t> total;
};

// ConvBulkRequest: a bulk action on the given ids, or on every conversation the filters match
// but the excepted ones.
struct ConvBulkRequest {
  std::string action;  // "archive", "unarchive", "pin", "unpin", "delete"
  std::vector<std::string> ids;
  bool allMatching = false;
  std::optional<ConvListFilter> filters;
  std::vector<std::string> exceptIds;
};

struct ConvBulkResult {
  std::vector<std::string> affected_ids;
  std::vector<std::string> not_found;
  std::vector<std::string> skipped;
};

// Messages: feedback, bookmarks, preferences.

struct FeedbackInput {
  std::int8_t rating = 1;  // 1 or -1; read from JSON within 8 bits
  std::optional<std::string> comment;
  std::optional<std::string> category;  // "incorrect", "incomplete", "harmful", "helpful" ...
};

struct Feedback {
  std::string id;
  std::string message_id;
  int rating = 0;
  std::optional<std::string> comment;
  std::optional<std::string> category;
  std::optional<std::string> created_at;
};

struct Bookmark {
  std::string id;
  std::string message_id;
  std::optional<std::string> conversation_id;
  std::optional<std::string> note;
  std::optional<std::string> label;  // "insight", "action_item", "important", "follow_up"
  std::optional<std::string> created_at;
};

struct AuditorPrefs {
  std::optional<std::string> preferred_provider;
  std::optional<std::string> preferred_model;
  std::optional<std::string> currency;
  std::optional<std::string> timezone;
  std::optional<std::string> language;
  std::optional<std::string> date_format;
  std::optional<std::int64_t> default_date_range_days;
  std::optional<std::string> chart_theme;
};

// Schedules.

struct ScheduleItem {
  std::string id;
  std::string title;
  std::optional<std::string> description;
  std::string instructions;
  std::string frequency;      // "hourly", "daily", "weekly", "weekdays", "manual"
  std::string schedule_kind;  // "interval", "cron", "once"
  std::optional<std::string> cron_expression;
  std::optional<std::string> run_at;
  std::string status;  // "active", "paused", "completed"
  std::optional<std::string> next_run_at;
  std::optional<std::string> last_run_at;
  std::int64_t run_count = 0;
  std::string timezone;
  std::string delivery_method;  // "in_app", "email"
  std::optional<std::string> email_template;
  std::optional<std::string> email_subject_template;
  std::optional<Json> email_config;
  std::optional<std::string> email_html_anchor;
  std::optional<std::string> conversation_id;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
};

// ScheduleBody: a create or update; a field that is not set is not sent at all.
struct ScheduleBody {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> instructions;
  std::optional<std::string> frequency;
  std::optional<std::string> schedule_kind;
  std::optional<std::string> cron_expression;
  std::optional<std::string> run_at;
  std::optional<std::string> timezone;
  std::optional<std::string> status;  // updates only
};

struct SchedulePage {
  std::vector<ScheduleItem> items;
  std::int64_t total = 0;
};

struct ScheduleRun {
  std::string id;
  std::string schedule_id;
  std::optional<std::string> conversation_id;
  std::string status;        // "pending", "running", "completed", "failed"
  std::string trigger_type;  // "manual", "scheduled"
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
  std::optional<std::string> summary;
  std::optional<std::string> error;
  std::optional<Json> result_payload;
  std::optional<std::vector<Json>> progress;
  std::optional<std::string> created_at;
  std::optional<std::string> read_at;
};

struct ScheduleRunPage {
  std::vector<ScheduleRun> items;
  std::int64_t total = 0;
};

struct ScheduleBulkDelete {
  std::vector<std::string> deleted;
  std::vector<std::string> not_found;
};

struct EmailPreview {
  std::string subject;
  std::string html;
};

// StreamErrorFrame / StreamClosedFrame: shared by both live streams; `closed` is the last.
struct StreamErrorFrame {
  std::string code;
  std::string message;
};
struct StreamClosedFrame {};

// ScheduleEventFrame: one frame of the account-wide schedule events stream.
struct ScheduleConnectedFrame {};
struct ScheduleEvent {
  std::string kind;
  std::optional<std::string> schedule_id;
  std::optional<ScheduleItem> schedule;
  std::optional<ScheduleRun> run;
};
using ScheduleEventFrame =
    std::variant<ScheduleConnectedFrame, ScheduleEvent, StreamErrorFrame, StreamClosedFrame>;

// RunStreamFrame: one frame of a run's live stream.
struct RunHydrateFrame {
  std::string status;
  std::vector<Json> progress;
};
struct RunActivityFrame {
  ChatFrame frame;
};
struct RunCompletedFrame {
  std::string status;
};
using RunStreamFrame = std::variant<RunHydrateFrame, RunActivityFrame, RunCompletedFrame,
                                    StreamErrorFrame, StreamClosedFrame>;

}  // namespace qx::ports
