// The batch sender of a Busy sync (every record goes to the cloud through it), the result
// step that applies each finished batch, and the flushes and master steps built on them.
#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <map>

#include "application/busy_sync/busy_settings.hpp"
#include "application/busy_sync/busy_sync_context.hpp"
#include "common/race.hpp"
#include "common/text/ascii.hpp"
#include "common/text/white_space.hpp"
#include "telemetry/log.hpp"

namespace qx::app {
namespace {

namespace asio = boost::asio;
using ports::Dispatch;
using ports::DispatchStatus;
using ports::IntegrationsError;
using IK = IntegrationsError::Kind;
using Codes = std::set<std::int64_t>;

// Log target of the warnings that post_batch writes: a retried post and a cancel that did not go
// through.
constexpr std::string_view kSendTarget = "qx_application::busy::send";
constexpr const char* kTooLarge =
    "This record is too large to send to Quorvane, so it was left out. The rest were sent.";

// BatchFailure: how one posted batch ended when it did not end done.
struct BatchFailure {
  // The kind decides which fields below are filled: error goes with Failed, minutes with
  // NotConfirmed, and state with Cancelled if the service answered the cancel in time.
  enum class Kind { Cancelled, TooLarge, Failed, NotConfirmed } kind = Kind::Failed;
  std::optional<Dispatch> state;  // cancelled: the service's answer to the cancel
  // Every place that builds a Failed value sets this, and send_busy_records dereferences it for
  // that kind without a test. A new source of Failed has to fill it too.
  std::optional<IntegrationsError> error;
  std::uint64_t minutes = 0;
};

// Partial counts as finished because some records were applied; apply_batch_result then sorts out
// the failed ones. Any other status is handled as a batch of which nothing is remembered.
bool finished(DispatchStatus s) {
  return s == DispatchStatus::Completed || s == DispatchStatus::Partial;
}

// Errors that may pass on a second try. post_batch uses this test both for the post and for the
// status looks, each with its own limit of five failures in a row.
bool retried_error(const IntegrationsError& e) {
  return e.kind() == IK::Server || e.kind() == IK::Network || e.kind() == IK::Decode;
}

// The record is counted as failed and named in an issue, and the run goes on. No manifest row is
// written for it here.
void note_too_large(BusySyncRunState& c, BusyResourceType kind, const BusyRecord& r) {
  if (auto* g = c.group(kind)) ++g->failed;
  c.record_kind_issue(BusyIssueKind::Error, kind, r.reference, kTooLarge);
}

// Remembers a refused kind for the rest of the run, so that send_busy_records counts later batches
// of it without posting them. This leads to one issue for the kind instead of one for each batch.
void note_kind_not_taken(BusySyncRunState& c, const BusyBatchDescriptor& d, std::size_t n,
                         const std::string& text) {
  // The wording of the refusal picks the outcome. With n = 40, a text containing "not supported"
  // adds 40 to skipped and records a Skipped issue; other texts add 40 to failed and record an
  // Error. The match is case sensitive.
  const bool not_yet = text.find("not supported") != std::string::npos;
  QX_INFO("qx_telemetry", "the cloud refused a request of a kind it may not take yet",
          {"event", "busy_kind_not_taken"}, {"company_id", c.company_id},
          {"resource_type", std::string(busy_kind_name(d.resource_type))}, {"not_yet", not_yet});
  c.kinds_not_taken.emplace_back(d.resource_type, not_yet);
  std::string label = text::ascii_lower(busy_kind_label(d.progress_kind));
  if (not_yet)
    c.record_kind_issue(
        BusyIssueKind::Skipped, d.progress_kind, std::nullopt,
        "Quorvane does not take " + label +
            " from Busy yet, so they were not imported. They are sent again on a later "
            "sync.");
  else
    c.record_kind_issue(BusyIssueKind::Error, d.progress_kind, std::nullopt,
                        server_text_or(text, "Quorvane could not import them.") + " The " + label +
                            " were not imported; they are sent again on the next sync.");
  if (auto* g = c.group(d.progress_kind)) (not_yet ? g->skipped : g->failed) += n;
}

// The external id wins when both are given. The internal id is used as decimal text, so both forms
// can go through parse_busy_record_id.
std::optional<std::string> reference_text(const std::optional<std::string>& external_id,
                                          const std::optional<std::int64_t>& internal_id) {
  if (external_id) return external_id;
  if (internal_id) return std::to_string(*internal_id);
  return std::nullopt;
}

// check_newer_copy_kept: the cloud skipped more than replays and removals explain.
bool check_newer_copy_kept(BusySyncRunState& c, const BusyBatchDescriptor& d,
                           const std::vector<const BusyRecord*>& batch, const Dispatch& dispatch) {
  // The skipped count is judged just for batches with an empty key text that the service did not
  // replay. A replayed answer can report skips that say nothing about newer copies.
  if (!d.key_text.empty() || dispatch.replayed) return false;
  const std::uint64_t s = dispatch.counts ? dispatch.counts->skipped : 0;
  const std::uint64_t h = dispatch.counts ? dispatch.counts->held : 0;
  std::uint64_t r = 0;
  for (const auto* rec : batch) r += (rec->removal || rec->cancelled) ? 1 : 0;
  // Skips that have an ordinary explanation: the held records, up to two for each removed or
  // cancelled record, and one more for a Client batch. Example: a Client batch with 1 held and 2
  // removals expects 1 + 4 + 1 = 6, so 9 skipped leaves n = 3 unexplained.
  const std::uint64_t expected = h + 2 * r + (d.resource_type == BusyResourceType::Client ? 1 : 0);
  if (s <= expected) return false;
  const std::uint64_t n = s - expected;
  QX_WARN("qx_telemetry",
          "the cloud kept a newer copy of Busy records; the batch is not remembered",
          {"event", "busy_newer_copy_kept"}, {"company_id", c.company_id}, {"unexplained", n},
          {"records", batch.size()});
  c.record_kind_issue(BusyIssueKind::Warning, d.progress_kind, std::nullopt,
                      "Quorvane already holds a newer copy of " + std::to_string(n) +
                          " record(s) of this batch, so it kept its own. This happens when another "
                          "computer synced them, or this computer's clock was set back. The " +
                          std::to_string(batch.size()) +
                          " record(s) of the batch are sent again on the next sync.");
  return true;
}

// Writes the rows to the store first and to the run's memory after that, so the memory does not
// claim a record the disk has not kept. A failed write stops the run.
Task<BusyStepOutcome> save_applied_entries(BusySyncRunState& c,
                                           std::vector<ports::BusyManifestEntry> rows) {
  if (rows.empty()) co_return BusyStepOutcome{};
  // The store call takes the rows by move, so a copy is needed to update the memory afterwards.
  auto kept = rows;
  auto saved = co_await c.store->upsert_manifest(c.scope, std::move(rows));
  if (!saved) {
    QX_ERROR("qx_application::busy::sync", "could not remember what the cloud applied from Busy",
             {"error", saved.error().display()});
    co_return std::unexpected(BusyStop::stopped(
        "Quorvane could not save the sync's progress on this computer, so the sync stopped. "
        "Check that the disk is not full, then sync again; nothing is lost."));
  }
  for (auto& r : kept) c.memory.put(std::move(r));
  co_return BusyStepOutcome{};
}

// dispatch_issues: the answer's record errors and warnings as issues of the run, each against
// the record it names.
void dispatch_issues(BusySyncRunState& c, const BusyBatchDescriptor& d,
                     const std::vector<const BusyRecord*>& batch, const Dispatch& dispatch,
                     std::optional<BusyIdKind> batch_kind) {
  // Turns an id from the answer into something the user knows. An absent or unreadable id gives no
  // reference, and an id that matches no record of the batch falls back to text such as "Busy code
  // 57".
  auto reference_of = [&](const std::optional<std::string>& id) -> std::optional<std::string> {
    if (!id) return std::nullopt;
    auto parsed = parse_busy_record_id(*id, c.year_from, batch_kind);
    if (!parsed) return std::nullopt;
    // Code and voucher flag must both match, because a master and a voucher may carry the same
    // number.
    for (const auto* r : batch)
      if (r->code == parsed->code && (r->voucher == (parsed->kind == BusyIdKind::Voucher)))
        return r->reference;
    return "Busy code " + std::to_string(parsed->code);
  };
  // A held record is reported as Skipped, not as an Error. It still counts as not applied further
  // on, where apply_batch_result adds held to the failures it expects to see listed.
  for (const auto& e : dispatch.errors)
    c.record_kind_issue(e.kind && *e.kind == "held" ? BusyIssueKind::Skipped : BusyIssueKind::Error,
                        d.progress_kind,
                        reference_of(reference_text(e.external_id, e.internal_record_id)),
                        e.message);
  for (const auto& w : dispatch.warnings)
    c.record_kind_issue(BusyIssueKind::Warning, d.progress_kind, reference_of(w.external_id),
                        w.message);
}

// apply_batch_result: counts, issues and the sync memory of one answered batch; the codes of
// the records the cloud applied.
Task<BusyStep<Codes>> apply_batch_result(BusySyncRunState& c, const BusyBatchDescriptor& d,
                                         const std::vector<const BusyRecord*>& batch,
                                         const Dispatch& dispatch) {
  // The first record tells the id parser whether the batch holds vouchers or masters. It stays
  // unset for an empty batch, which a descriptor with send_when_empty can produce.
  std::optional<BusyIdKind> batch_kind;
  if (!batch.empty())
    batch_kind = batch.front()->voucher ? BusyIdKind::Voucher : BusyIdKind::Master;
  dispatch_issues(c, d, batch, dispatch, batch_kind);

  const std::size_t n = batch.size();
  const bool done = finished(dispatch.status);
  if (auto* g = c.group(d.progress_kind)) {
    g->sent += n;
    if (dispatch.counts) {
      g->created += dispatch.counts->created;
      g->updated += dispatch.counts->updated;
      g->skipped += dispatch.counts->skipped;
      g->deleted += dispatch.counts->deleted;
    }
    // Counts from the service are used when present. Without them a finished batch adds no
    // failures, while an unfinished one adds all its records: 200 records in a failed batch
    // without counts add 200.
    g->failed += (dispatch.counts || done) ? (dispatch.counts ? dispatch.counts->failed : 0) : n;
  }
  if (!done) {
    std::string reason = dispatch.error_message && !text::is_blank(*dispatch.error_message)
                             ? *dispatch.error_message
                             : "Quorvane could not import this batch.";
    c.record_kind_issue(BusyIssueKind::Error, d.progress_kind, std::nullopt,
                        reason + " " + std::to_string(n) +
                            " record(s) were not imported; they are sent again on the next sync.");
    // Nothing of the batch is written: its records stay as remembered, so the next sync
    // builds the same batch and sends it again under the same key.
    co_return Codes{};
  }
  // Set before the checks below, because the cloud did process the batch even if none of it ends
  // up remembered.
  c.applied_any = true;
  // Returning no codes leaves the manifest untouched, so the records go out again on the next
  // sync. It also keeps the callers from building follow-up records on them.
  if (check_newer_copy_kept(c, d, batch, dispatch)) co_return Codes{};

  std::set<BusyRecordKey> failed;
  // Stays true as long as each reported error can be tied to a record of this batch. Once it is
  // false, it is unclear which records were applied, and none of them may be remembered.
  bool explained = true;
  for (const auto& e : dispatch.errors) {
    auto id = reference_text(e.external_id, e.internal_record_id);
    // This id stands for no record of the batch, so an error on it must not make the whole answer
    // count as unexplained.
    if (id && text::trim(*id) == "busy-m-cash-sales") continue;
    std::optional<BusyRecordId> parsed;
    if (id) parsed = parse_busy_record_id(*id, c.year_from, batch_kind);
    bool in_batch = false;
    if (parsed)
      for (const auto* r : batch)
        if (r->code == parsed->code && r->voucher == (parsed->kind == BusyIdKind::Voucher))
          in_batch = true;
    // An error without an id, with an unreadable id or with one from outside the batch could
    // belong to any record here, so the answer cannot be used to tell applied from failed.
    if (!in_batch) {
      explained = false;
      continue;
    }
    failed.emplace(parsed->kind == BusyIdKind::Voucher, parsed->code);
  }
  // The error list may be shorter than the counts. With 3 failed and 1 held, 4 errors are owed; if
  // 3 are listed, one record failed without being named, so nothing is remembered.
  const std::uint64_t owed = dispatch.counts ? dispatch.counts->failed + dispatch.counts->held : 0;
  if (dispatch.errors.size() < owed) explained = false;
  if (!explained) co_return Codes{};

  std::vector<ports::BusyManifestEntry> rows;
  Codes codes;
  const auto applied = partition_by_key_set(batch, failed).first;
  for (const auto* r : applied) {
    // With own_state the record is complete once applied and gets its final row. Without it a
    // second send is still owed, such as the receipt of a sales invoice or a party's opening
    // balance, and the row says so, which lets a later run pick it up.
    if (d.own_state) {
      rows.push_back(remembered_row_from_record(*r));
    } else if (!r->removal) {
      // A record already on its second trip gets neither a row nor a code here, so this send does
      // not mark it as due once more.
      if (r->second_trip) continue;
      rows.push_back(receipt_due_row_from_record(*r));
    }
    // A sales invoice the cloud removed is answered as applied, so that its receipt's removal
    // follows; its row is written once that removal is applied too.
    codes.insert(r->code);
  }
  // The rows are saved before the codes are returned, so a caller does not act on a record whose
  // state could not be kept.
  auto saved = co_await save_applied_entries(c, std::move(rows));
  if (!saved) co_return std::unexpected(saved.error());
  co_return codes;
}

// post_batch: posts one batch and follows it until the service confirms it.
Task<Result<Dispatch, BatchFailure>> post_batch(BusySyncRunState& c,
                                                const ports::BusyRecordBatch& request) {
  // Works in two stages: post until the service accepts the batch, then look at the dispatch until
  // it is final. The post is tried at most five times, with waits of 2, 4, 8 and 16 units between
  // tries; the fifth failure is returned.
  int tries = 0;
  Dispatch d;
  for (;;) {
    // Nothing is in hand at the service according to this loop, so there is no dispatch to cancel
    // and the failure carries no state.
    if (c.cancel->cancelled())
      co_return std::unexpected(BatchFailure{BatchFailure::Kind::Cancelled});
    auto sent = co_await c.ingest->send_records(c.integration_id, c.company_id, request);
    if (sent) {
      d = std::move(*sent);
      break;
    }
    const auto& e = sent.error();
    // Not retried, since the same request would be too large again. send_busy_records answers this
    // by halving the batch.
    if (e.kind() == IK::PayloadTooLarge)
      co_return std::unexpected(BatchFailure{BatchFailure::Kind::TooLarge});
    if (retried_error(e)) {
      ++tries;
      if (tries < 5) {
        QX_WARN(kSendTarget, "a Busy batch could not be posted; trying again",
                {"error", e.display()}, {"tries", tries});
        const bool stopped =
            co_await sleep_unless_cancelled(c.timings.of(1ull << tries), *c.cancel);
        if (stopped) co_return std::unexpected(BatchFailure{BatchFailure::Kind::Cancelled});
        continue;
      }
    }
    co_return std::unexpected(BatchFailure{BatchFailure::Kind::Failed, std::nullopt, e});
  }
  // The service may finish the batch within the post itself; then there is nothing to follow.
  if (ports::is_final(d.status)) co_return d;

  const std::string id = std::to_string(d.dispatch_id);
  // Asks the service to cancel the dispatch, but waits no longer than cancel_limit, so that a
  // user's cancel is not held up by a slow answer. If the limit passes or the call fails, state
  // stays empty and the caller treats the outcome as unknown.
  auto cancel_in_hand = [&]() -> Task<BatchFailure> {
    BatchFailure f{BatchFailure::Kind::Cancelled};
    auto cancel = c.ingest->cancel_dispatch(c.integration_id, c.company_id, id);
    auto first = co_await within(std::move(cancel), c.timings.of(c.timings.cancel_limit));
    if (first) {
      auto& answer = *first;
      if (answer)
        f.state = std::move(*answer);
      else
        QX_WARN(kSendTarget, "could not cancel the Busy batch in hand",
                {"error", answer.error().display()});
    }
    co_return f;
  };
  // Zero makes the first look immediate. The waits after that are 1, 2, 4 and then 4 each time.
  std::uint64_t wait = 0;
  int failed_looks = 0;
  std::optional<std::pair<DispatchStatus, std::uint64_t>> progress;
  auto since = std::chrono::steady_clock::now();
  for (;;) {
    if (wait > 0) {
      const bool stopped = co_await sleep_unless_cancelled(c.timings.of(wait), *c.cancel);
      if (stopped) co_return std::unexpected(co_await cancel_in_hand());
    }
    wait = wait == 0 ? 1 : std::min<std::uint64_t>(wait * 2, 4);
    if (c.cancel->cancelled()) co_return std::unexpected(co_await cancel_in_hand());
    auto look = co_await c.ingest->dispatch(c.integration_id, c.company_id, id);
    if (!look) {
      const auto& e = look.error();
      // NotFound is tolerated here although it is not a retried error for the post. Four bad looks
      // in a row are passed over and the fifth ends the batch; one good look sets the count back
      // to zero.
      if ((e.kind() == IK::NotFound || retried_error(e)) && ++failed_looks < 5) continue;
      co_return std::unexpected(BatchFailure{BatchFailure::Kind::Failed, std::nullopt, e});
    }
    failed_looks = 0;
    if (ports::is_final(look->status)) co_return std::move(*look);
    std::uint64_t sum = 0;
    if (look->counts)
      sum = look->counts->created + look->counts->updated + look->counts->skipped +
            look->counts->failed + look->counts->deleted;
    const auto now = std::chrono::steady_clock::now();
    // The time limit runs from the last sign of progress, not from the post. A sum that goes from
    // 120 to 180, or a change from queued to another status, restarts the clock, so a slow batch
    // that keeps moving is not given up.
    if (!progress || *progress != std::pair{look->status, sum}) {
      progress = std::pair{look->status, sum};
      since = now;
    }
    const bool queued = look->status == DispatchStatus::Queued;
    const auto limit = c.timings.of(queued ? c.timings.queued_limit : c.timings.processing_limit);
    // The limit depends on the current status. The minutes are literals used for the message
    // alone, so a change to queued_limit or processing_limit needs a matching change here.
    if (now - since >= limit)
      co_return std::unexpected(BatchFailure{BatchFailure::Kind::NotConfirmed, std::nullopt,
                                             std::nullopt, queued ? 32u : 12u});
  }
}

// Turns a cloud error into the stop shown to the user. For an unlinked integration the local link
// is forgotten first, so it is gone by the time the run ends.
Task<BusyStop> stop_on_cloud_failure(BusySyncRunState& c, const IntegrationsError& e) {
  QX_WARN("qx_application::busy::sync", "the Busy sync was stopped by the cloud",
          {"error", e.display()}, {"company_id", c.company_id});
  if (e.kind() == IK::IntegrationUnlinked)
    co_await forget_busy_link(*c.vault, *c.store, *c.runtime, c.company_id, c.integration_id);
  // A refusal about the linked year has its own text, which takes precedence over the general text
  // for the error.
  if (auto t = busy_year_refusal_text(e, c.link_year_from, c.year_from))
    co_return BusyStop::stopped(*t);
  co_return BusyStop::stopped(integrations_sync_text(e));
}

// confirm_busy_company: the open company is still the linked one.
Task<BusyStepOutcome> confirm_busy_company(BusySyncRunState& c) {
  // Once Busy has failed to answer, it is not asked again while busy_away is set, and the records
  // already read are still sent. A company that is read and differs does stop the run.
  if (c.busy_away) co_return BusyStepOutcome{};
  auto key = co_await read_company_key(c);
  if (!key) {
    QX_INFO("qx_telemetry",
            "Busy stopped answering while sending; what was read was checked already",
            {"event", "busy_away_while_sending"}, {"company_id", c.company_id},
            {"error", key.error().display()});
    c.busy_away = true;
    co_return BusyStepOutcome{};
  }
  if (*key == c.company_key) co_return BusyStepOutcome{};
  // Detection runs just for the wording of the stop message; the decision was already made by
  // comparing the keys.
  auto d = co_await detect_busy(c);
  BusyMismatchFacts facts{busy_open_company(d, c.login.port), d.open_windows, c.login.port};
  co_return std::unexpected(
      BusyStop::stopped("The company open in Busy changed, so the sync stopped. " +
                        busy_mismatch_text(c.company_name, facts) +
                        " What was read from the linked company before was sent."));
}

// note_journal_replacements: a warning for each voucher an earlier version sent as a journal
// whose new kind the cloud did not take in this batch.
void note_journal_replacements(BusySyncRunState& c, const std::vector<BusyRecord>& records,
                               const BusyBatchDescriptor& d, const Codes& applied) {
  if (c.journal_replacements.empty()) return;
  bool refused = false;
  // A kind refused as a whole already has its own issue, so the vouchers of that kind get no
  // second warning here.
  for (const auto& [kind, _] : c.kinds_not_taken) refused = refused || kind == d.resource_type;
  for (const auto& r : records) {
    auto it = c.journal_replacements.find(r.code);
    if (it == c.journal_replacements.end()) continue;
    const bool next = it->second;
    // The entry is removed whatever the outcome, so a voucher is warned about at most once in a
    // run.
    c.journal_replacements.erase(it);
    if (refused || applied.contains(r.code)) continue;
    static const std::map<BusyResourceType, const char*> words = {
        {BusyResourceType::SalesInvoice, "sales invoice"},
        {BusyResourceType::PurchaseInvoice, "purchase bill"},
        {BusyResourceType::InvoicePayment, "receipt or payment"},
        {BusyResourceType::CreditNote, "credit note"},
        {BusyResourceType::DebitNote, "debit note"},
        {BusyResourceType::SalesOrder, "sales order"},
        {BusyResourceType::PurchaseOrder, "purchase order"}};
    auto w = words.find(r.kind);
    const std::string word = w == words.end() ? "journal" : w->second;
    c.record_kind_issue(
        BusyIssueKind::Warning, r.kind, r.reference,
        "An earlier version of this app sent this voucher to Quorvane as a journal; it "
        "now goes as a " +
            word +
            ", which takes the journal's place. Quorvane did not "
            "take the " +
            word +
            ", so nothing changed there for this voucher. It is sent "
            "again on the " +
            (next ? "next sync." : "next full sync."));
  }
}

}  // namespace

// Defaults for an ordinary batch of one kind. The key text stays empty, which keeps the newer-copy
// check active. Callers such as send_master_steps change single fields afterwards.
BusyBatchDescriptor busy_class_descriptor(BusyResourceType kind) {
  static const std::map<BusyResourceType, const char*> labels = {
      {BusyResourceType::SalesOrder, "Sending sales orders to Quorvane"},
      {BusyResourceType::PurchaseOrder, "Sending purchase orders to Quorvane"},
      {BusyResourceType::SalesInvoice, "Sending sales invoices to Quorvane"},
      {BusyResourceType::PurchaseInvoice, "Sending purchase bills to Quorvane"},
      {BusyResourceType::CreditNote, "Sending credit notes to Quorvane"},
      {BusyResourceType::DebitNote, "Sending debit notes to Quorvane"},
      {BusyResourceType::InvoicePayment, "Sending receipts and payments to Quorvane"},
      {BusyResourceType::JournalEntry, "Sending journals to Quorvane"},
      {BusyResourceType::Account, "Sending accounts to Quorvane"},
      {BusyResourceType::Client, "Sending customers to Quorvane"},
      {BusyResourceType::Vendor, "Sending suppliers to Quorvane"},
      {BusyResourceType::Inventory, "Sending items to Quorvane"}};
  BusyBatchDescriptor d;
  d.resource_type = d.progress_kind = kind;
  // A sales invoice is not complete when applied, because a receipt may have to follow; its first
  // row therefore marks the receipt as due.
  d.own_state = kind != BusyResourceType::SalesInvoice;
  // Tells send_busy_records that the group's total already includes these records; adding them
  // again would inflate the progress.
  d.totals_counted = true;
  auto it = labels.find(kind);
  d.label = it == labels.end() ? "Sending journals to Quorvane" : it->second;
  return d;
}

BusyBatchDescriptor busy_receipt_descriptor() {
  BusyBatchDescriptor d;
  // Separates these batches from ordinary receipts and payments, which share the resource type,
  // when the request is built. It also turns off the newer-copy check.
  d.key_text = "sales";
  d.label = "Sending receipts of cash sales to Quorvane";
  d.resource_type = d.progress_kind = BusyResourceType::InvoicePayment;
  d.own_state = true;
  return d;
}

Task<BusyStep<Codes>> send_busy_records(BusySyncRunState& c, const std::vector<BusyRecord>& records,
                                        const BusyBatchDescriptor& d) {
  if (!d.totals_counted)
    if (auto* g = c.group(d.progress_kind)) g->total += records.size();
  // The Client cap is one lower than the others, in step with the one extra skipped record that
  // check_newer_copy_kept allows for that type.
  const std::size_t cap = d.resource_type == BusyResourceType::Client ? 499 : 500;
  auto split = split_busy_batches(records, cap, kBusyBatchBytes);
  for (const auto* r : split.too_large) note_too_large(c, d.progress_kind, *r);
  // One empty batch is added so that a request is still posted when the descriptor asks for it.
  if (split.batches.empty() && d.send_when_empty) split.batches.emplace_back();
  Codes applied;
  for (auto& first : split.batches) {
    // Holds the parts of one batch still to be sent. It starts with the whole batch and grows only
    // when the cloud finds a part too large.
    std::vector<std::vector<const BusyRecord*>> stack{first};
    while (!stack.empty()) {
      auto batch = std::move(stack.back());
      stack.pop_back();
      if (c.cancel->cancelled()) co_return std::unexpected(BusyStop::cancelled());
      bool skip = false;
      // The list belongs to the run, so a refusal in an earlier call also applies here. The
      // records are counted in the same column as the refused batch.
      for (const auto& [kind, not_yet] : c.kinds_not_taken)
        if (kind == d.resource_type) {
          if (auto* g = c.group(d.progress_kind))
            (not_yet ? g->skipped : g->failed) += batch.size();
          skip = true;
          break;
        }
      if (skip) continue;
      // Checked again before each post, because the user can open another company in Busy while
      // earlier batches are on their way.
      auto same = co_await confirm_busy_company(c);
      if (!same) co_return std::unexpected(same.error());
      std::optional<BusyReadProgress> read;
      // The goal is raised to the amount already read if it was estimated too low, so progress
      // does not pass 100 percent.
      if (c.goal_known) read = BusyReadProgress{c.read_done, std::max(c.read_done, c.read_goal)};
      report_busy_progress(c, BusySyncState::Sending, d.label, read);
      c.force_report = true;
      auto request = build_busy_batch_request(c.batch_scope(), d.resource_type, batch, d.key_text);
      // Set before the post, so it holds even when the post fails or its answer is lost.
      c.sent_any = true;
      auto posted = co_await post_batch(c, request);
      if (posted) {
        auto codes = co_await apply_batch_result(c, d, batch, *posted);
        if (!codes) co_return std::unexpected(codes.error());
        applied.insert(codes->begin(), codes->end());
        continue;
      }
      auto& f = posted.error();
      switch (f.kind) {
        case BatchFailure::Kind::TooLarge:
          if (batch.size() >= 2) {
            const std::size_t half = batch.size() / 2;
            // The second half is pushed first so that the first half is popped next and the
            // records keep their order. A batch of 5 becomes 2 and 3; halving goes on until a part
            // fits or a single record is left, which is then reported as too large.
            stack.emplace_back(batch.begin() + static_cast<long>(half), batch.end());
            stack.emplace_back(batch.begin(), batch.begin() + static_cast<long>(half));
          } else if (batch.size() == 1) {
            note_too_large(c, d.progress_kind, *batch.front());
          }
          break;
        case BatchFailure::Kind::Cancelled:
          // The batch may have finished before the cancel reached it. Its result is then counted
          // and remembered like any other, so the next sync does not repeat it, but the run still
          // ends as cancelled.
          if (f.state && finished(f.state->status)) {
            auto codes = co_await apply_batch_result(c, d, batch, *f.state);
            if (!codes) co_return std::unexpected(codes.error());
          }
          co_return std::unexpected(BusyStop::cancelled());
        case BatchFailure::Kind::NotConfirmed:
          co_return std::unexpected(BusyStop::stopped(
              "Quorvane took the records but has not confirmed them for " +
              std::to_string(f.minutes) +
              " minutes, so the sync stopped. Sync again in a few minutes; nothing is sent "
              "twice."));
        case BatchFailure::Kind::Failed:
          // Just for the two order kinds does a validation error mean that the kind is not taken,
          // and the run goes on with other kinds. For the rest it stops the run like other cloud
          // errors.
          if (f.error->kind() == IK::Validation &&
              (d.resource_type == BusyResourceType::SalesOrder ||
               d.resource_type == BusyResourceType::PurchaseOrder)) {
            note_kind_not_taken(c, d, batch.size(), f.error->text());
            break;
          }
          co_return std::unexpected(co_await stop_on_cloud_failure(c, *f.error));
      }
    }
  }
  co_return applied;
}

Task<BusyStep<Codes>> send_busy_batch(BusySyncRunState& c, std::vector<BusyRecord> records,
                                      const BusyBatchDescriptor& d) {
  if (records.empty() && !d.send_when_empty) co_return Codes{};
  auto applied = co_await send_busy_records(c, records, d);
  if (!applied) co_return applied;
  // Reached when all batches went through without a stop. It needs the complete set of applied
  // codes, as a voucher missing from it is reported as not taken.
  note_journal_replacements(c, records, d, *applied);
  // Collects the applied invoices, removals included, so that their receipts can be sent or
  // removed afterwards. Invoices that were not applied are left out, which keeps a receipt from
  // going ahead of its invoice.
  if (d.resource_type == BusyResourceType::SalesInvoice)
    for (const auto& r : records)
      if (applied->contains(r.code))
        c.cash_sales.push_back({r.fingerprint, r.code, r.version, r.removal});
  co_return applied;
}

Task<BusyStepOutcome> send_pending_by_kind(BusySyncRunState& c, std::vector<BusyRecord> records) {
  // Masters go before the vouchers that refer to them, and orders before invoices. A kind missing
  // from this list would not be sent, so a new resource type needs a place here.
  static const BusyResourceType order[] = {
      BusyResourceType::Account,        BusyResourceType::Client,
      BusyResourceType::Vendor,         BusyResourceType::Inventory,
      BusyResourceType::SalesOrder,     BusyResourceType::PurchaseOrder,
      BusyResourceType::SalesInvoice,   BusyResourceType::PurchaseInvoice,
      BusyResourceType::CreditNote,     BusyResourceType::DebitNote,
      BusyResourceType::InvoicePayment, BusyResourceType::JournalEntry};
  for (auto kind : order) {
    std::vector<BusyRecord> mine, rest;
    // One pass for each kind moves its records out and keeps their order, on which the batch key
    // depends.
    for (auto& r : records) (r.kind == kind ? mine : rest).push_back(std::move(r));
    records = std::move(rest);
    if (mine.empty()) continue;
    const BusyBatchDescriptor d = busy_class_descriptor(kind);
    auto sent = co_await send_busy_batch(c, std::move(mine), d);
    if (!sent) co_return std::unexpected(sent.error());
  }
  co_return BusyStepOutcome{};
}

Task<BusyStepOutcome> flush_pending_list(BusySyncRunState& c) {
  if (c.pending.records.empty()) co_return BusyStepOutcome{};
  // Records fetched since the last check might come from another company. The check has to pass
  // before the list is taken, so on a failure the records stay in the pending list and are not
  // sent.
  if (c.fetches_since_check > 0) {
    auto ok = co_await recheck_company_and_commit(c);
    if (!ok) co_return ok;
  }
  co_return co_await send_pending_by_kind(c, c.pending.take());
}

Task<BusyStepOutcome> flush_batch_in_hand(BusySyncRunState& c) {
  // The check runs each time here, and before the batch is taken out of hand, so a failed check
  // leaves it there.
  auto ok = co_await recheck_company_and_commit(c);
  if (!ok) co_return ok;
  auto records = c.hand.take();
  auto sent = co_await send_busy_batch(c, std::move(records), c.hand_descriptor);
  if (!sent) co_return std::unexpected(sent.error());
  co_return BusyStepOutcome{};
}

// Sends accounts, then customers and suppliers, then their opening balances, then items. A party
// takes two trips: the first creates it and leaves a row marked as due, the second sends its
// opening as a journal entry and writes the final row.
Task<BusyStepOutcome> send_master_steps(BusySyncRunState& c, std::vector<BusyRecord> records,
                                        std::vector<BusyRecord> second_list) {
  auto of_kind = [&](BusyResourceType k) {
    std::vector<BusyRecord> out;
    for (const auto& r : records)
      if (r.kind == k) out.push_back(r);
    return out;
  };
  auto step = [&](BusyResourceType k, bool own, bool when_empty) {
    BusyBatchDescriptor d = busy_class_descriptor(k);
    d.own_state = own;
    d.send_when_empty = when_empty;
    // Overrides the class default, so the totals of these steps are added by send_busy_records as
    // each one starts.
    d.totals_counted = false;
    return d;
  };
  const BusyBatchDescriptor account_step = step(BusyResourceType::Account, true, false);
  auto accounts = co_await send_busy_batch(c, of_kind(BusyResourceType::Account), account_step);
  if (!accounts) co_return std::unexpected(accounts.error());
  std::vector<BusyRecord> openings;
  // On a full run the Client step is sent even without customers; the Vendor step is left out when
  // it has no records.
  for (auto [kind, when_empty] :
       {std::pair{BusyResourceType::Client, c.full}, std::pair{BusyResourceType::Vendor, false}}) {
    auto mine = of_kind(kind);
    auto d = step(kind, false, when_empty);
    if (mine.empty() && !when_empty) continue;
    auto applied = co_await send_busy_records(c, mine, d);
    if (!applied) co_return std::unexpected(applied.error());
    // An opening is made just for a party the cloud has applied, since the journal entry refers to
    // it. Removed parties get none.
    for (const auto& r : mine)
      if (applied->contains(r.code) && !r.removal) {
        BusyRecord copy = r;
        copy.base_version = copy.version;
        copy.second_trip = true;
        openings.push_back(std::move(copy));
      }
  }
  // Parties whose first trip was applied earlier join the openings made in this run.
  for (auto& r : second_list) openings.push_back(std::move(r));
  // In code order, as a run after a restart finds them all waiting for their second trip: the
  // batch key follows the records in their order, and the openings the service took before a
  // crash must go again under the key they had.
  sort_by_sequence(openings);
  BusyBatchDescriptor parties = step(BusyResourceType::JournalEntry, true, false);
  // Gives the openings a key text of their own, apart from ordinary journal batches, and so leaves
  // them out of the newer-copy check.
  parties.key_text = "parties";
  parties.label = "Sending opening balances of customers and suppliers to Quorvane";
  auto opened = co_await send_busy_batch(c, std::move(openings), parties);
  if (!opened) co_return std::unexpected(opened.error());
  const BusyBatchDescriptor item_step = step(BusyResourceType::Inventory, true, false);
  auto items = co_await send_busy_batch(c, of_kind(BusyResourceType::Inventory), item_step);
  if (!items) co_return std::unexpected(items.error());
  co_return BusyStepOutcome{};
}

}  // namespace qx::app
