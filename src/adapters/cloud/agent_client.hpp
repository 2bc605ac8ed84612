// CloudAgentGateway: the cloud API's side of the agent-rails port. Each area of endpoints lives
// in a file of its own (banking_endpoints.cpp: the banking pass-through and the export); the
// operations no area has built yet keep the signed-out stub's answers.
//
//   auto client = new_cloud_client(api_base_url(), http);
//   ports::AgentGatewayPtr agent = std::make_shared<CloudAgentGateway>(*client);
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "adapters/cloud/company_request.hpp"
#include "ports/agent_gateway.hpp"
#include "ports/banking_call.hpp"

namespace qx::adapters::cloud {

// BankingWaits: how long a banking call waits for its answer: the ordinary routes, the five
// long ones and the export. Tests shorten them; the program keeps the defaults.
struct BankingWaits {
  std::chrono::milliseconds ordinary = ports::kBankingTimeout;
  std::chrono::milliseconds long_routes = ports::kBankingLongTimeout;
  std::chrono::milliseconds export_file = ports::kBankingLongTimeout;
};

class CloudAgentGateway : public ports::StubAgentGateway {
 public:
  explicit CloudAgentGateway(CloudClientPtr client, BankingWaits waits = {})
      : client_(std::move(client)), waits_(waits) {}

  // AgentGateway: banking (banking_endpoints.cpp)
  R<ports::BankingReply> banking_call(std::string token, std::int64_t company_id,
                                      const ports::BankingCall& call, ports::QueryPairs query,
                                      Json body) override;
  R<ports::Bytes> banking_export(std::string token, std::int64_t company_id, std::string format,
                                 ports::QueryPairs query) override;

  // AgentGateway: the company's books (books_endpoints.cpp)
  R<Json> books_read(std::string token, std::int64_t company_id, ports::BooksRead what,
                     ports::QueryPairs query) override;
  R<Json> books_delete(std::string token, std::int64_t company_id, ports::BooksRecord record,
                       std::optional<std::string> note) override;

 private:
  CloudClientPtr client_;
  BankingWaits waits_;
};

// BankingRequestSpec: the one request a banking operation stands for.
struct BankingRequestSpec {
  std::string path;  // under "/api/v1"; ids and keys already checked
  std::chrono::seconds timeout{ports::kBankingTimeout};
  std::string_view method;
  std::span<const std::string_view> allowed_query;
  bool sends_body = false;
};

// books_read_path, books_delete_request: the path (under "/api/v1") of a books read, and the
// path and body of a books delete (a note of blanks counts as none).
std::string books_read_path(const ports::BooksRead& what);
std::pair<std::string, std::optional<Json>> books_delete_request(
    const ports::BooksRecord& record, const std::optional<std::string>& note);

// banking_request_spec: the route of a call for a company; none when an id is below 1, a key
// is not a safe path segment, or company_show is asked for a company below 1.
std::optional<BankingRequestSpec> banking_request_spec(const ports::BankingCall& call,
                                                       std::int64_t company_id);

// allowed_query_pairs: the pairs whose name is exactly one of `names` and whose value is not
// blank once trimmed; the caller's order, repeats and untrimmed values are kept.
ports::QueryPairs allowed_query_pairs(const ports::QueryPairs& pairs,
                                      std::span<const std::string_view> names);

}  // namespace qx::adapters::cloud
