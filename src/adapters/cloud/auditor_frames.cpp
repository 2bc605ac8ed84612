/*
 * Turns the auditor's event stream, and the parts of stored messages, into the small JSON frames
 * and blocks a chat shows. Bytes enter through feed_chunk, which cuts them into lines; a "data:"
 * line is parsed as one event, and the event's type decides whether it gives no frame, one or two.
 * EventStreamState carries the unfinished line and the memory of lifecycle events between calls,
 * so one state belongs to one stream, chunks must be fed in order, and finish_lines comes last.
 * Stored messages go through the same draft and question readers as live events. Input that can't
 * be read is mostly dropped, so one bad event doesn't end the stream.
 */
#include "adapters/cloud/auditor_frames.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "adapters/cloud/agent_readers.hpp"
#include "adapters/cloud/auditor_readers.hpp"
#include "adapters/cloud/auditor_request.hpp"
#include "adapters/cloud/company_request.hpp"
#include "ports/agent_records_json.hpp"
#include "ports/auditor_records_json.hpp"

namespace qx::adapters::cloud {

namespace {

// Wider than what question_card_from_json can build, which is "mcq" and "mcq_batch" only. This
// list serves to recognize a question, not to read one.
constexpr std::array<std::string_view, 4> kQuestionKinds = {"mcq", "question", "questions",
                                                            "mcq_batch"};

// Writes an explicit null for an absent text, so a frame has the same members whatever the event
// left out.
Json text_or_null(const Json& e, std::string_view key) {
  auto t = json_field_text(e, key);
  return t ? Json(*t) : Json(nullptr);
}
Json int_or_null(const Json& e, std::string_view key) {
  if (!e.is_object()) return nullptr;
  auto it = e.find(key);
  if (it == e.end()) return nullptr;
  auto n = json_i64(*it);
  return n ? Json(*n) : Json(nullptr);
}
Json number_or_null(const Json& e, std::string_view key) {
  if (!e.is_object()) return nullptr;
  auto it = e.find(key);
  if (it == e.end()) return nullptr;
  auto n = json_amount(*it);
  // JSON has no form for infinity or NaN, so such a number becomes null.
  return n && std::isfinite(*n) ? Json(*n) : Json(nullptr);
}
// The pointer leads into e and is valid only while e lives unchanged. A member whose value is null
// gives a pointer to that null, not nullptr; callers rely on this to tell null from absent.
const Json* member(const Json& e, std::string_view key) {
  if (!e.is_object()) return nullptr;
  auto it = e.find(key);
  return it == e.end() ? nullptr : &*it;
}
// Only the boolean true counts: the text "true", the number 1 and an absent member are all false.
bool is_true(const Json& e, std::string_view key) {
  const Json* m = member(e, key);
  return m && m->is_boolean() && m->get<bool>();
}
std::optional<std::string> string_member(const Json& e, std::string_view key) {
  const Json* m = member(e, key);
  if (m && m->is_string()) return m->get<std::string>();
  return std::nullopt;
}
std::optional<std::int64_t> i64_member(const Json& e, std::string_view key) {
  const Json* m = member(e, key);
  return m ? json_i64(*m) : std::nullopt;
}
Json copy_unless_null(const Json& e, std::string_view key) {
  const Json* m = member(e, key);
  return m ? *m : Json(nullptr);
}

bool is_question_kind(std::string_view k) {
  for (auto q : kQuestionKinds)
    if (q == k) return true;
  return false;
}

// The seq of a lifecycle event as its JSON text: a non-empty string, or a number.
std::optional<std::string> seq_text(const Json& e) {
  // The number 7 and the string "7" both give the text 7, so two copies of an event match even if
  // they write their seq differently. An empty string, a null or any other kind counts as having
  // no seq.
  const Json* s = member(e, "seq");
  if (!s) return std::nullopt;
  if (s->is_string() && !s->get_ref<const std::string&>().empty()) return s->get<std::string>();
  if (s->is_number()) return s->dump();
  return std::nullopt;
}

// An event can arrive under both an agent_ and a specialist_ name, and only the first may be
// shown. With a seq, the phase, subagent and seq form a key such as "start:s1:7", and a key seen
// before marks a repeat however far apart the two are. Without a seq, only the unsequenced
// lifecycle event just before can be the twin.
bool is_repeated_lifecycle(EventStreamState& state, const Json& e, std::string_view type,
                           std::string_view phase) {
  const std::string subagent = json_field_text(e, "subagent_id").value_or("");
  if (auto seq = seq_text(e)) {
    std::string key = std::string(phase) + ":" + subagent + ":" + *seq;
    // insert reports false in its second value when the key was already in the set, which is
    // exactly the repeat.
    return !state.seen_lifecycle.insert(std::move(key)).second;
  }
  auto& last = state.last_unsequenced;
  // The type must differ: the same name twice in a row means two separate events, and both are
  // shown.
  if (last && last->phase == phase && last->subagent == subagent && last->type != type) {
    // Forgetting the event after a match pairs it with one twin only. After agent_start and a
    // dropped specialist_start, another specialist_start for that subagent is new again; without
    // the reset it would be dropped as well.
    last.reset();
    return true;
  }
  last = EventStreamState::Unsequenced{std::string(phase), subagent, std::string(type)};
  return false;
}

Json tool_frame(std::string_view type, const Json& e) {
  Json f;
  f["type"] = type;
  f["tool"] = json_field_text(e, "tool").value_or("");
  f["step_id"] = text_or_null(e, "step_id");
  if (type == "tool_start") f["label"] = text_or_null(e, "label");
  if (type == "tool_result") {
    const Json* s = member(e, "success");
    // A result that doesn't say whether it succeeded counts as a success; only an explicit false
    // marks a failure.
    f["success"] = s && s->is_boolean() ? s->get<bool>() : true;
  }
  f["subagent_id"] = text_or_null(e, "subagent_id");
  f["seq"] = int_or_null(e, "seq");
  f["ts"] = number_or_null(e, "ts");
  return f;
}

// The second frame of a tool result whose data is an object.
std::optional<Json> tool_data_frame(const Json& e, const Json& data) {
  // Looks for drafts in the data itself and then one level down, in its own "data" member. Drafts,
  // interactive blocks and questions are tried before the plain frame, which would otherwise take
  // any object.
  if (auto drafts = drafts_block_from_data(drafts_block_from_json(data), data))
    return Json{{"type", "drafts"}, {"block", drafts_block_json(*drafts)}};
  // A block found in a tool result is only shown: it has no card id and waits for nothing. The one
  // the user must answer comes from interactive_from_docked, with an id and waiting set to true.
  if (auto kind = interactive_kind_of(data))
    return Json{{"type", "interactive"},
                {"kind", *kind},
                {"card_id", nullptr},
                {"block", data},
                {"waiting", false}};
  // A question gives no second frame here, because question frames are made from the docked card
  // of an awaiting_user event. Passing it on as plain data would show it in the wrong form.
  if (is_question_card(data)) return std::nullopt;
  return Json{{"type", "tool_data"},
              {"tool", json_field_text(e, "tool").value_or("")},
              {"step_id", text_or_null(e, "step_id")},
              {"subagent_id", text_or_null(e, "subagent_id")},
              {"data", data}};
}

Json done_frame(const Json& e) {
  Json attachments = Json::array();
  // The lenient reader is used so that a malformed attachment is skipped and the closing frame
  // still goes out. With no attachments the member is an empty list, not null.
  if (const Json* a = member(e, "attachments"))
    for (const auto& att : chat_attachments_from_json(*a))
      attachments.push_back(attachment_json(att));
  return Json{{"type", "done"},
              {"conversation_id", json_field_text(e, "conversation_id").value_or("")},
              {"message_id", text_or_null(e, "message_id")},
              {"content", text_or_null(e, "content")},
              {"stopped", is_true(e, "stopped")},
              {"finish_reason", text_or_null(e, "finish_reason")},
              {"usage", copy_unless_null(e, "usage")},
              {"attachments", std::move(attachments)},
              {"schedule", copy_unless_null(e, "schedule")},
              {"updated_schedule", copy_unless_null(e, "updated_schedule")}};
}

// Code and message are filled separately, each from the nested error object, then from the event
// itself, then from a default. {"error":{"code":"busy"},"message":"Wait"} gives the code "busy"
// with the message "Wait".
Json event_error_frame(const Json& e) {
  const Json* err = member(e, "error");
  std::optional<std::string> code, message;
  if (err && err->is_object()) {
    code = json_field_text(*err, "code");
    message = json_field_text(*err, "message");
  }
  if (!code) code = json_field_text(e, "error_code");
  if (!message) message = json_field_text(e, "message");
  return error_frame(code.value_or(default_error_code()),
                     message.value_or(default_error_message()));
}

}  // namespace

// Each data line is taken as one complete JSON event and lines are never joined. Blank lines,
// comments and other fields of the stream give no frames.
std::vector<ports::ChatFrame> frames_from_data_line(EventStreamState& state,
                                                    std::string_view line) {
  if (line.size() <= 4 || !line.starts_with("data:")) return {};
  std::string_view payload = line.substr(5);
  // The event stream format allows one optional space after the colon, so just one is removed.
  if (payload.starts_with(' ')) payload.remove_prefix(1);
  // The last argument turns exceptions off: broken JSON comes back as a discarded value, gives no
  // frames, and the stream goes on.
  Json event = Json::parse(payload.begin(), payload.end(), nullptr, false);
  if (event.is_discarded()) return {};
  return chat_frames_from_event(state, event);
}

// Appends the chunk to what was left over and reads each complete line, keeping the rest for the
// next call. start marks where the current line begins, and from where the search for its end
// resumes. After "data: {" the state has searched 7 bytes; when "}" and a line feed arrive, the
// search starts at 7, finds the line feed at 8 and reads the line from 0.
std::vector<ports::ChatFrame> feed_chunk(EventStreamState& state, std::string_view chunk) {
  std::vector<ports::ChatFrame> out;
  // The flag is never cleared here, so once a line has been too long the rest of the stream is
  // ignored.
  if (state.line_too_long) return out;
  state.line_buffer.append(chunk);
  std::string& buf = state.line_buffer;
  std::size_t start = 0;
  std::size_t from = state.searched;
  for (;;) {
    const auto lf = buf.find('\n', from);
    // Adds up the bytes actually scanned. Because the search resumes where it stopped, a long line
    // in many small chunks is scanned once and not again for each chunk.
    state.bytes_searched += (lf == std::string::npos ? buf.size() : lf + 1) - from;
    if (lf == std::string::npos) break;
    // The check after the loop sees only an unfinished line, so a complete one over the cap has to
    // be caught here. A line of exactly kMaxChatLine bytes passes.
    if (lf - start > kMaxChatLine) {  // a whole line past the cap, come in one piece
      // Moves past everything buffered, so the lines behind the long one are dropped with it.
      // Frames already read from earlier lines are still returned.
      start = buf.size();
      state.line_too_long = true;
      break;
    }
    // A view into the buffer, so the buffer must not change while the line is being read. The
    // calls below touch only the lifecycle memory in the state.
    std::string_view line(buf.data() + start, lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    for (auto& f : frames_from_data_line(state, line)) out.push_back(std::move(f));
    start = lf + 1;
    from = start;
  }
  // Erased once after the loop: doing it for each line would move the remaining bytes each time
  // and make the positions above wrong.
  buf.erase(0, start);
  // What remains has no line feed, so the next call may skip all of it.
  state.searched = buf.size();
  if (state.line_too_long || buf.size() > kMaxChatLine) {
    state.line_too_long = true;
    // Swapping with an empty string gives the large buffer's memory back, which clear() need not
    // do.
    std::string().swap(buf);
    state.searched = 0;
  }
  return out;
}

// Call this once the stream has ended, to read a last line that came without a line feed. After an
// overlong line the buffer is empty, so nothing comes out.
std::vector<ports::ChatFrame> finish_lines(EventStreamState& state) {
  std::string rest = std::move(state.line_buffer);
  // A moved-from string has an unspecified value, so it is cleared explicitly to leave the state
  // ready for use.
  state.line_buffer.clear();
  state.searched = 0;
  if (rest.empty()) return {};
  std::string_view line = rest;
  if (line.ends_with('\r')) line.remove_suffix(1);
  return frames_from_data_line(state, line);
}

// Maps one event to its frames. An event that isn't an object, has no text type or has an unknown
// type gives none, so new kinds of event pass without harm. Types that exist only to carry a text
// give no frame when that text is missing.
std::vector<ports::ChatFrame> chat_frames_from_event(EventStreamState& state, const Json& e) {
  if (!e.is_object()) return {};
  const auto type_it = e.find("type");
  if (type_it == e.end() || !type_it->is_string()) return {};
  const std::string& type = type_it->get_ref<const std::string&>();
  std::vector<ports::ChatFrame> out;
  if (type == "thinking") {
    if (auto c = json_field_text(e, "content"))
      out.push_back({{"type", "thinking"}, {"content", *c}});
  } else if (type == "status") {
    // A status prefers "text" and falls back to "content"; the agent status further down looks
    // them up the other way round.
    auto t = json_field_text(e, "text");
    if (!t) t = json_field_text(e, "content");
    if (t) out.push_back({{"type", "status"}, {"text", *t}, {"scope", text_or_null(e, "scope")}});
  } else if (type == "content") {
    if (auto d = json_field_text(e, "delta")) out.push_back({{"type", "content"}, {"delta", *d}});
  } else if (type == "tool_start") {
    out.push_back(tool_frame("tool_start", e));
  } else if (type == "tool_result") {
    out.push_back(tool_frame("tool_result", e));
    // The result frame is already in the list, so the data frame follows it. Data that isn't an
    // object gives no second frame.
    if (const Json* data = member(e, "data"); data && data->is_object())
      if (auto second = tool_data_frame(e, *data)) out.push_back(std::move(*second));
  } else if (type == "agent_start" || type == "specialist_start") {
    // Both names come out as "agent_start". The check also records the event in the state, so it
    // must run once for each event, in order of arrival.
    if (!is_repeated_lifecycle(state, e, type, "start"))
      out.push_back({{"type", "agent_start"},
                     {"subagent_id", text_or_null(e, "subagent_id")},
                     {"display_name", text_or_null(e, "display_name")},
                     {"task_title", text_or_null(e, "task_title")},
                     {"task", text_or_null(e, "task")},
                     {"seq", int_or_null(e, "seq")},
                     {"ts", number_or_null(e, "ts")}});
  } else if (type == "agent_end" || type == "specialist_end") {
    if (!is_repeated_lifecycle(state, e, type, "end"))
      out.push_back({{"type", "agent_end"},
                     {"subagent_id", text_or_null(e, "subagent_id")},
                     {"status", text_or_null(e, "status")},
                     {"seq", int_or_null(e, "seq")},
                     {"ts", number_or_null(e, "ts")}});
  } else if (type == "agent_status" || type == "specialist_status") {
    auto c = json_field_text(e, "content");
    if (!c) c = json_field_text(e, "text");
    if (c)
      out.push_back({{"type", "agent_status"},
                     {"subagent_id", text_or_null(e, "subagent_id")},
                     {"content", *c}});
  } else if (type == "title") {
    auto conv = json_field_text(e, "conversation_id");
    auto title = json_field_text(e, "title");
    // A title without its conversation, or the reverse, is dropped, as the frame needs both.
    if (conv && title)
      out.push_back({{"type", "title"}, {"conversation_id", *conv}, {"title", *title}});
  } else if (type == "done") {
    out.push_back(done_frame(e));
  } else if (type == "error") {
    out.push_back(event_error_frame(e));
  } else if (type == "awaiting_user") {
    if (const Json* card = member(e, "pending_docked_card")) {
      // The interactive reader must go first. question_card_from_docked turns an open block it
      // can't read into an "unsupported" card if it has an id, so it would also claim an email
      // preview.
      if (auto f = interactive_from_docked(*card)) {
        out.push_back(std::move(*f));
      } else if (auto q = question_card_from_docked(*card)) {
        out.push_back({{"type", "question"}, {"card", question_card_json(*q)}});
      }
    }
  }
  return out;
}

ports::ChatFrame dropped_frame() { return Json{{"type", "dropped"}}; }
ports::ChatFrame closed_frame() { return Json{{"type", "closed"}}; }
ports::ChatFrame line_too_long_frame() {
  return error_frame("reply_too_large",
                     "VaspAuditor sent a reply too large to read, so this answer stopped. Try "
                     "again, or ask for a shorter answer.");
}
ports::ChatFrame error_frame(std::string code, std::string message) {
  return Json{{"type", "error"}, {"code", std::move(code)}, {"message", std::move(message)}};
}
// The view points into the frame, so it must not outlive it. An empty view means that the frame
// has no text type.
std::string_view frame_type(const ports::ChatFrame& frame) {
  if (!frame.is_object()) return {};
  auto it = frame.find("type");
  if (it == frame.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

// "invoice_review" is a second name for "invoice_review_permission", so later code meets only the
// four names listed first. Other kinds give nullopt.
std::optional<std::string> canonical_interactive_kind(std::string_view kind) {
  if (kind == "email_preview" || kind == "schedule_created" || kind == "schedule_proposal" ||
      kind == "invoice_review_permission")
    return std::string(kind);
  if (kind == "invoice_review") return "invoice_review_permission";
  return std::nullopt;
}

// An unknown "interactive" value doesn't end the search:
// {"interactive":"x","type":"invoice_review"} still gives "invoice_review_permission".
std::optional<std::string> interactive_kind_of(const Json& value) {
  if (auto i = string_member(value, "interactive"))
    if (auto k = canonical_interactive_kind(*i)) return k;
  if (auto t = string_member(value, "type"))
    if (auto k = canonical_interactive_kind(*t)) return k;
  return std::nullopt;
}

bool is_question_card(const Json& value) {
  if (!value.is_object()) return false;
  if (auto i = string_member(value, "interactive"); i && is_question_kind(*i)) return true;
  if (auto t = string_member(value, "type"); t && is_question_kind(*t)) return true;
  return false;
}

// A plain string serves as both value and label. In an object either one stands in for the other,
// so {"value":"a"} is labelled "a" and {"label":"Yes"} has the value "Yes"; with neither, the
// option is dropped.
std::optional<ports::QuestionOption> question_option_from_json(const Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    return ports::QuestionOption{.value = text, .label = text};
  }
  auto value_text = json_field_text(value, "value");
  auto label = json_field_text(value, "label");
  if (!label) label = value_text;
  if (!label) return std::nullopt;
  // The value must be set before the label, as it may copy the text that the next line moves away.
  // Initializers in braces run in order, which guarantees this.
  return ports::QuestionOption{.value = value_text.value_or(*label),
                               .label = std::move(*label),
                               .description = json_field_text(value, "description"),
                               .recommended = is_true(value, "recommended")};
}

std::vector<ports::Question> card_questions_from_json(const std::vector<Json>& elements) {
  std::vector<ports::Question> out;
  for (const auto& el : elements) {
    auto text = json_field_text(el, "question");
    // An element without a question text is skipped, so the result can be shorter than the input,
    // or empty.
    if (!text) continue;
    ports::Question q;
    q.question = std::move(*text);
    if (const Json* o = member(el, "options"); o && o->is_array())
      for (const auto& opt : *o)
        if (auto option = question_option_from_json(opt)) q.options.push_back(std::move(*option));
    std::vector<std::string> labels;
    if (const Json* l = member(el, "answeredLabels"); l && l->is_array())
      for (const auto& x : *l)
        if (x.is_string()) labels.push_back(x.get<std::string>());
    q.answered_custom = json_field_text(el, "answeredCustom");
    q.answered_reply = json_field_text(el, "answeredReply");
    std::string joined;
    // The answer shown is the chosen labels joined, so "A" and "B" give "A, B"; failing that the
    // custom answer, then the reply. The joining must come before the labels are moved into the
    // question below.
    for (std::size_t i = 0; i < labels.size(); ++i) joined += (i ? ", " : "") + labels[i];
    if (!labels.empty()) q.answered_labels = std::move(labels);
    if (!joined.empty())
      q.answer = std::move(joined);
    else if (q.answered_custom)
      q.answer = *q.answered_custom;
    else if (q.answered_reply)
      q.answer = *q.answered_reply;
    const Json* allow = member(el, "allow_custom");
    const Json* required = member(el, "required");
    // A custom answer is allowed and the question is required unless a boolean false says
    // otherwise; a missing or wrongly typed member leaves both true.
    q.allow_custom = allow && allow->is_boolean() ? allow->get<bool>() : true;
    q.multiple = string_member(el, "selection_type") == std::optional<std::string>("multiple");
    q.required = required && required->is_boolean() ? required->get<bool>() : true;
    out.push_back(std::move(q));
  }
  return out;
}

// The block's own type wins over the hint. An "mcq" block is itself the one question, while an
// "mcq_batch" holds a list of them. Any other kind, or a block with no readable question, gives
// nullopt.
std::optional<ports::QuestionCard> question_card_from_json(const Json& block, std::string card_id,
                                                           std::optional<std::string> kind_hint) {
  std::optional<std::string> kind = string_member(block, "type");
  if (!kind) kind = std::move(kind_hint);
  if (!kind) return std::nullopt;
  std::vector<Json> list;
  const bool batch = *kind == "mcq_batch";
  if (*kind == "mcq") {
    list.push_back(block);
  } else if (batch) {
    if (const Json* qs = member(block, "questions"); qs && qs->is_array())
      list.assign(qs->begin(), qs->end());
  } else {
    return std::nullopt;
  }
  auto questions = card_questions_from_json(list);
  if (questions.empty()) return std::nullopt;
  bool answered = is_true(block, "answered");
  // One answered element is enough to mark the whole card as answered.
  for (const auto& el : list) answered = answered || is_true(el, "answered");
  bool skipped = is_true(block, "skipped");
  // A batch not marked as skipped still counts as such when each of its elements is skipped and
  // none is answered. With one skipped and one answered the card is answered, not skipped, and so
  // ends up resolved.
  if (!skipped && batch && !list.empty()) {
    skipped = true;
    for (const auto& el : list)
      if (!el.is_object() || !is_true(el, "skipped") || is_true(el, "answered")) skipped = false;
  }
  ports::QuestionCard card;
  card.card_id = std::move(card_id);
  card.kind = *kind;
  card.questions = std::move(questions);
  if (batch) card.answered_reply = json_field_text(block, "answeredReply");
  // The raw block is kept only while the card is open. Skipped wins over answered, so a card never
  // has both resolved and skipped set.
  if (!answered && !skipped) card.block = block;
  card.resolved = answered && !skipped;
  card.skipped = skipped;
  return card;
}

std::optional<ports::QuestionCard> question_card_from_docked(const Json& card) {
  const Json* block = member(card, "block");
  if (!block || !block->is_object()) return std::nullopt;
  // The card's own id is preferred, then the block's card_id. An empty id is accepted for a
  // readable question but rules out the fallback below.
  std::string id =
      json_field_text(card, "id").value_or(json_field_text(*block, "card_id").value_or(""));
  auto hint = string_member(card, "kind");
  // The id is passed as a copy because the fallback still needs it when the block can't be read.
  if (auto q = question_card_from_json(*block, id, hint)) return q;
  // A block that can't be read still becomes a card, marked unsupported, so that an open question
  // isn't lost without a sign. One without an id, or already answered or skipped, gives nothing.
  if (id.empty() || is_true(*block, "answered") || is_true(*block, "skipped")) return std::nullopt;
  ports::QuestionCard u;
  u.card_id = std::move(id);
  u.kind = string_member(*block, "type").value_or(hint.value_or("unknown"));
  u.unsupported = true;
  return u;
}

std::optional<ports::ChatFrame> interactive_from_docked(const Json& card) {
  const Json* block = member(card, "block");
  if (!block || !block->is_object()) return std::nullopt;
  std::optional<std::string> kind;
  // A text type in the block decides alone; the card's kind is asked only when there is none. A
  // block of type "mcq" on a card of kind "email_preview" is therefore not interactive.
  if (auto t = string_member(*block, "type"))
    kind = canonical_interactive_kind(*t);
  else if (auto k = string_member(card, "kind"))
    kind = canonical_interactive_kind(*k);
  if (!kind) return std::nullopt;
  // The frame below says that the block is waiting for the user, which would be false for one
  // already answered or skipped.
  if (is_true(*block, "answered") || is_true(*block, "skipped")) return std::nullopt;
  auto id = json_field_text(card, "id");
  if (!id) id = json_field_text(*block, "card_id");
  if (!id) return std::nullopt;
  return Json{{"type", "interactive"},
              {"kind", *kind},
              {"card_id", *id},
              {"block", *block},
              {"waiting", true}};
}

// The record's writer gives text, so it is parsed back to get a Json that can be placed inside a
// frame.
Json question_card_json(const ports::QuestionCard& card) {
  Json out = Json::parse(json::write(card));
  if (card.block) out["block"] = *card.block;  // the service's block exactly as it came
  return out;
}

// Rows that can't be read are left out, so there may be fewer rows than drafts. The kind and batch
// id of the block are handed to each row's reader.
std::vector<ports::DraftRow> draft_rows_from_json(const Json& drafts, const std::string& kind,
                                                  const std::optional<std::string>& batch_id) {
  std::vector<ports::DraftRow> rows;
  if (!drafts.is_array()) return rows;
  for (const auto& el : drafts)
    if (auto row = card_draft_row_from_json(el, kind, batch_id)) rows.push_back(std::move(*row));
  return rows;
}

std::optional<ports::DraftBlock> drafts_block_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json* t = member(value, "widget_type");
  // "type" is looked at only when "widget_type" is absent. A "widget_type" that is present but not
  // a text ends the reading.
  if (!t) t = member(value, "type");
  if (!t || !t->is_string()) return std::nullopt;
  const auto& s = t->get_ref<const std::string&>();
  if (s != "staged_draft" && s != "sales_invoice_draft") return std::nullopt;

  ports::DraftBlock b;
  b.kind = json_field_text(value, "kind").value_or("");
  b.batch_id = json_field_text(value, "batch_id");
  if (const Json* drafts = member(value, "drafts"))
    b.drafts = draft_rows_from_json(*drafts, b.kind, b.batch_id);
  if (const Json* c = member(value, "consequences"); c && c->is_object())
    b.new_parties = json_field_strings(*c, "new_parties");
  // The largest value a std::uint32_t holds. The range is checked before the casts below, which
  // would otherwise wrap: 4294967296 would turn into 0.
  constexpr std::int64_t kMaxCount = 4294967295;
  auto in_u32 = [](const std::optional<std::int64_t>& n) {
    return n && *n >= 0 && *n <= kMaxCount;
  };
  // The service's count is preferred, since it can be larger than the number of rows read. If it
  // is missing, negative or too large, the number of readable rows is used.
  if (auto n = i64_member(value, "count"); in_u32(n))
    b.count = static_cast<std::uint32_t>(*n);
  else
    b.count = static_cast<std::uint32_t>(
        std::min<std::size_t>(b.drafts.size(), static_cast<std::size_t>(kMaxCount)));
  // The group may sit in the block or under "metadata". A "group" in the block, even a null one,
  // keeps the metadata from being searched.
  const Json* group = member(value, "group");
  if (!group) {
    if (const Json* meta = member(value, "metadata"); meta && meta->is_object())
      group = member(*meta, "group");
  }
  if (group) {
    auto key = json_field_text(*group, "group_key");
    auto total = i64_member(*group, "total");
    // A group needs both its key and a total in range; with either missing the block simply has no
    // group.
    if (key && in_u32(total))
      b.group = ports::DraftGroup{std::move(*key), static_cast<std::uint32_t>(*total)};
  }
  b.action = json_field_text(value, "action").value_or("created");
  b.summary = json_field_text(value, "summary");
  if (const Json* labels = member(value, "labels"); labels && labels->is_object()) {
    b.noun_one = json_field_text(*labels, "record_one");
    b.noun_many = json_field_text(*labels, "record_many");
  }
  return b;
}

// A block that was already found is returned untouched. Otherwise only the "data" member one level
// down is tried, with no deeper search.
std::optional<ports::DraftBlock> drafts_block_from_data(std::optional<ports::DraftBlock> already,
                                                        const Json& value) {
  if (already) return already;
  if (const Json* d = member(value, "data")) return drafts_block_from_json(*d);
  return std::nullopt;
}

Json drafts_block_json(const ports::DraftBlock& block) { return Json::parse(json::write(block)); }

// Only a "visualization" part whose data is an object can give a block. Drafts are tried before
// questions, and other data gives nothing.
std::optional<Json> message_block_from_json(const Json& part) {
  if (string_member(part, "type") != std::optional<std::string>("visualization"))
    return std::nullopt;
  const Json* data = member(part, "data");
  if (!data || !data->is_object()) return std::nullopt;
  if (auto d = drafts_block_from_json(*data))
    return Json{{"type", "drafts"}, {"block", drafts_block_json(*d)}};
  // No hint is passed, so the block must name its own type here. A missing card_id becomes an
  // empty id, and the question is still shown.
  if (auto q = question_card_from_json(*data, json_field_text(*data, "card_id").value_or(""),
                                       std::nullopt))
    return Json{{"type", "question"}, {"card", question_card_json(*q)}};
  return std::nullopt;
}

// The blocks keep the order of the message's parts. Parts that give no block are skipped, so
// positions in the result need not match those in "render_parts".
std::vector<Json> message_blocks_from_json(const Json& message) {
  std::vector<Json> out;
  const Json* parts = member(message, "render_parts");
  if (!parts || !parts->is_array()) return out;
  for (const auto& p : *parts) {
    if (auto block = message_block_from_json(p)) out.push_back(std::move(*block));
  }
  return out;
}

}  // namespace qx::adapters::cloud
