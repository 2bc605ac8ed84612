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

  // UploadsGateway: push registrations (push_registrations.cpp)
  R<std::vector<ports::RegistrationRefusal>> register_pushes(
      std::string token, std::int64_t company_id, std::int64_t integration_id,
      std::vector<ports::PushRegistration> registrations) override;
  R<Nothing> report_push_failure(std::string token, std::int64_t company_id,
                                 ports::PushFailureReport failure) override;

  // UploadsGateway: reconciliation manifest, runs and push requests (recon_endpoints.cpp)
  R<Nothing> send_recon_manifest(std::string token, std::int64_t company_id,
                                 ports::ManifestHeader header) override;
  R<Nothing> send_recon_chunk(std::string token, std::int64_t company_id,
                              ports::ManifestChunk chunk) override;
  R<std::vector<ports::PushRequest>> queued_push_requests(std::string token,
                                                          std::int64_t company_id,
                                                          std::int64_t integration_id) override;
  R<ports::PushRequestClaim> claim_push_request(std::string token, std::int64_t company_id,
                                                std::int64_t integration_id, std::string request_id,
                                                std::string device_id) override;
  R<Nothing> push_request_result(std::string token, std::int64_t company_id,
                                 std::int64_t integration_id, std::string request_id,
                                 std::string device_id, ports::PushRequestResult result) override;
  R<Json> recon_runs(std::string token, std::int64_t company_id, std::int64_t integration_id,
                     ports::QueryPairs filters) override;
  R<Json> recon_run(std::string token, std::int64_t company_id, std::string run_id,
                    ports::QueryPairs filters) override;
  R<Json> recon_item_action(std::string token, std::int64_t company_id, std::string item_id,
                            std::string action, std::optional<std::string> reason,
                            std::optional<Json> target) override;

 private:
  // send: one company-scoped request without query pairs.
  R<Json> send(std::string token, std::int64_t company_id, std::string method, std::string path,
               std::optional<Json> body) const;

  CloudClientPtr client_;
};

// link_event_body: the event as the cloud reads it; absent optional members are left out.
Json link_event_body(const ports::LinkEvent& event);

}  // namespace qx::adapters::cloud
