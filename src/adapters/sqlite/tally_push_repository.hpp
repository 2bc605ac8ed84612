// TallyPushRepository: the push queue (`tally_push_batch`), the push runs
// (`tally_push_session`) and the reconciliation manifest queue (`tally_recon_manifest`) on the
// one database connection, implementing PushStore.
//
//   auto push = std::make_shared<TallyPushRepository>(handle, runtime.blocking());
//   auto claimed = co_await push->claim_due_batches(scope, now, 20);
//
// Every operation is one job on the blocking pool under the connection mutex; multi-row
// writes run in one transaction. Push time stamps are RFC 3339 text with "+00:00"
// (time_text.hpp), so the SQL compares and orders them as text.
#pragma once

#include <boost/asio/thread_pool.hpp>

#include "adapters/sqlite/db.hpp"
#include "ports/push_store.hpp"

namespace qx::adapters::sqlite {

// batch_columns: the 28 values a PushBatch is read from, in reading order, for a statement on
// tally_push_batch (a SELECT or an UPDATE's RETURNING). `records_json` is the batch's row of
// tally_push_batch_records ('' when it has none), or '' without `with_records`: the states,
// counts and times of a run are read without its records.
std::string batch_columns(bool with_records = true);

// company_scope: the condition that puts a batch row in a company's scope, with the numbers
// of the parameters carrying the company id, the API origin and the Tally company GUID. Rows
// without a company id (older than that column) are matched by their batch key prefix
// "tally-<first 8 of the GUID>-"; rows without an origin match any origin. `no_index` "+"
// keeps the planner off the company index.
std::string company_scope(int company_param, int origin_param, int guid_param,
                          std::string_view no_index = "");

// read_push_batch: one PushBatch from the batch_columns of a row, starting at column `first`.
SqlResult<ports::PushBatch> read_push_batch(const Statement& st, int first = 0);

class TallyPushRepository : public ports::PushStore {
 public:
  TallyPushRepository(DbHandle handle, boost::asio::thread_pool& pool);

  using Void = Task<Result<void, ports::StoreError>>;

  // PushStore: batches
  Void insert_batch(ports::PushBatch batch, std::string company_id,
                    std::string api_origin) override;
  Void insert_batches(std::vector<ports::PushBatch> batches, std::string company_id,
                      std::string api_origin) override;
  Task<Result<std::vector<ports::PushBatch>, ports::StoreError>> claim_due_batches(
      ports::PushScope scope, ports::UtcTime now, std::size_t limit) override;
  Void release_held_batches(Uuid session_id, ports::UtcTime now) override;
  Void discard_unclaimed_batches(Uuid session_id) override;
  Void order_held_batches(Uuid session_id, std::vector<ports::HeldBatchOrder> order,
                          std::optional<ports::UtcTime> release_at) override;
  Task<Result<std::uint64_t, ports::StoreError>> discard_held_batches(ports::UtcTime now) override;
  Task<Result<std::uint64_t, ports::StoreError>> requeue_stale_batches(
      ports::UtcTime before) override;
  Task<Result<std::uint64_t, ports::StoreError>> requeue_claims(
      std::vector<ports::BatchClaim> claims) override;
  Void record_dispatch_result(Uuid batch_id, std::string dispatch_status, ports::BatchCounts counts,
                              std::optional<std::string> errors_json,
                              std::optional<std::string> warnings_json) override;
  Void record_counts(Uuid batch_id, ports::BatchCounts counts) override;
  Void record_replay(Uuid batch_id, std::optional<std::string> from_session,
                     std::optional<ports::UtcTime> replayed_at) override;
  Void replace_records(Uuid batch_id, std::string records_json, std::int64_t max_alterid) override;
  Void mark_done(Uuid batch_id) override;
  Task<Result<bool, ports::StoreError>> write_batch_if(Uuid batch_id,
                                                       ports::BatchWrite write) override;
  Task<Result<std::vector<bool>, ports::StoreError>> write_batches_if(
      std::vector<ports::BatchRowWrite> writes) override;
  Void mark_failed(Uuid batch_id, std::string error, std::uint32_t retry_after_secs,
                   bool give_up) override;
  Task<Result<std::vector<ports::PushBatch>, ports::StoreError>> session_batches(
      Uuid session_id) override;
  Task<Result<std::vector<ports::PushBatch>, ports::StoreError>> session_outline(
      Uuid session_id) override;
  Task<Result<std::vector<ports::BatchStateCount>, ports::StoreError>> session_state_counts(
      Uuid session_id) override;
  Task<Result<std::optional<Uuid>, ports::StoreError>> latest_session(
      ports::PushScope scope) override;

  // PushStore: sessions
  Void insert_session(Uuid session_id, ports::SessionMeta meta) override;
  Void set_session_skips(Uuid session_id, std::string skips_json) override;
  Void finish_session(Uuid session_id, ports::UtcTime finished_at) override;
  Void set_session_control(Uuid session_id, std::string control_json) override;
  Task<Result<std::vector<ports::PushHistoryRun>, ports::StoreError>> session_history(
      ports::PushScope scope, std::optional<ports::UtcTime> before, std::size_t limit) override;
  Task<Result<std::optional<ports::PushSessionFacts>, ports::StoreError>> session_summary(
      Uuid session_id) override;
  Void compact_records(ports::PushScope scope) override;
  Void discard_unsent_batches(std::string company_id, std::string api_origin) override;

  // PushStore: reconciliation manifests
  Void queue_manifest(ports::QueuedManifest manifest) override;
  Void put_manifest_piece(std::string run_key, std::uint32_t piece, std::string text) override;
  Void blank_manifest_text(std::string run_key, std::uint32_t piece, std::uint64_t offset,
                           std::uint64_t length) override;
  Void queue_manifest_around(ports::QueuedManifest manifest, std::uint32_t pieces,
                             std::string tail) override;
  Task<Result<std::uint64_t, ports::StoreError>> discard_manifest_pieces(
      std::optional<std::string> run_key) override;
  Task<Result<std::vector<ports::QueuedManifest>, ports::StoreError>> due_manifests(
      ports::UtcTime now, std::size_t limit) override;
  Void record_manifest_progress(std::string run_key, std::uint32_t chunks_sent,
                                std::uint32_t attempts, ports::UtcTime next_attempt_at,
                                std::optional<std::string> last_error) override;
  Void finish_manifest(std::string run_key, std::optional<std::string> refusal_reason,
                       ports::UtcTime at) override;
  Task<Result<std::vector<ports::ManifestRefusal>, ports::StoreError>> refusals_among(
      std::vector<std::string> run_keys) override;
  Task<Result<std::vector<ports::ManifestRefusal>, ports::StoreError>> recent_refusals(
      std::int64_t company_id, std::size_t limit) override;
  Task<Result<std::optional<ports::UtcTime>, ports::StoreError>> last_finished_at(
      ports::PushScope scope) override;
  Void note_sent_kinds(ports::PushScope scope, std::vector<ports::SentKinds> records) override;
  Task<Result<std::vector<ports::SentKinds>, ports::StoreError>> sent_kinds(
      ports::PushScope scope) override;

 private:
  struct ClaimStatements;

  DbHandle handle_;
  boost::asio::thread_pool& pool_;
  // The claim's statements, prepared by the first claim and kept for the next ones (the worker
  // claims a few batches at a time, and preparing the claim cost as much as running it).
  std::shared_ptr<ClaimStatements> claim_;
};

}  // namespace qx::adapters::sqlite
