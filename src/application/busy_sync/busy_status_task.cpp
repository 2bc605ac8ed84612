/*
 * Starts and runs the background work that follows a ready status. start_busy_background_checks
 * picks the Tally check for a company without a link and the heartbeat for one with a link, and
 * claims the time slot in the shared runtime before it spawns the task. The tasks run detached, so
 * they report only through the runtime, the vault and the log.
 */
#include "application/busy_sync/busy_status_task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "application/tally_link/settings.hpp"
#include "common/race.hpp"
#include "common/text/white_space.hpp"
#include "common/version.hpp"
#include "telemetry/log.hpp"

namespace qx::app {
namespace {

namespace asio = boost::asio;
using std::chrono::steady_clock;
constexpr std::string_view kStatusTarget = "qx_application::busy::status";

// The limit is exclusive: an entry 299 seconds old is young, one of 300 seconds is not. A time
// later than now also counts as young.
bool young(steady_clock::time_point stored, steady_clock::time_point now) {
  return stored > now || now - stored < std::chrono::seconds(300);
}

}  // namespace

void start_busy_background_checks(const boost::asio::any_io_executor& ex, const AppStatePtr& state,
                                  std::int64_t company_id, BusyStatusFacts status,
                                  std::optional<BusyLinkRecord> link,
                                  steady_clock::time_point now) {
  if (!status.ready) return;
  auto& runtime = *state->busy_runtime;
  if (!link) {
    if (status.tally_linked) return;
    // Looks up and claims the slot in one call to the runtime, so two polls cannot both start a
    // check. The time is set at the start, so a failed check also waits out the 300 seconds.
    const bool start = runtime.with([&](BusyRuntime& r) {
      auto it = r.tally_linked.find(company_id);
      if (it != r.tally_linked.end() && young(it->second.first, now)) return false;
      // Carries the earlier answer over, so it stays readable while the new check runs and
      // survives if that check fails.
      std::optional<bool> flag;
      if (it != r.tally_linked.end()) flag = it->second.second;
      r.tally_linked[company_id] = {now, flag};
      return true;
    });
    if (start) asio::co_spawn(ex, check_tally_link_task(state, company_id), asio::detached);
    return;
  }
  const bool start = runtime.with([&](BusyRuntime& r) {
    auto it = r.heartbeat_times.find(company_id);
    if (it != r.heartbeat_times.end() && young(it->second, now)) return false;
    r.heartbeat_times[company_id] = now;
    return true;
  });
  if (start) asio::co_spawn(ex, busy_heartbeat_task(state, company_id, *link), asio::detached);
}

// One integration that names a Tally company settles the answer as true. False is recorded only
// after the whole list has been read.
Task<void> check_tally_link_task(AppStatePtr state, std::int64_t company_id) {
  auto ids = co_await state->integrations->list_integrations(company_id);
  if (!ids) co_return;
  bool linked = false;
  for (const auto& item : *ids) {
    auto config = co_await state->integrations->config(item.id, company_id);
    if (!config) {
      using K = ports::IntegrationsError::Kind;
      // These integrations are gone and cannot hold a link. Any other error ends the check without
      // an answer, since the unread one might be linked.
      if (config.error().kind() == K::NotFound || config.error().kind() == K::IntegrationUnlinked)
        continue;
      co_return;
    }
    if (config->tally_company_name && !text::is_blank(*config->tally_company_name)) {
      linked = true;
      break;
    }
  }
  state->busy_runtime->with([&](BusyRuntime& r) {
    if (r.activity && r.claimed_generation != r.generation) return;
    r.tally_linked[company_id] = {steady_clock::now(), linked};
  });
}

Task<void> busy_heartbeat_task(AppStatePtr state, std::int64_t company_id, BusyLinkRecord link,
                               std::chrono::milliseconds limit) {
  const std::string machine = co_await ensure_machine_id(*state);
  const std::string version(kAppVersion);  // lives while the call, started below, runs
  auto beat = state->busy_ingest->heartbeat(link.integration_id, company_id, version, machine);
  auto first = co_await within(std::move(beat), limit);
  // An empty result means the time limit passed, while a failure reported by the service is inside
  // the answer.
  if (!first) {
    QX_DEBUG(kStatusTarget, "Busy heartbeat timed out", {"company_id", company_id});
    co_return;
  }
  auto& answer = *first;
  if (!answer) {
    QX_DEBUG(kStatusTarget, "Busy heartbeat failed", {"error", answer.error().display()},
             {"company_id", company_id});
    co_return;
  }
  if (!answer->busy_company_key || *answer->busy_company_key != link.company_key) co_return;
  // The link may have been removed during the wait, and a date must not be saved for it then.
  auto still = co_await read_busy_company_setting(*state->vault, company_id, "integration_id");
  if (!still) co_return;
  auto saved = co_await read_busy_company_setting(*state->vault, company_id, "books_from");
  if (!answer->books_from || saved == answer->books_from) co_return;
  // One the vault refuses still differs at the next look, which writes it again.
  if (!co_await write_busy_company_setting(*state->vault, company_id, "books_from",
                                           *answer->books_from))
    QX_WARN(kStatusTarget, "the Busy books-from date could not be saved; the next look saves it",
            {"company_id", company_id});
}

}  // namespace qx::app
