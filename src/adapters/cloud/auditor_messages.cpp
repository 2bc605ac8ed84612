// The auditor page's message actions: rating an answer, bookmarks, the copy record and the
// user's preferences. Every value is checked before anything is sent; a refusal is the
// service's own "refused" (422) and a bad id its own "not_found" (404).
#include <algorithm>
#include <array>

#include "adapters/cloud/auditor_client.hpp"
#include "adapters/cloud/auditor_readers.hpp"
#include "adapters/cloud/auditor_request.hpp"
#include "adapters/cloud/company_request.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"

namespace qx::adapters::cloud {

using ports::AuditorError;

namespace {

// Both limits count code points after trimming, not bytes, and text of exactly the limit is
// accepted.
constexpr std::size_t kMaxNoteChars = 1000;
constexpr std::size_t kMaxCommentChars = 2000;
// one_of compares these lists by exact text, so case and surrounding spaces matter: "Insight" is
// not a known label.
constexpr std::array<std::string_view, 4> kBookmarkLabels = {"insight", "action_item", "important",
                                                             "follow_up"};
constexpr std::array<std::string_view, 5> kFeedbackCategories = {"incorrect", "incomplete",
                                                                 "harmful", "helpful", "other"};

// Counts code points rather than bytes, so a comment of 2000 two-byte letters takes 4000 bytes and
// still fits kMaxCommentChars.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  text::for_each_code_point(text, [&](char32_t) { ++n; });
  return n;
}

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// trimmed_text: the trimmed text when it is not empty; none for absent or blank.
std::optional<std::string> trimmed_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t(text::trim(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

// Returns null for a non-object reply, a missing key or a value that is not an array, so callers
// can loop without more checks. The pointer refers into reply and is valid only while reply lives
// and is not changed.
const Json* list_member(const Json& reply, const char* key) {
  if (!reply.is_object()) return nullptr;
  auto it = reply.find(key);
  return it != reply.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

// A bookmark needs an id and a message id; without either there is no result. The remaining fields
// are optional and stay empty when absent. fallback_message stands in for a missing message_id:
// bookmark_add knows the message and passes it, while bookmark_list passes none, so there an entry
// without its own message_id is dropped.
std::optional<ports::Bookmark> bookmark_from_json(const Json& v,
                                                  std::optional<std::string> fallback_message) {
  if (!v.is_object()) return std::nullopt;
  auto id = json_field_text(v, "id");
  if (!id) return std::nullopt;
  auto message = json_field_text(v, "message_id");
  if (!message) message = std::move(fallback_message);
  if (!message) return std::nullopt;
  return ports::Bookmark{.id = std::move(*id),
                         .message_id = std::move(*message),
                         .conversation_id = json_field_text(v, "conversation_id"),
                         .note = json_field_text(v, "note"),
                         .label = json_field_text(v, "label"),
                         .created_at = json_field_text(v, "created_at")};
}

std::optional<ports::Feedback> feedback_from_json(const Json& v,
                                                  const std::string& fallback_message) {
  // The contains test has to come before v["rating"], because indexing a const object with a
  // missing key is undefined behaviour.
  if (!v.is_object() || !v.contains("rating")) return std::nullopt;
  const auto rating = json_i64(v["rating"]);
  // Accepts the range of a signed 8-bit integer, wider than the 1 and -1 that feedback_submit
  // sends. A rating of 200 makes the whole entry unreadable rather than being clipped, and the
  // bound also keeps the later cast to int lossless.
  if (!rating || *rating < -128 || *rating > 127) return std::nullopt;
  auto id = json_field_text(v, "id");
  if (!id) return std::nullopt;
  return ports::Feedback{.id = std::move(*id),
                         .message_id = json_field_text(v, "message_id").value_or(fallback_message),
                         .rating = static_cast<int>(*rating),
                         .comment = json_field_text(v, "comment"),
                         .category = json_field_text(v, "category"),
                         .created_at = json_field_text(v, "created_at")};
}

// Accepts two shapes: an object looked up by key, or an array read by position in kKeys order.
// Absent or null values leave the preference unset, unknown object keys are ignored, and the first
// value of a wrong type fails the whole read.
Result<ports::AuditorPrefs, AuditorError> auditor_prefs_from_json(const Json& v) {
  ports::AuditorPrefs p;
  // The order must match the first six entries of kKeys, since read_at uses one index for both.
  std::optional<std::string>* texts[] = {&p.preferred_provider, &p.preferred_model, &p.currency,
                                         &p.timezone,           &p.language,        &p.date_format};
  auto bad = [](std::string_view why) {
    return fail(AuditorError::decode("preferences: " + std::string(why)));
  };
  auto read_text = [&](const Json& value, std::optional<std::string>& out) -> bool {
    if (value.is_null()) return true;
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
  };
  auto read_days = [&](const Json& value) -> bool {
    if (value.is_null()) return true;
    // A fractional number such as 30.0 is refused, because the JSON library keeps it as a float
    // and not as an integer.
    if (!value.is_number_integer()) return false;
    // Values above INT64_MAX are held as unsigned, and get<int64_t>() would wrap them to a
    // negative number. So 9223372036854775808 is refused, while 9223372036854775807 is read.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
      return false;
    p.default_date_range_days = value.get<std::int64_t>();
    return true;
  };
  static constexpr std::array<std::string_view, 8> kKeys = {
      "preferred_provider", "preferred_model",         "currency",   "timezone", "language",
      "date_format",        "default_date_range_days", "chart_theme"};
  // Indexes 0 to 5 are texts, 6 is the day count and 7 is chart_theme. Adding or moving a key
  // means changing kKeys, texts and these tests together.
  auto read_at = [&](std::size_t i, const Json& value) -> bool {
    if (i < 6) return read_text(value, *texts[i]);
    if (i == 6) return read_days(value);
    return read_text(value, p.chart_theme);
  };
  if (v.is_array()) {
    // A shorter array is fine and leaves the remaining preferences unset: ["a", null, "EUR"] sets
    // the provider and the currency only. A longer one is refused, which also keeps the index
    // inside kKeys.
    if (v.size() > kKeys.size()) return bad("invalid length, expected struct AuditorPrefs");
    for (std::size_t i = 0; i < v.size(); ++i)
      if (!read_at(i, v[i])) return bad("invalid type");
    return p;
  }
  if (!v.is_object()) return bad("invalid type, expected struct AuditorPrefs");
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    auto it = v.find(kKeys[i]);
    if (it != v.end() && !read_at(i, *it))
      return bad("invalid type for `" + std::string(kKeys[i]) + "`");
  }
  return p;
}

// Unset preferences are left out instead of written as null, so prefs_update sends only what the
// caller set. A patch holding just a currency becomes {"currency":"EUR"}.
Json auditor_prefs_json(const ports::AuditorPrefs& p) {
  // Starting from an object makes an empty set of preferences come out as {}; a default Json would
  // be null.
  Json out = Json::object();
  auto put = [&](const char* key, const std::optional<std::string>& v) {
    if (v) out[key] = *v;
  };
  put("preferred_provider", p.preferred_provider);
  put("preferred_model", p.preferred_model);
  put("currency", p.currency);
  put("timezone", p.timezone);
  put("language", p.language);
  put("date_format", p.date_format);
  if (p.default_date_range_days) out["default_date_range_days"] = *p.default_date_range_days;
  put("chart_theme", p.chart_theme);
  return out;
}

// Unlike auditor_prefs_json, this writes each key even when there is no value, using null, so
// readers can rely on a fixed shape.
Json bookmark_json(const ports::Bookmark& b) {
  auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  return Json{{"id", b.id},
              {"message_id", b.message_id},
              {"conversation_id", opt(b.conversation_id)},
              {"note", opt(b.note)},
              {"label", opt(b.label)},
              {"created_at", opt(b.created_at)}};
}

// Follows the same fixed shape as bookmark_json: comment, category and created_at become null when
// absent.
Json feedback_json(const ports::Feedback& f) {
  auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  return Json{{"id", f.id},
              {"message_id", f.message_id},
              {"rating", f.rating},
              {"comment", opt(f.comment)},
              {"category", opt(f.category)},
              {"created_at", opt(f.created_at)}};
}

auto AuditorClient::feedback_submit(std::string token, std::int64_t company_id,
                                    std::string message_id, ports::FeedbackInput input)
    -> R<ports::Feedback> {
  if (!valid_path_id(message_id)) co_return fail(not_found_error());
  // Only thumbs-style values 1 and -1 can be sent; 0 is refused too, so a rating can't be cleared
  // through this call.
  if (input.rating != 1 && input.rating != -1) co_return fail(local_refusal());
  // Trimming comes before counting, so surrounding white space doesn't use up the limit, and a
  // blank comment is treated as absent.
  const auto comment = trimmed_text(input.comment);
  if (comment && char_count(*comment) > kMaxCommentChars) co_return fail(local_refusal());
  std::optional<std::string> category;
  // An empty category means none was chosen and is left out. It is not trimmed, so a single space
  // is refused as an unknown category.
  if (input.category && !input.category->empty()) {
    if (!one_of(kFeedbackCategories, *input.category)) co_return fail(local_refusal());
    category = input.category;
  }
  Json body = {{"rating", static_cast<int>(input.rating)}};
  if (comment) body["comment"] = *comment;
  if (category) body["category"] = *category;
  auto reply = co_await send("POST", "/api/v1/feedback/messages/" + message_id, std::move(token),
                             company_id, {}, std::move(body));
  if (!reply) co_return fail(std::move(reply.error()));
  // The feedback is nested under its own key. Checking for it first matters because indexing a
  // non-const object with a missing key would insert a null.
  if (!reply->is_object() || !reply->contains("feedback"))
    co_return fail(AuditorError::decode("feedback"));
  // The reply may omit message_id; the id the caller rated is then used.
  auto feedback = feedback_from_json((*reply)["feedback"], message_id);
  if (!feedback) co_return fail(AuditorError::decode("feedback"));
  co_return std::move(*feedback);
}

auto AuditorClient::feedback_list(std::string token, std::int64_t company_id,
                                  std::string message_id) -> R<std::vector<ports::Feedback>> {
  if (!valid_path_id(message_id)) co_return fail(not_found_error());
  auto reply =
      co_await send("GET", "/api/v1/feedback/messages/" + message_id, std::move(token), company_id);
  if (!reply) co_return fail(std::move(reply.error()));
  std::vector<ports::Feedback> out;
  // A missing or mistyped list gives an empty result, not an error, and an unreadable entry is
  // skipped. This differs from feedback_submit, where the single entry must be readable.
  if (const Json* list = list_member(*reply, "feedback"))
    for (const auto& el : *list)
      if (auto f = feedback_from_json(el, message_id)) out.push_back(std::move(*f));
  co_return out;
}

auto AuditorClient::bookmark_add(std::string token, std::int64_t company_id, std::string message_id,
                                 std::optional<std::string> note, std::optional<std::string> label)
    -> R<ports::Bookmark> {
  if (!valid_path_id(message_id)) co_return fail(not_found_error());
  const auto trimmed_note = trimmed_text(note);
  if (trimmed_note && char_count(*trimmed_note) > kMaxNoteChars) co_return fail(local_refusal());
  // Clearing an empty label first makes it count as absent; otherwise the list check below would
  // refuse it.
  if (label && label->empty()) label.reset();
  if (label && !one_of(kBookmarkLabels, *label)) co_return fail(local_refusal());
  // With neither note nor label, the request still carries an empty object as its body.
  Json body = Json::object();
  if (trimmed_note) body["note"] = *trimmed_note;
  if (label) body["label"] = *label;
  auto reply = co_await send("POST", "/api/v1/bookmarks/messages/" + message_id, std::move(token),
                             company_id, {}, std::move(body));
  if (!reply) co_return fail(std::move(reply.error()));
  // Here the bookmark is the reply itself, not nested under a key as feedback is.
  auto bookmark = bookmark_from_json(*reply, message_id);
  if (!bookmark) co_return fail(AuditorError::decode("bookmark"));
  co_return std::move(*bookmark);
}

auto AuditorClient::bookmark_list(std::string token, std::int64_t company_id,
                                  std::optional<std::string> label,
                                  std::optional<std::uint32_t> limit)
    -> R<std::vector<ports::Bookmark>> {
  ports::QueryPairs query;
  // An empty label means no filter. An absent limit is left to the service, while a given one is
  // sent as it is, including 0.
  if (label && !label->empty()) query.emplace_back("label", *label);
  if (limit) query.emplace_back("limit", std::to_string(*limit));
  auto reply =
      co_await send("GET", "/api/v1/bookmarks/", std::move(token), company_id, std::move(query));
  if (!reply) co_return fail(std::move(reply.error()));
  std::vector<ports::Bookmark> out;
  if (const Json* list = list_member(*reply, "bookmarks"))
    for (const auto& el : *list)
      if (auto b = bookmark_from_json(el, std::nullopt)) out.push_back(std::move(*b));
  co_return out;
}

// Takes the bookmark's own id, not the id of the message it marks. The reply body is ignored.
auto AuditorClient::bookmark_remove(std::string token, std::int64_t company_id,
                                    std::string bookmark_id) -> R<Nothing> {
  if (!valid_path_id(bookmark_id)) co_return fail(not_found_error());
  auto reply =
      co_await send("DELETE", "/api/v1/bookmarks/" + bookmark_id, std::move(token), company_id);
  if (!reply) co_return fail(std::move(reply.error()));
  co_return Nothing{};
}

auto AuditorClient::message_copy_log(std::string token, std::int64_t company_id,
                                     std::string message_id) -> R<Nothing> {
  if (!valid_path_id(message_id)) co_return fail(not_found_error());
  // The message id in the path is all that is sent; there is no body, and a successful reply is
  // not read.
  auto reply = co_await send("POST", "/api/v1/messages/" + message_id + "/copy", std::move(token),
                             company_id);
  if (!reply) co_return fail(std::move(reply.error()));
  co_return Nothing{};
}

auto AuditorClient::prefs_get(std::string token, std::int64_t company_id)
    -> R<ports::AuditorPrefs> {
  auto reply = co_await send("GET", "/api/v1/preferences/", std::move(token), company_id);
  if (!reply) co_return fail(std::move(reply.error()));
  // A reply that arrives but can't be read as preferences still ends as a decode error, passed on
  // from the reader.
  co_return auditor_prefs_from_json(*reply);
}

auto AuditorClient::prefs_update(std::string token, std::int64_t company_id,
                                 ports::AuditorPrefs patch) -> R<ports::AuditorPrefs> {
  // The day range is checked only when set: 1 and 3650 are accepted, 0 and 3651 are refused before
  // any request.
  if (patch.default_date_range_days &&
      (*patch.default_date_range_days < 1 || *patch.default_date_range_days > 3650))
    co_return fail(local_refusal());
  auto reply = co_await send("PATCH", "/api/v1/preferences/", std::move(token), company_id, {},
                             auditor_prefs_json(patch));
  if (!reply) co_return fail(std::move(reply.error()));
  // The result comes from the service's reply and not from the patch, so it can hold preferences
  // the caller didn't change.
  co_return auditor_prefs_from_json(*reply);
}

}  // namespace qx::adapters::cloud
