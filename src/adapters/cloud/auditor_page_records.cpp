/*
 * Reads the service's JSON for conversations, messages and counts into records, and writes such
 * records out as JSON objects for the UI. On the way in, fields go through helpers that give an
 * empty optional when a value does not fit, so a record is given up only when the text that
 * identifies it is missing. On the way out the writers are layered: the detail and page writers
 * call the writers for one conversation or one message, and the message writer calls those for
 * attachments and mentions. The functions share no state and need no order of calls.
 */
#include "adapters/cloud/auditor_page_records.hpp"

#include "adapters/cloud/auditor_frames.hpp"
#include "adapters/cloud/auditor_json_fields.hpp"
#include "adapters/cloud/auditor_readers.hpp"
#include "adapters/cloud/auditor_request.hpp"
#include "adapters/cloud/company_request.hpp"
#include "common/json/helpers.hpp"

namespace qx::adapters::cloud {

namespace {

using fields::i64_member;
using fields::member;
using fields::opt;
bool flag(const Json& e, std::string_view key) { return fields::is_true(e, key); }
// Copies the elements, so the result does not depend on the lifetime of `e`. A missing key and a
// value that is not an array both give an empty vector, which lets callers loop or assign without
// a check.
std::vector<Json> array_copy(const Json& e, std::string_view key) {
  const Json* m = member(e, key);
  if (!m || !m->is_array()) return {};
  return std::vector<Json>(m->begin(), m->end());
}

}  // namespace

// The id is the one required field: without it the whole record is dropped, while other fields
// fall back to empty, false, zero or "web".
std::optional<ports::PageConversation> page_conversation_record(const Json& value) {
  auto id = json_field_text(value, "id");
  if (!id) return std::nullopt;
  ports::PageConversation c;
  c.id = std::move(*id);
  c.title = json_field_text(value, "title");
  c.created_at = json_field_text(value, "created_at");
  c.updated_at = json_field_text(value, "updated_at");
  c.is_archived = flag(value, "is_archived");
  c.is_pinned = flag(value, "is_pinned");
  c.channel = json_field_text(value, "channel").value_or("web");
  c.phone_number = json_field_text(value, "phone_number");
  c.surface = json_field_text(value, "surface");
  c.message_count = i64_member(value, "message_count").value_or(0);
  c.last_message_preview = json_field_text(value, "last_message_preview");
  const Json* card = member(value, "pending_docked_card");
  // The card itself is not kept, only whether there is one. A missing key and an explicit null
  // both count as none; any other value, even an empty object, counts as a card.
  c.has_pending_card = card && !card->is_null();
  c.bound_vasp_upload_id = i64_member(value, "bound_vasp_upload_id");
  return c;
}

std::vector<ports::PageMessage> page_messages_from_json(const Json& array) {
  std::vector<ports::PageMessage> out;
  if (!array.is_array()) return out;
  for (const auto& el : array) {
    auto id = json_field_text(el, "id");
    // One element without an id is passed over and the rest are still read, so the result can be
    // shorter than the array.
    if (!id) continue;
    ports::PageMessage m;
    m.id = std::move(*id);
    m.role = json_field_text(el, "role").value_or("assistant");
    m.kind = json_field_text(el, "kind").value_or("chat");
    // The kind has to be read before this line, because it decides whether content is read. An
    // "attachment_event" keeps its content at the default even when the service sends some.
    if (m.kind != "attachment_event") m.content = json_field_text(el, "content").value_or("");
    m.created_at = json_field_text(el, "created_at");
    m.blocks = message_blocks_from_json(el);
    m.parts = array_copy(el, "render_parts");
    m.activity_events = array_copy(el, "activity_events");
    if (const Json* a = member(el, "attachments")) m.attachments = chat_attachments_from_json(*a);
    for (const auto& mention : array_copy(el, "mentions")) {
      auto kind = json_field_text(mention, "kind");
      auto mid = json_field_text(mention, "id");
      // A mention needs both its kind and its id. Without either it is dropped, but the message
      // that holds it stays; a missing label becomes "" and a missing slug stays absent.
      if (!kind || !mid) continue;
      m.mentions.push_back({std::move(*kind), std::move(*mid),
                            json_field_text(mention, "label").value_or(""),
                            json_field_text(mention, "slug")});
    }
    // Text, numbers, arrays and null are ignored here, so a stored event is an object and
    // page_message_json writes null for the rest.
    if (const Json* e = member(el, "event"); e && e->is_object()) m.event = *e;
    m.duration_ms = i64_member(el, "duration_ms");
    m.finish_reason = json_field_text(el, "finish_reason");
    m.model = json_field_text(el, "model");
    out.push_back(std::move(m));
  }
  return out;
}

// Does not fail: a missing "web" or "whatsapp" part leaves that half of the summary at its
// defaults.
ports::ConvSummary conv_summary_from_json(const Json& value) {
  ports::ConvSummary s;
  if (const Json* web = member(value, "web")) {
    s.web.active = i64_member(*web, "active").value_or(0);
    s.web.archived = i64_member(*web, "archived").value_or(0);
  }
  if (const Json* wa = member(value, "whatsapp")) {
    s.whatsapp.active = i64_member(*wa, "active").value_or(0);
    s.whatsapp.archived = i64_member(*wa, "archived").value_or(0);
    for (const auto& n : array_copy(*wa, "numbers")) {
      auto phone = json_field_text(n, "phone_number");
      // A number entry without a phone number is left out of the list. The active and archived
      // totals above come from the service and are not recomputed, so they need not equal the sums
      // over the list.
      if (!phone) continue;
      s.whatsapp.numbers.push_back({std::move(*phone), json_field_text(n, "last_active_at"),
                                    i64_member(n, "active").value_or(0),
                                    i64_member(n, "archived").value_or(0)});
    }
  }
  return s;
}

std::vector<std::string> text_list(const Json& value) {
  if (!value.is_array()) return {};
  return json::json_texts(std::vector<Json>(value.begin(), value.end()));
}

// Not the inverse of page_conversation_record: the card goes out as the boolean
// "has_pending_card", whereas the reader looks for "pending_docked_card". Reading this output back
// would therefore lose the flag.
Json page_conversation_json(const ports::PageConversation& c) {
  return Json{{"id", c.id},
              {"title", opt(c.title)},
              {"created_at", opt(c.created_at)},
              {"updated_at", opt(c.updated_at)},
              {"is_archived", c.is_archived},
              {"is_pinned", c.is_pinned},
              {"channel", c.channel},
              {"phone_number", opt(c.phone_number)},
              {"surface", opt(c.surface)},
              {"message_count", c.message_count},
              {"last_message_preview", opt(c.last_message_preview)},
              {"has_pending_card", c.has_pending_card},
              {"bound_vasp_upload_id", opt(c.bound_vasp_upload_id)}};
}

Json mention_ref_json(const ports::MentionRef& m) {
  return Json{{"kind", m.kind}, {"id", m.id}, {"label", m.label}, {"slug", opt(m.slug)}};
}

Json page_message_json(const ports::PageMessage& m) {
  // Starting from an explicit array matters for empty lists: a default Json is null and would be
  // written as null instead of [].
  Json attachments = Json::array();
  for (const auto& a : m.attachments) attachments.push_back(attachment_json(a));
  Json mentions = Json::array();
  for (const auto& r : m.mentions) mentions.push_back(mention_ref_json(r));
  return Json{{"id", m.id},
              {"role", m.role},
              {"kind", m.kind},
              {"content", m.content},
              {"created_at", opt(m.created_at)},
              {"blocks", m.blocks},
              {"parts", m.parts},
              {"activity_events", m.activity_events},
              {"attachments", std::move(attachments)},
              {"mentions", std::move(mentions)},
              {"event", m.event ? *m.event : Json(nullptr)},
              {"duration_ms", opt(m.duration_ms)},
              {"finish_reason", opt(m.finish_reason)},
              {"model", opt(m.model)}};
}

namespace {
// Shared by page_detail_json and page_messages_json, so both give messages in the same shape and
// in list order.
Json messages_json(const std::vector<ports::PageMessage>& list) {
  Json out = Json::array();
  for (const auto& m : list) out.push_back(page_message_json(m));
  return out;
}
}  // namespace

Json page_detail_json(const ports::PageDetail& d) {
  Json outcomes = Json::array();
  for (const auto& o : d.outcomes) outcomes.push_back(draft_outcome_json(o));
  return Json{
      {"conversation", page_conversation_json(d.conversation)},
      {"messages", messages_json(d.messages)},
      {"total", opt(d.total)},
      {"pending_card", d.pending_card ? question_card_json(*d.pending_card) : Json(nullptr)},
      {"outcomes", std::move(outcomes)}};
}

Json page_messages_json(const ports::PageMessages& m) {
  return Json{{"messages", messages_json(m.messages)}, {"total", opt(m.total)}};
}

// The total is the one carried by the page record, not the number of items written, so the two may
// differ.
Json conv_page_json(const ports::ConvPage& p) {
  Json items = Json::array();
  for (const auto& c : p.items) items.push_back(page_conversation_json(c));
  return Json{{"items", std::move(items)}, {"total", p.total}};
}

Json conv_summary_json(const ports::ConvSummary& s) {
  Json numbers = Json::array();
  for (const auto& n : s.whatsapp.numbers)
    numbers.push_back({{"phone_number", n.phone_number},
                       {"last_active_at", opt(n.last_active_at)},
                       {"active", n.active},
                       {"archived", n.archived}});
  return Json{{"web", {{"active", s.web.active}, {"archived", s.web.archived}}},
              {"whatsapp",
               {{"active", s.whatsapp.active},
                {"archived", s.whatsapp.archived},
                {"numbers", std::move(numbers)}}}};
}

// The three outcomes are written as the record holds them, without merging or checking them
// against each other.
Json conv_bulk_result_json(const ports::ConvBulkResult& r) {
  return Json{{"affected_ids", r.affected_ids}, {"not_found", r.not_found}, {"skipped", r.skipped}};
}

}  // namespace qx::adapters::cloud
