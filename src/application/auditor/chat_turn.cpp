/*
 * Reads the UI's JSON into a chat turn, checks it, streams it and lets it be stopped. A send
 * passes the request check, the company guard and the label check before the turn enters the
 * stream registry; from then on the company watch and the stream share one running flag, and
 * frames go through a sink to the UI. The registry entry is removed once a "done" frame was seen
 * or a stop succeeded. Until then it lets auditor_chat_stop tie the turn to its company.
 */
#include "application/auditor/chat_turn.hpp"

#include <boost/asio/this_coro.hpp>
#include <set>

#include "application/agent/company_guard.hpp"
#include "application/auditor/company_watch.hpp"
#include "application/error_mappings.hpp"
#include "application/named_errors.hpp"
#include "application/session/session_vault.hpp"
#include "application/uploads/upload_file.hpp"
#include "common/json/record.hpp"
#include "common/text/white_space.hpp"
#include "ports/auditor_records_json.hpp"
#include "telemetry/log.hpp"

namespace qx::app {

namespace {

constexpr QxCode kRefused = "QX-AUDITOR-REFUSED";

// The `request` argument as the UI writes it: ten camelCase keys, by name or by position.
struct AttachmentReadyEvent {
  // Not optional: an event without this key fails to parse, and so does an id such as 1.5.
  std::vector<std::int64_t> vaspUploadIds;
};

struct ChatSendRecord {
  std::optional<std::string> conversationId;
  std::optional<std::int64_t> vaspUploadId;
  std::optional<std::string> surface;
  std::string message;
  std::string turnId;
  std::optional<std::string> pendingDockedCardId;
  std::optional<Json> resolvedBlock;
  std::vector<std::string> attachmentIds;
  std::vector<ports::MentionRef> mentions;
  std::optional<AttachmentReadyEvent> event;
};

// The pointer is never read; its type alone selects the overload.
inline auto json_record(const AttachmentReadyEvent*) {
  using namespace qx::json;
  return record<AttachmentReadyEvent>("AttachmentReadyEvent",
                                      field("vaspUploadIds", &AttachmentReadyEvent::vaspUploadIds));
}

// Every key but `turnId` may be left out, or null, which reads as left out; the mention list
// may be left out (empty) but is refused as null, its value being a list.
inline auto json_record(const ChatSendRecord*) {
  using namespace qx::json;
  using R = ChatSendRecord;
  // The order of these fields is also their position when the request comes as an array, so moving
  // one changes what such a request means. turnId is fifth: five values are enough, four are
  // refused.
  return record<R>("ChatSendRequest", field("conversationId", &R::conversationId),
                   field("vaspUploadId", &R::vaspUploadId), field("surface", &R::surface),
                   field("message", &R::message).null_tolerant(), field("turnId", &R::turnId),
                   field("pendingDockedCardId", &R::pendingDockedCardId),
                   field("resolvedBlock", &R::resolvedBlock),
                   field("attachmentIds", &R::attachmentIds).null_tolerant(),
                   field("mentions", &R::mentions).defaulted(), field("event", &R::event))
      .optionals_may_end_array();
}

}  // namespace

Result<ChatTurnRequest, std::string> chat_turn_request_from_json(const Json& value) {
  auto read = json::read_value<ChatSendRecord>(value);
  if (!read) return fail(std::move(read.error().message));
  ChatSendRecord& r = *read;
  ChatTurnRequest out;
  // The surface stays beside the turn: check_chat_request reads it, and auditor_chat_send passes
  // on only `turn`.
  out.surface = std::move(r.surface);
  auto& t = out.turn;
  t.conversationId = std::move(r.conversationId);
  t.vaspUploadId = r.vaspUploadId;
  t.message = std::move(r.message);
  t.turnId = std::move(r.turnId);
  t.pendingDockedCardId = std::move(r.pendingDockedCardId);
  t.resolvedBlock = std::move(r.resolvedBlock);
  t.attachmentIds = std::move(r.attachmentIds);
  t.mentions = std::move(r.mentions);
  // Rebuilt from the parsed ids, so the event sent on has this one key and the same shape whether
  // it came by name or by position.
  if (r.event) t.event = Json{{"vaspUploadIds", r.event->vaspUploadIds}};
  return out;
}

// The first rule that fails decides the text, so the order of the checks is visible to the user.
std::optional<AppError> check_chat_request(const ChatTurnRequest& r) {
  const auto& t = r.turn;
  // A surface must be "vasp_upload" and come with an upload id. An upload id alone is fine: 55
  // without a surface passes, 55 with "page" does not.
  if (r.surface && (*r.surface != "vasp_upload" || !t.vaspUploadId))
    return AppError::invalid_input(kRefused, "This message is not shaped like a chat turn.");
  if (!t.event) {
    // Mentions do not count as content: a blank message with two mentions and no file is refused.
    if (text::is_blank(t.message) && t.attachmentIds.empty())
      return AppError::invalid_input(kRefused, "Write a message first.");
  } else {
    // Stricter than the blank test above: for a follow-up even a single space counts as a message.
    if (!t.message.empty() || !t.attachmentIds.empty() || !t.mentions.empty())
      return AppError::invalid_input(kRefused,
                                     "A follow-up carries no message, files or mentions.");
    if (!t.conversationId) return empty_follow_up_error();
  }
  // The set folds repeats together, so "a", "a" gives 1 against 2 and is refused. Ten different
  // ids pass, eleven do not.
  const std::set<std::string> distinct(t.attachmentIds.begin(), t.attachmentIds.end());
  if (t.attachmentIds.size() > 10 || distinct.size() != t.attachmentIds.size())
    return AppError::invalid_input(kRefused, "Attach at most 10 different files.");
  if (t.mentions.size() > 5) return AppError::invalid_input(kRefused, "Mention at most 5 records.");
  return std::nullopt;
}

// A label that passes is returned as it came, without trimming.
Result<std::string, AppError> require_company_label(std::string label) {
  if (text::is_blank(label) || label == "no-company") return fail(agent_company_changed_error());
  return label;
}

Task<Result<std::monostate, AppError>> auditor_chat_send(AppStatePtr state, std::int64_t company_id,
                                                         ChatTurnRequest request, FrameOut out,
                                                         ChatTurnSettings settings) {
  // These three checks come before the registry entry, so a turn refused by one of them leaves
  // nothing behind.
  if (auto refused = check_chat_request(request)) co_return fail(std::move(*refused));
  auto guard = co_await require_agent_company(*state, company_id);
  if (!guard) co_return fail(std::move(guard.error()));
  auto label = require_company_label(co_await uploads::active_company_label(*state->vault));
  if (!label) co_return fail(std::move(label.error()));

  // Copied because request.turn is moved into chat_send, while the id is still needed afterwards.
  const std::string turn_id = request.turn.turnId;
  // Registered before the stream opens, so that a stop arriving during the stream finds the turn's
  // company. A turn that chat_send itself refuses stays registered.
  state->streams->with([&](StreamRegistry& r) {
    r.add_chat_turn({turn_id, company_id, std::chrono::steady_clock::now()});
  });
  // Shared by the watch and the stream: once it is false, the predicate given to chat_send returns
  // true and the stream is to end. Shared ownership keeps it alive for whichever finishes last.
  auto running = std::make_shared<std::atomic<bool>>(true);
  auto watch = spawn_company_watch(co_await boost::asio::this_coro::executor, state, company_id,
                                   running, settings.watch_period);
  auto done = std::make_shared<std::atomic<bool>>(false);
  // forward_chat_frame: a frame the window can no longer take is dropped; the turn goes on.
  auto sink = [done, out = std::move(out)](ports::ChatFrame frame) {
    const auto type = frame.find("type");
    // Noted before the frame is handed on and whatever `out` returns, so a turn that finishes
    // after its window has closed still leaves the registry.
    if (type != frame.end() && *type == "done") done->store(true);
    (void)out(frame);
  };
  auto streamed = co_await state->auditor_lanes->chat_send(
      guard->token, company_id, std::move(*label), std::move(request.turn),
      [running] { return !running->load(); }, std::move(sink));
  // Looked at before the result, so an error that follows a "done" frame still clears the entry.
  if (done->load()) state->streams->with([&](StreamRegistry& r) { r.remove_chat_turn(turn_id); });
  // Ahead of both returns, so that the watch does not outlive the turn.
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
    // An unknown turn gives an empty optional, which never equals company_id, so the guard's own
    // error is returned. With 8 active, a turn registered for 7 can be stopped as 7.
    if (registered != company_id) co_return fail(std::move(guard.error()));
    // The failed guard supplies no token, so it is read from the vault directly.
    auto stored = co_await session::read_access_token(*state->vault);
    if (!stored) co_return fail(AppError::unauthenticated("QX-UPLOAD-NO-TOKEN"));
    token = std::move(*stored);
  }
  auto status = co_await state->auditor_lanes->chat_stop(std::move(token), company_id, turn_id);
  // On failure the entry is kept, so the stop can be tried again even after a switch of company.
  if (!status) co_return fail(app_error_from_auditor(std::move(status.error())));
  state->streams->with([&](StreamRegistry& r) { r.remove_chat_turn(turn_id); });
  co_return std::move(*status);
}

}  // namespace qx::app
