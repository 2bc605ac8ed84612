// The Busy sync commands: start a sync of the active company in the background, and read its
// live record (or the last one this app run kept for the company).
#include "application/busy_sync/busy_sync_run.hpp"
#include "application/tally_link/settings.hpp"
#include "desktop/ipc/app_state_call.hpp"
#include "desktop/ipc/dispatcher.hpp"

namespace qx::desktop::ipc {

Task<void> cmd_busy_sync_start(CommandCall& call) {
  QX_ARG(bool full, call.boolean("full"));
  auto state = app_state_of(call);
  if (!state) co_return;
  auto company = co_await app::read_active_company_id(*state->vault);
  if (!company)
    co_return reject_app_error(
        call, app::AppError::invalid_input("QX-BUSY-NO-ACTIVE-COMPANY",
                                           "Choose a Quorvane company first, then open Busy."));
  auto started = co_await app::start_busy_sync(state, *company, full);
  if (!started) co_return reject_app_error(call, std::move(started).error());
  call.resolve(app::serialize_busy_sync_snapshot(*started));
}

Task<void> cmd_busy_sync_status(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  auto company = co_await app::read_active_company_id(*state->vault);
  if (!company) co_return call.resolve(nullptr);
  auto snapshot = app::busy_sync_snapshot_of(*state->busy_runtime, *company);
  if (!snapshot) co_return call.resolve(nullptr);
  call.resolve(app::serialize_busy_sync_snapshot(*snapshot));
}

}  // namespace qx::desktop::ipc
