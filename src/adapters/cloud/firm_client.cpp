/*
 * Implements the firm gateway over HTTP: each method builds a request, sends it, and reads the
 * reply into a port type or a FirmError. Most go through request_firm_data; the activity-log reads
 * use read_reply, as their replies have no envelope, and calls that only report success use
 * send_only. Updates carrying an image first pass the file through read_image_part and then go out
 * as a multipart form instead of JSON. Tasks use the gateway's client by reference, so the gateway
 * has to outlive the tasks it returns.
 */
#include "adapters/cloud/firm_client.hpp"

#include <fstream>
#include <system_error>

#include "adapters/cloud/company_payload.hpp"
#include "adapters/cloud/firm_request.hpp"
#include "adapters/cloud/multipart_form.hpp"
#include "common/json/writer.hpp"
#include "http/http_client.hpp"
#include "ports/activity_log_query.hpp"
#include "ports/firm_records_json.hpp"

namespace qx::adapters::cloud {

using ports::FirmError;
namespace fs = std::filesystem;

namespace {

template <class T>
using FResult = Result<T, FirmError>;

// The reply objects of the activity-log reads, which carry no envelope.
struct ActivityLogReply {
  // Empty when the reply lacks the member, which get_activity_log reports as a decode error.
  std::optional<Json> activity_log;
};
// The pointer parameter only selects the overload for the type; it has no name and is not read.
inline auto json_record(const ActivityLogReply*) {
  using namespace qx::json;
  return record<ActivityLogReply>(
      "ActivityLogReply",
      field("activity_log", &ActivityLogReply::activity_log).read_with(deserialize_opt_json_value));
}
struct FiltersReply {
  // Optional for a different reason than the entry above: get_activity_log_filters takes an absent
  // member as an empty set of filters.
  std::optional<ports::ActivityLogFilters> filters;
};
inline auto json_record(const FiltersReply*) {
  using namespace qx::json;
  return record<FiltersReply>("FiltersReply", field("filters", &FiltersReply::filters));
}

// Digits and a minus sign pass through the encoding unchanged, so 42 gives "42".
std::string id_segment(std::int64_t id) { return http::percent_encode_segment(std::to_string(id)); }

// Writes the JSON to text at once, so the request keeps no reference to body. Callers that are not
// coroutines need this: their local body is gone before the returned task finishes.
CloudRequest with_json(CloudRequest req, const Json& body) {
  req.json_body = json::write_compact(body);
  return req;
}

// The firm's forms: optional text parts are left out when none.
class Form {
 public:
  // Only none is left out; an empty string is still sent, as an empty part.
  void text(std::string_view name, const std::optional<std::string>& value) {
    if (value) form_.text(name, *value);
  }
  void file(std::string_view name, const FilePart& part) {
    form_.file(name, part.file_name, part.content_type, part.bytes);
  }
  // The content type is taken before finish, which consumes the form. The method can only be
  // called on an rvalue, so a Form is meant to be attached once.
  CloudRequest attach(CloudRequest req) && {
    req.content_type = form_.content_type();
    req.raw_body = std::move(form_).finish();
    return req;
  }

 private:
  MultipartForm form_;
};

// For paths that do not go through firm_request. It takes no firm id, so a caller that needs one
// puts it in the path itself.
CloudRequest plain_request(const CloudClient& client, std::string method, std::string_view path,
                           std::string token) {
  return CloudRequest{
      .method = std::move(method), .url = client.api_url(path), .bearer = std::move(token)};
}

// Sends and drops the reply body of a 2xx: the call only reports success.
Task<FResult<ports::FirmGateway::Nothing>> send_only(const CloudClient& client, CloudRequest req) {
  // The client is held by reference across this wait and must stay alive until the task ends. The
  // body of a successful reply is not parsed, so an empty or odd one still counts as success.
  auto reply = co_await send_firm_request(client, std::move(req));
  if (!reply) co_return fail(std::move(reply.error()));
  co_return ports::FirmGateway::Nothing{};
}

// Reads the whole body as T, without looking for a "data" member. A body that does not fit gives
// the fixed kDecodeFailure text, not the parser's detail.
template <class T>
Task<FResult<T>> read_reply(const CloudClient& client, CloudRequest req) {
  auto reply = co_await send_firm_request(client, std::move(req));
  if (!reply) co_return fail(std::move(reply.error()));
  auto read = json::read_text<T>(reply->body);
  if (!read) co_return fail(FirmError::decode(std::string(kDecodeFailure)));
  co_return std::move(*read);
}

}  // namespace

// Judges by the leading bytes, not by the file's name. An empty result means none of the four
// formats matched, and read_image_part turns that into a rejection.
std::string image_type(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (b.starts_with("\xff\xd8\xff")) return "image/jpeg";
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return "image/gif";
  // WebP has its mark at offset 8, after "RIFF" and a four-byte size. The length test must come
  // first, because substr throws when the start lies past the end.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  return {};
}

// Checks run from cheap to costly: the path, then the size, then the read, then the format. Each
// failure is a Rejected error with text for the user, and callers return it without sending a
// request.
Result<FilePart, FirmError> read_image_part(const std::string& path, const UploadPolicy& policy) {
  const fs::path p(path);
  // A policy without a path_allowed function refuses every path. It is tested before the call,
  // since an empty function cannot be called.
  if (path.empty() || !p.is_absolute() || !policy.path_allowed || !policy.path_allowed(p))
    return fail(FirmError::rejected("Choose the image with the file picker."));
  std::error_code ec;
  // The error_code overload makes a missing or unreadable file a rejection instead of an
  // exception.
  const auto size = fs::file_size(p, ec);
  if (ec) return fail(FirmError::rejected("Could not read the file: " + ec.message()));
  // Checked before the buffer is allocated, so an oversized file is not loaded. A file of exactly
  // max_bytes passes. The message uses whole units: a limit of 5242880 bytes reads "5 MB", and a
  // fraction would be dropped.
  if (size > policy.max_bytes)
    return fail(FirmError::rejected("The image is larger than " +
                                    std::to_string(policy.max_bytes / (1024 * 1024)) + " MB."));
  std::ifstream in(p, std::ios::binary);
  std::string bytes(size, '\0');
  // A file that became shorter after its size was taken gives a short read and is refused, so no
  // padding of zero bytes is sent.
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(size)) ||
      in.gcount() != static_cast<std::streamsize>(size))
    return fail(FirmError::rejected("Could not read the file: the file could not be read in full"));
  // An empty file gets this far, since reading zero bytes succeeds, and is refused here because it
  // matches no format.
  std::string type = image_type(bytes);
  if (type.empty())
    return fail(FirmError::rejected("The file is not a PNG, JPEG, GIF or WebP image."));
  std::string name = p.filename().string();
  // The form needs a usable file name, so a path that ends without one falls back to "upload".
  if (name.empty() || name == "." || name == "..") name = "upload";
  return FilePart{std::move(bytes), std::move(name), std::move(type)};
}

using Self = CloudFirmGateway;
template <class T>
using R = ports::FirmGateway::R<T>;

// Takes no firm id, so it is built with plain_request instead of firm_request.
auto Self::memberships(std::string token) -> R<std::vector<ports::FirmMembership>> {
  auto req = plain_request(*client_, "GET", "/ca_firm/memberships", std::move(token));
  return request_firm_data<std::vector<ports::FirmMembership>>(*client_, std::move(req));
}

// Like most reads here, this is no coroutine: the request is built during the call, and the task
// of request_firm_data is handed straight to the caller.
auto Self::get_access(std::string token, std::int64_t firm_id) -> R<ports::FirmAccess> {
  return request_firm_data<ports::FirmAccess>(
      *client_, firm_request(*client_, "GET", "/access", std::move(token), firm_id));
}

auto Self::clients(std::string token, std::int64_t firm_id) -> R<std::vector<ports::FirmClient>> {
  return request_firm_data<std::vector<ports::FirmClient>>(
      *client_, firm_request(*client_, "GET", "/companies", std::move(token), firm_id));
}

auto Self::get_overview(std::string token, std::int64_t firm_id) -> R<ports::FirmOverview> {
  return request_firm_data<ports::FirmOverview>(
      *client_, firm_request(*client_, "GET", "/overview", std::move(token), firm_id));
}

auto Self::get_guided_tour(std::string token, std::int64_t firm_id) -> R<ports::GuidedTour> {
  return request_firm_data<ports::GuidedTour>(
      *client_, firm_request(*client_, "GET", "/guided_tour", std::move(token), firm_id));
}

// For task "t1" and status "done" the body is
// {"guided_tour":{"tasks":{"t1":"done"},"source":"manual"}}. Only the named task is sent, and the
// reply is read as the whole tour.
auto Self::update_tour_task(std::string token, std::int64_t firm_id, std::string task_id,
                            std::string status) -> R<ports::GuidedTour> {
  // Built separately because the member name is the task id, known only at run time.
  Json tasks = Json::object();
  tasks[task_id] = status;
  const Json body = {{"guided_tour", {{"tasks", tasks}, {"source", "manual"}}}};
  return request_firm_data<ports::GuidedTour>(
      *client_,
      with_json(firm_request(*client_, "PATCH", "/guided_tour", std::move(token), firm_id), body));
}

// The fresh flag travels as a query in the path; when it is false the parameter is left out, not
// sent as 0.
auto Self::client_health(std::string token, std::int64_t firm_id, bool fresh)
    -> R<ports::FirmHealth> {
  return request_firm_data<ports::FirmHealth>(
      *client_, firm_request(*client_, "GET", fresh ? "/clients/health?fresh=1" : "/clients/health",
                             std::move(token), firm_id));
}

auto Self::create_client(std::string token, std::int64_t firm_id, ports::NewCompany input)
    -> R<ports::FirmClient> {
  return request_firm_data<ports::FirmClient>(
      *client_, with_json(firm_request(*client_, "POST", "/companies", std::move(token), firm_id),
                          company_input_to_json(input)));
}

auto Self::pin_cadence(std::string token, std::int64_t firm_id, std::int64_t company_id,
                       std::string stream, std::optional<std::string> cadence)
    -> R<ports::ClientHealth> {
  // No cadence is sent as an explicit null, so the member is present in the body either way.
  const Json body = {{"stream", stream}, {"cadence", cadence ? Json(*cadence) : Json(nullptr)}};
  return request_firm_data<ports::ClientHealth>(
      *client_, with_json(firm_request(*client_, "PUT",
                                       "/clients/" + id_segment(company_id) + "/cadence_pins",
                                       std::move(token), firm_id),
                          body));
}

auto Self::snooze_action(std::string token, std::int64_t firm_id, std::int64_t company_id,
                         std::string action_key, std::string until) -> R<ports::ClientHealth> {
  const Json body = {{"action_key", action_key}, {"until", until}};
  return request_firm_data<ports::ClientHealth>(
      *client_, with_json(firm_request(*client_, "POST",
                                       "/clients/" + id_segment(company_id) + "/action_snoozes",
                                       std::move(token), firm_id),
                          body));
}

auto Self::confirm_empty_months(std::string token, std::int64_t firm_id, std::int64_t company_id,
                                std::string stream, std::vector<std::string> months)
    -> R<ports::ClientHealth> {
  // Starting from an array makes an empty list of months go out as [] and not as null.
  Json list = Json::array();
  for (auto& m : months) list.push_back(std::move(m));
  const Json body = {{"stream", stream}, {"months", list}};
  return request_firm_data<ports::ClientHealth>(
      *client_, with_json(firm_request(*client_, "POST",
                                       "/clients/" + id_segment(company_id) + "/empty_months",
                                       std::move(token), firm_id),
                          body));
}

// The counterpart of confirm_empty_months on the same path. It handles one month per call and
// names it in the body of the DELETE, not in the path.
auto Self::withdraw_empty_month(std::string token, std::int64_t firm_id, std::int64_t company_id,
                                std::string stream, std::string month) -> R<ports::ClientHealth> {
  const Json body = {{"stream", stream}, {"month", month}};
  return request_firm_data<ports::ClientHealth>(
      *client_, with_json(firm_request(*client_, "DELETE",
                                       "/clients/" + id_segment(company_id) + "/empty_months",
                                       std::move(token), firm_id),
                          body));
}

auto Self::me(std::string token, std::int64_t firm_id) -> R<ports::MeProfile> {
  return request_firm_data<ports::MeProfile>(
      *client_, firm_request(*client_, "GET", "/me", std::move(token), firm_id));
}

// Without a picture the fields go out as JSON; with one, the same request becomes a multipart
// form. It is a coroutine because the picture may fail to load, which ends the call early with
// that error.
auto Self::update_me(std::string token, ports::FirmMeUpdate input) -> R<ports::MeProfile> {
  auto req = plain_request(*client_, "PATCH", "/me", std::move(token));
  if (!input.profile_picture_path) {
    // In the JSON body an absent value is written as null, while the form further down leaves the
    // part out.
    auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    const Json body = {{"full_name", opt(input.full_name)},
                       {"phone_number", opt(input.phone_number)},
                       {"position", opt(input.position)}};
    co_return co_await request_firm_data<ports::MeProfile>(*client_,
                                                           with_json(std::move(req), body));
  }
  // Read before anything is sent, so a refused picture means that the text fields are not updated
  // either.
  auto part = read_image_part(*input.profile_picture_path, uploads_);
  if (!part) co_return fail(std::move(part.error()));
  Form form;
  form.text("full_name", input.full_name);
  form.text("phone_number", input.phone_number);
  form.text("position", input.position);
  form.file("profile_picture", *part);
  co_return co_await request_firm_data<ports::MeProfile>(*client_,
                                                         std::move(form).attach(std::move(req)));
}

// The firm is named in the path, as plain_request does not take its id. The JSON body holds only
// the fields that are set, so with neither set it is {}. With a logo, the same fields travel as
// form parts.
auto Self::update_profile(std::string token, std::int64_t firm_id, ports::FirmProfileUpdate input)
    -> R<ports::FirmInfo> {
  auto req = plain_request(*client_, "PATCH", "/onboarding/ca_firms/" + id_segment(firm_id),
                           std::move(token));
  if (!input.logo_path) {
    Json body = Json::object();
    if (input.phone_number) body["phone_number"] = *input.phone_number;
    if (input.billing_email) body["billing_email"] = *input.billing_email;
    co_return co_await request_firm_data<ports::FirmInfo>(*client_,
                                                          with_json(std::move(req), body));
  }
  // The logo passes the same upload policy as the profile picture, and a refusal stops the whole
  // update.
  auto part = read_image_part(*input.logo_path, uploads_);
  if (!part) co_return fail(std::move(part.error()));
  Form form;
  form.text("phone_number", input.phone_number);
  form.text("billing_email", input.billing_email);
  form.file("logo", *part);
  co_return co_await request_firm_data<ports::FirmInfo>(*client_,
                                                        std::move(form).attach(std::move(req)));
}

auto Self::users(std::string token, std::int64_t firm_id) -> R<std::vector<ports::FirmUser>> {
  return request_firm_data<std::vector<ports::FirmUser>>(
      *client_, firm_request(*client_, "GET", "/users", std::move(token), firm_id));
}

auto Self::roles(std::string token, std::int64_t firm_id) -> R<std::vector<ports::FirmRole>> {
  return request_firm_data<std::vector<ports::FirmRole>>(
      *client_, firm_request(*client_, "GET", "/roles", std::move(token), firm_id));
}

namespace {
// An empty vector gives [], which lets callers tell an empty list from one that was not given.
Json id_list(const std::vector<std::int64_t>& ids) {
  Json out = Json::array();
  for (auto id : ids) out.push_back(id);
  return out;
}
}  // namespace

// The list of emails is sent even when it is empty; the role and company members appear only when
// the input sets them.
auto Self::invite_users(std::string token, std::int64_t firm_id, ports::FirmInviteInput input)
    -> R<ports::FirmInviteResult> {
  Json body = Json::object();
  Json emails = Json::array();
  for (auto& e : input.emails) emails.push_back(std::move(e));
  body["emails"] = std::move(emails);
  if (input.role_id) body["role_id"] = *input.role_id;
  if (input.role) body["role"] = *input.role;
  // None leaves the member out, while an empty list is sent as []. The two are different requests,
  // so the optional must not be flattened to a vector.
  if (input.client_company_ids) body["client_company_ids"] = id_list(*input.client_company_ids);
  return request_firm_data<ports::FirmInviteResult>(
      *client_,
      with_json(firm_request(*client_, "POST", "/users", std::move(token), firm_id), body));
}

// Sends only the members that are set, so an unset field is absent from the body, not null.
auto Self::update_user(std::string token, std::int64_t firm_id, std::int64_t user_id,
                       ports::FirmUserUpdate input) -> R<std::optional<ports::FirmUser>> {
  Json body = Json::object();
  if (input.role_id) body["role_id"] = *input.role_id;
  if (input.role) body["role"] = *input.role;
  if (input.client_company_ids) body["client_company_ids"] = id_list(*input.client_company_ids);
  if (input.full_name) body["full_name"] = *input.full_name;
  if (input.phone_number) body["phone_number"] = *input.phone_number;
  // Awaited here, not returned directly, because the reply is a plain FirmUser and the port's
  // result is an optional one. On success that optional is filled.
  auto seat = co_await request_firm_data<ports::FirmUser>(
      *client_, with_json(firm_request(*client_, "PATCH", "/users/" + id_segment(user_id),
                                       std::move(token), firm_id),
                          body));
  if (!seat) co_return fail(std::move(seat.error()));
  co_return std::optional<ports::FirmUser>(std::move(*seat));
}

auto Self::remove_user(std::string token, std::int64_t firm_id, std::int64_t user_id)
    -> R<Nothing> {
  return send_only(*client_, firm_request(*client_, "DELETE", "/users/" + id_segment(user_id),
                                          std::move(token), firm_id));
}

auto Self::resend_invite(std::string token, std::int64_t firm_id, std::int64_t user_id)
    -> R<Nothing> {
  return send_only(
      *client_, firm_request(*client_, "POST", "/users/" + id_segment(user_id) + "/resend_invite",
                             std::move(token), firm_id));
}

auto Self::activity_logs(std::string token, std::int64_t firm_id, ports::ActivityLogQuery query)
    -> R<ports::ActivityLogPage> {
  std::string path = "/activity_logs";
  char sep = '?';
  // The first pair is joined with "?" and later ones with "&". Pairs (page, 2) and (q, "a b") give
  // "/activity_logs?page=2&q=a+b", and with no pairs the path stays bare. Keys and values are both
  // encoded, so an "&" inside a value cannot start a new pair.
  for (const auto& [key, value] : ports::activity_log_query(query)) {
    path += sep + http::form_encode(key) + "=" + http::form_encode(value);
    sep = '&';
  }
  return read_reply<ports::ActivityLogPage>(
      *client_, firm_request(*client_, "GET", path, std::move(token), firm_id));
}

// Can fail in two steps: the request or its decoding, passed on as it is, and then a readable
// reply that lacks the entry, which is a decode error of its own.
auto Self::get_activity_log(std::string token, std::int64_t firm_id, std::int64_t entry_id)
    -> R<Json> {
  auto reply = co_await read_reply<ActivityLogReply>(
      *client_, firm_request(*client_, "GET", "/activity_logs/" + id_segment(entry_id),
                             std::move(token), firm_id));
  if (!reply) co_return fail(std::move(reply.error()));
  if (!reply->activity_log) co_return fail(FirmError::decode("response missing `activity_log`"));
  co_return std::move(*reply->activity_log);
}

auto Self::get_activity_log_filters(std::string token, std::int64_t firm_id)
    -> R<ports::ActivityLogFilters> {
  auto reply = co_await read_reply<FiltersReply>(
      *client_, firm_request(*client_, "GET", "/activity_logs/filters", std::move(token), firm_id));
  if (!reply) co_return fail(std::move(reply.error()));
  // A reply without "filters" is a success with default filters, so callers need no special case
  // for it.
  co_return reply->filters.value_or(ports::ActivityLogFilters{});
}

auto Self::archives(std::string token, std::int64_t firm_id)
    -> R<std::vector<ports::FirmArchiveItem>> {
  return request_firm_data<std::vector<ports::FirmArchiveItem>>(
      *client_, firm_request(*client_, "GET", "/archives", std::move(token), firm_id));
}

// Nothing is read back from the reply; a caller that needs the current items has to ask archives
// again.
auto Self::restore_archive(std::string token, std::int64_t firm_id, std::int64_t item_id)
    -> R<Nothing> {
  return send_only(*client_,
                   firm_request(*client_, "PATCH", "/archives/" + id_segment(item_id) + "/restore",
                                std::move(token), firm_id));
}

// Uses the same item path as restore_archive, without the "/restore" ending; the method and that
// ending are what separate the two calls.
auto Self::destroy_archive(std::string token, std::int64_t firm_id, std::int64_t item_id)
    -> R<Nothing> {
  return send_only(*client_, firm_request(*client_, "DELETE", "/archives/" + id_segment(item_id),
                                          std::move(token), firm_id));
}

}  // namespace qx::adapters::cloud
