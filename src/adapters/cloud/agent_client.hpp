// CloudAgentGateway: the cloud API's side of the agent-rails port. Each area of endpoints lives
// in a file of its own (agent_endpoints.cpp: the lane, drafts, journal entries and reference
// lists; banking_endpoints.cpp: the banking pass-through and the export); the operations no
// area has built yet keep the stub's unsupported answers.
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

  // AgentGateway: the lane, drafts, journal entries and reference lists (agent_endpoints.cpp)
  R<ports::AgentLane> lane_steps(std::string token, std::int64_t company_id,
                                 std::int64_t upload_id) override;
  R<ports::AgentDraftPage> staged_list(std::string token, std::int64_t company_id,
                                       ports::StagedFilter filter) override;
  R<ports::DraftRow> staged_row(std::string token, std::int64_t company_id,
                                std::int64_t draft_id) override;
  R<ports::ApproveResult> staged_approve_group(std::string token, std::int64_t company_id,
                                               std::vector<std::int64_t> ids) override;
  R<std::vector<ports::DraftRow>> staged_discard_group(std::string token, std::int64_t company_id,
                                                       std::vector<std::int64_t> ids) override;
  R<Json> journal_entry_read(std::string token, std::int64_t company_id,
                             std::int64_t journal_entry_id) override;
  R<std::string> journal_entry_post(std::string token, std::int64_t company_id,
                                    std::int64_t journal_entry_id) override;
  R<ports::DraftDetail> staged_detail(std::string token, std::int64_t company_id,
                                      std::int64_t draft_id) override;
  R<ports::DraftUpdateOutcome> staged_update(std::string token, std::int64_t company_id,
                                             std::int64_t draft_id, Json patch,
                                             std::optional<ports::LineOps> line_ops,
                                             std::optional<std::int64_t> version) override;
  R<ports::DraftRow> staged_undo(std::string token, std::int64_t company_id, std::int64_t draft_id,
                                 bool leave_in_tally) override;
  R<Json> card_ledger(std::string token, std::int64_t company_id,
                      std::optional<std::int64_t> account_id, std::optional<std::string> name,
                      std::string card_name) override;
  R<Json> tds_estimate(std::string token, std::int64_t company_id, std::int64_t section_id,
                       ports::QueryPairs query) override;
  R<Json> ref_data(std::string token, std::int64_t company_id, ports::RefKind kind,
                   std::string arg) override;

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

// RefRequest: the GET a reference list stands for: its path and query.
struct RefRequest {
  std::string path;
  ports::QueryPairs query;
};
// ref_request: the request of a list; `arg` is the search term, the party id or the voucher id.
RefRequest ref_request(ports::RefKind kind, std::string_view arg);

// staged_list_query: the query pairs of a draft filter ("per_page" at most 100).
ports::QueryPairs staged_list_query(const ports::StagedFilter& filter);

// staged_update_body: the body of a draft save, or the Rejected refusal decided before sending.
Result<Json, ports::CloudError> staged_update_body(const Json& patch,
                                                   const std::optional<ports::LineOps>& line_ops,
                                                   std::optional<std::int64_t> version);

}  // namespace qx::adapters::cloud
