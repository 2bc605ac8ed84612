// The auditor's schedules: list, one, create, update, delete, bulk delete, pause and resume,
// run now, runs, marking runs read, and the e-mail a run sends.
#include <algorithm>

#include "adapters/cloud/auditor_client.hpp"
#include "adapters/cloud/auditor_readers.hpp"
#include "adapters/cloud/auditor_request.hpp"
#include "common/text/white_space.hpp"
#include "ports/auditor_records_json.hpp"

namespace qx::adapters::cloud {

using ports::AuditorError;

namespace {

// Replaces the service's own message when reworded catches a refused 422. The tests compare it
// letter for letter.
constexpr std::string_view kBadTiming =
    "The schedule's timing or text isn't valid. Check it and try again.";

// The id goes into the path unescaped, so the methods below run valid_path_id on it first. For
// example, "s1" with "/runs" gives "/api/v1/schedules/s1/runs".
std::string sched_path(const std::string& id, std::string_view rest = {}) {
  return "/api/v1/schedules/" + id + std::string(rest);
}
// Pulls the asked limit into 1 to 200 instead of refusing it: 0 becomes 1 and 500 becomes 200.
std::uint32_t page_limit(std::uint32_t limit) { return std::clamp<std::uint32_t>(limit, 1, 200); }

// reworded: a 422 "refused" of a create, update or pause speaks of the schedule.
AuditorError reworded(AuditorError e) {
  // The kind is tested first, so the service details are read only from a service error. Status
  // and code go back unchanged and just the message differs, so a caller that branches on
  // "refused" still works. Other errors pass through as they came.
  if (e.kind() == AuditorError::Kind::Service && e.service().status == 422 &&
      e.service().code == "refused")
    return auditor_error_message(422, "refused", std::string(kBadTiming));
  return e;
}

// Reads one record and puts the label before the reader's message on failure, as in "schedules:
// missing field `title`".
template <class T>
Result<T, AuditorError> read_one(const Json& value, std::string_view label) {
  auto r = json::read_value<T>(value);
  if (!r) return fail(auditor_decode_error(label, r.error().message));
  return std::move(*r);
}

// The label is both the key the list is looked up under and the prefix of decode errors, so it
// must match the service's key exactly. The list is read strictly and the total leniently: one
// unreadable item fails the whole page, while an unusable total merely becomes 0.
template <class T>
Result<std::pair<std::vector<T>, std::int64_t>, AuditorError> read_page(const Json& reply,
                                                                        std::string_view label) {
  const Json* list = nullptr;
  // A reply that is no object, a missing key and a key that holds something other than an array
  // all leave list null, and so end in the same "not a list" error.
  if (reply.is_object())
    if (auto it = reply.find(label); it != reply.end() && it->is_array()) list = &*it;
  if (!list) return fail(AuditorError::decode(std::string(label) + ": not a list"));
  std::vector<T> items;
  for (const auto& el : *list) {
    // Stops at the first item that fails; the items already read are dropped with it.
    auto r = read_one<T>(el, label);
    if (!r) return fail(std::move(r.error()));
    items.push_back(std::move(*r));
  }
  std::int64_t total = 0;
  // A missing or fractional total such as 2.5 stays 0. An unsigned number also counts as an
  // integer here, so one above INT64_MAX is turned away before the conversion, which would
  // otherwise change its value. The reply is known to be an object by now, since a list was found
  // in it.
  if (auto it = reply.find("total");
      it != reply.end() && it->is_number_integer() &&
      !(it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
    total = it->get<std::int64_t>();
  return std::pair{std::move(items), total};
}

}  // namespace

// Builds the body for both create and update. A field without a value is left out, not sent as
// null, so an update names just the fields the caller set: a title "x" alone gives {"title":"x"},
// and no fields at all give {}.
Json schedule_fields_to_json(const ports::ScheduleBody& b) {
  Json out = Json::object();
  // Tests whether a value is present, not whether it holds text.
  auto put = [&](const char* k, const std::optional<std::string>& v) {
    if (v) out[k] = *v;
  };
  put("title", b.title);
  put("description", b.description);
  put("instructions", b.instructions);
  put("frequency", b.frequency);
  put("schedule_kind", b.schedule_kind);
  put("cron_expression", b.cron_expression);
  put("run_at", b.run_at);
  put("timezone", b.timezone);
  put("status", b.status);
  return out;
}

auto AuditorClient::sched_list(std::string token, std::int64_t company_id,
                               std::optional<std::string> status, std::uint32_t limit,
                               std::uint32_t offset) -> R<ports::SchedulePage> {
  ports::QueryPairs query = {{"limit", std::to_string(page_limit(limit))},
                             {"offset", std::to_string(offset)}};
  // A blank status means no filter. Anything else must match one of the three words exactly, so
  // "Active" with a capital is refused here with a 422 and no request goes out.
  if (status && !text::is_blank(*status)) {
    if (*status != "active" && *status != "paused" && *status != "completed")
      co_return fail(auditor_error_message(422, "invalid_status",
                                           std::string("Choose Active, Paused or Completed.")));
    query.emplace_back("status", *status);
  }
  auto reply =
      co_await send("GET", "/api/v1/schedules/", std::move(token), company_id, std::move(query));
  if (!reply) co_return fail(std::move(reply.error()));
  // "schedules" is the key of the list in the reply, not just a name for errors.
  auto page = read_page<ports::ScheduleItem>(*reply, "schedules");
  if (!page) co_return fail(std::move(page.error()));
  co_return ports::SchedulePage{std::move(page->first), page->second};
}

auto AuditorClient::sched_get(std::string token, std::int64_t company_id, std::string schedule_id)
    -> R<ports::ScheduleItem> {
  // An id that cannot stand in a path is answered as not found without a request. The tests show
  // this for an id of 129 letters.
  if (!valid_path_id(schedule_id)) co_return fail(not_found_error());
  auto reply = co_await send("GET", sched_path(schedule_id), std::move(token), company_id);
  if (!reply) co_return fail(std::move(reply.error()));
  co_return read_one<ports::ScheduleItem>(*reply, "schedule");
}

auto AuditorClient::sched_create(std::string token, std::int64_t company_id,
                                 ports::ScheduleBody body) -> R<ports::ScheduleItem> {
  // Checked here so that a create without a time zone never reaches the service. sched_update has
  // no such check, because its body may leave out the fields that are not changing.
  if (!body.timezone || text::is_blank(*body.timezone))
    co_return fail(auditor_error_message(422, "timezone_required",
                                         std::string("The schedule needs a time zone.")));
  auto reply = co_await send("POST", "/api/v1/schedules/", std::move(token), company_id, {},
                             schedule_fields_to_json(body));
  if (!reply) co_return fail(reworded(std::move(reply.error())));
  co_return read_one<ports::ScheduleItem>(*reply, "schedule");
}

auto AuditorClient::sched_update(std::string token, std::int64_t company_id,
                                 std::string schedule_id, ports::ScheduleBody body)
    -> R<ports::ScheduleItem> {
  if (!valid_path_id(schedule_id)) co_return fail(not_found_error());
  // The PATCH body holds only the fields that are set; the schedule returned is the one in the
  // service's reply.
  auto reply = co_await send("PATCH", sched_path(schedule_id), std::move(token), company_id, {},
                             schedule_fields_to_json(body));
  if (!reply) co_return fail(reworded(std::move(reply.error())));
  co_return read_one<ports::ScheduleItem>(*reply, "schedule");
}

auto AuditorClient::sched_delete(std::string token, std::int64_t company_id,
                                 std::string schedule_id) -> R<Nothing> {
  if (!valid_path_id(schedule_id)) co_return fail(not_found_error());
  // Only success or failure matters; the content of a good reply is not read.
  auto reply = co_await send("DELETE", sched_path(schedule_id), std::move(token), company_id);
  if (!reply) co_return fail(std::move(reply.error()));
  co_return Nothing{};
}

auto AuditorClient::sched_bulk_delete(std::string token, std::int64_t company_id,
                                      std::vector<std::string> ids)
    -> R<ports::ScheduleBulkDelete> {
  // 1 and 200 ids pass, 0 and 201 are refused. Repeated ids are not folded, so each counts towards
  // the limit.
  if (ids.empty() || ids.size() > 200)
    co_return fail(auditor_error_message(422, "invalid_request",
                                         std::string("Choose between 1 and 200 schedules.")));
  // All ids are checked before anything is sent, so one malformed id refuses the whole batch and
  // no schedule is deleted.
  for (const auto& id : ids)
    if (!valid_path_id(id)) co_return fail(not_found_error());
  // This method builds its own request instead of going through send, so it must check for a base
  // URL itself before the dereference below.
  if (!http_->base_url) co_return fail(AuditorError::not_configured());
  // Sent once: a 429 ends it at once, and a blank 2xx body is no answer.
  http::Request req;
  req.method = "POST";
  req.url = *http_->base_url + "/api/v1/schedules/bulk-delete";
  req.headers = auditor_headers(token, company_id);
  req.headers.push_back({"Content-Type", "application/json"});
  req.body = to_compact(Json{{"schedule_ids", ids}});
  req.timeout = http_->request_timeout;
  // Must come before the send: the headers were built with the token, and a URL refused here never
  // receives it.
  if (auto ok = http::check_bearer_url(req.url); !ok)
    co_return fail(auditor_network_error(ok.error()));
  auto reply = co_await http_->http->send(std::move(req));
  if (!reply) co_return fail(auditor_network_error(reply.error()));
  // Tested before the general status check, which would also catch 429 but map it as any other
  // error and lose the waiting time. A Retry-After of 9 reaches the caller as seconds() == 9.
  if (reply->status == 429)
    co_return fail(AuditorError::throttled(auditor_retry_after_secs(reply->headers)));
  if (reply->status < 200 || reply->status > 299)
    co_return fail(map_cloud_error(static_cast<std::uint16_t>(reply->status), reply->body));
  auto value = parse_reply_json(reply->body, "bulk delete");
  if (!value) co_return fail(std::move(value.error()));
  co_return read_one<ports::ScheduleBulkDelete>(*value, "bulk delete");
}

// Makes two requests: a PATCH that changes the state, then a GET through sched_get, whose reply is
// the schedule returned. An error from the GET therefore comes back even though the PATCH has
// succeeded.
auto AuditorClient::sched_set_paused(std::string token, std::int64_t company_id,
                                     std::string schedule_id, bool paused)
    -> R<ports::ScheduleItem> {
  if (!valid_path_id(schedule_id)) co_return fail(not_found_error());
  std::string path = sched_path(schedule_id, paused ? "/pause" : "/resume");
  // The token is copied here, not moved, because the GET below needs it again.
  auto reply = co_await send("PATCH", std::move(path), token, company_id);
  if (!reply) co_return fail(reworded(std::move(reply.error())));
  co_return co_await sched_get(std::move(token), company_id, std::move(schedule_id));
}

auto AuditorClient::sched_run_now(std::string token, std::int64_t company_id,
                                  std::string schedule_id) -> R<ports::ScheduleRun> {
  if (!valid_path_id(schedule_id)) co_return fail(not_found_error());
  auto reply = co_await send("POST", sched_path(schedule_id, "/run"), std::move(token), company_id);
  if (!reply) co_return fail(std::move(reply.error()));
  co_return read_one<ports::ScheduleRun>(*reply, "run");
}

auto AuditorClient::sched_runs(std::string token, std::int64_t company_id, std::string schedule_id,
                               std::uint32_t limit, std::uint32_t offset)
    -> R<ports::ScheduleRunPage> {
  if (!valid_path_id(schedule_id)) co_return fail(not_found_error());
  // The limit is clamped and the offset is sent as given: a limit of 500 asks for 200 runs.
  ports::QueryPairs query = {{"limit", std::to_string(page_limit(limit))},
                             {"offset", std::to_string(offset)}};
  auto reply = co_await send("GET", sched_path(schedule_id, "/runs"), std::move(token), company_id,
                             std::move(query));
  if (!reply) co_return fail(std::move(reply.error()));
  auto page = read_page<ports::ScheduleRun>(*reply, "runs");
  if (!page) co_return fail(std::move(page.error()));
  co_return ports::ScheduleRunPage{std::move(page->first), page->second};
}

auto AuditorClient::sched_run_read(std::string token, std::int64_t company_id,
                                   std::string schedule_id, std::optional<std::string> run_id)
    -> R<Nothing> {
  if (!valid_path_id(schedule_id)) co_return fail(not_found_error());
  // The run id becomes part of the path too, so it has to pass the same check as the schedule's.
  if (run_id && !valid_path_id(*run_id)) co_return fail(not_found_error());
  // Without a run id the request marks all runs of the schedule read, so an absent id is a wider
  // request, not an error.
  std::string path = run_id ? sched_path(schedule_id, "/runs/" + *run_id + "/read")
                            : sched_path(schedule_id, "/runs/read-all");
  auto reply = co_await send("PATCH", std::move(path), std::move(token), company_id);
  if (!reply) co_return fail(std::move(reply.error()));
  co_return Nothing{};
}

auto AuditorClient::sched_email_preview(std::string token, std::int64_t company_id,
                                        std::string schedule_id, std::optional<std::string> run_id)
    -> R<ports::EmailPreview> {
  if (!valid_path_id(schedule_id)) co_return fail(not_found_error());
  if (run_id && !valid_path_id(*run_id)) co_return fail(not_found_error());
  // Starts as an object so that a call without a run id still sends {} and not null. The run id
  // travels in the body here, yet it is held to the path rule above as well.
  Json body = Json::object();
  if (run_id) body["run_id"] = *run_id;
  auto reply = co_await send("POST", sched_path(schedule_id, "/email-preview"), std::move(token),
                             company_id, {}, std::move(body));
  if (!reply) co_return fail(std::move(reply.error()));
  co_return read_one<ports::EmailPreview>(*reply, "email preview");
}

}  // namespace qx::adapters::cloud
