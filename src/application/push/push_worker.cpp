#include "application/push/push_worker.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <vector>

#include "application/push/master_records.hpp"
#include "application/push/push_keys.hpp"
#include "application/push/push_vault.hpp"
#include "application/push/run_summary.hpp"
#include "application/push/session_control.hpp"
#include "application/push/stored_records.hpp"
#include "application/push/unsent_watermark.hpp"
#include "application/push/voucher_classes.hpp"
#include "application/push/watermarks.hpp"
#include "application/tally_link/gate.hpp"
#include "application/tally_link/push_run.hpp"
#include "application/tally_link/settings.hpp"
#include "common/json/helpers.hpp"
#include "common/json/record.hpp"
#include "common/race.hpp"
#include "common/text/time_text.hpp"
#include "common/text/white_space.hpp"
#include "telemetry/log.hpp"

namespace qx::app::push {
namespace {

constexpr const char* kTarget = "qx_application::push";
constexpr std::uint32_t kParkSecs = 31536000;
constexpr std::uint32_t kAttemptLimit = 5;
constexpr std::size_t kClaimLimit = 4;
constexpr std::chrono::seconds kQueuedStall{1920};
constexpr std::chrono::seconds kProcessingStall{720};
constexpr std::chrono::seconds kFinishReportTimeout{5};

using ports::BatchState;
using ports::IntegrationsError;

Task<void> sleep_for(std::chrono::steady_clock::duration d) {
  boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, d);
  co_await t.async_wait(boost::asio::use_awaitable);
}

ports::BatchCounts counts_of(const std::optional<ports::Counts>& c) {
  if (!c) return {};
  return {c->created, c->updated,  c->skipped,         c->failed,
          c->deleted, c->restored, c->skipped_deleted, c->held};
}

// claimed: what a dispatch writes only while the row is still its claim.
ports::BatchWrite claimed(const ports::PushBatch& b) {
  ports::BatchWrite w;
  w.while_in = {BatchState::InFlight};
  w.while_attempts = b.attempts;
  return w;
}

// What follows a dispatch once its outcome is written.
enum class FollowUp { None, AfterImport, CheckBinding, NoteUnlink };

// Sent: a dispatch carried to its outcome, the write that records it on the row, and what
// follows once that is written.
struct Sent {
  DispatchOutcome outcome = DispatchOutcome::Ended;
  std::optional<ports::BatchWrite> write;
  FollowUp then = FollowUp::None;
};

ports::BatchWrite parked(const ports::PushBatch& b, std::string error, bool dead,
                         std::uint32_t delay, std::optional<std::string> status = std::nullopt) {
  auto w = claimed(b);
  w.dispatch_status = std::move(status);
  if (w.dispatch_status) {
    w.counts = {};
    w.errors_json.reset();
    w.warnings_json.reset();
  }
  w.state = dead ? BatchState::DeadLetter : BatchState::Failed;
  w.last_error = std::move(error);
  w.retry_after_secs = delay;
  return w;
}

std::string lower_uuid(const Uuid& id) { return id.to_string(); }

bool is_foreign_replay(const ports::Dispatch& d, const ports::PushBatch& b) {
  return d.status == ports::DispatchStatus::Completed && d.replayed && d.replayed_from_session_id &&
         *d.replayed_from_session_id != lower_uuid(b.session_id);
}

TextSet record_guids(std::string_view records) {
  TextSet out;
  auto parsed = Json::parse(records, nullptr, false);
  if (!parsed.is_array()) return out;
  for (const auto& r : parsed)
    if (r.is_object() && r.contains("guid") && r["guid"].is_string())
      out.insert(r["guid"].get<std::string>());
  return out;
}

struct Refusal {
  std::string text;
  DispatchOutcome outcome = DispatchOutcome::Ended;
};

// refusal_of: a failed send that ends the batch; none for a passing failure.
std::optional<Refusal> refusal_of(const IntegrationsError& e) {
  using K = IntegrationsError::Kind;
  const std::string m = e.text();
  switch (e.kind()) {
    case K::Unauthenticated:
      return Refusal{"not authenticated", DispatchOutcome::Refused};
    case K::Conflict:
      return Refusal{"company gate: " + m, DispatchOutcome::Refused};
    case K::Forbidden:
      return Refusal{"company mismatch: " + m, DispatchOutcome::Refused};
    case K::CompanyNotAccessible:
      return Refusal{"binding belongs to another server: " + m, DispatchOutcome::Refused};
    case K::IntegrationUnlinked:
      return Refusal{"link unlinked: " + m, DispatchOutcome::Refused};
    case K::LinkChangeNotAllowed:
      return Refusal{"not allowed: " + m, DispatchOutcome::Refused};
    case K::PayloadTooLarge:
      return Refusal{"batch too large for the server", DispatchOutcome::Ended};
    case K::Validation:
      return Refusal{"unsupported: " + m, DispatchOutcome::Ended};
    default:
      return std::nullopt;
  }
}

Sent transient(const ports::PushBatch& b, std::string text) {
  Sent s;
  s.outcome = DispatchOutcome::Retrying;
  s.write = parked(b, std::move(text), b.attempts >= kAttemptLimit, retry_backoff_secs(b.attempts));
  return s;
}

// After an import: the number-series flag, or the held vouchers that were sent.
Task<void> after_import(ports::CredentialVault& vault, const std::string& guid,
                        const ports::PushBatch& b) {
  if (b.resource_type == "number_series") {
    std::string one = "1";
    std::string key = number_series_seeded_key(guid);
    kept(co_await vault.set(key, ports::SecretBytes(one.begin(), one.end())), key);
    co_return;
  }
  if (is_master_resource_type(b.resource_type)) co_return;
  auto lock = co_await held_vouchers_lock().lock();
  HeldVouchers held = co_await load_held_vouchers(vault, guid);
  // The batch's records are read only when some voucher is held: most runs hold none.
  if (held.vouchers.empty()) co_return;
  const TextSet sent = record_guids(b.records_json);
  if (sent.empty()) co_return;
  std::size_t dropped = 0;
  for (auto it = held.vouchers.begin(); it != held.vouchers.end();) {
    if (sent.contains(std::string_view(it->first))) {
      it = held.vouchers.erase(it);
      ++dropped;
    } else {
      ++it;
    }
  }
  if (dropped == 0) co_return;
  co_await save_held_vouchers(vault, guid, held);
  QX_INFO(kTarget, "held vouchers imported — dropped from the held set", {"dropped", dropped});
}

Json totals_of(const RunSummary& s, const SessionControl& control) {
  Json breakdown = Json::object();
  breakdown["total"] = s.total;
  breakdown["new"] = s.new_records;
  breakdown["restored"] = s.restored;
  breakdown["updated"] = s.updated;
  breakdown["unchanged"] = s.unchanged;
  breakdown["held"] = s.held;
  breakdown["failed"] = s.failed;
  breakdown["not_applied"] = s.not_applied;
  breakdown["superseded"] = s.superseded;
  breakdown["in_progress"] = s.in_progress;
  breakdown["state"] = std::string(to_text(s.state));
  breakdown["replayed_any"] = s.replayed_any;
  Json totals = Json::object();
  totals["total"] = s.total;
  totals["applied"] = s.new_records + s.restored + s.updated + s.unchanged + s.held;
  totals["failed"] = s.failed;
  totals["skipped"] = s.not_applied + s.superseded;
  totals["in_progress"] = s.in_progress;
  totals["breakdown"] = std::move(breakdown);
  if (!control.pauses.empty() || control.cancelled) {
    auto parsed = Json::parse(json::write(control), nullptr, false);
    if (!parsed.is_discarded()) totals["control"] = std::move(parsed);
  }
  return totals;
}

WatermarkTarget watermark_target(const DispatchTarget& t) {
  return {t.integration_id, t.company_id, t.tally_company_guid};
}

// advance_watermarks: each class's settled watermark, the voucher side raised to the run's
// highest skipped alter id when its vouchers were all left out; written here and sent.
Task<void> advance_watermarks(const AppState& state, const DispatchTarget& t, Uuid session,
                              const std::vector<ports::PushBatch>& batches) {
  auto master = settled_class_watermark(batches, BatchClass::Master);
  auto voucher = settled_class_watermark(batches, BatchClass::Voucher);
  const bool has_voucher_batch = std::any_of(
      batches.begin(), batches.end(),
      [](const ports::PushBatch& b) { return !is_master_resource_type(b.resource_type); });
  if (!has_voucher_batch || voucher) {
    auto skips = co_await load_skip_summary(*state.vault, t.tally_company_guid);
    if (skips && skips->session_id == session.to_string() && skips->max_alterid >= 1)
      voucher = voucher ? std::max(*voucher, skips->max_alterid) : skips->max_alterid;
  }
  if (!master && !voucher) co_return;
  if (master)
    co_await write_vault_int(
        *state.vault, local_watermark_key(t.tally_company_guid, WatermarkSide::Master), *master);
  if (voucher)
    co_await write_vault_int(
        *state.vault, local_watermark_key(t.tally_company_guid, WatermarkSide::Voucher), *voucher);
  // A refusal is kept and sent again by the worker (send_watermark logs it): until the cloud
  // takes it, the next run starts from the cloud's older watermark.
  if (!co_await send_watermark(state, watermark_target(t), session.to_string(), master, voucher))
    co_return;
  QX_INFO(kTarget, "advanced watermark", {"session_id", session.to_string()},
          {"master", master ? std::to_string(*master) : std::string("none")},
          {"voucher", voucher ? std::to_string(*voucher) : std::string("none")});
}

}  // namespace

std::uint32_t retry_backoff_secs(std::uint32_t attempts) {
  if (attempts == 0) return 1;
  return std::min<std::uint32_t>(1u << std::min<std::uint32_t>(attempts, 5), 60);
}

namespace {

// answered: the final answer's write ("done" for "completed", else "failed" a year away).
Sent answered(const ports::PushBatch& b, const ports::Dispatch& d) {
  auto w = claimed(b);
  const bool foreign = is_foreign_replay(d, b);
  w.dispatch_status = foreign ? std::string("replayed") : std::string(to_text(d.status));
  w.counts = counts_of(d.counts);
  {
    auto errors = enrich_record_errors(d.errors, b.records_json);
    w.errors_json = json::write(errors);
    if (!d.warnings.empty()) {
      std::vector<RecordWarning> warnings;
      for (const auto& x : d.warnings)
        warnings.push_back(
            {x.resource_type, x.external_id, x.name, x.code, x.registration_type, x.message});
      w.warnings_json = json::write(warnings);
    }
  }
  if (foreign) {
    w.replay = true;
    w.replayed_from_session_id = d.replayed_from_session_id;
    if (d.replayed_at) w.replayed_at = text::parse_rfc3339(*d.replayed_at);
  }
  if (d.status == ports::DispatchStatus::Completed) {
    w.state = BatchState::Done;
    return Sent{.outcome = DispatchOutcome::Imported, .write = std::move(w)};
  }
  w.state = BatchState::Failed;
  w.retry_after_secs = kParkSecs;
  if (d.error_message) {
    w.last_error = *d.error_message;
  } else if (d.status == ports::DispatchStatus::Partial) {
    w.last_error = "Some records failed — see the errors below.";
  } else if (d.status == ports::DispatchStatus::Skipped) {
    w.last_error =
        "Server accepted the batch but didn't dispatch it downstream (ingest dispatch not "
        "configured).";
  } else {
    w.last_error = "Server marked this batch failed.";
  }
  return Sent{.outcome = DispatchOutcome::Ended, .write = std::move(w)};
}

// send_batch: dispatch_batch short of the final write and what follows it.
Task<Sent> send_batch(const AppState& state, DispatchTarget t, ports::PushBatch b) {
  auto& store = *state.push_store;
  auto kind = ports::parse_resource_type(b.resource_type);
  if (!kind) {
    std::optional<std::string> status = "coming_soon";
    Sent s;
    s.write = parked(b, "coming_soon", true, kParkSecs, std::move(status));
    co_return s;
  }
  if (!json::array_text_has_items(b.records_json)) {
    // A trimmed history has no records left to send: the batch is superseded as it stands.
    auto w = claimed(b);
    w.dispatch_status = "superseded";
    w.counts = {
        static_cast<std::uint64_t>(b.c_created),         static_cast<std::uint64_t>(b.c_updated),
        static_cast<std::uint64_t>(b.c_skipped),         static_cast<std::uint64_t>(b.c_failed),
        static_cast<std::uint64_t>(b.c_deleted),         static_cast<std::uint64_t>(b.c_restored),
        static_cast<std::uint64_t>(b.c_skipped_deleted), static_cast<std::uint64_t>(b.c_held)};
    w.errors_json = b.errors_json;
    w.warnings_json = b.warnings_json;
    w.state = BatchState::DeadLetter;
    w.last_error = "superseded by a newer sync (payload pruned)";
    w.retry_after_secs = kParkSecs;
    Sent s;
    s.write = std::move(w);
    co_return s;
  }
  bool restore = false;
  if (auto marker =
          co_await read_vault_text(*state.vault, restore_session_key(t.tally_company_guid)))
    restore = text::trim(*marker) == b.session_id.to_string();

  ports::RecordBatch request;
  request.tally_company_guid = t.tally_company_guid;
  request.resource_type = *kind;
  request.batch_key = b.batch_key;
  request.restore = restore;
  request.session_id = b.session_id.to_string();
  // Sent as stored: the text is the batcher's own compact array, never parsed to be sent.
  request.records = ports::RecordList::from_array_text(b.records_json);
  auto sent =
      co_await state.integrations->send_records(t.integration_id, t.company_id, std::move(request));
  if (!sent) {
    auto error = std::move(sent).error();
    if (auto refused = refusal_of(error)) {
      Sent s;
      s.outcome = refused->outcome;
      s.write = parked(b, refused->text, true, kParkSecs);
      using K = IntegrationsError::Kind;
      if (error.kind() == K::CompanyNotAccessible) s.then = FollowUp::CheckBinding;
      if (error.kind() == K::IntegrationUnlinked) s.then = FollowUp::NoteUnlink;
      co_return s;
    }
    co_return transient(b, error.display());
  }
  ports::Dispatch answer = std::move(*sent);
  Sent outcome;
  if (is_foreign_replay(answer, b)) {
    outcome = answered(b, answer);
  } else {
    // Follow the answer until it is final, giving up on one that stops moving. The post's own
    // answer is not taken as final: the service's dispatch record is the one that counts.
    std::optional<ports::DispatchStatus> last_status;
    std::uint64_t last_processed = 0;
    auto changed_at = std::chrono::steady_clock::now();
    auto interval = std::chrono::seconds(1);
    for (;;) {
      auto polled =
          co_await state.integrations->dispatch(t.integration_id, t.company_id, b.batch_key);
      if (!polled) co_return transient(b, polled.error().display());
      if (ports::is_final(polled->status)) {
        outcome = answered(b, *polled);
        break;
      }
      const auto c = counts_of(polled->counts);
      const std::uint64_t processed = c.created + c.updated + c.skipped + c.failed + c.deleted;
      if (!last_status || *last_status != polled->status || processed != last_processed) {
        last_status = polled->status;
        last_processed = processed;
        changed_at = std::chrono::steady_clock::now();
      }
      kept(co_await store.record_counts(b.id, c), "counts", b.id);
      const auto limit =
          polled->status == ports::DispatchStatus::Queued ? kQueuedStall : kProcessingStall;
      if (std::chrono::steady_clock::now() - changed_at >= limit) {
        const std::string text =
            IntegrationsError::network("no progress from Quorvane for " +
                                       std::to_string(limit.count() / 60) + " minutes (at " +
                                       std::to_string(last_processed) + " of " +
                                       std::to_string(b.total_records) + " records)")
                .display();
        co_return transient(b, text);
      }
      co_await sleep_for(interval);
      interval = std::min(interval * 2, std::chrono::seconds(4));
    }
  }
  if (outcome.outcome == DispatchOutcome::Imported) outcome.then = FollowUp::AfterImport;
  co_return outcome;
}

// follow_up: what a dispatch leaves to do once its outcome is written.
Task<void> follow_up(const AppState& state, const DispatchTarget& t, const ports::PushBatch& b,
                     FollowUp then) {
  switch (then) {
    case FollowUp::None:
      break;
    case FollowUp::AfterImport:
      co_await after_import(*state.vault, t.tally_company_guid, b);
      break;
    case FollowUp::CheckBinding:
      co_await check_binding_company(state);
      break;
    case FollowUp::NoteUnlink:
      (void)co_await note_admin_unlink(state);
      break;
  }
}

Task<void> publish_progress(ports::EventBus& events, Uuid session, const RunProgress& p) {
  ports::Event progress =
      ports::events::SyncProgressed{.operation_id = session, .done = p.settled, .total = p.batches};
  co_await events.publish(std::move(progress));
}

}  // namespace

Task<DispatchOutcome> apply_dispatch_answer(ports::PushStore& store, const ports::PushBatch& b,
                                            const ports::Dispatch& d) {
  Sent s = answered(b, d);
  kept(co_await store.write_batch_if(b.id, std::move(*s.write)), "answer", b.id);
  co_return s.outcome;
}

// note_unrecorded: claims whose outcome the store did not take, left "in_flight" in the queue:
// the worker requeues them once its store writes go through again.
void note_unrecorded(const AppState& state, const std::vector<ports::BatchClaim>& claims) {
  state.link->unrecorded_claims.with([&](std::vector<ports::BatchClaim>& kept_claims) {
    for (const auto& c : claims)
      if (std::find(kept_claims.begin(), kept_claims.end(), c) == kept_claims.end())
        kept_claims.push_back(c);
  });
}

Task<DispatchOutcome> dispatch_batch(const AppState& state, DispatchTarget t, ports::PushBatch b) {
  Sent s = co_await send_batch(state, t, b);
  if (s.write) {
    auto written = co_await state.push_store->write_batch_if(b.id, std::move(*s.write));
    if (!kept(written, "outcome", b.id)) note_unrecorded(state, {{b.id, b.attempts}});
  }
  co_await follow_up(state, t, b, s.then);
  co_return s.outcome;
}

Task<void> finish_push_session(const AppState& state, ports::EventBus& events, DispatchTarget t,
                               Uuid session) {
  auto& store = *state.push_store;
  // Every pass ends here: while the run moves, its batches are counted, not read (reading
  // every row after each pass made a pass grow with the run).
  {
    auto counts = co_await store.session_state_counts(session);
    if (!counts || counts->empty()) co_return;
    const RunProgress p = run_progress(*counts);
    if (p.in_progress > 0) {
      co_await publish_progress(events, session, p);
      co_return;
    }
  }
  // The run's states and counts: its records are not read here.
  auto read = co_await store.session_outline(session);
  if (!read || read->empty()) co_return;
  const auto& batches = *read;
  const RunSummary summary = run_summary(batches);
  if (summary.state == RunState::Running) {
    // Moved again since it was counted (a retry): still running.
    const auto settled =
        static_cast<std::uint64_t>(std::count_if(batches.begin(), batches.end(), [](const auto& b) {
          return b.state == BatchState::Done || b.state == BatchState::DeadLetter;
        }));
    const RunProgress moved{batches.size(), settled, summary.in_progress};
    co_await publish_progress(events, session, moved);
    co_return;
  }
  if (std::none_of(batches.begin(), batches.end(),
                   [](const auto& b) { return batch_in_progress(b); })) {
    co_await update_unsupported_types(*state.vault, t.tally_company_guid, batches);
    co_await advance_watermarks(state, t, session, batches);
  }
  co_await settle_ledger_repost(*state.vault, t.tally_company_guid, batches);
  const SessionControl control = co_await read_session_control(store, session);
  ports::SessionFinish report;
  report.tally_company_guid = t.tally_company_guid;
  report.state = std::string(to_text(summary.state));
  report.finished_at = text::rfc3339_utc(std::chrono::system_clock::now());
  report.totals = totals_of(summary, control);
  if (auto skips = co_await load_skip_summary(*state.vault, t.tally_company_guid);
      skips && skips->session_id == session.to_string())
    report.skips = skip_summary_to_value(*skips);
  {
    auto outcome =
        co_await within(state.integrations->finish_session(t.integration_id, t.company_id,
                                                           session.to_string(), std::move(report)),
                        kFinishReportTimeout);
    if (!outcome) {
      QX_WARN(kTarget, "session finish report timed out (history only)");
    } else if (auto& r = *outcome; !r) {
      QX_WARN(kTarget, "session finish report failed (history only)",
              {"error", r.error().display()});
    }
  }
  if (auto r = co_await store.finish_session(session, std::chrono::system_clock::now()); !r)
    QX_WARN(kTarget, "push session finish not recorded (history only)",
            {"error", r.error().display()});
  if (summary.state == RunState::DoneWithErrors) {
    ports::Event failed =
        ports::events::SyncFailed{.operation_id = session, .error_code = "QX-PUSH-FAILURES"};
    co_await events.publish(std::move(failed));
  } else {
    ports::Event completed = ports::events::SyncCompleted{.operation_id = session};
    co_await events.publish(std::move(completed));
  }
}

Task<std::uint64_t> requeue_left_in_flight(ports::PushStore& store) {
  auto requeued = co_await store.requeue_stale_batches(std::chrono::system_clock::now());
  if (!requeued) {
    QX_WARN(kTarget, "startup in-flight recovery failed", {"error", requeued.error().display()});
    co_return 0;
  }
  if (*requeued > 0)
    QX_WARN(kTarget, "recovered orphaned in-flight batches at startup", {"requeued", *requeued});
  co_return *requeued;
}

// note_store_write: the worker's store write went through (no stall), or failed: a full disk
// stalls the queue until a write goes through again, and the status says so meanwhile.
void note_store_write(const AppState& state, const ports::StoreError* failure) {
  const bool full = failure && is_disk_full(*failure);
  state.link->worker_stall.with([&](std::optional<WorkerStall>& stall) {
    if (!full) {
      if (!failure) stall.reset();
      return;
    }
    if (!stall || stall->reason != "disk_full")
      stall = WorkerStall{.reason = "disk_full", .since = state.clock->now()};
  });
}

// requeue_unrecorded: the claims whose outcome the store did not take go back to the queue with
// the first store write that goes through again (this one), so they are claimed and sent again
// at once, the cloud answering each as a replay of what it took, instead of waiting out
// kStrandedBatchAge or a restart. A write that goes through ends the stall.
Task<void> requeue_unrecorded(const AppState& state) {
  const auto claims =
      state.link->unrecorded_claims.with([](const std::vector<ports::BatchClaim>& c) { return c; });
  if (claims.empty()) co_return;
  auto requeued = co_await state.push_store->requeue_claims(claims);
  note_store_write(state, requeued ? nullptr : &requeued.error());
  if (!requeued) {
    QX_WARN(kTarget, "unrecorded claims not queued again yet", {"batches", claims.size()},
            {"error", requeued.error().display()});
    co_return;
  }
  state.link->unrecorded_claims.with([&](std::vector<ports::BatchClaim>& kept_claims) {
    std::erase_if(kept_claims, [&](const ports::BatchClaim& c) {
      return std::find(claims.begin(), claims.end(), c) != claims.end();
    });
  });
  QX_INFO(kTarget, "batches whose outcome was not recorded queued again",
          {"batches", claims.size()}, {"requeued", *requeued});
}

Task<WorkerPass> push_worker_pass(const AppState& state, ports::EventBus& events) {
  auto& store = *state.push_store;
  auto& vault = *state.vault;
  co_await requeue_unrecorded(state);
  const auto integration_id = co_await bound_integration_id(vault);
  const auto guid = co_await read_company_setting(vault, "company_guid");
  const auto company_id = co_await bound_company_id(vault);
  if (!integration_id || !guid || !company_id) co_return WorkerPass::Unbound;
  const DispatchTarget target{*guid, *integration_id, *company_id};
  // How far the books were sent, when the cloud has not taken it yet: sent again.
  co_await resend_watermark(state, watermark_target(target));
  ports::PushScope scope;
  scope.company_id = co_await active_company_id_text(vault);
  scope.api_origin = co_await read_api_origin(vault);
  scope.tally_company_guid = *guid;
  // Only the newest run's control counts: its pause holds back every batch of the scope.
  if (auto latest = co_await store.latest_session(scope); latest && *latest) {
    const SessionControl control = co_await read_session_control(store, **latest);
    if (is_paused(control)) co_return WorkerPass::Paused;
  }
  auto claim =
      co_await store.claim_due_batches(scope, std::chrono::system_clock::now(), kClaimLimit);
  if (!claim) {
    QX_WARN(kTarget, "push worker claim failed", {"error", claim.error().display()});
    note_store_write(state, &claim.error());
    co_return WorkerPass::ClaimFailed;
  }
  note_store_write(state, nullptr);
  if (claim->empty()) co_return WorkerPass::Idle;

  // Master batches one at a time, in claim order; then the others together (at most four:
  // the claim limit). The outcomes of the group are written together once all are known.
  const std::vector<ports::PushBatch>& group = *claim;
  std::vector<Sent> sent(group.size());
  std::vector<std::size_t> others;
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (!is_master_resource_type(group[i].resource_type)) {
      others.push_back(i);
      continue;
    }
    sent[i] = co_await send_batch(state, target, group[i]);
  }
  if (!others.empty()) {
    auto one = [&](std::size_t k) -> Task<void> {
      const std::size_t i = others[k];
      sent[i] = co_await send_batch(state, target, group[i]);
    };
    const auto pool = co_await boost::asio::this_coro::executor;
    using Op = decltype(boost::asio::co_spawn(pool, one(0), boost::asio::deferred));
    std::vector<Op> sends;
    for (std::size_t k = 0; k < others.size(); ++k)
      sends.push_back(boost::asio::co_spawn(pool, one(k), boost::asio::deferred));
    auto sending = boost::asio::experimental::make_parallel_group(std::move(sends));
    // The sends run on the pool's threads; the group is awaited from a strand (see on_strand).
    auto [order, errors] = co_await on_strand(
        sending.async_wait(boost::asio::experimental::wait_for_all(), boost::asio::use_awaitable));
    (void)order;
    for (auto& e : errors)
      if (e) std::rethrow_exception(e);
  }
  std::vector<ports::BatchRowWrite> writes;
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (!sent[i].write) continue;
    ports::BatchRowWrite w{group[i].id, std::move(*sent[i].write)};
    writes.push_back(std::move(w));
  }
  bool unrecorded = false;
  if (!writes.empty()) {
    std::vector<ports::BatchClaim> claims;
    for (const auto& w : writes) claims.push_back({w.batch_id, w.write.while_attempts.value_or(0)});
    auto written = co_await store.write_batches_if(std::move(writes));
    if (!written) {
      QX_WARN(kTarget, "push outcomes not recorded", {"error", written.error().display()});
      note_unrecorded(state, claims);
      unrecorded = true;
    }
    note_store_write(state, written ? nullptr : &written.error());
  }
  bool back_off = false;
  for (std::size_t i = 0; i < group.size(); ++i) {
    back_off |= sent[i].outcome == DispatchOutcome::Refused;
    co_await follow_up(state, target, group[i], sent[i].then);
  }
  std::vector<Uuid> sessions;
  for (const auto& b : group) sessions.push_back(b.session_id);
  sort_by_uuid(sessions);
  sessions.erase(std::unique(sessions.begin(), sessions.end()), sessions.end());
  for (const auto& s : sessions) co_await finish_push_session(state, events, target, s);
  if (unrecorded) co_return WorkerPass::Unrecorded;
  co_return back_off ? WorkerPass::SentBackOff : WorkerPass::Sent;
}

Task<void> push_worker_task(AppStatePtr state, ports::EventBusPtr events, WorkerWaits waits) {
  co_await requeue_left_in_flight(*state->push_store);
  for (;;) {
    if (!state->link->worker_gate.begin_pass()) co_return;  // the program is stopping
    WorkerPass pass;
    {
      // Over however the pass ends (a cancel leaves it at its await).
      struct PassInHand {
        WorkerGate& gate;
        ~PassInHand() { gate.end_pass(); }
      } in_hand{state->link->worker_gate};
      pass = co_await push_worker_pass(*state, *events);
    }
    std::optional<std::chrono::steady_clock::duration> wait;
    switch (pass) {
      case WorkerPass::Sent:
        break;
      case WorkerPass::Paused:
        wait = waits.paused;
        break;
      case WorkerPass::Idle:
        wait = waits.idle;
        break;
      case WorkerPass::Unbound:
        wait = waits.unbound;
        break;
      case WorkerPass::ClaimFailed:
      case WorkerPass::Unrecorded:
        wait = waits.claim_failed;
        break;
      case WorkerPass::SentBackOff:
        wait = waits.back_off;
        break;
    }
    // Whatever the pass said, work that turns up meanwhile (a link made while nothing was
    // linked, batches let go while nothing was due) ends the wait: the first batch of a sync
    // started right after linking leaves as soon as it is stored.
    if (wait) (void)co_await state->link->worker_wake.wait_for(*wait);
  }
}

bool stop_push_worker(const AppState& state, std::chrono::steady_clock::duration limit) {
  const bool ended = state.link->worker_gate.close(limit);
  state.link->worker_wake.ring();  // a worker waiting between passes ends now
  return ended;
}

void sort_by_uuid(std::vector<Uuid>& ids) { std::ranges::stable_sort(ids, {}, &Uuid::bytes); }

}  // namespace qx::app::push
