#include "application/tally_link/active_company.hpp"

#include "application/tally_link/account_view.hpp"
#include "application/tally_link/push_state_view.hpp"
#include "application/tally_link/settings.hpp"
#include "telemetry/log.hpp"

namespace qx::app {
namespace {

constexpr std::string_view kTarget = "qx_application::commands::tally";

}  // namespace

Task<std::optional<ports::AuthCompany>> tally_active_company(const AppState& state) {
  auto active = co_await viewed_company_id(*state.vault);
  if (!active) co_return std::nullopt;
  auto companies = co_await auth_companies(state);
  if (const auto* c = find_company(companies, *active)) co_return *c;
  co_return std::nullopt;
}

Task<bool> stop_sync_before_switch(const AppState& state, std::int64_t new_company_id) {
  auto& vault = *state.vault;
  const std::string active = co_await active_company_id_text(vault);
  if (active.empty() || active == std::to_string(new_company_id)) co_return false;
  auto guid = co_await read_company_setting(vault, "company_guid");
  if (!guid) co_return false;
  std::string origin = co_await read_api_origin(vault);  // apart: see is_push_running
  ports::PushScope scope{active, std::move(origin), *guid};
  const LatestRun run = co_await read_latest_run(*state.push_store, std::move(scope));
  if (!run.running) co_return false;
  // The push engine's cancel is not part of this build: the running sync cannot be stopped
  // from here, so the switch goes on and says it stopped nothing.
  QX_WARN(kTarget, "could not stop the running sync before switching company",
          {"error", "the push engine's cancel is not available"}, {"bound_company", active},
          {"switching_to", new_company_id});
  co_return false;
}

Task<Result<CompanySwitch, AppError>> tally_set_active_company(const AppState& state,
                                                               std::int64_t company_id,
                                                               bool start_sync) {
  auto companies = co_await auth_companies(state);
  const auto* found = find_company(companies, company_id);
  if (!found) {
    companies = co_await refresh_companies(state);
    found = find_company(companies, company_id);
  }
  if (!found)
    co_return fail(AppError::invalid_input("QX-COMPANY-FORBIDDEN", "You don't have access to that company."));
  CompanySwitch reply;
  reply.company = *found;
  reply.stopped_sync = co_await stop_sync_before_switch(state, company_id);
  const bool written = co_await set_active_company(state, company_id);
  if (!written) co_return fail(AppError::internal("QX-ACTIVE-PERSIST"));
  if (start_sync) {
    // The push engine's session start is not part of this build: say so rather than answer
    // as though a sync had started.
    AppError error = AppError::internal("QX-SYNC-UNAVAILABLE");
    QX_WARN(kTarget, "sync did not start on opening the client", {"error", error.display()},
            {"company_id", company_id});
    reply.sync_start_error = error.display();
  }
  co_return reply;
}

}  // namespace qx::app
