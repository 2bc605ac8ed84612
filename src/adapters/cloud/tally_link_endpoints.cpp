// The uploads port's Tally link endpoints: which Tally ledger stands for each cloud account,
// the party ledgers remembered per GSTIN, and the link's event log.
#include "adapters/cloud/uploads_client.hpp"

namespace qx::adapters::cloud {

using ports::CloudError;

Json link_event_body(const ports::LinkEvent& e) {
  Json body = Json::object();
  body["event"] = e.event;
  body["tally_company_name"] = e.tally_company_name;
  body["tally_company_guid"] = e.tally_company_guid;
  if (e.integration_id) body["integration_id"] = *e.integration_id;
  if (e.previous_qx_company_id) body["previous_qx_company_id"] = *e.previous_qx_company_id;
  if (e.previous_tally_company_name)
    body["previous_tally_company_name"] = *e.previous_tally_company_name;
  if (e.previous_tally_guid) body["previous_tally_guid"] = *e.previous_tally_guid;
  body["device_id"] = e.device_id;
  if (e.reason) body["reason"] = *e.reason;
  if (e.code) body["code"] = *e.code;
  return body;
}

auto CloudUploadsGateway::send(std::string token, std::int64_t company_id, std::string method,
                               std::string path, std::optional<Json> body) const -> R<Json> {
  ports::QueryPairs none;
  co_return co_await send_company_request(*client_, std::move(method), std::move(path),
                                          std::move(token), company_id, std::move(none),
                                          std::move(body));
}

auto CloudUploadsGateway::save_ledger_links(std::string token, std::int64_t company_id,
                                            std::vector<ports::LedgerLink> links) -> R<Nothing> {
  Json list = Json::array();
  for (const auto& l : links) {
    Json item = Json::object();
    item["account_id"] = l.account_id;
    item["ledger_name"] = l.ledger_name;
    list.push_back(std::move(item));
  }
  Json body = Json::object();
  body["links"] = std::move(list);
  auto sent =
      co_await send(std::move(token), company_id, "PUT", "/tally/ledger_links", std::move(body));
  if (!sent) co_return fail(std::move(sent).error());
  co_return Nothing{};
}

auto CloudUploadsGateway::party_ledgers(std::string token, std::int64_t company_id)
    -> R<std::map<std::string, std::string>> {
  auto got =
      co_await send(std::move(token), company_id, "GET", "/tally/party_ledgers", std::nullopt);
  if (!got) co_return fail(std::move(got).error());
  std::map<std::string, std::string> out;
  // A reply of another shape is no error: it names no party ledger.
  if (got->is_object()) {
    auto data = got->find("data");
    if (data != got->end() && data->is_object())
      for (auto it = data->begin(); it != data->end(); ++it)
        if (it.value().is_string()) out[it.key()] = it.value().get<std::string>();
  }
  co_return out;
}

auto CloudUploadsGateway::save_party_ledger(std::string token, std::int64_t company_id,
                                            std::string gstin, std::string ledger_name)
    -> R<Nothing> {
  Json body = Json::object();
  body["gstin"] = std::move(gstin);
  body["ledger_name"] = std::move(ledger_name);
  auto sent =
      co_await send(std::move(token), company_id, "PUT", "/tally/party_ledgers", std::move(body));
  if (!sent) co_return fail(std::move(sent).error());
  co_return Nothing{};
}

auto CloudUploadsGateway::record_link_event(std::string token, std::int64_t company_id,
                                            ports::LinkEvent event) -> R<Nothing> {
  auto sent = co_await send(std::move(token), company_id, "POST", "/tally/link_events",
                            link_event_body(event));
  if (!sent) co_return fail(std::move(sent).error());
  co_return Nothing{};
}

}  // namespace qx::adapters::cloud
