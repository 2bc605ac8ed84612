// The Busy commands of the active company: its status, looking for Busy, saving and testing
// the Busy login, forgetting it, linking the company open in Busy, unlinking, and stopping,
// following and listing syncs. Each acts for the viewed company (none while the practice view
// is on) except `busy_detect`; the login and link changes hold the Busy activity claim.
//
//   auto status = co_await busy_connect(state, 981, " owner ", std::nullopt);  // keeps the
//                                                                              // saved password
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/busy_sync/busy_status.hpp"
#include "application/busy_sync/busy_text.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"

namespace qx::app {

// busy_company: the viewed company, or the no-active-company refusal.
Task<Result<std::int64_t, AppError>> busy_company(ports::CredentialVault& vault);

// The checks of the link form and of the year a sync reads.
Result<std::string, AppError> validate_busy_company_name(std::string_view name);
Result<BusyDate, AppError> parse_financial_year_from(std::string_view text);
Result<void, AppError> check_year_against_vouchers(const std::optional<std::string>& first,
                                                   const std::optional<std::string>& last,
                                                   BusyDate year_from);
Result<void, AppError> check_not_before_books_from(const std::optional<std::string>& books_from,
                                                   BusyDate year_from);
std::string busy_integration_name(std::string_view company_name);
// busy_not_ready_text: the QX-BUSY-NOT-READY refusal for a state, with the saved port (981
// when none is saved).
AppError busy_not_ready_text(BusyState state, std::optional<std::uint16_t> port);
// busy_not_ready_error: as busy_not_ready_text, with its own sentence when Busy runs but does
// not answer on the saved port.
// A read that failed for a reason of its own (too slow, cut off, unreadable, refused) is
// named by that reason, not as a Busy that does not answer.
AppError busy_not_ready_error(const BusyStatus& status,
                              const std::optional<ports::BusyError>& failure = std::nullopt);
// busy_is_ready: the state is ready, the company key is known and a login is saved.
bool busy_is_ready(const BusyAssessment& a);

// BusyIntegrationSearch: what the company's Busy integrations hold for a company key.
struct BusyIntegrationSearch {
  std::optional<ports::BusyConfig> match;
  std::optional<std::string> other_company;
  std::optional<std::int64_t> free;
};
Task<Result<BusyIntegrationSearch, AppError>> find_busy_integration(const AppState& state,
                                                                    std::int64_t company_id,
                                                                    const std::string& key);

Task<Result<BusyStatus, AppError>> busy_status_command(AppStatePtr state, bool recheck);
Task<ports::BusyDetection> busy_detect_command(AppStatePtr state);
Task<Result<BusyStatus, AppError>> busy_connect(AppStatePtr state, std::int64_t port,
                                                std::string user,
                                                std::optional<std::string> password);
Task<Result<void, AppError>> busy_forget(AppStatePtr state);
Task<Result<void, AppError>> busy_unlink(AppStatePtr state);
Task<Result<BusyStatus, AppError>> busy_link(AppStatePtr state, std::string company_name,
                                             std::string financial_year_from);
Task<Result<void, AppError>> busy_sync_cancel(AppStatePtr state);
Task<Result<std::optional<BusySyncSnapshot>, AppError>> busy_sync_status(AppStatePtr state);
// busy_sync_history: one page, newest first, the running sync on top of the first page;
// `limit` 0 or none gives 25, at most 100. A page runs past its size only to take the runs
// that share the start of its last row, so paging by that start skips none.
Task<Result<std::vector<ports::BusySyncRunRecord>, AppError>> busy_sync_history(
    AppStatePtr state, std::optional<std::uint32_t> limit, std::optional<std::string> before);
Json serialize_busy_sync_run(const ports::BusySyncRunRecord& run);

}  // namespace qx::app
