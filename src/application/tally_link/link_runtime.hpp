// LinkRuntime: the Tally link's process-wide memory, one per application state: the push-run
// lock and its cancel flag, the count of link changes under way, and the short-lived kept
// answers (the file holders of a Tally file, the last link status, the last connection
// check). Each kept answer sits behind its own lock, taken for one copy in or out and never
// across an await.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "application/tally_link/link_records.hpp"
#include "application/tally_link/push_run_lock.hpp"
#include "common/guarded.hpp"
#include "common/json.hpp"
#include "common/wake_signal.hpp"
#include "ports/integrations_records.hpp"
#include "ports/push_store.hpp"

namespace qx::app {

// KeptFileHolders: the integrations service's answer for one Tally file, asked for one company.
struct KeptFileHolders {
  std::string guid;
  std::int64_t left_out_company = 0;
  std::vector<ports::FileHolder> holders;
  std::chrono::steady_clock::time_point fetched_at;
};

template <class T>
struct Kept {
  T value;
  std::chrono::system_clock::time_point kept_at;
};

// ReadProgress: what the push run holding the lock is doing, for the status while it reads
// Tally: its batches are held back until the read ends, so no batch row can tell yet.
struct ReadProgress {
  std::string session_id;
  std::string phase;               // "masters", "vouchers", "proof", "storing"
  std::uint32_t window_index = 0;  // the month being read, from 1
  std::uint32_t window_count = 0;
  std::uint64_t vouchers_read = 0;
  std::uint64_t records_stored = 0;
  std::uint64_t batches_stored = 0;
  std::chrono::system_clock::time_point started_at;
};

// RunEnd: how the last run whose read began ended, whoever started it (a command, the
// auto-sync, a company switch), for the status once its read is over: "stored" (its batches are
// queued), "nothing" (nothing to send) or "failed", with the failure in its IPC form.
struct RunEnd {
  std::string session_id;
  std::string outcome;
  Json error;  // null unless failed
};

// RunEnds: the ends of the last few runs whose read began or that a start joined while their
// batches were sent, newest first, so a start learns its own run's end by its session id
// however many runs began after it (the auto-sync's run can begin a moment after a "Sync now"
// found nothing to send). Held in memory only: enough for a screen that waits on the run it
// started.
struct RunEnds {
  static constexpr std::size_t kKept = 8;
  std::vector<RunEnd> newest_first;

  // record: `end` becomes the newest; an earlier end of the same run is dropped, and the
  // oldest beyond kKept.
  void record(RunEnd end) {
    std::erase_if(newest_first, [&](const RunEnd& e) { return e.session_id == end.session_id; });
    newest_first.insert(newest_first.begin(), std::move(end));
    if (newest_first.size() > kKept) newest_first.resize(kKept);
  }
  // keep: `end` becomes the newest unless an end of the same run is kept already.
  void keep(RunEnd end) {
    if (std::ranges::none_of(newest_first,
                             [&](const RunEnd& e) { return e.session_id == end.session_id; }))
      record(std::move(end));
  }
  std::optional<RunEnd> latest() const {
    if (newest_first.empty()) return std::nullopt;
    return newest_first.front();
  }
};

// WorkerStall: why the push worker cannot move the queue while it waits to try again, for the
// status: "disk_full" (the store refuses to write its claims or outcomes), since when.
struct WorkerStall {
  std::string reason;
  std::chrono::system_clock::time_point since;
};

// UnsentWatermark: how far a company's books were sent, which the cloud has not taken yet (its
// answer refused it or never came), kept to send again until it does. One per company GUID's
// first 8 characters, as the "push." entries; `saved` once the vault holds this copy.
struct UnsentWatermark {
  std::int64_t integration_id = 0;
  std::string session_id;  // the run that moved it last
  std::optional<std::int64_t> master;
  std::optional<std::int64_t> voucher;
  std::string error;                            // the last refusal, in its display form
  std::chrono::system_clock::time_point since;  // the first refusal
  std::uint32_t attempts = 0;                   // sends refused so far
  std::chrono::steady_clock::time_point next_try;
  bool saved = false;
  bool taken = false;  // the cloud took it; only the vault's copy is left to remove
};

// UnsavedForget: what the vault did not take when a link the server no longer has was
// forgotten here: the notice to write, and whether the first-sync marker still waits to be
// removed.
struct UnsavedForget {
  std::optional<std::string> notice;
  bool marker = false;
};

// WorkerGate: lets the program's stop end the push worker before the store closes. A pass
// begins only while the gate is open; `close` shuts it and waits for the pass in hand.
class WorkerGate {
 public:
  // begin_pass: false once the gate is closed (the worker ends); else a pass is in hand until
  // end_pass.
  bool begin_pass() {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    in_pass_ = true;
    return true;
  }
  void end_pass() {
    {
      std::lock_guard lock(mu_);
      in_pass_ = false;
    }
    ended_.notify_all();
  }
  // close: no pass begins from now on; true once the pass in hand (if any) is over, false when
  // it is still going after `limit`.
  bool close(std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(mu_);
    closed_ = true;
    return ended_.wait_for(lock, limit, [this] { return !in_pass_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable ended_;
  bool closed_ = false;
  bool in_pass_ = false;
};

struct LinkRuntime {
  PushRunLock push_run_lock;
  // Set by a cancel while a run holds the lock; cleared by the push start once it holds it.
  std::atomic<bool> cancel_requested{false};
  // Above zero while a link change or unlink is under way; posting to Tally refuses then.
  std::atomic<int> link_changes_in_progress{0};
  Guarded<std::optional<KeptFileHolders>> file_holders;
  Guarded<std::optional<Kept<LinkStatus>>> link_status;
  Guarded<std::optional<Kept<ConnectionStatus>>> connection;
  // Set while a push run reads and stores; none otherwise.
  Guarded<std::optional<ReadProgress>> run_progress;
  // The ends of the last runs whose read began or a start joined, newest first; empty before
  // the first.
  Guarded<RunEnds> run_ends;
  // Rung when there may be work for the push worker: a run let its batches go, a link was made
  // or the active company changed, a paused run was resumed. Whatever its last pass said, the
  // worker waiting after it passes again at once rather than at the end of its wait.
  WakeSignal worker_wake;
  // Shut by the program's stop before the store closes (stop_push_worker).
  WorkerGate worker_gate;
  // Set while the push worker's store writes fail for a full disk; cleared by its next write
  // that goes through.
  Guarded<std::optional<WorkerStall>> worker_stall;
  // Claims of the push worker whose outcome the store did not take: still "in_flight" in the
  // queue, requeued (and so sent again, answered as replays) by the first pass whose store
  // write goes through.
  Guarded<std::vector<ports::BatchClaim>> unrecorded_claims;
  // By guid8: watermarks the cloud has not taken yet; `unsent_watermarks_read` names those
  // whose vault entry this process has read (a restart reads it again).
  Guarded<std::map<std::string, UnsentWatermark>> unsent_watermarks;
  Guarded<std::set<std::string>> unsent_watermarks_read;
  // This computer's id as this run made it when the vault held none; none before the first
  // ask. Once the vault keeps it, the vault's copy is read.
  Guarded<std::optional<std::string>> machine_id;
  // By company: a forgotten link's notice and marker removal the vault refused. The link
  // status shows the notice meanwhile and writes both again each time it is built; linking the
  // company again drops its entry.
  Guarded<std::map<std::int64_t, UnsavedForget>> unsaved_forgets;
};

}  // namespace qx::app
