// The auditor page's conversations: create, list and search, counts, one chat with its latest
// messages, older messages, rename, archive, pin, delete, bulk actions and export.
#include <algorithm>
#include <array>

#include "adapters/cloud/auditor_client.hpp"
#include "adapters/cloud/auditor_frames.hpp"
#include "adapters/cloud/auditor_page_records.hpp"
#include "adapters/cloud/auditor_readers.hpp"
#include "adapters/cloud/auditor_request.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"

namespace qx::adapters::cloud {

using ports::AuditorError;

namespace {

// Counted in code points, after trimming. conv_list applies the same limit to its search text.
constexpr std::size_t kMaxTitleChars = 500;
// Matched exactly by conv_list, so a value outside this list, such as "size", is refused before a
// request is sent.
constexpr std::array<std::string_view, 8> kSorts = {"title",         "-title",        "updated_at",
                                                    "-updated_at",   "created_at",    "-created_at",
                                                    "message_count", "-message_count"};
constexpr std::array<std::string_view, 5> kBulkActions = {"pin", "unpin", "delete", "archive",
                                                          "unarchive"};

// Counts code points, not bytes, so a title in a multi-byte script gets the same 500 characters as
// an ASCII one: "é" is two bytes in UTF-8 but counts as one.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  text::for_each_code_point(text, [&](char32_t) { ++n; });
  return n;
}
// For query parameters, which are text; JSON bodies take the bool itself.
const char* bool_text(bool b) { return b ? "true" : "false"; }
// No channel at all is fine and means no channel filter. The match is exact, so "Web" is refused.
bool channel_ok(const std::optional<std::string>& c) {
  return !c || *c == "web" || *c == "whatsapp";
}
template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}
// The id goes into the path as it is, so callers run valid_path_id first. With "c9" and "/pin" the
// result is "/api/v1/conversations/c9/pin".
std::string conv_path(const std::string& id, std::string_view rest = {}) {
  return "/api/v1/conversations/" + id + std::string(rest);
}

}  // namespace

// The one way out for the methods below: it adds the client's shared HTTP settings to the request.
// The coroutine reaches http_ through this, so the client must outlive the returned task; the
// arguments are taken by value and live in the coroutine's own frame.
auto AuditorClient::send(std::string method, std::string path, std::string token,
                         std::int64_t company_id, ports::QueryPairs query,
                         std::optional<Json> body) const -> R<Json> {
  co_return co_await send_auditor_request(*http_, std::move(method), std::move(path),
                                          std::move(token), company_id, std::move(query),
                                          std::move(body));
}

// Creates a chat on the web channel. A title that is blank after trimming is left out of the body,
// not refused, while one over 500 characters is refused before sending. A reply without a readable
// conversation is a decode error, even though the request itself succeeded.
auto AuditorClient::conv_create(std::string token, std::int64_t company_id,
                                std::optional<std::string> title) -> R<ports::PageConversation> {
  Json body = {{"channel", "web"}};
  if (title) {
    const std::string t(text::trim(*title));
    if (char_count(t) > kMaxTitleChars) co_return fail(local_refusal());
    if (!t.empty()) body["title"] = t;
  }
  auto reply = co_await send("POST", "/api/v1/conversations/", std::move(token), company_id, {},
                             std::move(body));
  if (!reply) co_return fail(std::move(reply.error()));
  auto conv = page_conversation_record(*reply);
  if (!conv) co_return fail(AuditorError::decode("conversation"));
  co_return std::move(*conv);
}

// Lists or searches chats. Text left in q after trimming switches to the search path, and with it
// the limit's ceiling and the handling of pinned. The filter is checked in full before the
// request, so a refusal costs no network call.
auto AuditorClient::conv_list(std::string token, std::int64_t company_id, ports::ConvListFilter f)
    -> R<ports::ConvPage> {
  if (!channel_ok(f.channel)) co_return fail(local_refusal());
  if (f.sort && !one_of(kSorts, *f.sort)) co_return fail(local_refusal());
  const std::string q = f.q ? std::string(text::trim(*f.q)) : std::string();
  const bool search = !q.empty();
  if (char_count(q) > kMaxTitleChars) co_return fail(local_refusal());
  std::uint32_t limit = f.limit.value_or(30);
  // Out-of-range limits are adjusted, not refused: 0 becomes 1, and 500 becomes 200 for a list or
  // 100 for a search. An unset limit is 30.
  limit = std::clamp<std::uint32_t>(limit, 1, search ? 100 : 200);
  ports::QueryPairs query = {{"limit", std::to_string(limit)}};
  // An offset of 0 is the same as none and is not sent.
  if (f.offset && *f.offset > 0) query.emplace_back("offset", std::to_string(*f.offset));
  if (search) query.emplace_back("q", q);
  if (f.archived) query.emplace_back("archived", bool_text(*f.archived));
  // The pinned filter is sent to the list path only; a search drops it without an error.
  if (f.pinned && !search) query.emplace_back("pinned", bool_text(*f.pinned));
  if (f.channel) query.emplace_back("channel", *f.channel);
  if (f.phoneNumber && !f.phoneNumber->empty()) query.emplace_back("phone_number", *f.phoneNumber);
  if (f.sort) query.emplace_back("sort", *f.sort);
  if (f.vaspUploadId) query.emplace_back("vasp_upload_id", std::to_string(*f.vaspUploadId));
  std::string path = search ? "/api/v1/conversations/search" : "/api/v1/conversations/";
  auto reply =
      co_await send("GET", std::move(path), std::move(token), company_id, std::move(query));
  if (!reply) co_return fail(std::move(reply.error()));
  ports::ConvPage page;
  // A successful reply that is not an object counts as an empty page, not as a decode error.
  if (!reply->is_object()) co_return page;
  // Entries that do not give a record are skipped, so one bad entry does not lose the page; the
  // page may then hold fewer items than the reply.
  if (auto it = reply->find("conversations"); it != reply->end() && it->is_array())
    for (const auto& el : *it)
      if (auto c = page_conversation_record(el)) page.items.push_back(std::move(*c));
  std::optional<std::int64_t> total;
  if (auto it = reply->find("total"); it != reply->end()) total = json_i64(*it);
  // Without a readable total, the number of items kept stands in. That is this page's count, so it
  // can be lower than the number of matching chats.
  page.total = total.value_or(static_cast<std::int64_t>(page.items.size()));
  co_return page;
}

// Fails only when the request does; the reply is handed to the reader without a decode check here.
auto AuditorClient::conv_summary(std::string token, std::int64_t company_id)
    -> R<ports::ConvSummary> {
  auto reply = co_await send("GET", "/api/v1/conversations/summary", std::move(token), company_id);
  if (!reply) co_return fail(std::move(reply.error()));
  co_return conv_summary_from_json(*reply);
}

// Loads one chat with its latest messages. The conversation record is required; messages, total,
// pending card and outcomes are optional, and a missing key leaves that field at its default.
auto AuditorClient::conv_get(std::string token, std::int64_t company_id,
                             std::string conversation_id, std::optional<std::uint32_t> limit)
    -> R<ports::PageDetail> {
  if (!valid_path_id(conversation_id)) co_return fail(not_found_error());
  // A limit of 0 is raised to 1 and an unset one is 30; unlike conv_list, no upper bound is
  // applied here.
  ports::QueryPairs query = {
      {"limit", std::to_string(std::max<std::uint32_t>(limit.value_or(30), 1))}};
  auto reply = co_await send("GET", conv_path(conversation_id), std::move(token), company_id,
                             std::move(query));
  if (!reply) co_return fail(std::move(reply.error()));
  const Json& r = *reply;
  std::optional<ports::PageConversation> conv;
  if (r.is_object())
    if (auto it = r.find("conversation"); it != r.end()) conv = page_conversation_record(*it);
  // Past this check r is known to be an object, since conv is set only inside the is_object
  // branch.
  if (!conv) co_return fail(AuditorError::decode("conversation"));
  ports::PageDetail d;
  d.conversation = std::move(*conv);
  if (auto it = r.find("messages"); it != r.end()) d.messages = page_messages_from_json(*it);
  if (auto it = r.find("total"); it != r.end()) d.total = json_i64(*it);
  if (auto it = r.find("pending_docked_card"); it != r.end()) {
    // A chat that waits on an interactive card has no pending question.
    std::optional<std::string> kind;
    // The type inside "block" wins; the card's own "kind" is read only when that type is missing
    // or not a string. For {"kind": "a", "block": {"type": "b"}} the kind is "b".
    if (it->is_object()) {
      auto block = it->find("block");
      if (block != it->end() && block->is_object() && block->contains("type") &&
          (*block)["type"].is_string())
        kind = (*block)["type"].get<std::string>();
      else if (it->contains("kind") && (*it)["kind"].is_string())
        kind = (*it)["kind"].get<std::string>();
    }
    // A card with no readable kind still goes to question_card_from_docked; only a recognised
    // interactive kind rules it out.
    if (!(kind && canonical_interactive_kind(*kind)))
      d.pending_card = question_card_from_docked(*it);
  }
  if (auto it = r.find("terminal_outcomes"); it != r.end())
    d.outcomes = draft_outcomes_from_json(*it);
  co_return d;
}

// Pages through a chat's messages. The offset is sent even when it is 0, and a limit of 0 becomes
// 1.
auto AuditorClient::conv_messages(std::string token, std::int64_t company_id,
                                  std::string conversation_id, std::uint32_t limit,
                                  std::uint32_t offset) -> R<ports::PageMessages> {
  if (!valid_path_id(conversation_id)) co_return fail(not_found_error());
  ports::QueryPairs query = {{"limit", std::to_string(std::max<std::uint32_t>(limit, 1))},
                             {"offset", std::to_string(offset)}};
  auto reply = co_await send("GET", conv_path(conversation_id, "/messages"), std::move(token),
                             company_id, std::move(query));
  if (!reply) co_return fail(std::move(reply.error()));
  // Stays at its defaults when the reply is not an object, so that case is a success with no
  // messages; conv_get reports a decode error instead.
  ports::PageMessages out;
  if (reply->is_object()) {
    if (auto it = reply->find("messages"); it != reply->end())
      out.messages = page_messages_from_json(*it);
    if (auto it = reply->find("total"); it != reply->end()) out.total = json_i64(*it);
  }
  co_return out;
}

// A blank title is refused here, while conv_create drops it: a rename has nothing else to send.
// The id is checked first, so a bad id with a bad title gives not found.
auto AuditorClient::conv_rename(std::string token, std::int64_t company_id,
                                std::string conversation_id, std::string title) -> R<Nothing> {
  if (!valid_path_id(conversation_id)) co_return fail(not_found_error());
  const std::string t(text::trim(title));
  if (t.empty() || char_count(t) > kMaxTitleChars) co_return fail(local_refusal());
  Json body = {{"title", t}};
  auto reply = co_await send("PATCH", conv_path(conversation_id, "/rename"), std::move(token),
                             company_id, {}, std::move(body));
  if (!reply) co_return fail(std::move(reply.error()));
  co_return Nothing{};
}

// Archives or restores a chat, depending on the flag. The flag travels in the query and no body is
// sent; the reply's content is ignored, so callers needing the new state must read the chat again.
auto AuditorClient::conv_archive(std::string token, std::int64_t company_id,
                                 std::string conversation_id, bool archived) -> R<Nothing> {
  if (!valid_path_id(conversation_id)) co_return fail(not_found_error());
  ports::QueryPairs query = {{"archived", bool_text(archived)}};
  auto reply = co_await send("PATCH", conv_path(conversation_id, "/archive"), std::move(token),
                             company_id, std::move(query));
  if (!reply) co_return fail(std::move(reply.error()));
  co_return Nothing{};
}

// Works like conv_archive: one call for both directions, with the flag in the query.
auto AuditorClient::conv_pin(std::string token, std::int64_t company_id,
                             std::string conversation_id, bool pinned) -> R<Nothing> {
  if (!valid_path_id(conversation_id)) co_return fail(not_found_error());
  ports::QueryPairs query = {{"pinned", bool_text(pinned)}};
  auto reply = co_await send("PATCH", conv_path(conversation_id, "/pin"), std::move(token),
                             company_id, std::move(query));
  if (!reply) co_return fail(std::move(reply.error()));
  co_return Nothing{};
}

// Only success or failure is reported; the content of a successful reply is not looked at.
auto AuditorClient::conv_delete(std::string token, std::int64_t company_id,
                                std::string conversation_id) -> R<Nothing> {
  if (!valid_path_id(conversation_id)) co_return fail(not_found_error());
  auto reply = co_await send("DELETE", conv_path(conversation_id), std::move(token), company_id);
  if (!reply) co_return fail(std::move(reply.error()));
  co_return Nothing{};
}

// Applies one action to many chats, named either by id or by "all matching" with optional filters
// and exceptions. The request is checked before sending; afterwards the result separates affected,
// unknown and skipped ids, so a success does not mean that every id was changed.
auto AuditorClient::conv_bulk(std::string token, std::int64_t company_id, ports::ConvBulkRequest r)
    -> R<ports::ConvBulkResult> {
  if (!one_of(kBulkActions, r.action)) co_return fail(local_refusal());
  // Ids must be empty exactly when allMatching is set. Ids together with allMatching compare true
  // != false and are refused; neither of them compares false != true and is refused too. 200 ids
  // pass, 201 do not.
  if (r.ids.size() > 200 || r.allMatching != r.ids.empty()) co_return fail(local_refusal());
  if (r.filters && !channel_ok(r.filters->channel)) co_return fail(local_refusal());
  Json body = {{"action", r.action}, {"all_matching", r.allMatching}, {"except_ids", r.exceptIds}};
  // The "ids" key is left out for an all-matching request, while "except_ids" is sent in both
  // cases, even when empty.
  if (!r.allMatching) body["ids"] = r.ids;
  // Given filters are sent as an object even when nothing ends up in it. A blank phone number or
  // search text is left out, so it does not become a filter on an empty value.
  if (r.filters) {
    Json filters = Json::object();
    const auto& f = *r.filters;
    if (f.channel) filters["channel"] = *f.channel;
    if (f.archived) filters["archived"] = *f.archived;
    if (f.phoneNumber && !f.phoneNumber->empty()) filters["phone_number"] = *f.phoneNumber;
    if (f.q)
      if (std::string q(text::trim(*f.q)); !q.empty()) filters["q"] = q;
    body["filters"] = std::move(filters);
  }
  auto reply = co_await send("POST", "/api/v1/conversations/bulk", std::move(token), company_id, {},
                             std::move(body));
  if (!reply) co_return fail(std::move(reply.error()));
  // A list missing from the reply stays empty, and so do all three when the reply is not an
  // object.
  ports::ConvBulkResult out;
  if (reply->is_object()) {
    if (auto it = reply->find("affected_ids"); it != reply->end())
      out.affected_ids = text_list(*it);
    if (auto it = reply->find("not_found"); it != reply->end()) out.not_found = text_list(*it);
    if (auto it = reply->find("skipped"); it != reply->end()) out.skipped = text_list(*it);
  }
  co_return out;
}

// Hands back the reply's JSON as received, with no record reading, so its shape is for the caller
// to check.
auto AuditorClient::conv_export(std::string token, std::int64_t company_id,
                                std::string conversation_id) -> R<Json> {
  if (!valid_path_id(conversation_id)) co_return fail(not_found_error());
  co_return co_await send("GET", conv_path(conversation_id, "/export"), std::move(token),
                          company_id);
}

}  // namespace qx::adapters::cloud
