/*
 * Builds the JSON bodies for claiming, registering, unlinking and failure-reporting a Tally post,
 * sends them as company-scoped POSTs and turns the replies into port types. Registration goes
 * through send_company_request, which hands back parsed JSON. The claim, unlink and failure calls
 * take the raw reply from send_with_rate_limit_retry and judge the status themselves, because a
 * 409 claim reply can be an answer and an unlink reply need not be JSON. The wire rules sit in
 * functions that do no sending, and the gateway methods at the end forward to the free functions
 * with the gateway's own client.
 */
#include "adapters/cloud/push_registrations.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "adapters/cloud/cloud_request.hpp"
#include "adapters/cloud/company_request.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "common/json/record.hpp"
#include "ports/push_snapshot_json.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::CloudError;

// member_text: a string member unchanged, a number as its JSON text, anything else empty.
std::string member_text(const Json& object, const char* key) {
  // An id may arrive as a number: record_id 42 gives "42". A null, boolean or nested value gives
  // an empty string, so a refusal is still reported when one of its members is unusable.
  auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return {};
}

// Unlike member_text, this keeps absent apart from empty: "" comes back as a set optional holding
// "", while a number or null comes back as nullopt. An expires_at of 5 is therefore dropped, not
// turned into "5".
std::optional<std::string> string_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// snapshot_in_key_order: the snapshot as the request carries it, a value tree whose keys come
// out in byte order (the outbox keeps the record's own order).
Json snapshot_in_key_order(const ports::TallyPushSnapshot& s) {
  Json record = ports::tally_push_snapshot_json(s);
  std::vector<std::pair<std::string, Json>> members;
  for (auto& [k, v] : record.items()) members.emplace_back(k, std::move(v));
  // The projection compares keys only, so no two Json values are ever compared. The rebuilt object
  // then takes its members in sorted order, device_id before ledger_name before master_id.
  std::ranges::sort(members, {}, &std::pair<std::string, Json>::first);
  Json out = Json::object();
  for (auto& [k, v] : members) out[k] = std::move(v);
  return out;
}

// The first three members are written even when empty, while an unset optional leaves its key out
// instead of sending null. A tally_guid that is set but empty still goes out as "", so the two
// cases stay distinct on the wire.
Json registration_json(const ports::PushRegistration& r) {
  Json j = Json::object();
  j["resource_type"] = r.resource_type;
  j["record_id"] = r.record_id;
  j["remote_id"] = r.remote_id;
  if (r.tally_guid) j["tally_guid"] = *r.tally_guid;
  if (r.snapshot) j["snapshot"] = snapshot_in_key_order(*r.snapshot);
  if (r.pushed_at) j["pushed_at"] = *r.pushed_at;
  if (r.tally_voucher_number) j["tally_voucher_number"] = *r.tally_voucher_number;
  return j;
}

// post_discarding_reply: a POST whose 2xx reply, JSON or not, carries nothing we use.
Task<Result<std::monostate, CloudError>> post_discarding_reply(const CloudClient& client,
                                                               std::string path, std::string token,
                                                               std::int64_t company_id, Json body) {
  // Works on the raw reply so that a 2xx body that does not parse still counts as done. The client
  // is held by pointer across the co_await, so it must outlive the task.
  CompanyRequest r;
  r.client = &client;
  r.method = "POST";
  r.path = std::move(path);
  r.token = std::move(token);
  r.company_id = company_id;
  r.body = std::move(body);
  auto reply = co_await send_with_rate_limit_retry(std::move(r));
  if (!reply) co_return fail(std::move(reply.error()));
  if (!is_success(reply->status))
    co_return fail(cloud_error_from_reply(reply->status, reply->body));
  co_return std::monostate{};
}

}  // namespace

// Keeps the order of the chunk; an empty chunk gives an empty registrations array, not a missing
// key.
Json registrations_body(std::int64_t integration_id,
                        const std::vector<ports::PushRegistration>& chunk) {
  Json list = Json::array();
  for (const auto& r : chunk) list.push_back(registration_json(r));
  // The API takes the id as a string of digits, never as a JSON number.
  return Json{{"integration_id", std::to_string(integration_id)},
              {"registrations", std::move(list)}};
}

// A reply of the wrong shape gives no refusals instead of an error, and an unusable entry is
// skipped without losing those after it. The status must be exactly "error": "Error", "failed" or
// no status at all yields nothing.
std::vector<ports::RegistrationRefusal> read_registration_refusals(const Json& reply) {
  std::vector<ports::RegistrationRefusal> out;
  if (!reply.is_object()) return out;
  auto results = reply.find("results");
  if (results == reply.end() || !results->is_array()) return out;
  for (const auto& entry : *results) {
    if (!entry.is_object()) continue;
    auto status = entry.find("status");
    if (status == entry.end() || !status->is_string() || status->get<std::string>() != "error")
      continue;
    out.push_back({.resource_type = member_text(entry, "resource_type"),
                   .record_id = member_text(entry, "record_id"),
                   .error = member_text(entry, "error")});
  }
  return out;
}

Result<ports::PushClaimOutcome, CloudError> claim_outcome(long status, std::string_view body) {
  auto parsed = json::parse(body);
  // Null unless the body parses to a JSON object; the member lookups below rely on that check.
  const Json* object = (parsed && parsed->is_object()) ? &*parsed : nullptr;
  if (is_success(status)) {
    // The status alone grants the claim: a 200 with an empty body or [1] gives Claimed with no
    // times, not a decode error.
    if (!object) return ports::PushClaimOutcome{ports::PushClaimed{}};
    auto taken = object->find("taken_over");
    return ports::PushClaimOutcome{ports::PushClaimed{
        .expires_at = string_member(*object, "expires_at"),
        .claimed_at = string_member(*object, "claimed_at"),
        .taken_over = taken != object->end() && taken->is_boolean() && taken->get<bool>()}};
  }
  if (status == 409 && object) {
    // A missing or non-string code is nullopt, which equals none of the literals below, so such a
    // 409 falls through to the error at the end.
    const auto code = string_member(*object, "code");
    if (code == "QX-TALLY-CLAIMED") {
      return ports::PushClaimOutcome{
          ports::PushClaimedElsewhere{.device_id = string_member(*object, "device_id"),
                                      .expires_at = string_member(*object, "expires_at")}};
    }
    if (code == "QX-TALLY-OTHER-COMPANY") return ports::PushClaimOutcome{ports::PushOtherCompany{}};
    if (code == "QX-TALLY-ALREADY-IN") {
      // A present tally_push is handed on as it came, whatever its JSON type; a missing one
      // becomes JSON null.
      auto push = object->find("tally_push");
      return ports::PushClaimOutcome{
          ports::PushAlreadyInTally{.tally_push = push == object->end() ? Json(nullptr) : *push}};
    }
  }
  return fail(cloud_error_from_reply(status, body));
}

Task<Result<std::vector<ports::RegistrationRefusal>, CloudError>> create_push_registrations(
    const CloudClient& client, std::string token, std::int64_t company_id,
    std::int64_t integration_id, std::vector<ports::PushRegistration> registrations) {
  std::vector<ports::RegistrationRefusal> refused;
  // 401 registrations go out as 200, 200 and 1. An empty list sends nothing and succeeds with no
  // refusals.
  for (std::size_t start = 0; start < registrations.size(); start += kRegistrationChunk) {
    const auto end = std::min(registrations.size(), start + kRegistrationChunk);
    // Moves this slice out of the vector the coroutine owns. Slices do not overlap, so no element
    // is read again after its move.
    std::vector<ports::PushRegistration> chunk(
        std::make_move_iterator(registrations.begin() + static_cast<std::ptrdiff_t>(start)),
        std::make_move_iterator(registrations.begin() + static_cast<std::ptrdiff_t>(end)));
    // The token is passed as a copy because the next chunk needs it too; moving it here would
    // leave later chunks without one.
    auto reply =
        co_await send_company_request(client, "POST", "/tally/push_registrations", token,
                                      company_id, {}, registrations_body(integration_id, chunk));
    // The result holds either refusals or an error, so refusals gathered from earlier chunks are
    // not returned when a later chunk fails.
    if (!reply) co_return fail(std::move(reply.error()));
    auto more = read_registration_refusals(*reply);
    refused.insert(refused.end(), std::make_move_iterator(more.begin()),
                   std::make_move_iterator(more.end()));
  }
  co_return refused;
}

Task<Result<ports::PushClaimOutcome, CloudError>> claim_push_registration(
    const CloudClient& client, std::string token, std::int64_t company_id,
    ports::PushClaimRequest claim) {
  Json body = Json::object();
  body["resource_type"] = std::move(claim.resource_type);
  body["record_id"] = std::move(claim.record_id);
  body["device_id"] = std::move(claim.device_id);
  // An unset integration leaves the key out; a set one goes out as text, 17 as "17".
  if (claim.integration_id) body["integration_id"] = std::to_string(*claim.integration_id);
  CompanyRequest r;
  r.client = &client;
  r.method = "POST";
  r.path = "/tally/push_registrations/claim";
  r.token = std::move(token);
  r.company_id = company_id;
  r.body = std::move(body);
  auto reply = co_await send_with_rate_limit_retry(std::move(r));
  // Only the lack of a reply ends the call here. Every reply, whatever its status, is left to
  // claim_outcome.
  if (!reply) co_return fail(std::move(reply.error()));
  co_return claim_outcome(reply->status, reply->body);
}

Task<Result<std::monostate, CloudError>> unlink_push_registration(
    const CloudClient& client, std::string token, std::int64_t company_id,
    std::string resource_type, std::string record_id, std::string reason) {
  Json body{{"resource_type", std::move(resource_type)},
            {"record_id", std::move(record_id)},
            {"reason", std::move(reason)}};
  // A status outside 2xx is an error, so a 404 comes back as NotFound and a caller that repeats an
  // unlink has to expect it.
  co_return co_await post_discarding_reply(client, "/tally/push_registrations/unlink",
                                           std::move(token), company_id, std::move(body));
}

Task<Result<std::monostate, CloudError>> report_push_failure(const CloudClient& client,
                                                             std::string token,
                                                             std::int64_t company_id,
                                                             ports::PushFailureReport failure) {
  Json body{{"resource_type", std::move(failure.resource_type)},
            {"record_id", std::move(failure.record_id)},
            {"code", std::move(failure.code)},
            {"message", std::move(failure.message)},
            {"device_id", std::move(failure.device_id)}};
  co_return co_await post_discarding_reply(client, "/tally/push_registrations/failure",
                                           std::move(token), company_id, std::move(body));
}

// CloudUploadsGateway: push registrations

auto CloudUploadsGateway::register_pushes(std::string token, std::int64_t company_id,
                                          std::int64_t integration_id,
                                          std::vector<ports::PushRegistration> registrations)
    -> R<std::vector<ports::RegistrationRefusal>> {
  // client_ is read through `this` when the body runs, and after that only a reference to the
  // client is held. The gateway must be alive at that point and the client until the task ends.
  co_return co_await create_push_registrations(*client_, std::move(token), company_id,
                                               integration_id, std::move(registrations));
}

auto CloudUploadsGateway::report_push_failure(std::string token, std::int64_t company_id,
                                              ports::PushFailureReport failure) -> R<Nothing> {
  // The cloud:: qualifier is needed: inside this member the plain name finds the method itself and
  // hides the free function.
  co_return co_await cloud::report_push_failure(*client_, std::move(token), company_id,
                                                std::move(failure));
}

// Posting relies on the claim: only the holder of a Claimed answer posts the document, so the
// claim and its withdrawal always ask the cloud.
auto CloudUploadsGateway::claim_push(std::string token, std::int64_t company_id,
                                     ports::PushClaimRequest claim) -> R<ports::PushClaimOutcome> {
  co_return co_await claim_push_registration(*client_, std::move(token), company_id,
                                             std::move(claim));
}

auto CloudUploadsGateway::unlink_push(std::string token, std::int64_t company_id,
                                      std::string resource_type, std::string record_id,
                                      std::string reason) -> R<Nothing> {
  co_return co_await unlink_push_registration(*client_, std::move(token), company_id,
                                              std::move(resource_type), std::move(record_id),
                                              std::move(reason));
}

}  // namespace qx::adapters::cloud
