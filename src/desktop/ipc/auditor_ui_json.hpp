// The auditor commands' argument records (read from the UI by the JSON record kit) and one
// writer per result type, so every auditor wrapper answers through `to_ui`.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "adapters/cloud/auditor_client.hpp"
#include "adapters/cloud/auditor_page_records.hpp"
#include "adapters/cloud/auditor_readers.hpp"
#include "adapters/cloud/mentions_client.hpp"
#include "application/files/save_path.hpp"
#include "common/json/record.hpp"
#include "ports/auditor_records.hpp"
#include "ports/auditor_records_json.hpp"

namespace qx::ports {

// ConvListFilter: every member optional (camelCase, as the UI sends it).
inline auto json_record(const ConvListFilter*) {
  using namespace qx::json;
  using F = ConvListFilter;
  return record<F>("ConvListFilter", field("limit", &F::limit), field("offset", &F::offset),
                   field("archived", &F::archived), field("pinned", &F::pinned),
                   field("channel", &F::channel), field("phoneNumber", &F::phoneNumber),
                   field("sort", &F::sort), field("q", &F::q),
                   field("vaspUploadId", &F::vaspUploadId));
}

// AttachBox: `conversationId` a text, or null (or absent) for the chat not started yet.
inline auto json_record(const AttachBox*) {
  using namespace qx::json;
  return record<AttachBox>("AttachBox", field("conversationId", &AttachBox::conversation_id));
}

// ConvBulkRequest: `action` required; the lists default to empty and `allMatching` to false
// (null refused); `filters` optional.
inline auto json_record(const ConvBulkRequest*) {
  using namespace qx::json;
  using B = ConvBulkRequest;
  return record<B>("ConvBulkRequest", field("action", &B::action),
                   field("ids", &B::ids).defaulted(),
                   field("allMatching", &B::allMatching).defaulted(false),
                   field("filters", &B::filters), field("exceptIds", &B::exceptIds).defaulted());
}

// ScheduleBody: every key optional; by position, any leading run of the nine.
inline auto json_record(const ScheduleBody*) {
  using namespace qx::json;
  using S = ScheduleBody;
  return record<S>("ScheduleBody", field("title", &S::title), field("description", &S::description),
                   field("instructions", &S::instructions), field("frequency", &S::frequency),
                   field("schedule_kind", &S::schedule_kind),
                   field("cron_expression", &S::cron_expression), field("run_at", &S::run_at),
                   field("timezone", &S::timezone), field("status", &S::status))
      .optionals_may_end_array();
}

// FeedbackInput: `rating` required.
inline auto json_record(const FeedbackInput*) {
  using namespace qx::json;
  using F = FeedbackInput;
  return record<F>("FeedbackInput", field("rating", &F::rating), field("comment", &F::comment),
                   field("category", &F::category));
}

// AuditorPrefs (a patch): any of the eight keys; by position, any leading run of them.
inline auto json_record(const AuditorPrefs*) {
  using namespace qx::json;
  using P = AuditorPrefs;
  return record<P>("AuditorPrefs", field("preferred_provider", &P::preferred_provider),
                   field("preferred_model", &P::preferred_model), field("currency", &P::currency),
                   field("timezone", &P::timezone), field("language", &P::language),
                   field("date_format", &P::date_format),
                   field("default_date_range_days", &P::default_date_range_days),
                   field("chart_theme", &P::chart_theme))
      .optionals_may_end_array();
}

}  // namespace qx::ports

namespace qx::desktop::ipc {

namespace cloud = qx::adapters::cloud;

inline Json to_ui(std::monostate) { return nullptr; }
inline Json to_ui(const Json& v) { return v; }
inline Json to_ui(const std::string& v) { return v; }
inline Json to_ui(bool v) { return v; }
inline Json to_ui(const ports::LaneChat& v) { return cloud::lane_chat_json(v); }
inline Json to_ui(const ports::LaneOpened& v) { return cloud::lane_opened_json(v); }
inline Json to_ui(const ports::ConversationItem& v) { return cloud::conversation_item_json(v); }
inline Json to_ui(const ports::ConversationDetail& v) { return cloud::conversation_detail_json(v); }
inline Json to_ui(const ports::PageConversation& v) { return cloud::page_conversation_json(v); }
inline Json to_ui(const ports::ConvPage& v) { return cloud::conv_page_json(v); }
inline Json to_ui(const ports::ConvSummary& v) { return cloud::conv_summary_json(v); }
inline Json to_ui(const ports::PageDetail& v) { return cloud::page_detail_json(v); }
inline Json to_ui(const ports::PageMessages& v) { return cloud::page_messages_json(v); }
inline Json to_ui(const ports::ConvBulkResult& v) { return cloud::conv_bulk_result_json(v); }
inline Json to_ui(const ports::ChatAttachment& v) { return cloud::attachment_json(v); }
inline Json to_ui(const ports::Artifact& v) { return cloud::artifact_json(v); }
inline Json to_ui(const ports::Feedback& v) { return cloud::feedback_json(v); }
inline Json to_ui(const ports::Bookmark& v) { return cloud::bookmark_json(v); }
// The preferences as the page reads them: all eight keys in their order, one not set as null
// (the body sent to the service holds only the preferences a patch gives).
inline Json to_ui(const ports::AuditorPrefs& v) {
  auto text = [](const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); };
  Json out = Json::object();
  out["preferred_provider"] = text(v.preferred_provider);
  out["preferred_model"] = text(v.preferred_model);
  out["currency"] = text(v.currency);
  out["timezone"] = text(v.timezone);
  out["language"] = text(v.language);
  out["date_format"] = text(v.date_format);
  out["default_date_range_days"] =
      v.default_date_range_days ? Json(*v.default_date_range_days) : Json(nullptr);
  out["chart_theme"] = text(v.chart_theme);
  return out;
}
inline Json to_ui(const ports::MentionItem& v) { return cloud::mention_item_json(v); }
inline Json to_ui(const ports::MentionGroup& v) { return cloud::mention_group_json(v); }
inline Json to_ui(const ports::ScheduleItem& v) { return ports::schedule_item_json(v); }
inline Json to_ui(const ports::ScheduleRun& v) { return ports::schedule_run_json(v); }
inline Json to_ui(const ports::SchedulePage& v) { return cloud::schedule_page_json(v); }
inline Json to_ui(const ports::ScheduleRunPage& v) { return cloud::schedule_run_page_json(v); }
inline Json to_ui(const ports::ScheduleBulkDelete& v) { return Json::parse(json::write(v)); }
inline Json to_ui(const ports::EmailPreview& v) { return Json::parse(json::write(v)); }
inline Json to_ui(const app::SavedFile& v) { return Json{{"path", v.path}, {"bytes", v.bytes}}; }
template <class T>
Json to_ui(const std::vector<T>& list) {
  Json out = Json::array();
  for (const auto& v : list) out.push_back(to_ui(v));
  return out;
}

}  // namespace qx::desktop::ipc
