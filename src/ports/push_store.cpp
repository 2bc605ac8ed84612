#include "ports/push_store.hpp"

#include <algorithm>
#include <utility>

namespace qx::ports {

namespace {
using Done = Result<void, StoreError>;
}  // namespace

std::string_view to_text(BatchState s) {
  switch (s) {
    case BatchState::Pending:
      return "pending";
    case BatchState::InFlight:
      return "in_flight";
    case BatchState::Done:
      return "done";
    case BatchState::Failed:
      return "failed";
    case BatchState::DeadLetter:
      return "dead_letter";
  }
  return "pending";
}

BatchState parse_batch_state(std::string_view text) {
  if (text == "in_flight") return BatchState::InFlight;
  if (text == "done") return BatchState::Done;
  if (text == "failed") return BatchState::Failed;
  if (text == "dead_letter") return BatchState::DeadLetter;
  return BatchState::Pending;
}

// Default bodies.

Task<Result<void, StoreError>> PushStore::insert_batches(std::vector<PushBatch> batches,
                                                         std::string company_id,
                                                         std::string api_origin) {
  for (auto& batch : batches) {
    auto stored = co_await insert_batch(std::move(batch), company_id, api_origin);
    if (!stored) co_return fail(std::move(stored).error());
  }
  co_return Done{};
}

Task<Result<bool, StoreError>> PushStore::write_batch_if(Uuid id, BatchWrite w) {
  if (w.dispatch_status) {
    auto r = co_await record_dispatch_result(id, *w.dispatch_status, w.counts, w.errors_json,
                                             w.warnings_json);
    if (!r) co_return fail(std::move(r).error());
  }
  if (w.replay) {
    auto r = co_await record_replay(id, w.replayed_from_session_id, w.replayed_at);
    if (!r) co_return fail(std::move(r).error());
  }
  if (w.records_json) {
    auto r = co_await replace_records(id, *w.records_json, w.max_alterid);
    if (!r) co_return fail(std::move(r).error());
  }
  if (w.state == BatchState::Done) {
    auto done = co_await mark_done(id);
    if (!done) co_return fail(std::move(done).error());
  } else {
    const bool give_up = w.state == BatchState::DeadLetter;
    auto failed = co_await mark_failed(id, w.last_error, w.retry_after_secs, give_up);
    if (!failed) co_return fail(std::move(failed).error());
  }
  co_return true;
}

Task<Result<std::vector<bool>, StoreError>> PushStore::write_batches_if(
    std::vector<BatchRowWrite> writes) {
  std::vector<bool> written;
  written.reserve(writes.size());
  for (auto& w : writes) {
    auto r = co_await write_batch_if(w.batch_id, std::move(w.write));
    if (!r) co_return fail(std::move(r).error());
    written.push_back(*r);
  }
  co_return written;
}

Task<Result<std::vector<PushBatch>, StoreError>> PushStore::session_outline(Uuid session_id) {
  auto batches = co_await session_batches(session_id);
  if (!batches) co_return fail(std::move(batches).error());
  for (auto& b : *batches) b.records_json.clear();
  co_return std::move(*batches);
}

Task<Result<std::vector<BatchStateCount>, StoreError>> PushStore::session_state_counts(
    Uuid session_id) {
  auto batches = co_await session_outline(session_id);
  if (!batches) co_return fail(std::move(batches).error());
  std::vector<BatchStateCount> out;
  for (const auto& b : *batches) {
    auto it = std::find_if(out.begin(), out.end(), [&](const BatchStateCount& c) {
      return c.state == b.state && c.dispatch_status == b.dispatch_status;
    });
    if (it == out.end()) it = out.insert(out.end(), {b.state, b.dispatch_status, 0, 0});
    ++it->batches;
    it->records += b.total_records;
  }
  co_return out;
}

Task<Result<void, StoreError>> PushStore::release_held_batches(Uuid, UtcTime) { co_return Done{}; }

Task<Result<void, StoreError>> PushStore::discard_unclaimed_batches(Uuid) { co_return Done{}; }

Task<Result<void, StoreError>> PushStore::order_held_batches(Uuid, std::vector<HeldBatchOrder>,
                                                             std::optional<UtcTime>) {
  co_return Done{};
}

Task<Result<std::uint64_t, StoreError>> PushStore::discard_held_batches(UtcTime) {
  co_return std::uint64_t{0};
}

Task<Result<std::uint64_t, StoreError>> PushStore::requeue_stale_batches(UtcTime) {
  co_return std::uint64_t{0};
}

Task<Result<std::uint64_t, StoreError>> PushStore::requeue_claims(std::vector<BatchClaim>) {
  co_return std::uint64_t{0};
}

Task<Result<void, StoreError>> PushStore::record_counts(Uuid, BatchCounts) { co_return Done{}; }

Task<Result<void, StoreError>> PushStore::record_replay(Uuid, std::optional<std::string>,
                                                        std::optional<UtcTime>) {
  co_return Done{};
}

Task<Result<void, StoreError>> PushStore::replace_records(Uuid, std::string, std::int64_t) {
  co_return Done{};
}

Task<Result<void, StoreError>> PushStore::insert_session(Uuid, SessionMeta) { co_return Done{}; }

Task<Result<void, StoreError>> PushStore::set_session_skips(Uuid, std::string) { co_return Done{}; }

Task<Result<void, StoreError>> PushStore::finish_session(Uuid, UtcTime) { co_return Done{}; }

Task<Result<void, StoreError>> PushStore::set_session_control(Uuid, std::string) {
  co_return Done{};
}

Task<Result<std::vector<PushHistoryRun>, StoreError>> PushStore::session_history(
    PushScope, std::optional<UtcTime>, std::size_t) {
  co_return std::vector<PushHistoryRun>{};
}

Task<Result<std::optional<PushSessionFacts>, StoreError>> PushStore::session_summary(Uuid) {
  co_return std::optional<PushSessionFacts>{};
}

Task<Result<void, StoreError>> PushStore::compact_records(PushScope) { co_return Done{}; }

Task<Result<void, StoreError>> PushStore::discard_unsent_batches(std::string, std::string) {
  co_return Done{};
}

Task<Result<void, StoreError>> PushStore::queue_manifest(QueuedManifest) { co_return Done{}; }

Task<Result<void, StoreError>> PushStore::put_manifest_piece(std::string, std::uint32_t,
                                                             std::string) {
  co_return Done{};
}

Task<Result<void, StoreError>> PushStore::blank_manifest_text(std::string, std::uint32_t,
                                                              std::uint64_t, std::uint64_t) {
  co_return Done{};
}

Task<Result<void, StoreError>> PushStore::queue_manifest_around(QueuedManifest, std::uint32_t,
                                                                std::string) {
  co_return Done{};
}

Task<Result<std::uint64_t, StoreError>> PushStore::discard_manifest_pieces(
    std::optional<std::string>) {
  co_return std::uint64_t{0};
}

Task<Result<std::vector<QueuedManifest>, StoreError>> PushStore::due_manifests(UtcTime,
                                                                               std::size_t) {
  co_return std::vector<QueuedManifest>{};
}

Task<Result<void, StoreError>> PushStore::record_manifest_progress(std::string, std::uint32_t,
                                                                   std::uint32_t, UtcTime,
                                                                   std::optional<std::string>) {
  co_return Done{};
}

Task<Result<void, StoreError>> PushStore::finish_manifest(std::string, std::optional<std::string>,
                                                          UtcTime) {
  co_return Done{};
}

Task<Result<std::vector<ManifestRefusal>, StoreError>> PushStore::refusals_among(
    std::vector<std::string>) {
  co_return std::vector<ManifestRefusal>{};
}

Task<Result<std::vector<ManifestRefusal>, StoreError>> PushStore::recent_refusals(std::int64_t,
                                                                                  std::size_t) {
  co_return std::vector<ManifestRefusal>{};
}

Task<Result<std::optional<UtcTime>, StoreError>> PushStore::last_finished_at(PushScope) {
  co_return std::optional<UtcTime>{};
}

Task<Result<void, StoreError>> PushStore::note_sent_kinds(PushScope, std::vector<SentKinds>) {
  co_return Done{};
}

Task<Result<std::vector<SentKinds>, StoreError>> PushStore::sent_kinds(PushScope) {
  co_return std::vector<SentKinds>{};
}

// StubPushStore

Task<Result<void, StoreError>> StubPushStore::insert_batch(PushBatch, std::string, std::string) {
  co_return Done{};
}

Task<Result<std::vector<PushBatch>, StoreError>> StubPushStore::claim_due_batches(PushScope,
                                                                                  UtcTime,
                                                                                  std::size_t) {
  co_return std::vector<PushBatch>{};
}

Task<Result<void, StoreError>> StubPushStore::record_dispatch_result(Uuid, std::string, BatchCounts,
                                                                     std::optional<std::string>,
                                                                     std::optional<std::string>) {
  co_return Done{};
}

Task<Result<void, StoreError>> StubPushStore::mark_done(Uuid) { co_return Done{}; }

Task<Result<void, StoreError>> StubPushStore::mark_failed(Uuid, std::string, std::uint32_t, bool) {
  co_return Done{};
}

Task<Result<std::vector<PushBatch>, StoreError>> StubPushStore::session_batches(Uuid) {
  co_return std::vector<PushBatch>{};
}

Task<Result<std::optional<Uuid>, StoreError>> StubPushStore::latest_session(PushScope) {
  co_return std::optional<Uuid>{};
}

}  // namespace qx::ports
