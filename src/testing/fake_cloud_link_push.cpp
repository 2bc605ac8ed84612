// The push side of the stateful integrations fake: session starts, watermark updates and the
// deletion of record batches by key, as the integrations service answers them.
#include "testing/fake_cloud_link.hpp"

namespace qx::testing {
namespace {

using nlohmann::json;

std::string percent_decoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

ScriptedReply invalid(const std::string& detail) {
  return {.status = 422, .body = json{{"code", "invalid"}, {"detail", detail}}.dump()};
}

}  // namespace

void FakeCloudLink::set_watermarks(std::int64_t integration_id, std::optional<std::int64_t> master,
                                   std::optional<std::int64_t> voucher) {
  std::lock_guard lk(mu_);
  auto& i = integrations_.at(integration_id);
  i.watermark_master = master;
  i.watermark_voucher = voucher;
}

std::optional<ScriptedReply> FakeCloudLink::push_route(Integration& i, const RecordedRequest& req,
                                                       const std::string& rest) {
  if (rest == "sessions" && req.method == "POST") {
    auto body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("session_id")) return invalid("session_id missing");
    i.sessions.push_back(body);
    return ScriptedReply{.status = 201, .body = json{{"session_id", body["session_id"]}}.dump()};
  }
  if (rest == "watermark" && req.method == "PATCH") {
    auto body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return invalid("body is not JSON");
    if (body.contains("last_synced_alterid_master") && body["last_synced_alterid_master"].is_number_integer())
      i.watermark_master = body["last_synced_alterid_master"].get<std::int64_t>();
    if (body.contains("last_synced_alterid_voucher") && body["last_synced_alterid_voucher"].is_number_integer())
      i.watermark_voucher = body["last_synced_alterid_voucher"].get<std::int64_t>();
    return config_reply(i);
  }
  const std::string prefix = "records/";
  if (rest.rfind(prefix, 0) == 0 && rest.find('/', prefix.size()) == std::string::npos && req.method == "DELETE") {
    i.deleted_batches.push_back(percent_decoded(rest.substr(prefix.size())));
    return ScriptedReply{.status = 404, .body = json{{"code", "not_found"}, {"detail", "no such batch"}}.dump()};
  }
  return std::nullopt;
}

}  // namespace qx::testing
