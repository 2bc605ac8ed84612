// The auditor's files: registering an uploaded file as a chat attachment, a box's draft
// attachments, removing one, and the artifacts' records. Replies are read strictly; the
// service's refusals are reworded for the file screens.
#include <algorithm>

#include "adapters/cloud/auditor_client.hpp"
#include "adapters/cloud/auditor_readers.hpp"
#include "adapters/cloud/auditor_request.hpp"
#include "common/text/white_space.hpp"

namespace qx::adapters::cloud {

using ports::AuditorError;

namespace {

constexpr std::string_view kShownLater =
    "The file can't be shown right now. Try again in a moment.";

}  // namespace

// Only service refusals are reworded; network, decode and other errors pass through. The code
// picks the message, except that "refused" counts only with status 400, 500 or 502: a "refused"
// 403 is returned unchanged, as is a code not listed here.
AuditorError reword_file_error(AuditorError e) {
  if (e.kind() != AuditorError::Kind::Service) return e;
  // This refers into e, so e must stay unchanged while s is in use. The helper below builds a new
  // error instead of editing e.
  const auto& s = e.service();
  auto with = [&](std::string code, std::string_view message, std::uint16_t status) {
    return auditor_error_message(status, std::move(code), std::string(message));
  };
  if (s.code == "refused" && s.status == 400)
    return with("no_file", "There is no file to open for this item.", 400);
  // Storage trouble is brought to one code and status: a "refused" 500 leaves as
  // "storage_unavailable" 502, just like the refusal of a failed link fetch.
  if ((s.code == "refused" && (s.status == 500 || s.status == 502)) ||
      s.code == "storage_unavailable")
    return with("storage_unavailable", kShownLater, 502);
  if (s.code == "already_sent")
    return with(s.code, "This file was already sent with a message, so it can't be removed.",
                s.status);
  if (s.code == "not_previewable") return with(s.code, "This file has no preview.", s.status);
  if (s.code == "unsupported_type")
    return with(s.code,
                "VaspAuditor can't read this kind of file. Attach a PDF, image, Excel, CSV, Word, "
                "text, Markdown or JSON file.",
                s.status);
  if (s.code == "invalid_file_path")
    return with(s.code, "That file could not be attached. Add it again.", s.status);
  // After this step a missing chat has the code "not_found", the same as a missing attachment. A
  // caller that must tell them apart has to look at the error before rewording it.
  if (s.code == "conversation_not_found")
    return with("not_found", "This chat no longer exists.", 404);
  return e;
}

namespace {

// The return type is whatever the reader returns when called with a Json and a name, so one helper
// serves both attachments and artifacts. The key doubles as the name the reader puts in its
// errors.
template <class Read>
auto list_of(const Json& reply, std::string_view key, Read read)
    -> decltype(read(Json(), std::string_view())) {
  // The member must be proved present before it is indexed, because operator[] on a const Json
  // requires that the key exists.
  if (!reply.is_object() || !reply.contains(key) || !reply[std::string(key)].is_array())
    return fail(AuditorError::decode(std::string(key) + ": not a list"));
  return read(reply[std::string(key)], key);
}

// Returns a reference, either into the reply or to a static null that outlives the call, so the
// reply must live as long as the result is used. A missing member reaches the reader as null, and
// the reader decides what error that is.
const Json& member_or_null(const Json& reply, const char* key) {
  static const Json kNull;
  if (!reply.is_object()) return kNull;
  auto it = reply.find(key);
  return it == reply.end() ? kNull : *it;
}

}  // namespace

// Registers a file by its path; no file bytes are sent. The path isn't checked here, and a service
// that rejects it answers with "invalid_file_path", which is then reworded.
auto AuditorClient::attachment_create(std::string token, std::int64_t company_id,
                                      std::optional<std::string> conversation_id,
                                      std::string file_name, std::string file_path,
                                      std::optional<std::string> file_type,
                                      std::optional<std::int64_t> file_size)
    -> R<ports::ChatAttachment> {
  Json body = {{"file_name", file_name}, {"file_path", file_path}};
  // An absent value is left out of the body rather than sent as null.
  if (conversation_id) body["conversation_id"] = *conversation_id;
  if (file_type) body["file_type"] = *file_type;
  if (file_size) body["file_size"] = *file_size;
  // The empty braces fill the query's place, which comes before the body.
  auto reply = co_await send("POST", "/api/v1/attachments", std::move(token), company_id, {},
                             std::move(body));
  if (!reply) co_return fail(reword_file_error(std::move(reply.error())));
  co_return chat_attachment_from_value(member_or_null(*reply, "attachment"), "attachment");
}

auto AuditorClient::attachment_list(std::string token, std::int64_t company_id,
                                    ports::AttachBox box) -> R<std::vector<ports::ChatAttachment>> {
  ports::QueryPairs query;
  // Exactly one of the two pairs is sent. A box without a conversation id stands for a chat that
  // doesn't exist yet and is asked for with scope=new.
  if (box.conversation_id)
    query.emplace_back("conversation_id", *box.conversation_id);
  else
    query.emplace_back("scope", "new");
  auto reply =
      co_await send("GET", "/api/v1/attachments", std::move(token), company_id, std::move(query));
  if (!reply) co_return fail(reword_file_error(std::move(reply.error())));
  co_return list_of(*reply, "attachments", chat_attachments_from_values);
}

// Whether the attachment is already gone is judged on the service's own code, before rewording.
// Reworded first, "conversation_not_found" would become "not_found" and a missing chat would be
// reported as a successful removal.
auto AuditorClient::attachment_remove(std::string token, std::int64_t company_id,
                                      std::string attachment_id) -> R<Nothing> {
  if (!valid_path_id(attachment_id)) co_return fail(not_found_error());
  auto reply =
      co_await send("DELETE", "/api/v1/attachments/" + attachment_id, std::move(token), company_id);
  // Removing an attachment that is already gone is done.
  if (!reply && !(reply.error().kind() == AuditorError::Kind::Service &&
                  reply.error().service().code == "not_found"))
    co_return fail(reword_file_error(std::move(reply.error())));
  co_return Nothing{};
}

auto AuditorClient::artifact_list(std::string token, std::int64_t company_id,
                                  std::optional<std::string> artifact_type,
                                  std::optional<std::uint32_t> limit)
    -> R<std::vector<ports::Artifact>> {
  ports::QueryPairs query;
  // A blank type counts as no filter and is left out, so the service doesn't get an empty filter
  // to match.
  if (artifact_type && !text::is_blank(*artifact_type))
    query.emplace_back("artifact_type", *artifact_type);
  // A given limit is brought into 1 to 1000, so 0 is sent as 1 and 5000 as 1000. With no limit
  // given, none is sent and the service's own default applies.
  if (limit)
    query.emplace_back("limit", std::to_string(std::clamp<std::uint32_t>(*limit, 1, 1000)));
  auto reply =
      co_await send("GET", "/api/v1/artifacts/", std::move(token), company_id, std::move(query));
  if (!reply) co_return fail(reword_file_error(std::move(reply.error())));
  co_return list_of(*reply, "artifacts", artifacts_from_values);
}

auto AuditorClient::artifact_list_for_conversation(std::string token, std::int64_t company_id,
                                                   std::string conversation_id)
    -> R<std::vector<ports::Artifact>> {
  // The id becomes part of the path, so it is checked before any request; a bad one is answered as
  // not found.
  if (!valid_path_id(conversation_id)) co_return fail(not_found_error());
  auto reply = co_await send("GET", "/api/v1/artifacts/conversations/" + conversation_id,
                             std::move(token), company_id);
  if (!reply) co_return fail(reword_file_error(std::move(reply.error())));
  co_return list_of(*reply, "artifacts", artifacts_from_values);
}

auto AuditorClient::artifact_get(std::string token, std::int64_t company_id,
                                 std::string artifact_id) -> R<ports::Artifact> {
  if (!valid_path_id(artifact_id)) co_return fail(not_found_error());
  auto reply =
      co_await send("GET", "/api/v1/artifacts/" + artifact_id, std::move(token), company_id);
  if (!reply) co_return fail(reword_file_error(std::move(reply.error())));
  // A reply without "artifact" hands null to the reader, which fails it as a Decode error instead
  // of returning an empty artifact.
  co_return artifact_from_value(member_or_null(*reply, "artifact"), "artifact");
}

}  // namespace qx::adapters::cloud
