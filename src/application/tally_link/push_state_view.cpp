#include "application/tally_link/push_state_view.hpp"

#include "application/tally_link/settings.hpp"
#include "ports/text_helpers.hpp"

namespace qx::app {
namespace {

// A failed batch is still being worked on until its dispatch status is one of these.
bool final_dispatch_status(const std::optional<std::string>& status) {
  if (!status) return false;
  for (std::string_view s :
       {"failed", "partial", "skipped", "replayed", "cancelled", "superseded", "coming_soon"})
    if (*status == s) return true;
  return false;
}

bool in_progress(const ports::PushBatch& b) {
  switch (b.state) {
    case ports::BatchState::Pending:
    case ports::BatchState::InFlight: return true;
    case ports::BatchState::Failed: return !final_dispatch_status(b.dispatch_status);
    default: return false;
  }
}

}  // namespace

Task<LatestRun> read_latest_run(ports::PushStore& store, ports::PushScope scope) {
  LatestRun run;
  auto finished = co_await store.last_finished_at(scope);
  if (finished) run.last_finished_at = *finished;
  auto session = co_await store.latest_session(std::move(scope));
  if (!session || !*session) co_return run;
  auto batches = co_await store.session_batches(**session);
  if (!batches) co_return run;
  for (const auto& b : *batches)
    if (in_progress(b)) run.running = true;
  co_return run;
}

Task<bool> is_push_running(const AppState& state, std::int64_t company_id,
                           std::optional<std::string> tally_company_guid) {
  // Awaited apart: GCC 12 miscompiles a co_await inside a braced initialiser.
  std::string origin = co_await read_api_origin(*state.vault);
  ports::PushScope scope{std::to_string(company_id), std::move(origin),
                         tally_company_guid.value_or(std::string())};
  const LatestRun run = co_await read_latest_run(*state.push_store, std::move(scope));
  co_return run.running;
}

}  // namespace qx::app
