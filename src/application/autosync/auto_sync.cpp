/*
 * Decides in each cycle whether to start a push run and with which reason. A cycle passes its
 * gates in order: recent posting, the link's state, a pending first sync, the quiet count, and a
 * run still sending. Only then does it take one of a backfill, a start for a new link, a pause for
 * failures or a change check. The members describe the previous cycle while the decision is made
 * and are updated after it, so that order must stay.
 */
#include "application/autosync/auto_sync.hpp"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <limits>

#include "application/push/push_keys.hpp"
#include "application/push/push_vault.hpp"
#include "application/push/run_summary.hpp"
#include "application/tally_link/link_status.hpp"
#include "application/tally_link/settings.hpp"
#include "application/uploads/posting_state.hpp"
#include "telemetry/log.hpp"

namespace qx::app::autosync {
namespace {

// The task belongs to the desktop program's main module.
constexpr std::string_view kTarget = "quorvane_desktop_lib";

std::string code_of(const AppError& error) { return std::string(error.code()); }

}  // namespace

AutoSync::AutoSync(AppStatePtr state) : state_(std::move(state)) {}

// Stops at the maximum instead of wrapping to 0, which would put off a due full check by another
// kQuietLimit cycles. Busy cycles can take the count past the limit.
void AutoSync::count_quiet() {
  if (quiet_count_ < std::numeric_limits<std::uint32_t>::max()) ++quiet_count_;
}

Task<CycleReport> AutoSync::cycle() {
  // Leaves before any member is written, so a link that becomes ready during the posting is still
  // seen as a transition afterwards.
  if (posted_recently(*state_->posting, state_->clock->now())) {
    QX_DEBUG(kTarget, "auto-sync: bulk push in progress \u2014 standing by");
    co_return CycleReport{.end = CycleEnd::StandBy};
  }
  const LinkStatus status = co_await probe_link_status(*state_);
  bool ready = status.gate == GateState::Matched;
  if (ready) {
    // The first sync after a link is the linking flow's to start.
    const bool first_pending = co_await is_first_sync_pending(*state_->vault);
    // A pending first sync counts as not ready, so the first cycle after the mark goes is a
    // transition.
    ready = !first_pending;
  }
  CycleReport report;
  if (ready) {
    report = co_await ready_cycle(!was_ready_);
  }
  // Set only after ready_cycle, which reads the old values. A transition is used up even if its
  // start failed; the next try then comes from a full check.
  was_ready_ = ready;
  reachable_before_ = status.tally_reachable;
  first_cycle_ = false;
  co_return report;
}

Task<CycleReport> AutoSync::ready_cycle(bool transition) {
  CycleReport report;
  // The count starts at 20, so the first ready cycle passes. A full check sets it to 0, the next
  // 20 cycles end here and the 21st checks again: at the default interval, at least 21 x 30 s, or
  // ten and a half minutes.
  if (!transition && quiet_count_ < kQuietLimit) {
    count_quiet();
    report.end = CycleEnd::Quiet;
    co_return report;
  }
  const auto running = co_await push::latest_push_session(*state_);
  if (running) {
    // A transition seen while a run is sending is used up: the run carries the change.
    count_quiet();
    // The count is not reset here. At 20 it becomes 21 and the next cycle looks again; a
    // transition met at 3 leaves 4, and quiet cycles follow.
    report.end = CycleEnd::Busy;
    co_return report;
  }
  report.end = CycleEnd::FullCheck;
  const auto guid = co_await read_company_setting(*state_->vault, "company_guid");
  bool backfill = false;
  if (guid) backfill = co_await push::read_backfill_due(*state_->vault, *guid);
  // A due backfill takes the place of the transition's own start and is not held back by failed
  // batches.
  if (backfill) {
    co_await run_backfill(*guid, report);
  } else if (transition) {
    // Both members still hold the cycle before. Not ready but reachable then means that only the
    // company was missing; not reachable means Tally itself has come back.
    const push::TriggerReason reason = first_cycle_        ? push::TriggerReason::AppOpened
                                       : reachable_before_ ? push::TriggerReason::CompanyOpened
                                                           : push::TriggerReason::TallyReconnected;
    co_await start(reason, true, report);
  } else {
    // Asked only without a transition: a link that has just become ready starts a run even if the
    // last one left failures.
    const bool waiting = co_await failures_waiting();
    if (waiting) {
      QX_DEBUG(kTarget, "auto-sync: paused \u2014 last sync has failures awaiting the user");
    } else {
      const bool changed = co_await tally_changed();
      if (changed) {
        co_await start(push::TriggerReason::TallyChanged, false, report);
      } else {
        QX_TRACE(kTarget, "auto-sync: no changes since last sync");
      }
    }
  }
  // Applies to failed starts too, so a failing start is not repeated in every cycle.
  quiet_count_ = 0;
  co_return report;
}

Task<void> AutoSync::run_backfill(const std::string& guid, CycleReport& report) {
  // The re-import for this company has already been started and only its mark is left. If clearing
  // fails again the value stays, and the next full check retries.
  if (backfill_started_ == guid) {
    if (co_await push::clear_backfill_due(*state_->vault, guid)) {
      backfill_started_.reset();
      QX_INFO(kTarget, "backfill re-import: its due mark is cleared");
    }
    co_return;
  }
  // Set before the attempt, so a report with a reason and no session means a start was tried.
  report.reason = push::TriggerReason::FullResync;
  auto started = co_await push::start_push(*state_, *state_->events, push::PushMode::FullResync,
                                           push::TriggerReason::FullResync);
  if (!started) {
    QX_DEBUG(kTarget, "backfill re-import failed", {"code", code_of(started.error())});
    co_return;  // the entry stays: tried again at the next full check
  }
  // Cleared only once the start has succeeded, since clearing it earlier would lose the backfill
  // on an error. Having nothing to send counts as success.
  if (!co_await push::clear_backfill_due(*state_->vault, guid)) {
    QX_WARN(kTarget,
            "backfill re-import started, but its due mark could not be cleared — "
            "cleared at the next full check");
    backfill_started_ = guid;
  }
  if (*started) {
    report.session = **started;
    QX_INFO(kTarget, "backfill re-import started", {"session", (*started)->to_string()});
  } else {
    QX_DEBUG(kTarget, "backfill re-import: nothing to send");
  }
}

// Settings or sessions that can't be read mean no pause. One batch done and one retryable gives
// true; with a third still in progress it is false.
Task<bool> AutoSync::failures_waiting() {
  auto& vault = *state_->vault;
  auto guid = co_await read_company_setting(vault, "company_guid");
  if (!guid) co_return false;
  std::string company = co_await active_company_id_text(vault);
  std::string origin = co_await read_api_origin(vault);
  ports::PushScope scope{std::move(company), std::move(origin), std::move(*guid)};
  auto latest = co_await state_->push_store->latest_session(std::move(scope));
  if (!latest || !*latest) co_return false;
  auto batches = co_await state_->push_store->session_outline(**latest);  // no records
  if (!batches || batches->empty()) co_return false;
  const bool all_finished = std::ranges::none_of(*batches, push::batch_in_progress);
  co_return all_finished&& std::ranges::any_of(*batches, push::is_retryable_batch);
}

// Any value that can't be read gives false, so a run is not started on a guess.
Task<bool> AutoSync::tally_changed() {
  auto& vault = *state_->vault;
  const auto name = co_await read_company_setting(vault, "company_name");
  const auto integration = co_await bound_integration_id(vault);
  const auto guid = co_await read_company_setting(vault, "company_guid");
  if (!name || !integration || !guid) co_return false;
  auto alter = co_await state_->tally->max_alter_ids(*name);
  if (!alter) co_return false;
  const auto company = co_await bound_company_id(vault);
  if (!company) co_return false;
  auto config = co_await state_->integrations->config(*integration, *company);
  if (!config) co_return false;
  const push::Watermarks marks = co_await push::read_local_watermarks(
      vault, *guid, config->last_synced_alterid_master, config->last_synced_alterid_voucher);
  // Compares for difference, not for growth: a master id of 120 against a mark of 150 also counts
  // as a change.
  co_return alter->master != marks.master || alter->voucher != marks.voucher;
}

Task<void> AutoSync::start(push::TriggerReason reason, bool transition, CycleReport& report) {
  report.reason = reason;
  // The outer result is the error, the inner optional is empty when there is nothing to send. In
  // both cases the report keeps its reason without a session.
  auto started = co_await push::start_push(*state_, *state_->events, push::PushMode::Auto, reason);
  if (!started) {
    QX_DEBUG(kTarget, "auto-sync failed", {"code", code_of(started.error())});
    co_return;
  }
  if (!*started) {
    QX_DEBUG(kTarget, "auto-sync: nothing new to send", {"transition", transition});
    co_return;
  }
  report.session = **started;
  QX_INFO(kTarget, "auto-sync started", {"session", (*started)->to_string()},
          {"transition", transition}, {"reason", std::string(push::to_text(reason))});
}

Task<void> auto_sync_task(AppStatePtr state, AutoSyncTiming timing) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  timer.expires_after(timing.start_delay);
  co_await timer.async_wait(boost::asio::use_awaitable);
  // Lives as long as the coroutine, so its counts and flags carry over from one cycle to the next.
  AutoSync sync(std::move(state));
  for (;;) {
    (void)co_await sync.cycle();
    timer.expires_after(timing.interval);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

}  // namespace qx::app::autosync
