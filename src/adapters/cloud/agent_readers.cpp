/*
 * Turns JSON replies into the ports' draft, hint, approval and lane structs. Small helpers do the
 * type checks: member yields a pointer or null, and the typed helpers turn a null pointer or an
 * unfit value into an absent one, so the readers can chain lookups without testing each step.
 * draft_row_from_json is the shared core: the detail reader wraps it, json_draft_rows maps it over
 * a list, and the approval reader takes its approved rows from there. Rows of a chat card have a
 * flatter layout and a reader of their own, which shares the hint reader. Nothing is remembered
 * between calls.
 */
#include "adapters/cloud/agent_readers.hpp"

#include "adapters/cloud/auditor_request.hpp"
#include "adapters/cloud/company_request.hpp"
#include "common/json/helpers.hpp"
#include "ports/text_helpers.hpp"

namespace qx::adapters::cloud {

using ports::DraftRow;

namespace {

// Returns a pointer into `value`, so it is good only while `value` lives unchanged. Null means no
// such key or no object; a key that holds JSON null gives a non-null pointer, and callers that
// care must test for that themselves, as duplicate_mark does.
const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::int64_t> integer_member(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  return m ? json_integer(*m) : std::nullopt;
}

std::optional<double> amount_member(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  return m ? json_amount(*m) : std::nullopt;
}

// True for a JSON true alone: 1, "true" and a missing member all read as false. The is_boolean
// test must come before get<bool>, which throws on a value of another type.
bool flag(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  return m && m->is_boolean() && m->get<bool>();
}

// Gives a copy, not a view, and turns text, arrays and null into {}, so the caller can treat the
// result as an object without a check.
Json object_or_empty(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  return m && m->is_object() ? *m : Json::object();
}

// created_ref: a record approval made, when it is an object with an integer "id".
std::optional<ports::CreatedRef> created_ref(const Json& value, bool party) {
  if (!value.is_object()) return std::nullopt;
  auto id = integer_member(value, "id");
  if (!id) return std::nullopt;
  ports::CreatedRef ref;
  ref.resource_type = json_field_text(value, "type");
  ref.id = *id;
  // `party` picks which members are read, not whether the record counts: a party has its name
  // stored in `number` and leaves `slug` unset, while another record fills both from members of
  // the same names.
  if (party) {
    ref.number = json_field_text(value, "name");  // the party's name travels here
  } else {
    ref.slug = json_field_text(value, "slug");
    ref.number = json_field_text(value, "number");
  }
  return ref;
}

// duplicate_mark: the server marks a proposal that an existing record may already cover with
// true, or by naming that record (its id, or an object describing it); only a missing mark,
// null or false says there is none.
bool duplicate_mark(const Json& proposal) {
  const Json* m = member(proposal, "possible_duplicate");
  if (!m || m->is_null()) return false;
  // A value that is neither null nor a boolean counts as naming a record, so 17 and {"id": 3} give
  // true, and so would 0 or an empty text.
  return m->is_boolean() ? m->get<bool>() : true;
}

// item_text: one warning of an item: a string or a number, trimmed, not empty.
std::optional<std::string> item_text(const Json& w) {
  std::string text;
  if (w.is_string()) {
    text = w.get<std::string>();
  } else if (w.is_number()) {
    auto t = json::number_text(w);
    if (!t) return std::nullopt;
    text = *t;
  } else {
    return std::nullopt;
  }
  // Trimming comes before the empty test so that a text of blanks is dropped: "  " gives none, "
  // dropped link " gives "dropped link".
  std::string trimmed(ports::trim(text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

std::vector<std::string> json_field_strings(const Json& value, std::string_view key) {
  std::vector<std::string> out;
  const Json* list = member(value, key);
  if (!list || !list->is_array()) return out;
  for (const auto& e : *list) {
    if (e.is_string()) {
      // The text is tested by reference, so an empty one costs no copy. Nothing is trimmed here,
      // unlike in item_text: a text of blanks is kept as it is.
      if (!e.get_ref<const std::string&>().empty()) out.push_back(e.get<std::string>());
    } else if (e.is_number()) {
      if (auto t = json::number_text(e)) out.push_back(*t);
    }
  }
  return out;
}

std::vector<ports::ProposedCreate> proposals_from_json(const Json& value, std::string_view key,
                                                       std::string_view kind_key) {
  std::vector<ports::ProposedCreate> out;
  const Json* list = member(value, key);
  if (!list || !list->is_array()) return out;
  for (const auto& e : *list) {
    auto name = json_field_text(e, "name");
    // This also skips elements that are no objects, since they have no name to read. Positions in
    // the result can therefore differ from those in the JSON array.
    if (!name) continue;
    std::string trimmed(ports::trim(*name));
    if (trimmed.empty()) continue;
    out.push_back({.name = std::move(trimmed),
                   .kind = json_field_text(e, kind_key),
                   .possible_duplicate = duplicate_mark(e)});
  }
  return out;
}

std::optional<ports::DraftHints> draft_review_hints_from_json(const Json& h) {
  if (!h.is_object()) return std::nullopt;
  ports::DraftHints hints;
  hints.new_ledgers = proposals_from_json(h, "proposed_accounts", "account_type");
  hints.new_parties = proposals_from_json(h, "proposed_parties", "party_type");
  hints.document_number_taken = flag(h, "document_number_taken");
  hints.possible_duplicate_id = integer_member(h, "possible_duplicate_id");
  hints.seller_state_missing = flag(h, "seller_state_missing");
  // The test runs on what was read, not on what was sent: a proposal list whose names are all
  // blank ends up empty and says nothing. The duplicate id is tested for presence, so an id of 0
  // still keeps the hints.
  if (hints.new_ledgers.empty() && hints.new_parties.empty() && !hints.document_number_taken &&
      !hints.possible_duplicate_id && !hints.seller_state_missing)
    return std::nullopt;
  return hints;
}

std::optional<DraftRow> draft_row_from_json(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  auto id = integer_member(v, "id");
  if (!id) return std::nullopt;
  // A named constant lets both arms of the conditional below be lvalues of one type, so `s` refers
  // to the summary in place instead of a copy. Being null, it makes each summary lookup come back
  // absent, so a summary of [1] reads like a missing one.
  static const Json kNoSummary = nullptr;
  const Json* s_ptr = member(v, "summary");
  const Json& s = s_ptr && s_ptr->is_object() ? *s_ptr : kNoSummary;
  const Json* party = member(v, "party");
  const bool party_object = party && party->is_object();

  DraftRow row;
  row.draft_id = *id;
  row.kind = json_field_text(v, "kind").value_or("");
  row.version = integer_member(v, "version");
  row.status = json_field_text(v, "status").value_or("pending");
  row.number = json_field_text(s, "document_number");
  row.document_date = json_field_text(s, "document_date");
  row.currency = json_field_text(s, "currency");
  row.total_amount = amount_member(s, "total_amount");
  row.total_tax = amount_member(s, "total_tax");
  row.line_item_count = integer_member(s, "line_item_count");
  row.display_title = json_field_text(v, "display_title");
  // The summary's party name is a fallback for rows without a party object. Any object blocks it,
  // even one with no name, so `party_object` must be settled before this line.
  if (!row.display_title && !party_object) row.display_title = json_field_text(s, "party_name");
  if (party_object) {
    ports::DraftParty p;
    // A matched id wins over a pinned one: 7 and 9 give 7, while null and 9 give 9. With neither,
    // the party is still kept, with no id.
    p.id = integer_member(*party, "matched_id");
    if (!p.id) p.id = integer_member(*party, "pinned_id");
    p.name = json_field_text(*party, "name");
    p.gstin = json_field_text(*party, "gstin");
    p.is_new = flag(*party, "would_create");
    row.party = std::move(p);
  }
  row.notice = json_field_text(v, "notice");
  // The row's own notice comes first; the summary's is read only when the row has none.
  if (!row.notice) row.notice = json_field_text(s, "notice");
  row.error = json_field_text(v, "error_message");
  // created_ref may give none here, so a resource without an integer id leaves `created` unset
  // instead of failing the row.
  if (const Json* r = member(v, "resource")) row.created = created_ref(*r, false);
  if (const Json* c = member(v, "created_party")) row.created_party = created_ref(*c, true);
  row.conversation_id = json_field_text(v, "conversation_id");
  row.vasp_upload_id = integer_member(v, "vasp_upload_id");
  row.group_key = json_field_text(v, "group_key");
  row.title = json_field_text(v, "title");
  row.voucher_type = json_field_text(v, "voucher_type");
  if (const Json* h = member(v, "hints")) row.hints = draft_review_hints_from_json(*h);
  row.changes = json_field_strings(v, "changes");
  return row;
}

std::optional<ports::DraftDetail> draft_detail_from_json(const Json& v) {
  auto row = draft_row_from_json(v);
  if (!row) return std::nullopt;
  ports::DraftDetail d;
  // The row is moved out, so the lines below read from `v` and not from `row`. "error_message" is
  // read twice by this path: once into the row's `error` and once into the detail.
  d.row = std::move(*row);
  d.document = object_or_empty(v, "document");
  d.still_needed = json_field_strings(v, "still_needed");
  d.defaulted_fields = json_field_strings(v, "defaulted_fields");
  d.user_edits = object_or_empty(v, "user_edits");
  d.error_message = json_field_text(v, "error_message");
  d.summary = object_or_empty(v, "summary");
  d.message_id = integer_member(v, "message_id");
  return d;
}

// Amounts, dates and number lie directly on the card row, not under a "summary". The party is also
// spelled differently from a staged resource: "id" and "is_new" in place of "matched_id" and
// "would_create".
std::optional<DraftRow> card_draft_row_from_json(const Json& v, const std::string& kind,
                                                 const std::optional<std::string>& batch_id) {
  // This lookup doubles as the object check: member gives null for anything else, so such a value
  // ends here with no row.
  const Json* id = member(v, "draft_id");
  const auto draft_id = id ? json_i64(*id) : std::nullopt;
  if (!draft_id) return std::nullopt;
  auto i64_of = [&](std::string_view key) -> std::optional<std::int64_t> {
    const Json* m = member(v, key);
    return m ? json_i64(*m) : std::nullopt;
  };
  DraftRow row;
  row.draft_id = *draft_id;
  row.kind = kind;
  row.version = i64_of("version");
  row.status = json_field_text(v, "status").value_or("pending");
  row.number = json_field_text(v, "number");
  row.document_date = json_field_text(v, "document_date");
  row.currency = json_field_text(v, "currency");
  row.total_amount = amount_member(v, "total_amount");
  row.total_tax = amount_member(v, "total_tax");
  row.line_item_count = i64_of("line_item_count");
  row.display_title = json_field_text(v, "display_title");
  if (const Json* party = member(v, "party"); party && party->is_object()) {
    ports::DraftParty p;
    const Json* pid = member(*party, "id");
    p.id = pid ? json_i64(*pid) : std::nullopt;
    p.name = json_field_text(*party, "name");
    p.gstin = json_field_text(*party, "gstin");
    p.is_new = flag(*party, "is_new");
    row.party = std::move(p);
  }
  row.notice = json_field_text(v, "notice");
  row.error = json_field_text(v, "error");
  // The type is not read, so `resource_type` keeps its default. Without a usable id the whole
  // reference is left out, even when slug and number are there.
  if (const Json* c = member(v, "created_resource"); c && c->is_object()) {
    const Json* cid = member(*c, "id");
    if (auto created_id = cid ? json_i64(*cid) : std::nullopt) {
      ports::CreatedRef ref;
      ref.id = *created_id;
      ref.slug = json_field_text(*c, "slug");
      ref.number = json_field_text(*c, "number");
      row.created = std::move(ref);
    }
  }
  // Kind and group key come from the arguments; members of those names in the row itself are not
  // looked at.
  row.group_key = batch_id;
  row.voucher_type = json_field_text(v, "voucher_type");
  if (const Json* h = member(v, "hints")) row.hints = draft_review_hints_from_json(*h);
  row.changes = json_field_strings(v, "changes");
  return row;
}

std::vector<DraftRow> json_draft_rows(const Json& value, std::string_view key) {
  std::vector<DraftRow> out;
  const Json* list = member(value, key);
  if (!list || !list->is_array()) return out;
  for (const auto& e : *list)
    if (auto row = draft_row_from_json(e)) out.push_back(std::move(*row));
  return out;
}

std::vector<std::string> reply_warnings(const Json& reply) {
  std::vector<std::string> out;
  const Json* list = member(reply, "warnings");
  if (!list || !list->is_array()) return out;
  for (const auto& e : *list) {
    // An element takes the first branch that fits. An empty string passes this test by, has no
    // members to offer below, and is dropped; " kept " stays untrimmed.
    if (e.is_string() && !e.get_ref<const std::string&>().empty()) {
      out.push_back(e.get<std::string>());
    } else if (e.is_number()) {
      if (auto t = json::number_text(e)) out.push_back(*t);
    } else if (auto m = json_field_text(e, "message")) {
      out.push_back(std::move(*m));
    } else if (auto w = json_field_text(e, "warning")) {
      out.push_back(std::move(*w));
    }
  }
  return out;
}

ports::ApproveResult approve_result_from_json(const Json& reply, bool queued) {
  ports::ApproveResult r;
  r.queued = queued;
  r.approved = json_draft_rows(reply, "approved");
  // A missing or wrongly typed list leaves its result empty without touching the others, so a
  // reply of {} gives a result with only `queued` set by the caller.
  if (const Json* failed = member(reply, "failed"); failed && failed->is_array()) {
    for (const auto& e : *failed) {
      auto id = integer_member(e, "id");
      if (!id) continue;
      auto error = json_field_text(e, "error");
      if (!error) error = json_field_text(e, "message");
      // The id alone decides whether a failure is reported; a missing reason is replaced by the
      // fallback text rather than dropping the entry.
      r.failed.push_back({*id, error.value_or(std::string(kApproveFailedFallback))});
    }
  }
  r.total = integer_member(reply, "total");
  r.warnings = reply_warnings(reply);
  if (const Json* skipped = member(reply, "skipped"); skipped && skipped->is_array()) {
    for (const auto& e : *skipped) {
      // Two shapes are taken: a bare id such as 7, which has no status, and an object such as
      // {"id": "8", "status": "approved"}. An element that is neither is skipped.
      if (auto id = json_integer(e)) {
        r.skipped.push_back({*id, std::nullopt});
      } else if (auto oid = integer_member(e, "id")) {
        r.skipped.push_back({*oid, json_field_text(e, "status")});
      }
    }
  }
  // The nested lists are flattened: each kept text becomes an entry of its own with its item's id,
  // so an item with two usable warnings appears twice.
  if (const Json* items = member(reply, "item_warnings"); items && items->is_array()) {
    for (const auto& item : *items) {
      auto id = integer_member(item, "id");
      const Json* warnings = member(item, "warnings");
      if (!id || !warnings || !warnings->is_array()) continue;
      for (const auto& w : *warnings)
        if (auto text = item_text(w)) r.item_warnings.push_back({*id, std::move(*text)});
    }
  }
  return r;
}

ports::AgentLane lane_from_json(const Json& data) {
  ports::AgentLane lane;
  if (const Json* steps = member(data, "next_steps"); steps && steps->is_array()) {
    for (const auto& e : *steps) {
      auto action = json_field_text(e, "action");
      auto label = json_field_text(e, "label");
      // Action and label are both required, but the record is not: a record without
      // "resource_kind" is left off and the step itself is still added.
      if (!action || !label) continue;
      ports::AgentStep step{std::move(*action), std::move(*label), std::nullopt};
      const Json* rec = member(e, "record");
      if (rec && rec->is_object()) {
        if (auto kind = json_field_text(*rec, "resource_kind")) {
          step.record =
              ports::AgentStepRecord{.resource_kind = std::move(*kind),
                                     .resource_type = json_field_text(*rec, "resource_type"),
                                     .resource_id = integer_member(*rec, "resource_id"),
                                     .slug = json_field_text(*rec, "slug"),
                                     .number = json_field_text(*rec, "number"),
                                     .title = json_field_text(*rec, "title")};
        }
      }
      lane.next_steps.push_back(std::move(step));
    }
  }
  const Json* can = member(data, "can_use_auditor");
  lane.can_use_auditor = can && can->is_boolean() && can->get<bool>();
  return lane;
}

}  // namespace qx::adapters::cloud
