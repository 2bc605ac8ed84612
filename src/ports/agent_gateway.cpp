#include "ports/agent_gateway.hpp"

namespace qx::ports {
namespace {

std::unexpected<CloudError> unsupported(std::string_view operation) {
  return qx::fail(CloudError::rejected(unsupported_text(operation)));
}

}  // namespace

// AgentGateway defaults

auto AgentGateway::staged_detail(std::string, std::int64_t, std::int64_t) -> R<DraftDetail> {
  co_return unsupported("staged_detail");
}

auto AgentGateway::staged_update(std::string, std::int64_t, std::int64_t, Json,
                                 std::optional<LineOps>, std::optional<std::int64_t>)
    -> R<DraftUpdateOutcome> {
  co_return unsupported("staged_update");
}

auto AgentGateway::staged_undo(std::string, std::int64_t, std::int64_t, bool) -> R<DraftRow> {
  co_return unsupported("staged_undo");
}

auto AgentGateway::card_ledger(std::string, std::int64_t, std::optional<std::int64_t>,
                               std::optional<std::string>, std::string) -> R<Json> {
  co_return unsupported("card_ledger");
}

auto AgentGateway::tds_estimate(std::string, std::int64_t, std::int64_t, QueryPairs) -> R<Json> {
  co_return unsupported("tds_estimate");
}

auto AgentGateway::ref_data(std::string, std::int64_t, RefKind, std::string) -> R<Json> {
  co_return unsupported("ref_data");
}

auto AgentGateway::books_read(std::string, std::int64_t, BooksRead, QueryPairs) -> R<Json> {
  co_return unsupported("books_read");
}

auto AgentGateway::books_delete(std::string, std::int64_t, BooksRecord, std::optional<std::string>)
    -> R<Json> {
  co_return unsupported("books_delete");
}

auto AgentGateway::banking_call(std::string, std::int64_t, const BankingCall&, QueryPairs, Json)
    -> R<BankingReply> {
  co_return unsupported("banking_call");
}

auto AgentGateway::banking_export(std::string, std::int64_t, std::string, QueryPairs) -> R<Bytes> {
  co_return unsupported("banking_export");
}

// StubAgentGateway

auto StubAgentGateway::lane_steps(std::string, std::int64_t, std::int64_t) -> R<AgentLane> {
  co_return unsupported("lane_steps");
}

auto StubAgentGateway::staged_list(std::string, std::int64_t, StagedFilter) -> R<AgentDraftPage> {
  co_return unsupported("staged_list");
}

auto StubAgentGateway::staged_row(std::string, std::int64_t, std::int64_t) -> R<DraftRow> {
  co_return unsupported("staged_row");
}

auto StubAgentGateway::staged_approve_group(std::string, std::int64_t, std::vector<std::int64_t>)
    -> R<ApproveResult> {
  co_return unsupported("staged_approve_group");
}

auto StubAgentGateway::staged_discard_group(std::string, std::int64_t, std::vector<std::int64_t>)
    -> R<std::vector<DraftRow>> {
  co_return unsupported("staged_discard_group");
}

auto StubAgentGateway::journal_entry_read(std::string, std::int64_t, std::int64_t) -> R<Json> {
  co_return unsupported("journal_entry_read");
}

auto StubAgentGateway::journal_entry_post(std::string, std::int64_t, std::int64_t)
    -> R<std::string> {
  co_return unsupported("journal_entry_post");
}

}  // namespace qx::ports
