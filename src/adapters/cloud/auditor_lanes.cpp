// The upload-lane endpoints of the auditor client: a file's chat, its chats, one chat in full,
// closing a waiting card, and stopping a turn.
#include "adapters/cloud/auditor_client.hpp"
#include "adapters/cloud/auditor_frames.hpp"
#include "adapters/cloud/auditor_readers.hpp"
#include "adapters/cloud/auditor_request.hpp"
#include "adapters/cloud/company_request.hpp"
#include "common/text/white_space.hpp"

namespace qx::adapters::cloud {

using ports::AuditorError;

// Only a failed request is an error here. A reply without a conversation_id still succeeds and
// yields a LaneChat with no id, so callers must handle a file that has no chat yet. lane_open
// treats the same gap as a decode error.
auto AuditorClient::lane_get(std::string token, std::int64_t company_id,
                             std::int64_t vasp_upload_id) -> R<ports::LaneChat> {
  auto reply = co_await send_auditor_request(
      *http_, "GET", "/api/v1/vasp-upload-lanes/" + std::to_string(vasp_upload_id),
      std::move(token), company_id, {}, std::nullopt);
  if (!reply) co_return fail(std::move(reply.error()));
  co_return ports::LaneChat{json_field_text(*reply, "conversation_id")};
}

auto AuditorClient::lane_open(std::string token, std::int64_t company_id,
                              std::int64_t vasp_upload_id, bool new_chat) -> R<ports::LaneOpened> {
  // Both fields go out on each call, so new_chat false is written explicitly rather than left out.
  Json body = {{"vasp_upload_id", vasp_upload_id}, {"new_chat", new_chat}};
  auto reply = co_await send_auditor_request(*http_, "POST", "/api/v1/vasp-upload-lanes",
                                             std::move(token), company_id, {}, std::move(body));
  if (!reply) co_return fail(std::move(reply.error()));
  auto id = json_field_text(*reply, "conversation_id");
  // An opened lane is of no use without its conversation, so a missing id fails the call even
  // though the request itself succeeded.
  if (!id) co_return fail(AuditorError::decode("lane conversation_id"));
  // The order of these tests matters: value() throws on a non-object, and get<bool>() throws on a
  // non-boolean. An absent key falls back to a null Json, which is not a boolean, so created reads
  // as false instead of failing the call.
  const bool created = reply->is_object() && reply->value("created", Json()).is_boolean() &&
                       (*reply)["created"].get<bool>();
  co_return ports::LaneOpened{std::move(*id), created};
}

auto AuditorClient::chat_stop(std::string token, std::int64_t company_id, std::string turn_id)
    -> R<std::string> {
  // The id becomes part of the URL path, so it is checked before the path is built. A bad one
  // returns not_found without a request.
  if (!valid_path_id(turn_id)) co_return fail(not_found_error());
  auto reply = co_await send_auditor_request(*http_, "POST", "/api/v1/chat/" + turn_id + "/stop",
                                             std::move(token), company_id, {}, std::nullopt);
  if (!reply) co_return fail(std::move(reply.error()));
  // A successful reply that carries no status text is reported as "finished", so the caller gets a
  // status string whenever the call succeeds.
  co_return json_field_text(*reply, "status").value_or("finished");
}

auto AuditorClient::lane_conversations(std::string token, std::int64_t company_id,
                                       std::int64_t vasp_upload_id,
                                       std::optional<std::string> query)
    -> R<std::vector<ports::ConversationItem>> {
  // An absent query and one of only white space both end up as the empty string, which selects the
  // plain listing below.
  const std::string q = query ? std::string(text::trim(*query)) : std::string();
  ports::QueryPairs pairs = {{"surface", "vasp_upload"},
                             {"vasp_upload_id", std::to_string(vasp_upload_id)},
                             {"channel", "web"},
                             {"archived", "false"},
                             {"limit", "20"}};
  // The same test on q picks both the extra parameter and the endpoint, and the two must stay in
  // step. For example, "  acme " sends q=acme to the search path, while "   " sends no q to the
  // listing path. The surface, file, channel, archived and limit filters go to both.
  if (!q.empty()) pairs.emplace_back("q", q);
  std::string path = q.empty() ? "/api/v1/conversations/" : "/api/v1/conversations/search";
  auto reply = co_await send_auditor_request(*http_, "GET", std::move(path), std::move(token),
                                             company_id, std::move(pairs), std::nullopt);
  if (!reply) co_return fail(std::move(reply.error()));
  std::vector<ports::ConversationItem> out;
  // Reading is lenient: a reply without a conversations array gives an empty list, and an element
  // that page_conversation_from_json can't read is skipped without losing the others.
  if (reply->is_object())
    if (auto it = reply->find("conversations"); it != reply->end() && it->is_array())
      for (const auto& el : *it)
        if (auto c = page_conversation_from_json(el)) out.push_back(std::move(*c));
  co_return out;
}

auto AuditorClient::lane_conversation(std::string token, std::int64_t company_id,
                                      std::string conversation_id) -> R<ports::ConversationDetail> {
  if (!valid_path_id(conversation_id)) co_return fail(not_found_error());
  ports::QueryPairs query = {{"limit", "30"}};
  auto reply =
      co_await send_auditor_request(*http_, "GET", "/api/v1/conversations/" + conversation_id,
                                    std::move(token), company_id, std::move(query), std::nullopt);
  if (!reply) co_return fail(std::move(reply.error()));
  // The conversation is the one required part of the reply. It stays empty for a non-object reply,
  // a missing key or an unreadable value, and each of these ends in the same decode error.
  std::optional<ports::ConversationItem> conv;
  if (reply->is_object())
    if (auto it = reply->find("conversation"); it != reply->end())
      conv = page_conversation_from_json(*it);
  if (!conv) co_return fail(AuditorError::decode("conversation"));
  ports::ConversationDetail d;
  d.conversation = std::move(*conv);
  // conv is set only when the reply is an object, so the lookups below need no further type check.
  // Each part is optional, and an absent one leaves its field at the default.
  const Json& r = *reply;
  if (auto it = r.find("messages"); it != r.end()) d.messages = page_message_briefs_from_json(*it);
  if (auto it = r.find("total"); it != r.end()) d.total = json_i64(*it);
  // A null or otherwise non-object card is skipped before the reader is called, so pending_card
  // keeps its default.
  if (auto it = r.find("pending_docked_card"); it != r.end() && it->is_object())
    d.pending_card = question_card_from_docked(*it);
  if (auto it = r.find("terminal_outcomes"); it != r.end())
    d.outcomes = draft_outcomes_from_json(*it);
  co_return d;
}

auto AuditorClient::resolve_card(std::string token, std::int64_t company_id,
                                 std::string conversation_id, std::string card_id,
                                 std::string status, std::optional<Json> resolved_block)
    -> R<Nothing> {
  // Both ids are placed in the path, so both must pass before anything is sent.
  if (!valid_path_id(conversation_id) || !valid_path_id(card_id)) co_return fail(not_found_error());
  // These are the only two states a card can be closed with; the match is exact, and any other
  // status is refused locally.
  if (status != "answered" && status != "dismissed") co_return fail(local_refusal());
  Json body = {{"status", status}};
  // A JSON null counts as no block, so the key is left out. Dismissing a card without a block
  // sends just {"status":"dismissed"}.
  if (resolved_block && !resolved_block->is_null())
    body["resolved_block"] = std::move(*resolved_block);
  auto reply = co_await send_auditor_request(
      *http_, "PATCH",
      "/api/v1/conversations/" + conversation_id + "/pending-docked-cards/" + card_id,
      std::move(token), company_id, {}, std::move(body));
  if (!reply) co_return fail(std::move(reply.error()));
  // The body of a successful reply is not read; success alone is the result.
  co_return Nothing{};
}

}  // namespace qx::adapters::cloud
