// PushStore: the durable queue of the Tally push (its batches and sessions) and the queue of
// reconciliation manifests waiting to be sent.
//
// The local store implements it; the push engine, the push worker and the reconciliation
// timer call it at the same time. Implementations must be safe to call from several tasks at
// once; a multi-row write is one transaction, and a claim is atomic, so two workers never
// claim the same batch.
//
// Updates that name a batch, session or manifest that does not exist, or that is no longer in
// the state the update needs, change nothing and succeed. JSON crosses the port as text the
// store never parses. Arguments are taken by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/task.hpp"
#include "common/uuid.hpp"
#include "ports/errors.hpp"
#include "ports/port_types.hpp"

namespace qx::ports {

// PushScope: the company scope of push data. A batch is in scope when its company id and
// API origin match (a batch stored without an origin matches any origin), or, stored without
// a company id, when its batch key begins "tally-" + the GUID's first 8 characters + "-".
struct PushScope {
  std::string company_id;  // the cloud company id, decimal text
  std::string api_origin;  // the cloud base URL the company belongs to
  std::string tally_company_guid;
};

// BatchState: stored as "pending", "in_flight", "done", "failed", "dead_letter".
enum class BatchState { Pending, InFlight, Done, Failed, DeadLetter };

std::string_view to_text(BatchState s);
// "in_flight", "done", "failed" and "dead_letter" give their values; any other text Pending.
BatchState parse_batch_state(std::string_view text);

// A batch stuck "in_flight" this long is claimed again (its worker died while sending).
inline constexpr std::chrono::seconds kStrandedBatchAge{600};

// A run stores its batches held back (pending, due kHeldBackFor from now) while it still
// reads Tally, and lets them go once the whole book is read. A pending, never claimed batch
// due later than kHeldBackBeyond from now is such a batch: it belongs to no finished run.
inline constexpr std::chrono::seconds kHeldBackFor{31536000};    // a year
inline constexpr std::chrono::seconds kHeldBackBeyond{2592000};  // thirty days

// HeldBatchOrder: a held batch's send order and watermark candidate, known once its run's
// read has ended.
struct HeldBatchOrder {
  Uuid id;
  std::int64_t seq = 0;
  std::int64_t max_alterid = 0;

  bool operator==(const HeldBatchOrder&) const = default;
};

// BatchCounts: the service's per-outcome counts for a batch.
struct BatchCounts {
  std::uint64_t created = 0;
  std::uint64_t updated = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
  std::uint64_t deleted = 0;
  std::uint64_t restored = 0;
  std::uint64_t skipped_deleted = 0;
  std::uint64_t held = 0;

  bool operator==(const BatchCounts&) const = default;
};

// PushBatch: one batch of cloud records waiting for, or past, its dispatch (one row of the
// queue, without the company id and origin that scope it).
struct PushBatch {
  Uuid id;  // version 7, chosen by the caller
  Uuid session_id;
  std::string resource_type;
  std::string batch_key;  // idempotency key; unique within a session
  BatchState state = BatchState::Pending;
  std::uint32_t attempts = 0;
  std::int64_t seq = 0;  // send order within the session; masters first
  std::uint32_t total_records = 0;
  std::int64_t max_alterid = 0;  // the watermark candidate once the batch is applied
  std::string records_json;      // emptied once no longer needed
  std::optional<std::string> dispatch_status;
  std::int64_t c_created = 0;
  std::int64_t c_updated = 0;
  std::int64_t c_skipped = 0;
  std::int64_t c_failed = 0;
  std::int64_t c_deleted = 0;
  std::optional<std::string> errors_json;
  std::optional<std::string> last_error;
  UtcTime next_attempt_at{};
  UtcTime created_at{};
  std::optional<std::string> warnings_json;
  std::int64_t c_restored = 0;
  std::int64_t c_skipped_deleted = 0;
  std::int64_t c_held = 0;
  std::optional<std::string> replayed_from_session_id;
  std::optional<UtcTime> replayed_at;
  std::optional<UtcTime> sent_at;  // first claim; kept across retries
  std::optional<UtcTime> updated_at;

  bool operator==(const PushBatch&) const = default;
};

// BatchWrite: what one writer (the dispatch, a cancel, a retry) leaves on a batch row. It is
// written whole, in one transaction, only while the row is still as the writer last saw it
// (`while_in`, and `while_attempts` when given), so writers racing on one row never undo each
// other: the later one finds the row moved on and writes nothing.
struct BatchWrite {
  std::vector<BatchState> while_in;
  std::optional<std::uint32_t> while_attempts;
  // The service's answer: written when `dispatch_status` is given.
  std::optional<std::string> dispatch_status;
  BatchCounts counts;
  std::optional<std::string> errors_json;
  std::optional<std::string> warnings_json;
  // A replayed answer's origin: written when `replay` is set.
  bool replay = false;
  std::optional<std::string> replayed_from_session_id;
  std::optional<UtcTime> replayed_at;
  // New records and watermark candidate: written when `records_json` is given, with their
  // number when `total_records` is given too.
  std::optional<std::string> records_json;
  std::int64_t max_alterid = 0;
  std::optional<std::uint32_t> total_records;
  // The new state; for "failed" and "dead_letter" also `last_error` and the next attempt at
  // now + `retry_after_secs`.
  BatchState state = BatchState::Done;
  std::string last_error;
  std::uint32_t retry_after_secs = 0;
};

// BatchClaim: a batch as one claim took it: its id and the attempt that claim made.
struct BatchClaim {
  Uuid batch_id;
  std::uint32_t attempts = 0;

  bool operator==(const BatchClaim&) const = default;
};

// BatchRowWrite: one row's write of a group (PushStore::write_batches_if).
struct BatchRowWrite {
  Uuid batch_id;
  BatchWrite write;
};

// SessionMeta: what a push run is recorded with.
struct SessionMeta {
  std::string tally_company_guid;
  std::string tally_company_name;
  std::string trigger;  // "manual", "auto", "first", "full_resync"
  std::optional<std::string> trigger_reason;
  std::optional<std::int64_t> started_by_user_id;
  std::optional<std::string> started_by_name;

  bool operator==(const SessionMeta&) const = default;
};

// PushSession: a push run's stored facts as read back.
struct PushSession {
  SessionMeta meta;
  std::optional<UtcTime> finished_at;
  std::optional<std::string> skips_json;    // the run's skip summary
  std::optional<std::string> control_json;  // pauses, resumptions and the cancel

  bool operator==(const PushSession&) const = default;
};

// PushSessionFacts: one run's latest batch update and its stored facts.
struct PushSessionFacts {
  std::optional<UtcTime> moved;
  std::optional<PushSession> session;  // none when the run has no stored row
};

// PushHistoryRun: one run of the history, its batches in seq order with records_json empty.
struct PushHistoryRun {
  Uuid session_id;
  UtcTime started{};             // earliest batch creation
  std::optional<UtcTime> moved;  // latest batch update
  std::optional<PushSession> session;
  std::vector<PushBatch> batches;
};
using PushSessionHistoryItem = PushHistoryRun;

// QueuedManifest: a reconciliation manifest waiting to be sent.
struct QueuedManifest {
  std::string run_key;  // the push session id
  std::int64_t company_id = 0;
  std::string payload_json;  // emptied once sent or refused
  std::uint32_t chunks_expected = 0;
  std::uint32_t chunks_sent = 0;
  std::uint32_t attempts = 0;
  UtcTime next_attempt_at{};
  std::optional<std::string> last_error;
  UtcTime created_at{};

  bool operator==(const QueuedManifest&) const = default;
};

// ManifestRefusal: a manifest the cloud refused for good.
struct ManifestRefusal {
  std::string run_key;
  std::int64_t company_id = 0;
  std::string reason;  // empty when none was given
  UtcTime refused_at{};

  bool operator==(const ManifestRefusal&) const = default;
};

// BatchStateCount: a run's batches in one state with one dispatch status: how many, and their
// records added up.
struct BatchStateCount {
  BatchState state = BatchState::Pending;
  std::optional<std::string> dispatch_status;
  std::uint64_t batches = 0;
  std::uint64_t records = 0;

  bool operator==(const BatchStateCount&) const = default;
};

// SentKinds: what the cloud was sent of one record of a company's books: the record GUID's
// 64-bit hash, and the record kinds it went to (bit i: row i of the record-kind table).
struct SentKinds {
  std::uint64_t guid_hash = 0;
  std::uint32_t kinds = 0;

  bool operator==(const SentKinds&) const = default;
};

class PushStore {
 public:
  virtual ~PushStore() = default;

  // Batches

  // Stores the batch "pending", no attempts, due at the later of now and its
  // `next_attempt_at` (a batch can be stored held back); one with the same session and batch
  // key already stored is left as it is.
  virtual Task<Result<void, StoreError>> insert_batch(PushBatch batch, std::string company_id,
                                                      std::string api_origin) = 0;
  // All of them in one transaction. Default: `insert_batch` one by one, stopping at the
  // first failure (the batches after it are not stored).
  virtual Task<Result<void, StoreError>> insert_batches(std::vector<PushBatch> batches,
                                                        std::string company_id,
                                                        std::string api_origin);
  // Claims, in seq order and at most `limit`, the due batches in scope ("pending"/"failed"
  // with next_attempt_at <= now, or "in_flight" untouched for kStrandedBatchAge): each
  // becomes "in_flight" with one more attempt, updated_at = now, sent_at = now if unset.
  virtual Task<Result<std::vector<PushBatch>, StoreError>> claim_due_batches(PushScope scope,
                                                                             UtcTime now,
                                                                             std::size_t limit) = 0;
  // Makes the session's held-back batches (pending, never claimed, due after `now`) due at
  // `now`. Default: nothing.
  virtual Task<Result<void, StoreError>> release_held_batches(Uuid session_id, UtcTime now);
  // Deletes the session's batches that were never claimed (pending, no attempts).
  // Default: nothing.
  virtual Task<Result<void, StoreError>> discard_unclaimed_batches(Uuid session_id);
  // Gives each named batch of the session, while still held back, its seq and max_alterid,
  // and with `release_at` makes it due then, in one transaction; fails and changes nothing
  // unless every one of them is there. Default: nothing.
  virtual Task<Result<void, StoreError>> order_held_batches(Uuid session_id,
                                                            std::vector<HeldBatchOrder> order,
                                                            std::optional<UtcTime> release_at);
  // Deletes every batch still held back at `now` (see kHeldBackBeyond), whatever its run:
  // at start-up, no run is left to let them go. Answers how many. Default: 0.
  virtual Task<Result<std::uint64_t, StoreError>> discard_held_batches(UtcTime now);
  // Puts every "in_flight" batch last updated at or before `before` back to "pending", due
  // at once; answers how many. Default: 0.
  virtual Task<Result<std::uint64_t, StoreError>> requeue_stale_batches(UtcTime before);
  // Puts each named batch still "in_flight" at the attempt its claim made back to "pending",
  // due at once, in one transaction: claims whose outcome could not be written. A batch that
  // moved on since (written, cancelled, claimed again) is left as it is. Answers how many.
  // Default: 0.
  virtual Task<Result<std::uint64_t, StoreError>> requeue_claims(std::vector<BatchClaim> claims);
  virtual Task<Result<void, StoreError>> record_dispatch_result(
      Uuid batch_id, std::string dispatch_status, BatchCounts counts,
      std::optional<std::string> errors_json, std::optional<std::string> warnings_json) = 0;
  // Stores the counts only while the batch is "in_flight". Default: nothing.
  virtual Task<Result<void, StoreError>> record_counts(Uuid batch_id, BatchCounts counts);
  // Default: nothing.
  virtual Task<Result<void, StoreError>> record_replay(Uuid batch_id,
                                                       std::optional<std::string> from_session,
                                                       std::optional<UtcTime> replayed_at);
  // Replaces the records and the watermark candidate. Default: nothing.
  virtual Task<Result<void, StoreError>> replace_records(Uuid batch_id, std::string records_json,
                                                         std::int64_t max_alterid);
  virtual Task<Result<void, StoreError>> mark_done(Uuid batch_id) = 0;
  // "dead_letter" when giving up, else "failed"; stores the error, due again at now + delay.
  virtual Task<Result<void, StoreError>> mark_failed(Uuid batch_id, std::string error,
                                                     std::uint32_t retry_after_secs,
                                                     bool give_up) = 0;
  // write_batch_if: the write when the row is as the writer expects; whether it was written.
  // Default: written with the operations above, unchecked.
  virtual Task<Result<bool, StoreError>> write_batch_if(Uuid batch_id, BatchWrite write);
  // write_batches_if: the outcomes of one claimed group, each written when its row is as the
  // writer expects, all in one transaction; for each, whether it was written. Only for writes
  // that take a row out of its claim: the store may commit them without waiting for the disk,
  // so a power cut can leave those rows claimed, to be requeued and sent again, never lost.
  // Default: write_batch_if one by one.
  virtual Task<Result<std::vector<bool>, StoreError>> write_batches_if(
      std::vector<BatchRowWrite> writes);
  // The session's batches in seq order.
  virtual Task<Result<std::vector<PushBatch>, StoreError>> session_batches(Uuid session_id) = 0;
  // The session's batches in seq order without their records (`records_json` empty): what a
  // check of the run's states and counts reads. Default: session_batches, records dropped.
  virtual Task<Result<std::vector<PushBatch>, StoreError>> session_outline(Uuid session_id);
  // The session's batches counted by state and dispatch status, no row read: what the worker
  // checks after every pass. Default: session_outline, counted.
  virtual Task<Result<std::vector<BatchStateCount>, StoreError>> session_state_counts(
      Uuid session_id);
  // The session of the newest batch in scope; batches still held back by a run that is
  // reading Tally are not counted (that run is not yet anyone's to show, pause or cancel).
  virtual Task<Result<std::optional<Uuid>, StoreError>> latest_session(PushScope scope) = 0;

  // Sessions (defaults: nothing stored, nothing read)

  // Stores the session with its creation time; an existing one is left as it is.
  virtual Task<Result<void, StoreError>> insert_session(Uuid session_id, SessionMeta meta);
  virtual Task<Result<void, StoreError>> set_session_skips(Uuid session_id, std::string skips_json);
  // Sets finished_at only if the session has none yet.
  virtual Task<Result<void, StoreError>> finish_session(Uuid session_id, UtcTime finished_at);
  virtual Task<Result<void, StoreError>> set_session_control(Uuid session_id,
                                                             std::string control_json);
  // Runs in scope started before the cursor, newest first, at most `limit`.
  virtual Task<Result<std::vector<PushHistoryRun>, StoreError>> session_history(
      PushScope scope, std::optional<UtcTime> before, std::size_t limit);
  virtual Task<Result<std::optional<PushSessionFacts>, StoreError>> session_summary(
      Uuid session_id);
  // Empties records_json in scope except for the newest session and any session that still
  // has a "pending", "in_flight" or "failed" batch.
  virtual Task<Result<void, StoreError>> compact_records(PushScope scope);
  // Deletes the company's unsent batches of that origin and those stored without one.
  virtual Task<Result<void, StoreError>> discard_unsent_batches(std::string company_id,
                                                                std::string api_origin);

  // Reconciliation manifests (defaults: nothing stored, nothing read)

  // Stores it unsent; replaces (and resets) an open one with the same run key; leaves one
  // already sent or refused as it is.
  virtual Task<Result<void, StoreError>> queue_manifest(QueuedManifest manifest);
  // A run writes its proof's voucher list while it reads, as numbered pieces of the text
  // (1, 2, ...), before its row is queued; pieces of a run with no row are never due.
  // put_manifest_piece: piece `piece` of the run's proof as it stands, replacing one so
  // numbered. blank_manifest_text: `length` bytes of a stored piece from `offset` written over
  // with spaces (a voucher the run read again later); fails unless the piece holds them.
  virtual Task<Result<void, StoreError>> put_manifest_piece(std::string run_key,
                                                            std::uint32_t piece, std::string text);
  virtual Task<Result<void, StoreError>> blank_manifest_text(std::string run_key,
                                                             std::uint32_t piece,
                                                             std::uint64_t offset,
                                                             std::uint64_t length);
  // queue_manifest_around: queue_manifest for a proof whose pieces 1 to `pieces` are stored:
  // `manifest.payload_json` is the text before them, `tail` the text after. Fails and stores
  // nothing unless each of them is there.
  virtual Task<Result<void, StoreError>> queue_manifest_around(QueuedManifest manifest,
                                                               std::uint32_t pieces,
                                                               std::string tail);
  // discard_manifest_pieces: the pieces of a proof whose row was never queued: the run's
  // own, or with none every such run's (at start-up no run is left to queue them). Answers
  // how many pieces went.
  virtual Task<Result<std::uint64_t, StoreError>> discard_manifest_pieces(
      std::optional<std::string> run_key);
  // Open manifests due at `now`, oldest first, at most `limit`.
  virtual Task<Result<std::vector<QueuedManifest>, StoreError>> due_manifests(UtcTime now,
                                                                              std::size_t limit);
  // Only while the manifest is open.
  virtual Task<Result<void, StoreError>> record_manifest_progress(
      std::string run_key, std::uint32_t chunks_sent, std::uint32_t attempts,
      UtcTime next_attempt_at, std::optional<std::string> last_error);
  // No reason: sent (every chunk sent, error cleared, payload emptied). A reason: refused
  // (reason kept, payload emptied). A finished manifest is left as it is.
  virtual Task<Result<void, StoreError>> finish_manifest(std::string run_key,
                                                         std::optional<std::string> refusal_reason,
                                                         UtcTime at);
  virtual Task<Result<std::vector<ManifestRefusal>, StoreError>> refusals_among(
      std::vector<std::string> run_keys);
  // The company's refusals since its latest sent manifest, newest first.
  virtual Task<Result<std::vector<ManifestRefusal>, StoreError>> recent_refusals(
      std::int64_t company_id, std::size_t limit);
  // The latest update among the batches of the newest settled session in scope (no
  // "pending"/"in_flight" batch, at least one "done").
  virtual Task<Result<std::optional<UtcTime>, StoreError>> last_finished_at(PushScope scope);

  // Records sent. note_sent_kinds: each record's kinds as given, replacing what was kept for
  // its GUID in the scope. sent_kinds: every record kept for the scope, by ascending hash.
  // Defaults: nothing is kept.
  virtual Task<Result<void, StoreError>> note_sent_kinds(PushScope scope,
                                                         std::vector<SentKinds> records);
  virtual Task<Result<std::vector<SentKinds>, StoreError>> sent_kinds(PushScope scope);
};

using PushStorePtr = std::shared_ptr<PushStore>;

// StubPushStore: keeps nothing. Inserting succeeds, nothing is ever claimed, and every read
// is empty. Stateless.
class StubPushStore : public PushStore {
 public:
  Task<Result<void, StoreError>> insert_batch(PushBatch, std::string, std::string) override;
  Task<Result<std::vector<PushBatch>, StoreError>> claim_due_batches(PushScope, UtcTime,
                                                                     std::size_t) override;
  Task<Result<void, StoreError>> record_dispatch_result(Uuid, std::string, BatchCounts,
                                                        std::optional<std::string>,
                                                        std::optional<std::string>) override;
  Task<Result<void, StoreError>> mark_done(Uuid) override;
  Task<Result<void, StoreError>> mark_failed(Uuid, std::string, std::uint32_t, bool) override;
  Task<Result<std::vector<PushBatch>, StoreError>> session_batches(Uuid) override;
  Task<Result<std::optional<Uuid>, StoreError>> latest_session(PushScope) override;
};

}  // namespace qx::ports
