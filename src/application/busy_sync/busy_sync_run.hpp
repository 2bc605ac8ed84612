// The Busy sync run: the task that carries one sync of the company linked to Busy from start
// to end (session reports, the sync memory, the read-and-send pass, what is still sent when
// Busy stops answering part-way, the final state, the link record, the history entry, the
// live record), and its start from a command.
//
//   auto snapshot = co_await start_busy_sync(state, company_id, /*full=*/false);
//   // the run goes on as a task of its own; busy_sync_snapshot_of(...) follows it
#pragma once

#include <cstdint>
#include <memory>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/busy_sync/busy_sync_context.hpp"
#include "common/result.hpp"
#include "common/task.hpp"

namespace qx::app {

// run_busy_sync: the task body. `claim` is given back at the end, however the run ends.
Task<void> run_busy_sync(std::shared_ptr<BusySyncRunState> context, BusyActivityGuard claim);

// start_busy_sync: checks the company's saved login and link, claims the Busy link, installs
// the live record and starts the run without waiting for it; answers the live record.
Task<Result<BusySyncSnapshot, AppError>> start_busy_sync(AppStatePtr state, std::int64_t company_id,
                                                         bool full, BusyTimings timings = {});

// BusySyncTotals: what the history and the finish report count.
struct BusySyncTotals {
  std::uint64_t read = 0, sent = 0, created = 0, updated = 0, deleted = 0, skipped = 0, failed = 0;
};
BusySyncTotals busy_run_totals(const BusySyncRunState& c);
BusySyncState busy_final_state(const BusySyncRunState& c, const BusyStepOutcome& outcome);

}  // namespace qx::app
