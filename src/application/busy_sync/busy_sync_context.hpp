// BusySyncRunState: the working state of one Busy sync run, owned by the run's task and lent
// to each step, with the services it reaches and the result of every step (`BusyStep`).
// Steps are declared here; the run (busy_sync_run.hpp) is the only caller from outside.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "application/busy_sync/busy_masters.hpp"
#include "application/busy_sync/busy_records.hpp"
#include "application/busy_sync/busy_runtime.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/busy_client.hpp"
#include "ports/busy_ingest.hpp"
#include "ports/busy_sync_store.hpp"
#include "ports/clock.hpp"
#include "ports/credential_vault.hpp"

namespace qx::app {

// BusyStop: why a step did not go on. Failed: Busy failed (the message is its stop text).
struct BusyStop {
  enum class Kind { Cancelled, Stopped, Failed } kind = Kind::Stopped;
  std::string message;
  static BusyStop cancelled() { return {Kind::Cancelled, {}}; }
  static BusyStop stopped(std::string m) { return {Kind::Stopped, std::move(m)}; }
  static BusyStop failed(std::string m) { return {Kind::Failed, std::move(m)}; }
};
template <class T = void>
using BusyStep = Result<T, BusyStop>;
// BusyStepOutcome: a step that answers nothing but whether the run goes on.
using BusyStepOutcome = BusyStep<>;

// BusyTimings: every pause of a run, in units of `second` (tests shrink it).
struct BusyTimings {
  std::chrono::milliseconds second{1000};
  std::uint64_t retry_pause = 2;         // between attempts after a time-out or broken connection
  std::uint64_t blocked_probe = 5;       // between probes while Busy shows a message
  std::uint64_t blocked_limit = 1800;    // giving up on a message box
  std::uint64_t queued_limit = 1920;     // a dispatch left queued without change
  std::uint64_t processing_limit = 720;  // a dispatch processing without progress
  std::uint64_t cancel_limit = 10;       // the cancel of a batch in hand
  std::uint64_t report_limit = 5;        // session start and finish reports
  std::chrono::milliseconds of(std::uint64_t n) const { return second * static_cast<long>(n); }
};

struct BusyVoucherEntry {
  std::optional<std::int64_t> vch_type;
  std::int64_t code = 0;
};

struct CashSaleItem {
  std::string fingerprint;
  std::int64_t code = 0;
  std::int64_t version = 0;
  bool removed = false;
};

struct BusyMastersRead {
  std::vector<BusyRecord> to_send;
  std::vector<BusyRecord> second_trip;
  std::set<std::int64_t> codes;
  bool complete = false;
};

// BusyRecordList: records waiting to be sent, their bytes (length plus 1 each) and how many
// of them were read before the last company check that passed.
struct BusyRecordList {
  std::vector<BusyRecord> records;
  std::size_t bytes = 0;
  std::size_t checked = 0;
  void add(BusyRecord r) {
    bytes += r.size() + 1;
    records.push_back(std::move(r));
  }
  std::vector<BusyRecord> take() {
    bytes = 0;
    checked = 0;
    return std::exchange(records, {});
  }
};

struct BusySyncRunState {
  // Inputs, never changed by the run.
  std::int64_t company_id = 0;
  ports::BusyLogin login;
  std::string company_key;
  std::string company_name;
  std::int64_t integration_id = 0;
  ports::BusySyncScope scope;
  std::string session_id;
  std::optional<std::string> started_by;
  BusyCancelPtr cancel;
  std::int64_t version_base = 0;
  std::uint64_t expected_vouchers = 0;
  BusyDate year_from{};
  std::optional<std::string> link_year_from;
  std::chrono::system_clock::time_point started_at{};
  bool full = false;
  std::string machine_id;  // this computer's id, as the whole run sends it

  // Services.
  ports::BusyClientPtr busy;
  ports::BusyIngestPtr ingest;
  std::shared_ptr<ports::CredentialVault> vault;
  ports::BusySyncStorePtr store;
  ports::ClockPtr clock;
  BusyRuntimePtr runtime;
  BusyTimings timings;

  // Working state.
  std::vector<BusySyncGroup> groups = busy_sync_groups();
  BusyIssueList issues;
  std::uint64_t read_total = 0;
  std::uint64_t vouchers_not_given = 0;
  std::uint64_t vouchers_listed = 0;
  std::mutex blocked_mu;
  std::optional<std::chrono::steady_clock::time_point> blocked_since;
  std::shared_ptr<const BusyAccountGroups> account_groups = std::make_shared<BusyAccountGroups>();
  std::optional<BusyMastersRead> parked_masters;
  bool masters_sent = false;
  std::array<std::vector<BusyVoucherEntry>, 8> slots;
  bool listing_confirmed = false;
  std::vector<CashSaleItem> cash_sales;
  bool cash_sale_flag = false;
  BusyBatchDescriptor hand_descriptor;
  BusyRecordList hand;               // the batch in hand of the class being read
  BusyRecordList pending;            // records of classes already sent
  std::vector<BusyRecord> deferred;  // removals of classes not yet sent
  std::uint64_t fetches_since_check = 0;
  std::uint64_t not_given_in_a_row = 0;
  std::uint64_t read_done = 0;  // vouchers read so far (the read counter)
  std::uint64_t read_goal = 0;  // the read total the progress shows
  bool goal_known = false;
  bool force_report = false;
  std::uint64_t cash_estimate = 0;
  bool applied_any = false;
  bool sent_any = false;
  bool busy_away = false;
  std::vector<std::pair<BusyResourceType, bool>> kinds_not_taken;
  std::map<std::int64_t, bool> journal_replacements;
  BusyRemembered memory;

  BusyBatchScope batch_scope() const { return {company_key, year_from, session_id, full}; }
  void record_kind_issue(BusyIssueKind kind, std::optional<BusyResourceType> type,
                         std::optional<std::string> reference, std::string message) {
    issues.push(
        {kind, type ? std::optional<std::string>(std::string(busy_kind_name(*type))) : std::nullopt,
         std::move(reference), std::move(message)});
  }
  BusySyncGroup* group(BusyResourceType t) {
    auto g = busy_group_of(t);
    return g ? &groups[*g] : nullptr;
  }
  void raise_waiting() { raise_busy_records_held(pending.records.size() + hand.records.size()); }
};

// Publishing to the live record.
void report_busy_progress(BusySyncRunState& c, BusySyncState state, std::string step,
                          std::optional<BusyReadProgress> read);

// Waits and the serialised Busy requests.
// sleep_unless_cancelled: waits `d`; a stop of the sync ends the wait at once (true).
Task<bool> sleep_unless_cancelled(std::chrono::milliseconds d, BusyCancelSignal& signal);
Task<Result<std::vector<ports::BusyRow>, ports::BusyError>> query_busy(BusySyncRunState& c,
                                                                       std::string sql);
Task<Result<std::optional<std::string>, ports::BusyError>> fetch_busy_voucher(BusySyncRunState& c,
                                                                              std::int64_t code);
Task<Result<void, ports::BusyError>> probe_busy(BusySyncRunState& c);
Task<ports::BusyDetection> detect_busy(BusySyncRunState& c);

// The read guard: retries, waits while Busy shows a message, the stop texts.
Task<BusyStep<std::vector<ports::BusyRow>>> query_busy_with_waits(BusySyncRunState& c,
                                                                  std::string sql);
// guarded_voucher: as the guard, but refused and unreadable come back as answers.
struct BusyVoucherAnswer {
  std::optional<std::string> xml;
  std::optional<ports::BusyError> not_given;  // refused or unreadable
};
Task<BusyStep<BusyVoucherAnswer>> guarded_voucher(BusySyncRunState& c, std::int64_t code);

// The company checks.
Task<Result<std::string, ports::BusyError>> read_company_key(BusySyncRunState& c);
std::string busy_company_key_from_rows(const std::vector<ports::BusyRow>& rows);
Task<BusyStepOutcome> check_open_company(BusySyncRunState& c, bool check_year);
Task<BusyStepOutcome> recheck_company_and_commit(BusySyncRunState& c);

// Sending.
Task<BusyStep<std::set<std::int64_t>>> send_busy_records(BusySyncRunState& c,
                                                         const std::vector<BusyRecord>& records,
                                                         const BusyBatchDescriptor& d);
Task<BusyStep<std::set<std::int64_t>>> send_busy_batch(BusySyncRunState& c,
                                                       std::vector<BusyRecord> records,
                                                       const BusyBatchDescriptor& d);
Task<BusyStepOutcome> flush_pending_list(BusySyncRunState& c);
Task<BusyStepOutcome> send_pending_by_kind(BusySyncRunState& c, std::vector<BusyRecord> records);
Task<BusyStepOutcome> flush_batch_in_hand(BusySyncRunState& c);
Task<BusyStepOutcome> send_master_steps(BusySyncRunState& c, std::vector<BusyRecord> records,
                                        std::vector<BusyRecord> second_list);
BusyBatchDescriptor busy_class_descriptor(BusyResourceType kind);
BusyBatchDescriptor busy_receipt_descriptor();

// Vouchers.
Task<BusyStepOutcome> sync_voucher_class(BusySyncRunState& c, std::size_t class_index);
Task<BusyStepOutcome> send_cash_sale_receipts(BusySyncRunState& c);
std::size_t busy_class_of(BusyResourceType kind);

// The pass.
Task<BusyStepOutcome> read_and_send_pass(BusySyncRunState& c, const std::set<std::int64_t>& seen);

}  // namespace qx::app
