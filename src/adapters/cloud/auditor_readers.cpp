/*
 * Reads attachments, artifacts, lane conversations, messages and draft outcomes from the service's
 * JSON, and writes the matching records for the UI. Reading comes in two kinds: lenient functions
 * pick fields one by one and drop what lacks an id, while strict ones hand the value to the
 * record's own reader through strict_list or strict_one and turn a failure into a decode error
 * under the caller's subject. The detail and page writers are built from the writers of single
 * records. No state is kept between calls.
 */
#include "adapters/cloud/auditor_readers.hpp"

#include "adapters/cloud/auditor_frames.hpp"
#include "adapters/cloud/auditor_json_fields.hpp"
#include "adapters/cloud/auditor_request.hpp"
#include "adapters/cloud/company_request.hpp"
#include "ports/agent_records_json.hpp"
#include "ports/auditor_records_json.hpp"

namespace qx::adapters::cloud {
using ports::schedule_item_json;
using ports::schedule_run_json;
}  // namespace qx::adapters::cloud

namespace qx::adapters::cloud {

namespace {

using fields::i64_member;
using fields::is_true;
using fields::member;
using fields::opt;

// All or nothing: the first element that cannot be read ends the loop and the elements already
// read are discarded. The reader's text goes through auditor_decode_error, so with subject "files"
// a text starting "missing field `id`" gives "files: missing field `id`".
template <class T>
Result<std::vector<T>, ports::AuditorError> strict_list(const Json& array,
                                                        std::string_view subject) {
  std::vector<T> out;
  if (!array.is_array())
    return fail(auditor_decode_error(subject, "invalid type", DecodeCategory::Data));
  for (const auto& el : array) {
    auto r = json::read_value<T>(el);
    if (!r) return fail(auditor_decode_error(subject, r.error().message));
    out.push_back(std::move(*r));
  }
  return out;
}

// The single-value counterpart of strict_list. It does no type check of its own; a value of the
// wrong kind has to be turned down by read_value.
template <class T>
Result<T, ports::AuditorError> strict_one(const Json& value, std::string_view subject) {
  auto r = json::read_value<T>(value);
  if (!r) return fail(auditor_decode_error(subject, r.error().message, DecodeCategory::Data));
  return std::move(*r);
}

}  // namespace

// Apart from the id, no field can make this fail: missing text becomes "" for state and file name,
// and the other fields stay absent or false. Use chat_attachment_from_value where an incomplete
// attachment must be reported as an error.
std::optional<ports::ChatAttachment> chat_attachment_from_json(const Json& value) {
  auto id = json_field_text(value, "id");
  if (!id) return std::nullopt;
  ports::ChatAttachment a;
  a.id = std::move(*id);
  a.state = json_field_text(value, "state").value_or("");
  a.file_name = json_field_text(value, "file_name").value_or("");
  a.file_type = json_field_text(value, "file_type");
  a.file_size = i64_member(value, "file_size");
  a.page_count = i64_member(value, "page_count");
  a.conversation_id = json_field_text(value, "conversation_id");
  a.vasp_upload_id = i64_member(value, "vasp_upload_id");
  a.handle = json_field_text(value, "handle");
  a.parser_status = json_field_text(value, "parser_status");
  a.upload_type = json_field_text(value, "upload_type");
  a.outcome = json_field_text(value, "outcome");
  a.resource_type = json_field_text(value, "resource_type");
  a.resource_id = i64_member(value, "resource_id");
  a.resource_slug = json_field_text(value, "resource_slug");
  a.import_batch_id = json_field_text(value, "import_batch_id");
  // A summary is kept only as an object. Any other kind is treated as absent, and attachment_json
  // then writes null.
  if (const Json* s = member(value, "summary"); s && s->is_object()) a.summary = *s;
  a.review_status = json_field_text(value, "review_status");
  a.awaiting_followup = is_true(value, "awaiting_followup");
  a.created_at = json_field_text(value, "created_at");
  return a;
}

// An element without an id is skipped and its neighbours are kept, whereas
// chat_attachments_from_values fails the whole list. Something that is not an array gives an empty
// list, so a caller cannot tell it from a list with no attachments.
std::vector<ports::ChatAttachment> chat_attachments_from_json(const Json& array) {
  std::vector<ports::ChatAttachment> out;
  if (!array.is_array()) return out;
  for (const auto& el : array) {
    if (auto a = chat_attachment_from_json(el)) out.push_back(std::move(*a));
  }
  return out;
}

// The strict readers from here to artifact_export_from_reply only choose the record type for the
// templates above, which are local to this file. A change to the failure rules in a template
// therefore reaches every one of them.
Result<std::vector<ports::ChatAttachment>, ports::AuditorError> chat_attachments_from_values(
    const Json& array, std::string_view subject) {
  return strict_list<ports::ChatAttachment>(array, subject);
}
Result<ports::ChatAttachment, ports::AuditorError> chat_attachment_from_value(
    const Json& value, std::string_view subject) {
  return strict_one<ports::ChatAttachment>(value, subject);
}
Result<std::vector<ports::Artifact>, ports::AuditorError> artifacts_from_values(
    const Json& array, std::string_view subject) {
  return strict_list<ports::Artifact>(array, subject);
}
Result<ports::Artifact, ports::AuditorError> artifact_from_value(const Json& value,
                                                                 std::string_view subject) {
  return strict_one<ports::Artifact>(value, subject);
}

Result<ports::ArtifactExport, ports::AuditorError> artifact_export_from_reply(
    const Json& value, std::string_view subject) {
  return strict_one<ports::ArtifactExport>(value, subject);
}

// Also used for the attachments inside a page message, so a key renamed here changes both outputs.
Json attachment_json(const ports::ChatAttachment& a) {
  return Json{{"id", a.id},
              {"state", a.state},
              {"file_name", a.file_name},
              {"file_type", opt(a.file_type)},
              {"file_size", opt(a.file_size)},
              {"page_count", opt(a.page_count)},
              {"conversation_id", opt(a.conversation_id)},
              {"vasp_upload_id", opt(a.vasp_upload_id)},
              {"handle", opt(a.handle)},
              {"parser_status", opt(a.parser_status)},
              {"upload_type", opt(a.upload_type)},
              {"outcome", opt(a.outcome)},
              {"resource_type", opt(a.resource_type)},
              {"resource_id", opt(a.resource_id)},
              {"resource_slug", opt(a.resource_slug)},
              {"import_batch_id", opt(a.import_batch_id)},
              {"summary", a.summary ? *a.summary : Json(nullptr)},
              {"review_status", opt(a.review_status)},
              {"awaiting_followup", a.awaiting_followup},
              {"created_at", opt(a.created_at)}};
}

// The artifact's data is passed on as the Json it was stored as, with null when there is none.
Json artifact_json(const ports::Artifact& a) {
  return Json{{"id", a.id},
              {"artifact_type", a.artifact_type},
              {"title", opt(a.title)},
              {"description", opt(a.description)},
              {"content_type", opt(a.content_type)},
              {"file_size", opt(a.file_size)},
              {"data", a.data ? *a.data : Json(nullptr)},
              {"created_at", opt(a.created_at)}};
}

// Reads a shorter record than page_conversation_record does from the same kind of object, with the
// same rules for the id, the message count and the pending card. A change to one of those rules
// usually belongs in both.
std::optional<ports::ConversationItem> page_conversation_from_json(const Json& value) {
  auto id = json_field_text(value, "id");
  if (!id) return std::nullopt;
  ports::ConversationItem c;
  c.id = std::move(*id);
  c.title = json_field_text(value, "title");
  c.message_count = i64_member(value, "message_count").value_or(0);
  c.created_at = json_field_text(value, "created_at");
  c.updated_at = json_field_text(value, "updated_at");
  c.bound_vasp_upload_id = i64_member(value, "bound_vasp_upload_id");
  const Json* card = member(value, "pending_docked_card");
  c.has_pending_card = card && !card->is_null();
  return c;
}

std::optional<ports::ChatMessage> page_message_brief_from_json(const Json& value) {
  auto id = json_field_text(value, "id");
  if (!id) return std::nullopt;
  ports::ChatMessage m;
  m.id = std::move(*id);
  m.kind = json_field_text(value, "kind").value_or("chat");
  // The kind, with "chat" as its default, must be known first. For an "attachment_event" the
  // content is not read and keeps its default.
  if (m.kind != "attachment_event") m.content = json_field_text(value, "content").value_or("");
  m.role = json_field_text(value, "role").value_or("assistant");
  m.created_at = json_field_text(value, "created_at");
  m.blocks = message_blocks_from_json(value);
  return m;
}

// Keeps the order of the array and leaves out the messages that page_message_brief_from_json gives
// up on.
std::vector<ports::ChatMessage> page_message_briefs_from_json(const Json& array) {
  std::vector<ports::ChatMessage> out;
  if (!array.is_array()) return out;
  for (const auto& el : array) {
    if (auto m = page_message_brief_from_json(el)) out.push_back(std::move(*m));
  }
  return out;
}

std::vector<ports::DraftOutcome> draft_outcomes_from_json(const Json& array) {
  std::vector<ports::DraftOutcome> out;
  if (!array.is_array()) return out;
  for (const auto& el : array) {
    if (!el.is_object()) continue;
    auto draft_id = i64_member(el, "draft_id");
    auto status = json_field_text(el, "status");
    // Both the draft id and the status are required; an outcome with only one of them is skipped
    // without an error. The remaining fields are optional.
    if (!draft_id || !status) continue;
    ports::DraftOutcome o;
    o.draft_id = *draft_id;
    o.status = std::move(*status);
    o.resource_type = json_field_text(el, "resource_type");
    o.resource_id = i64_member(el, "resource_id");
    o.document_number = json_field_text(el, "document_number");
    o.slug = json_field_text(el, "slug");
    o.party_name = json_field_text(el, "party_name");
    // The amount is set only when the key is present, and json_amount decides how the value is
    // read.
    if (const Json* t = member(el, "total_amount")) o.total_amount = json_amount(*t);
    out.push_back(std::move(o));
  }
  return out;
}

Json conversation_item_json(const ports::ConversationItem& c) {
  return Json{{"id", c.id},
              {"title", opt(c.title)},
              {"message_count", c.message_count},
              {"created_at", opt(c.created_at)},
              {"updated_at", opt(c.updated_at)},
              {"bound_vasp_upload_id", opt(c.bound_vasp_upload_id)},
              {"has_pending_card", c.has_pending_card}};
}

Json chat_message_json(const ports::ChatMessage& m) {
  return Json{{"id", m.id},
              {"role", m.role},
              {"kind", m.kind},
              {"content", m.content},
              {"created_at", opt(m.created_at)},
              {"blocks", m.blocks}};
}

// Goes through text: the record's own writer produces the JSON and parse turns it back into a
// value, so the keys are defined by that writer and not listed here. Json::parse throws on
// malformed text in this form, so this relies on write giving valid JSON.
Json draft_outcome_json(const ports::DraftOutcome& o) { return Json::parse(json::write(o)); }

// Uses the shorter conversation and message writers of this file, so the result has fewer keys
// than page_detail_json gives. Total and pending card are written as null when absent, so the five
// keys are present in each result.
Json conversation_detail_json(const ports::ConversationDetail& d) {
  Json messages = Json::array();
  for (const auto& m : d.messages) messages.push_back(chat_message_json(m));
  Json outcomes = Json::array();
  for (const auto& o : d.outcomes) outcomes.push_back(draft_outcome_json(o));
  return Json{
      {"conversation", conversation_item_json(d.conversation)},
      {"messages", std::move(messages)},
      {"total", d.total ? Json(*d.total) : Json(nullptr)},
      {"pending_card", d.pending_card ? question_card_json(*d.pending_card) : Json(nullptr)},
      {"outcomes", std::move(outcomes)}};
}

// The total comes from the record and is not the length of items. An empty page still gives
// "items" as [].
Json schedule_page_json(const ports::SchedulePage& p) {
  Json items = Json::array();
  for (const auto& s : p.items) items.push_back(schedule_item_json(s));
  return Json{{"items", std::move(items)}, {"total", p.total}};
}
Json schedule_run_page_json(const ports::ScheduleRunPage& p) {
  Json items = Json::array();
  for (const auto& r : p.items) items.push_back(schedule_run_json(r));
  return Json{{"items", std::move(items)}, {"total", p.total}};
}

// An unset conversation id is written as null, while lane_opened_json below has an id in each
// record and adds whether it was created.
Json lane_chat_json(const ports::LaneChat& l) {
  return Json{{"conversation_id", opt(l.conversation_id)}};
}
Json lane_opened_json(const ports::LaneOpened& l) {
  return Json{{"conversation_id", l.conversation_id}, {"created", l.created}};
}

}  // namespace qx::adapters::cloud
