// The strict serialised forms of the auditor's attachments and artifacts, declared with the
// JSON record kit (the attachment and artifact replies read them all or nothing).
//
//   auto a = qx::json::read_value<qx::ports::ChatAttachment>(reply["attachment"]);
#pragma once

#include <type_traits>
#include <variant>

#include "common/json/record.hpp"
#include "ports/auditor_records.hpp"

namespace qx::ports {

// ChatAttachment: `id` and `file_name` required; `state` absent gives ""; `awaiting_followup`
// absent gives false, null fails.
inline auto json_record(const ChatAttachment*) {
  using namespace qx::json;
  using A = ChatAttachment;
  // Each field ties a JSON key to a member, and the optional members need no default because
  // absence reads as none. An attachment with only `id` and `file_name` is accepted, with `state`
  // "" and `awaiting_followup` false, so code that tests `state` must expect "" besides the named
  // states.
  return record<A>("ChatAttachment", field("id", &A::id), field("state", &A::state).defaulted(),
                   field("file_name", &A::file_name), field("file_type", &A::file_type),
                   field("file_size", &A::file_size), field("page_count", &A::page_count),
                   field("conversation_id", &A::conversation_id),
                   field("vasp_upload_id", &A::vasp_upload_id), field("handle", &A::handle),
                   field("parser_status", &A::parser_status), field("upload_type", &A::upload_type),
                   field("outcome", &A::outcome), field("resource_type", &A::resource_type),
                   field("resource_id", &A::resource_id), field("resource_slug", &A::resource_slug),
                   field("import_batch_id", &A::import_batch_id), field("summary", &A::summary),
                   field("review_status", &A::review_status),
                   field("awaiting_followup", &A::awaiting_followup).defaulted(false),
                   field("created_at", &A::created_at));
}

// MentionRef: a record picked after an at sign; `kind`, `id` (text: a number is refused) and
// `label` required, `slug` optional; by position, all four.
inline auto json_record(const MentionRef*) {
  using namespace qx::json;
  using M = MentionRef;
  // The order matters here, since the record can also be read by position: kind, id, label, slug.
  // An `id` of "42" is accepted and 42 is not, whereas MentionItem keeps its `id` as Json; a
  // numeric one must be turned into text before it goes into a MentionRef.
  return record<M>("MentionRef", field("kind", &M::kind), field("id", &M::id),
                   field("label", &M::label), field("slug", &M::slug));
}

// The question card as the UI reads it: every key written in this order; the answered fields
// and `block` are left out while none, `unsupported` while false.
inline auto json_record(const QuestionOption*) {
  using namespace qx::json;
  using O = QuestionOption;
  // An absent `recommended` reads as false. `description` has no skip_none(), so its key is
  // written even when there is no text.
  return record<O>("QuestionOption", field("value", &O::value), field("label", &O::label),
                   field("description", &O::description),
                   field("recommended", &O::recommended).defaulted(false));
}

// The elements of `options` are read and written through the QuestionOption record above.
inline auto json_record(const Question*) {
  using namespace qx::json;
  using Q = Question;
  // The defaults repeat the member initialisers of Question, so change both together: a question
  // that omits the three flags allows a custom answer, takes one choice and is required. `answer`
  // is written even while none; only the three answered_ fields have skip_none().
  return record<Q>("Question", field("question", &Q::question),
                   field("options", &Q::options).null_tolerant(),
                   field("allow_custom", &Q::allow_custom).defaulted(true),
                   field("multiple", &Q::multiple).defaulted(false),
                   field("required", &Q::required).defaulted(true), field("answer", &Q::answer),
                   field("answered_labels", &Q::answered_labels).skip_none(),
                   field("answered_custom", &Q::answered_custom).skip_none(),
                   field("answered_reply", &Q::answered_reply).skip_none());
}

// A card nests the two records above, so a change to the keys of Question or QuestionOption also
// changes the form of a card.
inline auto json_record(const QuestionCard*) {
  using namespace qx::json;
  using C = QuestionCard;
  // Keys follow this list, not the struct, which declares `skipped` before `resolved`. For
  // `unsupported` the two modifiers belong together: false is left out on writing, and an absent
  // key reads back as false, so the value survives a round trip.
  return record<C>("QuestionCard", field("card_id", &C::card_id), field("kind", &C::kind),
                   field("questions", &C::questions).null_tolerant(),
                   field("resolved", &C::resolved).defaulted(false),
                   field("skipped", &C::skipped).defaulted(false),
                   field("answered_reply", &C::answered_reply).skip_none(),
                   field("block", &C::block).skip_none(),
                   field("unsupported", &C::unsupported).defaulted(false).skip_default());
}

// Artifact: `id` and `artifact_type` required; `data` kept whole, null giving none.
inline auto json_record(const Artifact*) {
  using namespace qx::json;
  // Since null and an absent key both give none for `data`, a reader cannot tell afterwards which
  // of the two the reply held.
  return record<Artifact>(
      "Artifact", field("id", &Artifact::id), field("artifact_type", &Artifact::artifact_type),
      field("title", &Artifact::title), field("description", &Artifact::description),
      field("content_type", &Artifact::content_type), field("file_size", &Artifact::file_size),
      field("data", &Artifact::data), field("created_at", &Artifact::created_at));
}

// ArtifactExport: `artifact_id`, `format` and `download_url` required.
inline auto json_record(const ArtifactExport*) {
  using namespace qx::json;
  using E = ArtifactExport;
  // The required keys come first, so `download_url` stands before `title` although the struct has
  // them the other way round; the member pointers keep each key on its own member.
  return record<E>("ArtifactExport", field("artifact_id", &E::artifact_id),
                   field("format", &E::format), field("download_url", &E::download_url),
                   field("title", &E::title), field("file_size", &E::file_size));
}

}  // namespace qx::ports

namespace qx::ports {

// ScheduleItem: `id` and `title` required; texts with a default take "" when absent (null
// fails); `run_count` absent gives 0.
inline auto json_record(const ScheduleItem*) {
  using namespace qx::json;
  using S = ScheduleItem;
  // A reply of just `id` "s1" and `title` "Daily" is accepted: `status`, `frequency` and
  // `timezone` become "", `run_count` 0 and `next_run_at` none. Code that branches on these texts
  // must therefore handle "" as well as the listed values.
  return record<S>(
      "ScheduleItem", field("id", &S::id), field("title", &S::title),
      field("description", &S::description), field("instructions", &S::instructions).defaulted(),
      field("frequency", &S::frequency).defaulted(),
      field("schedule_kind", &S::schedule_kind).defaulted(),
      field("cron_expression", &S::cron_expression), field("run_at", &S::run_at),
      field("status", &S::status).defaulted(), field("next_run_at", &S::next_run_at),
      field("last_run_at", &S::last_run_at), field("run_count", &S::run_count).defaulted(),
      field("timezone", &S::timezone).defaulted(),
      field("delivery_method", &S::delivery_method).defaulted(),
      field("email_template", &S::email_template),
      field("email_subject_template", &S::email_subject_template),
      field("email_config", &S::email_config), field("email_html_anchor", &S::email_html_anchor),
      field("conversation_id", &S::conversation_id), field("created_at", &S::created_at),
      field("updated_at", &S::updated_at));
}

// ScheduleRun: `id` and `schedule_id` required; `progress` an array when present.
inline auto json_record(const ScheduleRun*) {
  using namespace qx::json;
  using S = ScheduleRun;
  // `progress` keeps two cases apart: none when the reply had no array, and an empty vector when
  // it had []. `status` and `trigger_type` become "" when absent.
  return record<S>("ScheduleRun", field("id", &S::id), field("schedule_id", &S::schedule_id),
                   field("conversation_id", &S::conversation_id),
                   field("status", &S::status).defaulted(),
                   field("trigger_type", &S::trigger_type).defaulted(),
                   field("started_at", &S::started_at), field("completed_at", &S::completed_at),
                   field("summary", &S::summary), field("error", &S::error),
                   field("result_payload", &S::result_payload), field("progress", &S::progress),
                   field("created_at", &S::created_at), field("read_at", &S::read_at));
}

// Neither list has a default, so a reply must carry both; when nothing was missing, `not_found`
// has to come as [].
inline auto json_record(const ScheduleBulkDelete*) {
  using namespace qx::json;
  return record<ScheduleBulkDelete>("ScheduleBulkDelete",
                                    field("deleted", &ScheduleBulkDelete::deleted),
                                    field("not_found", &ScheduleBulkDelete::not_found));
}

// Both texts are required, so a reply without `html` fails as a whole and does not yield a preview
// with an empty body.
inline auto json_record(const EmailPreview*) {
  using namespace qx::json;
  return record<EmailPreview>("EmailPreview", field("subject", &EmailPreview::subject),
                              field("html", &EmailPreview::html));
}

// The written forms of schedules and runs, and of the two schedule streams' frames ("type"
// first, then the members of its kind).
inline Json schedule_item_json(const ScheduleItem& s) { return Json::parse(json::write(s)); }
// Writes the run to text through its json_record and parses that text back. The record thus stays
// the single list of keys, and a field added there reaches the event frames with no edit here, at
// the cost of a write and a parse for each call.
inline Json schedule_run_json(const ScheduleRun& r) { return Json::parse(json::write(r)); }

// The closing else takes whatever the tests before it did not match, which today is
// StreamClosedFrame alone. A new alternative in the variant needs its own branch, or it would go
// out as "closed".
inline Json schedule_event_frame_json(const ScheduleEventFrame& frame) {
  // The lambda receives each alternative as a const reference; decay_t strips that, as is_same_v
  // would otherwise match none of the types. The stated return type gives std::visit the same
  // result type for all alternatives.
  return std::visit(
      [](const auto& f) -> Json {
        using F = std::decay_t<decltype(f)>;
        // if constexpr is needed, not a plain if: the branches use members such as `kind` that
        // other alternatives lack, and those must not be compiled for them.
        if constexpr (std::is_same_v<F, ScheduleConnectedFrame>) {
          return Json{{"type", "connected"}};
        } else if constexpr (std::is_same_v<F, ScheduleEvent>) {
          // All five keys are written, with null for what is not set: an event with only
          // `schedule_id` "s1" still has "schedule": null and "run": null. Both sides of each ?:
          // are wrapped in Json because the operator needs a common type.
          return Json{{"type", "event"},
                      {"kind", f.kind},
                      {"schedule_id", f.schedule_id ? Json(*f.schedule_id) : Json(nullptr)},
                      {"schedule", f.schedule ? schedule_item_json(*f.schedule) : Json(nullptr)},
                      {"run", f.run ? schedule_run_json(*f.run) : Json(nullptr)}};
        } else if constexpr (std::is_same_v<F, StreamErrorFrame>) {
          // The run stream writes this same shape for the shared StreamErrorFrame, so the two
          // branches should change together.
          return Json{{"type", "error"}, {"code", f.code}, {"message", f.message}};
        } else {
          return Json{{"type", "closed"}};
        }
      },
      frame);
}

// Works like schedule_event_frame_json, and its final else likewise stands for StreamClosedFrame
// only.
inline Json run_stream_frame_json(const RunStreamFrame& frame) {
  return std::visit(
      [](const auto& f) -> Json {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, RunHydrateFrame>) {
          // Carries the progress gathered so far as one array, which is [] when there is none.
          return Json{{"type", "hydrate"}, {"status", f.status}, {"progress", f.progress}};
        } else if constexpr (std::is_same_v<F, RunActivityFrame>) {
          // The chat frame is nested under "frame" and not merged, because it has a "type" of its
          // own that would clash with "activity".
          return Json{{"type", "activity"}, {"frame", f.frame}};
        } else if constexpr (std::is_same_v<F, RunCompletedFrame>) {
          // Reports the status of the run, not the end of the stream; "closed" is the last frame.
          return Json{{"type", "completed"}, {"status", f.status}};
        } else if constexpr (std::is_same_v<F, StreamErrorFrame>) {
          return Json{{"type", "error"}, {"code", f.code}, {"message", f.message}};
        } else {
          return Json{{"type", "closed"}};
        }
      },
      frame);
}

}  // namespace qx::ports
