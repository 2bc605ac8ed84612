#include "application/auditor/chat_turn.hpp"

#include <boost/asio/this_coro.hpp>
#include <set>

#include "application/agent/company_guard.hpp"
#include "application/auditor/company_watch.hpp"
#include "application/error_mappings.hpp"
#include "application/session/session_vault.hpp"
#include "application/uploads/upload_file.hpp"
#include "common/text/white_space.hpp"
#include "telemetry/log.hpp"

namespace qx::app {

namespace {

constexpr QxCode kRefused = "QX-AUDITOR-REFUSED";

const Json* present(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string wrong(std::string_view key, std::string_view wanted) {
  return "invalid type for `" + std::string(key) + "`, expected " + std::string(wanted);
}

Result<std::optional<std::string>, std::string> opt_text(const Json& obj, std::string_view key) {
  const Json* v = present(obj, key);
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return fail(wrong(key, "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<std::int64_t>, std::string> opt_i64(const Json& obj, std::string_view key) {
  const Json* v = present(obj, key);
  if (!v) return std::optional<std::int64_t>();
  if (!v->is_number_integer() ||
      (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
    return fail(wrong(key, "i64"));
  return std::optional<std::int64_t>(v->get<std::int64_t>());
}

// refused_null: the keys whose null is refused rather than read as absent.
std::optional<std::string> refused_null(const Json& obj) {
  for (std::string_view key : {"message", "turnId", "attachmentIds", "mentions"}) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_null())
      return wrong(key, key == "attachmentIds" || key == "mentions" ? "a sequence" : "a string");
  }
  return std::nullopt;
}

}  // namespace

Result<ChatTurnRequest, std::string> chat_turn_request_from_json(const Json& value) {
  if (!value.is_object()) return fail(std::string("invalid type: expected struct ChatSendRequest"));
  if (auto refused = refused_null(value)) return fail(std::move(*refused));
  ChatTurnRequest out;
  auto& t = out.turn;
  auto upload = opt_i64(value, "vaspUploadId");
  if (!upload) return fail(upload.error());
  t.vaspUploadId = *upload;
  for (auto [key, target] : {std::pair<std::string_view, std::optional<std::string>*>{
                                 "conversationId", &t.conversationId},
                             {"surface", &out.surface},
                             {"pendingDockedCardId", &t.pendingDockedCardId}}) {
    auto v = opt_text(value, key);
    if (!v) return fail(v.error());
    *target = std::move(*v);
  }
  auto message = opt_text(value, "message");
  if (!message) return fail(message.error());
  t.message = message->value_or("");
  auto turn = opt_text(value, "turnId");
  if (!turn) return fail(turn.error());
  if (!*turn) return fail(std::string("missing field `turnId`"));
  t.turnId = std::move(**turn);
  if (const Json* b = present(value, "resolvedBlock")) t.resolvedBlock = *b;
  if (const Json* ids = present(value, "attachmentIds")) {
    if (!ids->is_array()) return fail(wrong("attachmentIds", "a sequence"));
    for (const auto& id : *ids) {
      if (!id.is_string()) return fail(wrong("attachmentIds", "a string"));
      t.attachmentIds.push_back(id.get<std::string>());
    }
  }
  if (const Json* ms = present(value, "mentions")) {
    if (!ms->is_array()) return fail(wrong("mentions", "a sequence"));
    for (const auto& m : *ms) {
      if (!m.is_object()) return fail(wrong("mentions", "struct MentionRef"));
      ports::MentionRef ref;
      auto kind = opt_text(m, "kind");
      auto label = opt_text(m, "label");
      auto slug = opt_text(m, "slug");
      if (!kind || !label || !slug) return fail(wrong("mentions", "struct MentionRef"));
      const Json* id = present(m, "id");
      if (!*kind || !id || !*label) return fail(wrong("mentions", "struct MentionRef"));
      // The id is the search's text (digits or a slug): a JSON number is refused.
      if (!id->is_string()) return fail(wrong("mentions", "a string"));
      ref.kind = **kind;
      ref.id = id->get<std::string>();
      ref.label = **label;
      ref.slug = *slug;
      t.mentions.push_back(std::move(ref));
    }
  }
  if (const Json* e = present(value, "event")) {
    const Json* ids = e->is_object() ? present(*e, "vaspUploadIds") : nullptr;
    if (!ids || !ids->is_array()) return fail(wrong("event", "struct AttachmentReadyEvent"));
    for (const auto& id : *ids)
      if (!id.is_number_integer()) return fail(wrong("event", "i64"));
    t.event = Json{{"vaspUploadIds", *ids}};
  }
  return out;
}

std::optional<AppError> check_chat_request(const ChatTurnRequest& r) {
  const auto& t = r.turn;
  if (r.surface && (*r.surface != "vasp_upload" || !t.vaspUploadId))
    return AppError::invalid_input(kRefused, "This message is not shaped like a chat turn.");
  if (!t.event) {
    if (text::is_blank(t.message) && t.attachmentIds.empty())
      return AppError::invalid_input(kRefused, "Write a message first.");
  } else {
    if (!t.message.empty() || !t.attachmentIds.empty() || !t.mentions.empty())
      return AppError::invalid_input(kRefused,
                                     "A follow-up carries no message, files or mentions.");
    if (!t.conversationId) return AppError::invalid_input(kRefused, "A follow-up needs its chat.");
  }
  const std::set<std::string> distinct(t.attachmentIds.begin(), t.attachmentIds.end());
  if (t.attachmentIds.size() > 10 || distinct.size() != t.attachmentIds.size())
    return AppError::invalid_input(kRefused, "Attach at most 10 different files.");
  if (t.mentions.size() > 5) return AppError::invalid_input(kRefused, "Mention at most 5 records.");
  return std::nullopt;
}

Result<std::string, AppError> require_company_label(std::string label) {
  if (text::is_blank(label) || label == "no-company") return fail(agent_company_changed_error());
  return label;
}

Task<Result<std::monostate, AppError>> auditor_chat_send(AppStatePtr state, std::int64_t company_id,
                                                         ChatTurnRequest request, FrameOut out,
                                                         ChatTurnSettings settings) {
  if (auto refused = check_chat_request(request)) co_return fail(std::move(*refused));
  auto guard = co_await require_agent_company(*state, company_id);
  if (!guard) co_return fail(std::move(guard.error()));
  auto label = require_company_label(co_await uploads::active_company_label(*state->vault));
  if (!label) co_return fail(std::move(label.error()));

  const std::string turn_id = request.turn.turnId;
  state->streams->with([&](StreamRegistry& r) {
    r.add_chat_turn({turn_id, company_id, std::chrono::steady_clock::now()});
  });
  auto running = std::make_shared<std::atomic<bool>>(true);
  auto watch = spawn_company_watch(co_await boost::asio::this_coro::executor, state, company_id,
                                   running, settings.watch_period);
  auto done = std::make_shared<std::atomic<bool>>(false);
  // forward_chat_frame: a frame the window can no longer take is dropped; the turn goes on.
  auto sink = [done, out = std::move(out)](ports::ChatFrame frame) {
    const auto type = frame.find("type");
    if (type != frame.end() && *type == "done") done->store(true);
    (void)out(frame);
  };
  auto streamed = co_await state->auditor_lanes->chat_send(
      guard->token, company_id, std::move(*label), std::move(request.turn),
      [running] { return !running->load(); }, std::move(sink));
  if (done->load()) state->streams->with([&](StreamRegistry& r) { r.remove_chat_turn(turn_id); });
  watch->abort();
  if (!streamed) co_return fail(app_error_from_auditor(std::move(streamed.error())));
  co_return std::monostate{};
}

Task<Result<std::string, AppError>> auditor_chat_stop(AppStatePtr state, std::int64_t company_id,
                                                      std::string turn_id) {
  std::string token;
  auto guard = co_await require_agent_company(*state, company_id);
  if (guard) {
    token = std::move(guard->token);
  } else {
    // A turn started before the user switched company can still be stopped.
    auto registered =
        state->streams->with([&](const StreamRegistry& r) { return r.find_chat_turn(turn_id); });
    if (registered != company_id) co_return fail(std::move(guard.error()));
    auto stored = co_await session::read_access_token(*state->vault);
    if (!stored) co_return fail(AppError::unauthenticated("QX-UPLOAD-NO-TOKEN"));
    token = std::move(*stored);
  }
  auto status = co_await state->auditor_lanes->chat_stop(std::move(token), company_id, turn_id);
  if (!status) co_return fail(app_error_from_auditor(std::move(status.error())));
  state->streams->with([&](StreamRegistry& r) { r.remove_chat_turn(turn_id); });
  co_return std::move(*status);
}

}  // namespace qx::app
