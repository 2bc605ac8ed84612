// CloudUploadsGateway: the cloud API's side of the uploads port. Each area of endpoints lives
// in a file of its own (tally_link_endpoints.cpp: ledger links, party ledgers, link events);
// the operations no area has built yet keep the signed-out stub's answers.
//
//   auto client = new_cloud_client(api_base_url(), http);
//   ports::UploadsGatewayPtr uploads = std::make_shared<CloudUploadsGateway>(*client);
#pragma once

#include <utility>

#include "adapters/cloud/company_request.hpp"
#include "ports/uploads_gateway.hpp"

namespace qx::adapters::cloud {

class CloudUploadsGateway : public ports::StubUploadsGateway {
 public:
  explicit CloudUploadsGateway(CloudClientPtr client) : client_(std::move(client)) {}

  // UploadsGateway: Tally link endpoints
  R<Nothing> save_ledger_links(std::string token, std::int64_t company_id,
                               std::vector<ports::LedgerLink> links) override;
  R<std::map<std::string, std::string>> party_ledgers(std::string token,
                                                      std::int64_t company_id) override;
  R<Nothing> save_party_ledger(std::string token, std::int64_t company_id, std::string gstin,
                               std::string ledger_name) override;
  R<Nothing> record_link_event(std::string token, std::int64_t company_id,
                               ports::LinkEvent event) override;

 private:
  // send: one company-scoped request without query pairs.
  R<Json> send(std::string token, std::int64_t company_id, std::string method, std::string path,
               std::optional<Json> body) const;

  CloudClientPtr client_;
};

// link_event_body: the event as the cloud reads it; absent optional members are left out.
Json link_event_body(const ports::LinkEvent& event);

}  // namespace qx::adapters::cloud
