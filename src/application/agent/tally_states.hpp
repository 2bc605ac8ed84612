// Where the records an upload became stand with Tally (`agent_tally_states`), and the undo of a
// journal entry sent to Tally (`agent_remove_journal_from_tally`): its voucher deleted in
// Tally, any waiting registration dropped, the cloud told it is no longer in Tally.
//
//   auto states = co_await agent::agent_tally_states(*state, company_id, {{"journal_entry", 7}});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"

namespace qx::app::agent {

struct AgentRecordRef {
  std::string kind;
  std::int64_t resource_id = 0;
};

struct RecordTallyState {
  std::string kind;
  std::int64_t resource_id = 0;
  std::string state = "not_sent";  // "not_sent", "in_tally", "failed" or "blocked"
  std::optional<std::string> reason;
  std::optional<std::string> fix;  // "post_journal" for a draft journal entry
  std::optional<std::string> tally_voucher_number;
  std::optional<std::string> pushed_at;
};

// tally_state_from_record: the state a cloud record's own status and Tally facts give.
RecordTallyState tally_state_from_record(RecordTallyState initial, const Json& record);
RecordTallyState record_gone_state(RecordTallyState initial);
// journal_voucher_type_of: the pushed voucher's type as the cloud keeps it, else "Journal".
std::string journal_voucher_type_of(const Json& entry);

Task<Result<std::vector<RecordTallyState>, AppError>> agent_tally_states(
    const AppState& state, std::int64_t company_id, std::vector<AgentRecordRef> records);
// agent_remove_journal_from_tally: true when Tally held the voucher and deleted it.
Task<Result<bool, AppError>> agent_remove_journal_from_tally(AppStatePtr state,
                                                             std::int64_t company_id,
                                                             std::int64_t journal_entry_id);

}  // namespace qx::app::agent
