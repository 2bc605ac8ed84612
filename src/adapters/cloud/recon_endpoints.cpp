/*
 * Carries reconciliation manifests, push requests and reconciliation runs between the port types
 * and the cloud's JSON endpoints. Body builders and reply readers come first and do no sending;
 * the CloudUploadsGateway methods after them pick the path, add token and company, and send. Posts
 * whose reply does not matter go through post_ignoring_reply and reads through
 * send_company_request, while the claim judges the raw reply because some refusals are answers. A
 * manifest travels as a header plus chunks posted under its run_key. A push request is listed,
 * claimed and then given its result, with its id in the path.
 */
#include "adapters/cloud/recon_endpoints.hpp"

#include <cmath>
#include <utility>

#include "adapters/cloud/cloud_request.hpp"
#include "adapters/cloud/company_request.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "common/json/helpers.hpp"
#include "common/json/record.hpp"
#include "common/text/white_space.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::CloudError;

// Ids are appended to these paths after a slash and only once json::sanitize_path_segment has been
// applied to them.
constexpr std::string_view kManifestPath = "/tally/reconciliation/manifest";
constexpr std::string_view kRunsPath = "/tally/reconciliation/runs";
constexpr std::string_view kPushRequestsPath = "/tally/push_requests";

// rupees: the cloud reads amounts as rupees; the records hold paise.
Json rupees(std::int64_t paise) { return Json(static_cast<double>(paise) / 100.0); }

// For members whose key has to be present: unset goes out as null, whereas optionals written under
// an `if` leave no key at all.
Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// ledger_ref: the GUID, or "unresolved:" and the trimmed name when Tally gave no GUID.
std::string ledger_ref(const std::optional<std::string>& guid,
                       const std::optional<std::string>& name) {
  // A GUID that is set is returned as it stands, even if empty. Without one, the name " Cash "
  // gives "unresolved:Cash", and no name gives just "unresolved:".
  if (guid) return *guid;
  return "unresolved:" + std::string(name ? text::trim(*name) : std::string_view{});
}

Json pin_json(const ports::AlterIdPair& p) {
  return Json{{"master", p.master}, {"voucher", p.voucher}};
}

// Turns one voucher into its manifest row. The legs array is written even when empty, and unset
// reserved_type, number and marker go out as null, so only cost_allocations can be missing from
// the row.
Json voucher_json(const ports::ManifestVoucher& v) {
  Json legs = Json::array();
  for (const auto& l : v.legs)
    legs.push_back(Json{{"ledger_guid", ledger_ref(l.ledger_guid, l.ledger_name)},
                        {"amount", rupees(l.amount_paise)}});
  Json j = Json::object();
  j["external_id"] = v.external_id;
  j["voucher_type"] = v.voucher_type;
  j["reserved_type"] = text_or_null(v.reserved_type);
  j["date"] = v.date;
  j["number"] = text_or_null(v.number);
  j["alter_id"] = v.alter_id;
  // Paise divided by 100 as a double: 123456 goes out as 1234.56.
  j["total"] = rupees(v.total_paise);
  j["legs"] = std::move(legs);
  j["future_dated"] = v.future_dated;
  j["marker"] = text_or_null(v.marker);
  // No allocations means no key, not an empty array.
  if (!v.cost_allocations.empty()) {
    Json shares = Json::array();
    for (const auto& a : v.cost_allocations) {
      Json s = Json::object();
      s["ledger_guid"] = ledger_ref(a.ledger_guid, a.ledger_name);
      s["cost_centre"] = a.cost_centre;
      s["amount"] = rupees(a.amount_paise);
      if (a.category) s["category"] = *a.category;
      shares.push_back(std::move(s));
    }
    j["cost_allocations"] = std::move(shares);
  }
  return j;
}

Json balance_json(const ports::ManifestBalance& b) {
  Json j = Json::object();
  // Written as it is, without the "unresolved:" fallback that voucher legs and cost allocations
  // get from ledger_ref.
  j["ledger_guid"] = b.ledger_guid;
  j["ledger_name"] = b.ledger_name;
  j["opening"] = rupees(b.opening_paise);
  j["closing"] = rupees(b.closing_paise);
  if (b.parent) j["parent"] = *b.parent;
  return j;
}

Json stock_json(const ports::ManifestStockItem& s) {
  Json j = Json::object();
  j["item_guid"] = s.item_guid;
  j["name"] = s.name;
  if (s.unit) j["unit"] = *s.unit;
  // JSON has no way to write NaN or infinity, so a quantity or rate that is not finite is left out
  // as if it were unset. The value in paise is an integer and needs no such check.
  if (s.closing_qty && std::isfinite(*s.closing_qty)) j["closing_qty"] = *s.closing_qty;
  if (s.closing_value_paise) j["closing_value"] = rupees(*s.closing_value_paise);
  if (s.closing_rate && std::isfinite(*s.closing_rate)) j["closing_rate"] = *s.closing_rate;
  if (s.costing_method) j["costing_method"] = *s.costing_method;
  return j;
}

Json cost_centre_json(const ports::ManifestCostCentre& c) {
  Json j = Json::object();
  j["guid"] = c.guid;
  j["name"] = c.name;
  // A centre with neither parent nor category goes out with guid and name only.
  if (c.parent) j["parent"] = *c.parent;
  if (c.category) j["category"] = *c.category;
  return j;
}

// post_ignoring_reply: a POST whose 2xx reply, JSON or not, carries nothing we use.
Task<Result<std::monostate, CloudError>> post_ignoring_reply(const CloudClient& client,
                                                             std::string path, std::string token,
                                                             std::int64_t company_id, Json body) {
  // Success is decided by the status, so an empty or non-JSON 2xx body is fine; the body is used
  // only to build the error for other statuses. The client is kept by pointer until the reply
  // arrives and must outlive the task.
  CompanyRequest r;
  r.client = &client;
  r.method = "POST";
  r.path = std::move(path);
  r.token = std::move(token);
  r.company_id = company_id;
  r.body = std::move(body);
  auto reply = co_await send_with_rate_limit_retry(std::move(r));
  if (!reply) co_return fail(std::move(reply).error());
  if (!is_success(reply->status))
    co_return fail(cloud_error_from_reply(reply->status, reply->body));
  co_return std::monostate{};
}

std::optional<std::string> trimmed_member(const Json& object, std::string_view key) {
  return json::json_field_trimmed_text(object, key);
}

}  // namespace

// Every key is written on every call: an unset trigger_reason or balances_as_on goes out as null,
// so the set of keys never varies. The integration id is sent as text, 17 as "17".
Json manifest_header_body(const ports::ManifestHeader& h) {
  Json j = Json::object();
  j["run_key"] = h.run_key;
  j["integration_id"] = std::to_string(h.integration_id);
  j["tally_company_guid"] = h.tally_company_guid;
  j["device_id"] = h.device_id;
  j["trigger"] = h.trigger;
  j["trigger_reason"] = text_or_null(h.trigger_reason);
  j["w0"] = pin_json(h.w0);
  j["w1"] = pin_json(h.w1);
  j["pinned"] = h.pinned;
  j["rewound"] = h.rewound;
  j["complete"] = h.complete;
  j["batch_keys"] = h.batch_keys;
  j["skip_summary"] = h.skip_summary;
  j["held_summary"] = h.held_summary;
  j["balances_as_on"] = text_or_null(h.balances_as_on);
  j["chunks_expected"] = h.chunks_expected;
  return j;
}

// The vouchers, balances and stock_items arrays are present in every chunk, empty ones included,
// so a chunk that carries only balances still has the other two keys.
Json manifest_chunk_body(const ports::ManifestChunk& c) {
  Json vouchers = Json::array();
  for (const auto& v : c.vouchers) vouchers.push_back(voucher_json(v));
  Json balances = Json::array();
  for (const auto& b : c.balances) balances.push_back(balance_json(b));
  Json stock = Json::array();
  for (const auto& s : c.stock_items) stock.push_back(stock_json(s));
  Json j = Json::object();
  j["integration_id"] = std::to_string(c.integration_id);
  j["tally_company_guid"] = c.tally_company_guid;
  j["chunk_no"] = c.chunk_no;
  j["vouchers"] = std::move(vouchers);
  j["balances"] = std::move(balances);
  j["stock_items"] = std::move(stock);
  // Three cases stay apart: an unset list leaves the key out, a set but empty list goes out as [],
  // and a filled one as its rows. Testing for emptiness here would merge the first two.
  if (c.cost_centres) {
    Json centres = Json::array();
    for (const auto& cc : *c.cost_centres) centres.push_back(cost_centre_json(cc));
    j["cost_centres"] = std::move(centres);
  }
  return j;
}

// Accepts a bare array or an object with a push_requests array. Everything else, null included,
// reads as an empty queue and not as an error. The gateway has already applied unwrap_data to the
// value.
std::vector<Json> queued_request_elements(const Json& v) {
  if (v.is_array()) return v.get<std::vector<Json>>();
  if (v.is_object()) {
    auto it = v.find("push_requests");
    if (it != v.end() && it->is_array()) return it->get<std::vector<Json>>();
  }
  return {};
}

std::vector<ports::PushRequest> push_requests_from_json(const std::vector<Json>& elements) {
  std::vector<ports::PushRequest> out;
  for (const auto& e : elements) {
    // The id is what the claim and result paths are built from, so an element without one cannot
    // be acted on and is skipped; the rest of the list is still read.
    auto id = trimmed_member(e, "id");
    if (!id) continue;
    ports::PushRequest r;
    r.id = std::move(*id);
    // A missing action or state becomes an empty string and the request is kept, while the members
    // below stay unset when missing.
    r.action = trimmed_member(e, "action").value_or("");
    r.state = trimmed_member(e, "state").value_or("");
    r.document_type = trimmed_member(e, "document_type");
    r.document_id = trimmed_member(e, "document_id");
    r.external_id = trimmed_member(e, "external_id");
    r.date = trimmed_member(e, "date");
    // A date at the top level wins and options.date is only the fallback:
    // {"id":"1","options":{"date":"20261215"}} gives the date 20261215.
    if (!r.date) {
      auto options = e.find("options");
      if (options != e.end()) r.date = trimmed_member(*options, "date");
    }
    // Keeps the whole element, so that members not picked out above are still within reach of
    // whoever handles the request.
    r.raw = e;
    out.push_back(std::move(r));
  }
  return out;
}

// Reads the reply to a push request claim: a success status is Claimed, a 409, 410 or 422 that
// carries a code is Refused, and the rest are CloudErrors. Unlike claim_outcome for registrations,
// it accepts any code and passes it on.
Result<ports::PushRequestClaim, CloudError> push_request_claim_outcome(long status,
                                                                       std::string_view body) {
  if (is_success(status)) {
    auto parsed = json::parse(body);
    // A body that does not parse becomes null here, so a success status with an empty body still
    // gives a claim, only without expires_at.
    Json value = unwrap_data(parsed ? std::move(*parsed) : Json(nullptr));
    auto expires = trimmed_member(value, "expires_at");
    // Falls back to a nested claim object: {"claim":{"expires_at":"e"}} gives e, but a top-level
    // expires_at is preferred.
    if (!expires && value.is_object()) {
      auto claim = value.find("claim");
      if (claim != value.end()) expires = trimmed_member(*claim, "expires_at");
    }
    ports::PushRequestClaimed claimed;
    claimed.expires_at = std::move(expires);
    return ports::PushRequestClaim(std::move(claimed));
  }
  // The code makes the refusal. A 422 with {"code":"X","error":"y"} is Refused with code X and
  // message y, since error stands in for a missing message; a 422 with a message but no code drops
  // to the CloudError below. Both are read from the top level, as unwrap_data is not applied here.
  if (status == 409 || status == 410 || status == 422) {
    auto parsed = json::parse(body);
    if (parsed) {
      if (auto code = trimmed_member(*parsed, "code")) {
        auto message = trimmed_member(*parsed, "message");
        if (!message) message = trimmed_member(*parsed, "error");
        ports::PushRequestRefused refused;
        refused.code = std::move(*code);
        refused.message = message.value_or("");
        return ports::PushRequestClaim(std::move(refused));
      }
    }
  }
  return fail(cloud_error_from_reply(status, body));
}

// Sends the same word, done or failed, under both outcome and status; the two are set from one
// variable so that they cannot differ.
Json push_request_result_body(const ports::PushRequestResult& r, std::int64_t integration_id,
                              const std::string& device_id) {
  const char* outcome = r.done ? "done" : "failed";
  Json j = Json::object();
  j["outcome"] = outcome;
  j["status"] = outcome;
  j["integration_id"] = std::to_string(integration_id);
  j["device_id"] = device_id;
  if (r.registration_id) j["registration_id"] = *r.registration_id;
  // A given code is sent whatever the outcome. A failure without one gets "failed", so a failed
  // result always carries a code, while a done result without one has no code key.
  if (r.code)
    j["code"] = *r.code;
  else if (!r.done)
    j["code"] = "failed";
  if (r.message) j["message"] = *r.message;
  return j;
}

// Builds the body for an action on one item, with the action's name under two keys. An object
// target appears twice: its members are spread over the top level, and the whole target is nested
// under its own key.
Json recon_action_body(const std::string& action, const std::optional<std::string>& reason,
                       const std::optional<Json>& target) {
  Json j = Json::object();
  j["action_name"] = action;
  j["action"] = action;
  if (reason) {
    // A reason made up of white space alone counts as none and leaves the key out.
    auto t = text::trim(*reason);
    if (!t.empty()) j["reason"] = std::string(t);
  }
  if (target && target->is_object()) {
    for (auto it = target->begin(); it != target->end(); ++it) {
      const auto& k = it.key();
      // Skipping these keys keeps the target from overwriting the action or the reason, even when
      // no reason was given. With the target {"voucher":"9","reason":"x","note":null} only voucher
      // reaches the top level.
      if (k == "action_name" || k == "action" || k == "reason" || it.value().is_null()) continue;
      j[k] = it.value();
    }
  }
  // Written last, so a target member itself named "target" is replaced by the whole target. A
  // target that is not an object is sent only here, and nulls skipped above are kept in this copy.
  if (target) j["target"] = *target;
  return j;
}

// Sends the id under two names and drops filters that use either, so the integration_id argument
// always decides. Other filters follow in the order given, repeated keys included.
ports::QueryPairs recon_runs_query(std::int64_t integration_id, const ports::QueryPairs& filters) {
  const std::string id = std::to_string(integration_id);
  ports::QueryPairs q{{"integration_id", id}, {"connection", id}};
  for (const auto& [k, v] : filters)
    if (k != "integration_id" && k != "connection") q.emplace_back(k, v);
  return q;
}

// UploadsGateway: reconciliation manifest

auto CloudUploadsGateway::send_recon_manifest(std::string token, std::int64_t company_id,
                                              ports::ManifestHeader header) -> R<Nothing> {
  co_return co_await post_ignoring_reply(*client_, std::string(kManifestPath), std::move(token),
                                         company_id, manifest_header_body(header));
}

auto CloudUploadsGateway::send_recon_chunk(std::string token, std::int64_t company_id,
                                           ports::ManifestChunk chunk) -> R<Nothing> {
  // The run is named only in the path; the body holds chunk_no and the rows but no run_key.
  std::string path =
      std::string(kManifestPath) + "/" + json::sanitize_path_segment(chunk.run_key) + "/chunks";
  co_return co_await post_ignoring_reply(*client_, std::move(path), std::move(token), company_id,
                                         manifest_chunk_body(chunk));
}

// UploadsGateway: push requests

auto CloudUploadsGateway::queued_push_requests(std::string token, std::int64_t company_id,
                                               std::int64_t integration_id)
    -> R<std::vector<ports::PushRequest>> {
  // Asks for queued requests only, yet each request's state is still taken from the reply and not
  // assumed.
  ports::QueryPairs query{{"state", "queued"}, {"integration_id", std::to_string(integration_id)}};
  auto got =
      co_await send_company_request(*client_, "GET", std::string(kPushRequestsPath),
                                    std::move(token), company_id, std::move(query), std::nullopt);
  if (!got) co_return fail(std::move(got).error());
  co_return push_requests_from_json(queued_request_elements(unwrap_data(std::move(*got))));
}

auto CloudUploadsGateway::claim_push_request(std::string token, std::int64_t company_id,
                                             std::int64_t integration_id, std::string request_id,
                                             std::string device_id) -> R<ports::PushRequestClaim> {
  // Sends by way of the raw reply, so that the status and body reach push_request_claim_outcome
  // before anything has been judged an error.
  CompanyRequest r;
  r.client = client_.get();
  r.method = "POST";
  r.path =
      std::string(kPushRequestsPath) + "/" + json::sanitize_path_segment(request_id) + "/claim";
  r.token = std::move(token);
  r.company_id = company_id;
  r.body =
      Json{{"device_id", std::move(device_id)}, {"integration_id", std::to_string(integration_id)}};
  auto reply = co_await send_with_rate_limit_retry(std::move(r));
  if (!reply) co_return fail(std::move(reply).error());
  co_return push_request_claim_outcome(reply->status, reply->body);
}

auto CloudUploadsGateway::push_request_result(std::string token, std::int64_t company_id,
                                              std::int64_t integration_id, std::string request_id,
                                              std::string device_id,
                                              ports::PushRequestResult result) -> R<Nothing> {
  std::string path =
      std::string(kPushRequestsPath) + "/" + json::sanitize_path_segment(request_id) + "/result";
  // A status outside 2xx comes back as a CloudError, including the 409 with a code that the claim
  // would read as a refusal.
  co_return co_await post_ignoring_reply(
      *client_, std::move(path), std::move(token), company_id,
      push_request_result_body(result, integration_id, device_id));
}

// UploadsGateway: reconciliation runs

auto CloudUploadsGateway::recon_runs(std::string token, std::int64_t company_id,
                                     std::int64_t integration_id, ports::QueryPairs filters)
    -> R<Json> {
  // No unwrap_data here, unlike in queued_push_requests: the caller gets the JSON as
  // send_company_request returns it.
  co_return co_await send_company_request(*client_, "GET", std::string(kRunsPath), std::move(token),
                                          company_id, recon_runs_query(integration_id, filters),
                                          std::nullopt);
}

auto CloudUploadsGateway::recon_run(std::string token, std::int64_t company_id, std::string run_id,
                                    ports::QueryPairs filters) -> R<Json> {
  std::string path = std::string(kRunsPath) + "/" + json::sanitize_path_segment(run_id);
  // Adds no integration_id of its own: the run is picked by the path and the filters pass through
  // unchanged.
  co_return co_await send_company_request(*client_, "GET", std::move(path), std::move(token),
                                          company_id, std::move(filters), std::nullopt);
}

auto CloudUploadsGateway::recon_item_action(std::string token, std::int64_t company_id,
                                            std::string item_id, std::string action,
                                            std::optional<std::string> reason,
                                            std::optional<Json> target) -> R<Json> {
  std::string path =
      "/tally/reconciliation/items/" + json::sanitize_path_segment(item_id) + "/actions";
  // The path names only the item; which action to take travels in the body.
  co_return co_await send(std::move(token), company_id, "POST", std::move(path),
                          recon_action_body(action, reason, target));
}

}  // namespace qx::adapters::cloud
