/*
 * Answers a client under test over real loopback HTTP: the constructor sets a token gate and the
 * fixed routes and starts the server, and later calls add data or further routes. The list handler
 * reads integrations_ at each request, so entries added after the start still show up. Dispatch
 * and failure replies are rendered when scripted and do not react to what the client posts.
 */
#include "testing/fake_integrations.hpp"

#include <nlohmann/json.hpp>

namespace qx::testing {
namespace {

// A hit counts only at the start of the query or after '&': in "noskip=3&skip=20" the first
// "skip=" follows 'o' and is passed over, giving 20. The fallback serves only an absent name; a
// present but non-numeric value gives 0.
std::int64_t query_int(const std::string& query, const std::string& name, std::int64_t fallback) {
  const std::string key = name + "=";
  std::size_t at = 0;
  while ((at = query.find(key, at)) != std::string::npos) {
    if (at == 0 || query[at - 1] == '&') return std::atoll(query.c_str() + at + key.size());
    at += key.size();
  }
  return fallback;
}

}  // namespace

FakeIntegrations::FakeIntegrations() {
  // The service answers nothing without a bearer token, before it routes the request.
  server_.gate([](const RecordedRequest& req) -> std::optional<ScriptedReply> {
    const std::string auth = req.header("authorization");
    constexpr std::string_view kBearer = "Bearer ";
    // "Bearer " is 7 characters, so the search for a token starts at index 7; blanks alone after
    // it count as no token.
    if (auth.starts_with(kBearer) &&
        auth.find_first_not_of(" \t", kBearer.size()) != std::string::npos)
      return std::nullopt;
    return ScriptedReply{.status = 401, .body = R"({"detail":"Not authenticated"})"};
  });
  server_.on_handler("GET", "/api/integrations", [this](const RecordedRequest& req) {
    const auto skip = query_int(req.query, "skip", 0);
    const auto limit = query_int(req.query, "limit", 100);
    nlohmann::json page = nlohmann::json::array();
    // With three entries, skip=2&limit=2 gives just the third; a skip past the end gives an empty
    // array.
    for (std::int64_t i = skip;
         i < skip + limit && i < static_cast<std::int64_t>(integrations_.size()); ++i)
      page.push_back({{"id", integrations_[i].first}, {"type", integrations_[i].second}});
    return ScriptedReply{.body = page.dump()};
  });
  // The reply is fixed: a posted integration is not added to the list.
  server_.on("POST", "/api/integrations", {.status = 201, .body = R"({"id":1})"});
  server_.start();
}

void FakeIntegrations::add_integrations(std::vector<std::pair<std::int64_t, std::string>> items) {
  integrations_.insert(integrations_.end(), items.begin(), items.end());
}

std::string FakeIntegrations::dispatch_json(std::int64_t dispatch_id, const std::string& status,
                                            const std::string& batch_key) {
  nlohmann::json d = {{"dispatch_id", dispatch_id}, {"batch_key", batch_key},
                      {"resource_type", "account"}, {"status", status},
                      {"accepted_records", 2},      {"attempt_no", 1}};
  // A queued dispatch has no counts yet. "completed" reports both accepted records created; other
  // states, "cancelled" included, report 1.
  if (status != "queued")
    d["counts"] = {{"created", status == "completed" ? 2 : 1}, {"updated", 0}};
  return d.dump();
}

void FakeIntegrations::script_dispatch(const std::string& side, std::int64_t integration_id,
                                       std::int64_t dispatch_id,
                                       std::vector<std::string> statuses) {
  const std::string path = "/api/" + side + "/" + std::to_string(integration_id) + "/records/" +
                           std::to_string(dispatch_id);
  std::vector<ScriptedReply> replies;
  for (const auto& s : statuses) replies.push_back({.body = dispatch_json(dispatch_id, s)});
  server_.on_sequence("GET", path, std::move(replies));
  // Cancelling leaves the GET sequence alone, so a later poll still gets the next scripted status.
  server_.on("POST", path + "/cancel", {.body = dispatch_json(dispatch_id, "cancelled")});
  server_.on("DELETE", path, {.status = 204, .content_type = "text/plain"});
}

void FakeIntegrations::fail(const std::string& method, const std::string& path, int status,
                            const std::string& code, const std::string& detail) {
  nlohmann::json body = {{"code", code}, {"detail", detail}};
  server_.on(method, path, {.status = status, .body = body.dump()});
}

}  // namespace qx::testing
