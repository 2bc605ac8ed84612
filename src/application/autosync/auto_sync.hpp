// Auto-sync: the background task that keeps the cloud current with the linked Tally company's
// books without the user pressing anything. Every cycle it looks at the Tally link; it starts
// an automatic push run when the link has just become usable (the program started, Tally came
// back, the company was opened) and, at a slower pace, when Tally's alter ids have moved past
// the last sync's watermarks. It also runs a pending backfill re-import, stands by while
// documents are being posted into Tally, and holds back while the last run has failed batches
// that wait for the user. It never starts the first sync after a link: the linking flow does.
//
//   co_spawn(ex, app::autosync::auto_sync_task(state), detached);
//
// Reading Tally, refusing a second concurrent run and sending batches are the push engine's;
// this task only decides when to start a run and with which reason.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "application/app_state.hpp"
#include "application/push/push_run.hpp"
#include "common/task.hpp"

namespace qx::app::autosync {

struct AutoSyncTiming {
  std::chrono::milliseconds start_delay{3000};  // before the first cycle
  std::chrono::milliseconds interval{30000};    // from the end of one cycle to the next
};

// Quiet cycles that may pass between two full checks while the link stays ready.
inline constexpr std::uint32_t kQuietLimit = 20;

// CycleEnd: how a cycle ended.
enum class CycleEnd {
  StandBy,    // uploads are being posted into Tally: nothing else ran, nothing changed
  NotReady,   // no usable link, or the first sync after linking is still pending
  Quiet,      // ready, no transition, not yet time for a full check
  Busy,       // a run of this company still has unsent batches
  FullCheck,  // a backfill, a pause, a change check or a start was made
};

// CycleReport: what a cycle did, for tests and the log.
struct CycleReport {
  CycleEnd end = CycleEnd::NotReady;
  // The start that was tried: its reason (full re-sync for a backfill) and the session it
  // started (none when there was nothing to send or the start failed).
  std::optional<push::TriggerReason> reason;
  std::optional<Uuid> session;
};

// AutoSync: the values kept between cycles and one cycle of the task. Not thread-safe: the
// task runs one cycle at a time.
class AutoSync {
 public:
  explicit AutoSync(AppStatePtr state);

  // cycle: one cycle, without the wait that follows it.
  Task<CycleReport> cycle();

  std::uint32_t quiet_count() const { return quiet_count_; }

 private:
  Task<CycleReport> ready_cycle(bool transition);
  Task<void> run_backfill(const std::string& guid, CycleReport& report);
  Task<bool> failures_waiting();
  Task<bool> tally_changed();
  Task<void> start(push::TriggerReason reason, bool transition, CycleReport& report);
  void count_quiet();

  AppStatePtr state_;
  std::uint32_t quiet_count_ = kQuietLimit;  // so the first ready cycle makes a full check
  bool was_ready_ = false;
  bool reachable_before_ = false;
  bool first_cycle_ = true;
  // The company whose backfill was started but whose due mark the vault did not clear: the
  // next full check clears it again instead of starting the same re-import once more.
  std::optional<std::string> backfill_started_;
};

// auto_sync_task: the start delay, then a cycle every `interval` after the previous one
// ended, for ever. Never fails.
Task<void> auto_sync_task(AppStatePtr state, AutoSyncTiming timing = {});

}  // namespace qx::app::autosync
