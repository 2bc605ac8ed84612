// The auditor and schedule commands. Each wrapper reads its arguments by their camelCase keys,
// runs its handler (the company guard first, then the auditor client or the cloud's mention
// look-ups) and answers the record in the UI's form, or the handler's AppError. The streamed
// commands hand each frame to the UI's channel as it arrives: the chat turn's frames on
// `onFrame`, the schedule streams' on `onEvent`, an upload's progress on `onProgress`.
#include <utility>

#include "application/auditor/chat_turn.hpp"
#include "application/auditor/file_commands.hpp"
#include "application/auditor/lane_commands.hpp"
#include "application/auditor/page_call.hpp"
#include "application/auditor/schedule_streams.hpp"
#include "common/runtime.hpp"
#include "common/text/white_space.hpp"
#include "desktop/host/dialog_paths.hpp"
#include "desktop/ipc/app_state_call.hpp"
#include "desktop/ipc/auditor_ui_json.hpp"
#include "desktop/ipc/dispatcher.hpp"

namespace qx::desktop::ipc {
namespace {

// answer_ui: the outcome in the UI's form, or its AppError.
template <class T>
void answer_ui(CommandCall& call, Result<T, app::AppError> outcome) {
  // Returning here keeps the rejection and the resolve below exclusive, so a call is answered
  // once. The outcome is taken by value, which lets its error be moved out.
  if (!outcome) return reject_app_error(call, std::move(outcome).error());
  // The overload of to_ui is chosen by the handler's result type. A command with a new result type
  // needs such an overload before it can end in answer_ui.
  call.resolve(to_ui(*outcome));
}

// answer_bytes: a file's bytes as the reply, not JSON.
void answer_bytes(CommandCall& call, Result<ports::FetchedFile, app::AppError> outcome) {
  if (!outcome) return reject_app_error(call, std::move(outcome).error());
  // The bytes are moved into the reply, which spares a copy of what may be a large file; the
  // outcome's buffer must not be read afterwards. Only the bytes go out, not the other members of
  // the fetched file.
  call.resolve_bytes(std::move(outcome->bytes));
}

// A plain function and not a lambda, as its address goes into both the save policy and the
// upload's file access. It holds for a path that the host's DialogPaths has on record.
bool dialog_gave(const std::filesystem::path& p) {
  return host::DialogPaths::instance().contains(p);
}

app::SavePolicy save_policy(CommandCall& call) {
  // The blocking member is a borrowed pointer into the call's runtime, so the policy must not
  // outlive that runtime. Each saving command asks for a fresh policy and moves it into its
  // handler.
  return {.issued = &dialog_gave, .blocking = &call.runtime().blocking()};
}

// channel_out: a frame handed to the UI's channel.
auto channel_out(host::ChannelPtr channel) {
  // The lambda owns its channel pointer, so the channel stays alive for as long as the handler
  // keeps the sink, even once the wrapper's own locals are gone.
  return [channel = std::move(channel)](const Json& frame) {
    channel->send(frame);
    // Every frame is reported as accepted; this sink never gives its sender a refusal.
    return true;
  };
}

}  // namespace

// QX_AUDITOR_PAGE(company, operation(args...)): the wrapper's tail for one auditor page port
// call: the guard, the call with the guard's token, the answer. Arguments are the wrapper's
// locals, copied into the call.
#define QX_AUDITOR_PAGE(company, ...)                                                     \
  auto state = app_state_of(call);                                                        \
  if (!state) co_return;                                                                  \
  auto op = [=, page = state->auditor_page](std::string token, std::int64_t company_id) { \
    return page->__VA_ARGS__;                                                             \
  };                                                                                      \
  auto outcome = co_await app::auditor_page_call(*state, company, std::move(op));         \
  answer_ui(call, std::move(outcome))

// The same tail as QX_AUDITOR_PAGE, but through auditor_mentions and mentions_call. Both macros
// declare state, op and outcome and expand to several statements, so each belongs once, at the end
// of a wrapper whose parameter is named call. The names token and company_id in the operation are
// the lambda's parameters. Only the port pointer and the locals the operation names are captured;
// as the lambda is not mutable, those copies are const and only the token can be moved.
#define QX_MENTIONS(company, ...)                                                                 \
  auto state = app_state_of(call);                                                                \
  if (!state) co_return;                                                                          \
  auto op = [=, mentions = state->auditor_mentions](std::string token, std::int64_t company_id) { \
    return mentions->__VA_ARGS__;                                                                 \
  };                                                                                              \
  auto outcome = co_await app::mentions_call(*state, company, std::move(op));                     \
  answer_ui(call, std::move(outcome))

// Lanes and the chat turn.

Task<void> cmd_auditor_status(CommandCall& call) {
  // The local shared pointer lives in the coroutine frame, so in the commands that wait, the state
  // outlasts every co_await even when the handler gets only a reference to it.
  auto state = app_state_of(call);
  if (!state) co_return;
  // Reads a flag without a company, a token or any waiting, so the UI can ask for it before a
  // company is chosen. The co_return above is what makes the function a coroutine.
  call.resolve(Json{{"configured", state->auditor_lanes->is_configured()}});
}

Task<void> cmd_auditor_lane_get(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(const std::int64_t upload, call.i64("vaspUploadId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  // The lane handlers take the state and the company id themselves and run the guard inside, so
  // the wrapper has no token to pass on.
  answer_ui(call, co_await app::auditor_lane_get(state, company, upload));
}

Task<void> cmd_auditor_lane_open(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(const std::int64_t upload, call.i64("vaspUploadId"));
  // The flag has no default here: the UI has to say whether it wants a new chat. The wrapper
  // passes it on and decides nothing by it.
  QX_ARG(const bool new_chat, call.boolean("newChat"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer_ui(call, co_await app::auditor_lane_open(state, company, upload, new_chat));
}

Task<void> cmd_auditor_conversations(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(const std::int64_t upload, call.i64("vaspUploadId"));
  // An absent query stays unset and is not turned into an empty string, so the handler can tell
  // "no search" from a search for nothing.
  QX_ARG(auto query, call.optional_string("query"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer_ui(call, co_await app::auditor_conversations(state, company, upload, std::move(query)));
}

Task<void> cmd_auditor_conversation(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(const std::int64_t upload, call.i64("vaspUploadId"));
  QX_ARG(std::string conversation, call.string("conversationId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer_ui(call,
            co_await app::auditor_conversation(state, company, upload, std::move(conversation)));
}

Task<void> cmd_auditor_resolve_card(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string conversation, call.string("conversationId"));
  QX_ARG(std::string card, call.string("cardId"));
  QX_ARG(std::string status, call.string("status"));
  // The block is taken as plain Json and handed on without a look at its shape; it may also be
  // absent. What the status and the block mean together is settled in the handler.
  QX_ARG(auto block, call.args().optional<Json>("resolvedBlock"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer_ui(call, co_await app::auditor_resolve_card(state, company, std::move(conversation),
                                                     std::move(card), std::move(status),
                                                     std::move(block)));
}

Task<void> cmd_auditor_chat_send(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  // The request is taken as raw Json first and converted in a second step, as its own reader
  // reports what is wrong with it. That error is wrapped with the argument's name and sent as
  // text, not as an AppError.
  QX_ARG(Json request_value, call.any("request"));
  auto request = app::chat_turn_request_from_json(request_value);
  if (!request) {
    call.reject_text(call.args().wrap("request", request.error()));
    // Leaving here comes before the channel is taken and before the state is looked up, so a
    // malformed request starts no turn and sends no frame.
    co_return;
  }
  QX_ARG(host::ChannelPtr channel, call.channel("onFrame"));
  auto state = app_state_of(call);
  if (!state) co_return;
  // The sink takes the channel over, so the channel variable is spent after this line. Frames
  // travel through the sink while the handler runs, and the command's own reply follows when it
  // ends.
  app::FrameOut out = channel_out(std::move(channel));
  answer_ui(call,
            co_await app::auditor_chat_send(state, company, std::move(*request), std::move(out)));
}

Task<void> cmd_auditor_chat_stop(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string turn, call.string("turnId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  // Stopping is a command of its own, as the one that sent the turn may still be waiting for its
  // handler. The turn is found by the id the UI gives.
  answer_ui(call, co_await app::auditor_chat_stop(state, company, std::move(turn)));
}

// Page conversations.

Task<void> cmd_auditor_conv_create(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(auto title, call.optional_string("title"));
  // The token can be moved because it is the lambda's own parameter, while the title is a captured
  // copy. An absent title is passed on as unset.
  QX_AUDITOR_PAGE(company, conv_create(std::move(token), company_id, title));
}

Task<void> cmd_auditor_conv_list(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(auto filter, call.args().required<ports::ConvListFilter>("filter"));
  QX_AUDITOR_PAGE(company, conv_list(std::move(token), company_id, filter));
}

Task<void> cmd_auditor_conv_summary(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_AUDITOR_PAGE(company, conv_summary(std::move(token), company_id));
}

Task<void> cmd_auditor_conv_get(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("conversationId"));
  // Without a limit the port gets an unset value and not 0, so the choice of a default is left to
  // the other side.
  QX_ARG(auto limit, call.args().optional<std::uint32_t>("limit"));
  QX_AUDITOR_PAGE(company, conv_get(std::move(token), company_id, id, limit));
}

Task<void> cmd_auditor_conv_messages(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("conversationId"));
  // Unlike the limit of the single conversation above, limit and offset are both required here.
  // They go to the port as given, with no clamp: a limit of 50 and an offset of 100 arrive as
  // exactly those numbers. The schedule lists page in the same way.
  QX_ARG(const std::uint32_t limit, call.args().required<std::uint32_t>("limit"));
  QX_ARG(const std::uint32_t offset, call.args().required<std::uint32_t>("offset"));
  QX_AUDITOR_PAGE(company, conv_messages(std::move(token), company_id, id, limit, offset));
}

Task<void> cmd_auditor_conv_rename(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("conversationId"));
  QX_ARG(std::string given, call.string("title"));
  // The trimmed title is kept as a string of its own, so the lambda copies text and not a view
  // into the given argument. "  March audit " goes out as "March audit"; a title of blanks becomes
  // empty and is still sent.
  const std::string title(text::trim(given));
  QX_AUDITOR_PAGE(company, conv_rename(std::move(token), company_id, id, title));
}

Task<void> cmd_auditor_conv_archive(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("conversationId"));
  // One command serves both directions: true archives and false takes the conversation back out.
  // Pinning and pausing a schedule work the same way, with the wanted state sent and not a toggle,
  // so a repeated call asks for the same result.
  QX_ARG(const bool archived, call.boolean("archived"));
  QX_AUDITOR_PAGE(company, conv_archive(std::move(token), company_id, id, archived));
}

Task<void> cmd_auditor_conv_pin(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("conversationId"));
  QX_ARG(const bool pinned, call.boolean("pinned"));
  QX_AUDITOR_PAGE(company, conv_pin(std::move(token), company_id, id, pinned));
}

Task<void> cmd_auditor_conv_delete(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("conversationId"));
  QX_AUDITOR_PAGE(company, conv_delete(std::move(token), company_id, id));
}

Task<void> cmd_auditor_conv_bulk(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  // The bulk request is read as one record, so a request that does not fit fails as a whole before
  // the state is looked up or a call is made.
  QX_ARG(auto request, call.args().required<ports::ConvBulkRequest>("request"));
  QX_AUDITOR_PAGE(company, conv_bulk(std::move(token), company_id, request));
}

Task<void> cmd_auditor_conv_export(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("conversationId"));
  QX_AUDITOR_PAGE(company, conv_export(std::move(token), company_id, id));
}

// Messages, bookmarks, preferences and mentions.

Task<void> cmd_auditor_feedback_submit(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("messageId"));
  QX_ARG(auto input, call.args().required<ports::FeedbackInput>("input"));
  QX_AUDITOR_PAGE(company, feedback_submit(std::move(token), company_id, id, input));
}

Task<void> cmd_auditor_feedback_list(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("messageId"));
  QX_AUDITOR_PAGE(company, feedback_list(std::move(token), company_id, id));
}

Task<void> cmd_auditor_bookmark_add(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("messageId"));
  // Note and label are independent and either may be absent. Both are passed on as given, without
  // the trimming that a conversation's title gets.
  QX_ARG(auto note, call.optional_string("note"));
  QX_ARG(auto label, call.optional_string("label"));
  QX_AUDITOR_PAGE(company, bookmark_add(std::move(token), company_id, id, note, label));
}

Task<void> cmd_auditor_bookmarks(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(auto label, call.optional_string("label"));
  QX_ARG(auto limit, call.args().optional<std::uint32_t>("limit"));
  QX_AUDITOR_PAGE(company, bookmark_list(std::move(token), company_id, label, limit));
}

Task<void> cmd_auditor_bookmark_remove(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("bookmarkId"));
  QX_AUDITOR_PAGE(company, bookmark_remove(std::move(token), company_id, id));
}

Task<void> cmd_auditor_message_copy_log(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("messageId"));
  // The copied text is required of the UI but never leaves this computer.
  QX_ARG([[maybe_unused]] std::string content, call.string("content"));
  // The lambda's default capture copies only the locals that the operation names. The content is
  // not named, so it never enters the call; adding it to this line would send it out.
  QX_AUDITOR_PAGE(company, message_copy_log(std::move(token), company_id, id));
}

Task<void> cmd_auditor_prefs_get(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_AUDITOR_PAGE(company, prefs_get(std::move(token), company_id));
}

Task<void> cmd_auditor_prefs_update(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  // The patch is read into the AuditorPrefs record, so only keys that record knows can take
  // effect.
  QX_ARG(auto patch, call.args().required<ports::AuditorPrefs>("patch"));
  QX_AUDITOR_PAGE(company, prefs_update(std::move(token), company_id, patch));
}

Task<void> cmd_mentions_search(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string given, call.string("term"));
  // The search term is trimmed as a title is, so " @rent " is looked up as "@rent". A term of
  // blanks becomes empty and is still passed on; no shortcut answers it here.
  const std::string term(text::trim(given));
  QX_MENTIONS(company, mentions_search(std::move(token), company_id, term));
}

Task<void> cmd_mentions_resolve(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  // The labels keep the order and any duplicates the UI sent, and are not trimmed, unlike the
  // search term above.
  QX_ARG(auto labels, call.args().required<std::vector<std::string>>("labels"));
  QX_MENTIONS(company, mentions_resolve(std::move(token), company_id, labels));
}

// Attachments and artifacts.

Task<void> cmd_auditor_attach_upload(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  // A file may be uploaded before any conversation exists, in which case the id stays unset.
  QX_ARG(auto conversation, call.optional_string("conversationId"));
  QX_ARG(std::string path, call.string("path"));
  QX_ARG(host::ChannelPtr channel, call.channel("onProgress"));
  auto state = app_state_of(call);
  if (!state) co_return;
  // The callback holds its own copy of the channel pointer, so it stays usable wherever the
  // handler keeps it. The counts are running totals and not steps: 65536 sent of 262144 means a
  // quarter is done.
  ports::ProgressCallback progress = [channel](std::uint64_t sent, std::uint64_t total) {
    channel->send(Json{{"sent", sent}, {"total", total}});
  };
  // One test serves both halves: dialog_gave is the check for the file to open and, inside the
  // save policy, for a path to write to. A change to it affects uploads and saves alike.
  app::FileAccess access{.opened = &dialog_gave, .save = save_policy(call)};
  answer_ui(call, co_await app::auditor_attach_upload(state, company, std::move(conversation),
                                                      std::move(path), std::move(progress),
                                                      std::move(access)));
}

Task<void> cmd_auditor_attach_upload_bytes(CommandCall& call) {
  // The pointer refers to a body that the call still owns and is null when the body was JSON. The
  // headers and the bytes are both reached through it, so the call has to stay alive throughout.
  host::RawBody* raw = call.raw_body_to_move();
  // A JSON body carries no file, and the host keeps no headers beside one to read.
  if (!raw) {
    reject_app_error(
        call, app::AppError::invalid_input("QX-UPLOAD-READ",
                                           "The file could not be read. Try adding it again."));
    co_return;
  }
  // The arguments of this command travel as headers, since the body is the file itself. The lambda
  // looks each one up by name, and they are read while the raw body is still whole.
  auto headers =
      app::read_upload_headers([raw](std::string_view name) { return raw->header(name); });
  if (!headers) {
    reject_app_error(call, std::move(headers).error());
    co_return;
  }
  auto state = app_state_of(call);
  if (!state) co_return;
  // The company id comes from a header, so it can be checked only after the headers have been
  // read. The guard runs here, before the file's bytes are taken over, and a refused company ends
  // the command with the body untouched.
  auto guard = co_await app::require_agent_company(*state, headers->company_id);
  if (!guard) {
    reject_app_error(call, std::move(guard).error());
    co_return;
  }
  // Taken only once every refusal above has been passed. From here on raw->bytes is spent and must
  // not be read again; the handler becomes the owner of the file's content.
  std::string bytes = std::move(raw->bytes);
  answer_ui(call, co_await app::auditor_attach_upload_bytes(state, std::move(*headers),
                                                            std::move(bytes)));
}

Task<void> cmd_auditor_attach_list(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  // The UI's key is "inBox", not "box". The box is read into a typed value, so one that does not
  // fit is refused before any call.
  QX_ARG(ports::AttachBox box, call.args().required<ports::AttachBox>("inBox"));
  QX_AUDITOR_PAGE(company, attachment_list(std::move(token), company_id, box));
}

Task<void> cmd_auditor_attach_remove(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("attachmentId"));
  QX_AUDITOR_PAGE(company, attachment_remove(std::move(token), company_id, id));
}

Task<void> cmd_auditor_attach_bytes(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("attachmentId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  // The page macro's steps are written out by hand here because the macro ends in answer_ui, while
  // this command has to reply with bytes. A change to the macro's guard or capture has to be
  // repeated here and in the artifact's version below.
  auto op = [=, page = state->auditor_page](std::string token, std::int64_t company_id) {
    return page->attachment_bytes(std::move(token), company_id, id);
  };
  answer_bytes(call, co_await app::auditor_page_call(*state, company, std::move(op)));
}

Task<void> cmd_auditor_attach_save(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("attachmentId"));
  // The path may be absent, while the temp flag must be given. Both go to the handler, which
  // settles where the file is written; the wrapper makes no choice between them.
  QX_ARG(auto path, call.optional_string("path"));
  QX_ARG(const bool temp, call.boolean("temp"));
  auto state = app_state_of(call);
  if (!state) co_return;
  auto policy = save_policy(call);
  answer_ui(call, co_await app::auditor_attach_save(state, company, std::move(id), std::move(path),
                                                    temp, std::move(policy)));
}

Task<void> cmd_auditor_artifacts(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  // Type and limit are separate filters and either may be absent. The key is "artifactType",
  // although the local is just called type.
  QX_ARG(auto type, call.optional_string("artifactType"));
  QX_ARG(auto limit, call.args().optional<std::uint32_t>("limit"));
  QX_AUDITOR_PAGE(company, artifact_list(std::move(token), company_id, type, limit));
}

Task<void> cmd_auditor_conv_artifacts(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("conversationId"));
  QX_AUDITOR_PAGE(company, artifact_list_for_conversation(std::move(token), company_id, id));
}

Task<void> cmd_auditor_artifact_get(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("artifactId"));
  QX_AUDITOR_PAGE(company, artifact_get(std::move(token), company_id, id));
}

Task<void> cmd_auditor_artifact_bytes(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("artifactId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  // Written out for the same reason as the attachment's bytes: the reply is a file. The id is
  // copied into the lambda, so the call does not depend on the wrapper's local.
  auto op = [=, page = state->auditor_page](std::string token, std::int64_t company_id) {
    return page->artifact_file(std::move(token), company_id, id);
  };
  answer_bytes(call, co_await app::auditor_page_call(*state, company, std::move(op)));
}

Task<void> cmd_auditor_artifact_save(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("artifactId"));
  QX_ARG(auto path, call.optional_string("path"));
  // The format is the one argument this save has beyond the attachment's. When absent it is passed
  // on as unset, and no default is filled in here.
  QX_ARG(auto format, call.optional_string("format"));
  QX_ARG(const bool temp, call.boolean("temp"));
  auto state = app_state_of(call);
  if (!state) co_return;
  auto policy = save_policy(call);
  answer_ui(call,
            co_await app::auditor_artifact_save(state, company, std::move(id), std::move(path),
                                                std::move(format), temp, std::move(policy)));
}

Task<void> cmd_auditor_save_text(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  // The path is required here, and there is no temp flag as in the two saves above. The text comes
  // from the UI itself, so nothing is fetched through the page port by this wrapper.
  QX_ARG(std::string path, call.string("path"));
  QX_ARG(std::string content, call.string("content"));
  auto state = app_state_of(call);
  if (!state) co_return;
  auto policy = save_policy(call);
  answer_ui(call, co_await app::auditor_save_text(state, company, std::move(path),
                                                  std::move(content), std::move(policy)));
}

// Schedules.

Task<void> cmd_sched_list(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(auto status, call.optional_string("status"));
  QX_ARG(const std::uint32_t limit, call.args().required<std::uint32_t>("limit"));
  QX_ARG(const std::uint32_t offset, call.args().required<std::uint32_t>("offset"));
  QX_AUDITOR_PAGE(company, sched_list(std::move(token), company_id, status, limit, offset));
}

Task<void> cmd_sched_get(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("scheduleId"));
  QX_AUDITOR_PAGE(company, sched_get(std::move(token), company_id, id));
}

Task<void> cmd_sched_create(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(auto body, call.args().required<ports::ScheduleBody>("body"));
  QX_AUDITOR_PAGE(company, sched_create(std::move(token), company_id, body));
}

Task<void> cmd_sched_update(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("scheduleId"));
  // Creating and updating read the same body record, so an update brings the full ScheduleBody and
  // not a patch. A field added to that record reaches both commands.
  QX_ARG(auto body, call.args().required<ports::ScheduleBody>("body"));
  QX_AUDITOR_PAGE(company, sched_update(std::move(token), company_id, id, body));
}

Task<void> cmd_sched_delete(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("scheduleId"));
  QX_AUDITOR_PAGE(company, sched_delete(std::move(token), company_id, id));
}

Task<void> cmd_sched_bulk_delete(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  // The ids are handed over in a single port call, not one call for each schedule. An empty list
  // is passed on as well.
  QX_ARG(auto ids, call.args().required<std::vector<std::string>>("ids"));
  QX_AUDITOR_PAGE(company, sched_bulk_delete(std::move(token), company_id, ids));
}

Task<void> cmd_sched_set_paused(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("scheduleId"));
  QX_ARG(const bool paused, call.boolean("paused"));
  QX_AUDITOR_PAGE(company, sched_set_paused(std::move(token), company_id, id, paused));
}

Task<void> cmd_sched_run_now(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("scheduleId"));
  QX_AUDITOR_PAGE(company, sched_run_now(std::move(token), company_id, id));
}

Task<void> cmd_sched_runs(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("scheduleId"));
  QX_ARG(const std::uint32_t limit, call.args().required<std::uint32_t>("limit"));
  QX_ARG(const std::uint32_t offset, call.args().required<std::uint32_t>("offset"));
  QX_AUDITOR_PAGE(company, sched_runs(std::move(token), company_id, id, limit, offset));
}

Task<void> cmd_sched_run_read(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("scheduleId"));
  // A missing run id is passed on as unset and leaves its meaning to the port. The email preview
  // below treats its run id in the same way.
  QX_ARG(auto run, call.optional_string("runId"));
  QX_AUDITOR_PAGE(company, sched_run_read(std::move(token), company_id, id, run));
}

Task<void> cmd_sched_email_preview(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("scheduleId"));
  QX_ARG(auto run, call.optional_string("runId"));
  QX_AUDITOR_PAGE(company, sched_email_preview(std::move(token), company_id, id, run));
}

// The schedule streams.

Task<void> cmd_sched_events_start(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(host::ChannelPtr channel, call.channel("onEvent"));
  auto state = app_state_of(call);
  if (!state) co_return;
  // The sink type is StreamFrameOut and not the chat's FrameOut, but the same channel_out builds
  // it. The channel is moved in, so nothing else in this wrapper may send on it afterwards.
  app::StreamFrameOut out = channel_out(std::move(channel));
  answer_ui(call, co_await app::sched_events_start(state, company, std::move(out)));
}

Task<void> cmd_sched_run_stream_start(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string schedule, call.string("scheduleId"));
  // Both the schedule and the run must be named here, unlike the commands above where the run may
  // be left out. The two ids are adjacent strings, so swapping them in the handler call would
  // still compile.
  QX_ARG(std::string run, call.string("runId"));
  QX_ARG(host::ChannelPtr channel, call.channel("onEvent"));
  auto state = app_state_of(call);
  if (!state) co_return;
  app::StreamFrameOut out = channel_out(std::move(channel));
  answer_ui(call, co_await app::sched_run_stream_start(state, company, std::move(schedule),
                                                       std::move(run), std::move(out)));
}

Task<void> cmd_sched_stream_stop(CommandCall& call) {
  QX_ARG(const std::int64_t company, call.i64("companyId"));
  QX_ARG(std::string id, call.string("streamId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  // Stopping is a direct call with nothing to wait for, and its result goes out as it is, with no
  // to_ui form and no AppError branch. The company is passed along with the stream id, so the
  // handler has both to go by.
  call.resolve(app::sched_stream_stop(*state, company, id));
}

}  // namespace qx::desktop::ipc
