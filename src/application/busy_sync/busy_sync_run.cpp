/*
 * Starts a Busy sync, carries it to its end and records how it went. start_busy_sync takes the
 * activity claim; checked_start tests Busy, the link, the year and the server, fills a
 * BusySyncRunState and spawns run_busy_sync, so the caller has its first snapshot while the run
 * goes on. The run loads its memory from the store, hands over to read_and_send_pass and falls
 * back to partial_send when Busy fails. The outcome becomes one state, which goes to the vault,
 * the history row, the server's report and the live record in that order, before the claim is
 * released.
 */
#include "application/busy_sync/busy_sync_run.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "application/busy_sync/busy_caches.hpp"
#include "application/busy_sync/busy_commands.hpp"
#include "application/busy_sync/busy_refusals.hpp"
#include "application/busy_sync/busy_settings.hpp"
#include "application/named_errors.hpp"
#include "application/tally_link/settings.hpp"
#include "common/race.hpp"
#include "common/text/time_text.hpp"
#include "common/thread_safety.hpp"
#include "common/uuid.hpp"
#include "common/version.hpp"
#include "telemetry/log.hpp"

namespace qx::app {
namespace {

namespace asio = boost::asio;
// Target of this file's warnings and errors; the telemetry events go under "qx_telemetry" instead.
constexpr std::string_view kSyncTarget = "qx_application::busy::sync";

// Keeps the order of `groups`, and gives an empty array rather than null when there are none.
Json groups_json(const std::vector<BusySyncGroup>& groups) {
  Json out = Json::array();
  for (const auto& g : groups)
    out.push_back(Json{{"resource_type", g.resource_type},
                       {"label", g.label},
                       {"total", g.total},
                       {"sent", g.sent},
                       {"created", g.created},
                       {"updated", g.updated},
                       {"deleted", g.deleted},
                       {"skipped", g.skipped},
                       {"failed", g.failed}});
  return out;
}

// Drops what is finer than a millisecond, so 1234.9 ms becomes 1234 ms. Start and finish times
// pass through here before they are stored or turned into text, so both forms come from the same
// instant.
std::chrono::system_clock::time_point whole_millis(std::chrono::system_clock::time_point t) {
  return std::chrono::time_point_cast<std::chrono::milliseconds>(t);
}

// partial_send: Busy stopped answering part-way; what was read before the last passed
// company check is still sent.
Task<BusyStepOutcome> partial_send(BusySyncRunState& c, const std::string& text) {
  QX_INFO("qx_telemetry", "Busy stopped answering; sending what was read and checked",
          {"event", "busy_partial_read_sent"}, {"company_id", c.company_id},
          {"records", c.hand.checked});
  // The exchange empties the slot, so parked masters cannot be sent twice. If their sending fails,
  // that stop is returned and takes the place of Busy's own text in the run's outcome.
  if (auto parked = std::exchange(c.parked_masters, std::nullopt);
      parked && (!parked->to_send.empty() || !parked->second_trip.empty())) {
    auto ok =
        co_await send_master_steps(c, std::move(parked->to_send), std::move(parked->second_trip));
    if (!ok) co_return ok;
  }
  // Must be read before take(), which sets it back to 0. With 40 records in hand and 25 checked,
  // the first 25 are sent and the last 15 dropped, since no company check has passed after they
  // were read. The min keeps resize from adding empty records should the count exceed the list.
  const std::size_t hand_checked = c.hand.checked;
  auto hand = c.hand.take();
  hand.resize(std::min(hand.size(), hand_checked));
  if (!hand.empty()) {
    // A batch send answers with a set of numbers that is not needed here, so only its error is
    // passed on, wrapped again for this function's own result type.
    auto sent = co_await send_busy_batch(c, std::move(hand), c.hand_descriptor);
    if (!sent) co_return std::unexpected(sent.error());
  }
  // Same cut as for the batch in hand. These records may belong to several classes, so they go by
  // kind instead of under one descriptor. The deferred removals are not touched, as their classes
  // have not been sent.
  const std::size_t pending_checked = c.pending.checked;
  auto pending = c.pending.take();
  pending.resize(std::min(pending.size(), pending_checked));
  if (auto ok = co_await send_pending_by_kind(c, std::move(pending)); !ok) co_return ok;
  // Ends in a stop even when all the sends went well, because the read itself was not whole. The
  // kind is now Stopped rather than Failed, and busy_final_state turns both into a failed sync.
  co_return std::unexpected(BusyStop::stopped(
      c.sent_any ? text + " What was read before Busy stopped was sent; the next sync reads the "
                          "rest."
                 : text + " Nothing new had been read from Busy yet, so nothing was sent."));
}

}  // namespace

// Adds up the groups for the history row and the finish report. Vouchers Busy did not give belong
// to no group's count and are added to `failed` here: groups with 2 and 1 failed plus 3 not given
// make 6. `read` comes from the run's own counter.
BusySyncTotals busy_run_totals(const BusySyncRunState& c) {
  BusySyncTotals t;
  t.read = c.read_total;
  for (const auto& g : c.groups) {
    t.sent += g.sent;
    t.created += g.created;
    t.updated += g.updated;
    t.deleted += g.deleted;
    t.skipped += g.skipped;
    t.failed += g.failed;
  }
  t.failed += c.vouchers_not_given;
  return t;
}

// A stop decides first: a cancel gives Cancelled, and both other kinds give Failed. A run that
// went through is DoneWithErrors if a voucher was not given, a group has a failed record or a kept
// issue is an Error; issues of other kinds leave it Done.
BusySyncState busy_final_state(const BusySyncRunState& c, const BusyStepOutcome& outcome) {
  if (!outcome)
    return outcome.error().kind == BusyStop::Kind::Cancelled ? BusySyncState::Cancelled
                                                             : BusySyncState::Failed;
  bool errors = c.vouchers_not_given > 0;
  for (const auto& g : c.groups) errors = errors || g.failed > 0;
  for (const auto& i : c.issues.kept) errors = errors || i.kind == BusyIssueKind::Error;
  return errors ? BusySyncState::DoneWithErrors : BusySyncState::Done;
}

// Spawned detached, so nobody awaits it and its result leaves only through the runtime, the store,
// the vault, the reports and the log. Taking the shared pointer and the claim by value keeps both
// alive in the coroutine after checked_start has returned.
Task<void> run_busy_sync(std::shared_ptr<BusySyncRunState> context, BusyActivityGuard claim) {
  BusySyncRunState& c = *context;
  const std::string& machine_id = c.machine_id;
  {
    ports::BusySessionStart start;
    start.busy_company_key = c.company_key;
    start.session_id = c.session_id;
    start.trigger = c.full ? "full_resync" : "manual";
    start.trigger_reason = c.full ? "full_resync" : "sync_now";
    start.restore = c.full;
    start.started_at = busy_timestamp_text(c.started_at);
    start.client = Json{{"app_version", kAppVersion}, {"machine_id", machine_id}};
    // Two layers of answer: an empty outer value means the limit ran out (5 s with the default
    // timings), an inner error means the server refused or could not be reached. Neither stops the
    // sync.
    auto reported =
        co_await within(c.ingest->start_session(c.integration_id, c.company_id, std::move(start)),
                        c.timings.of(c.timings.report_limit));
    if (!reported)
      QX_WARN(kSyncTarget, "Busy session start report timed out (history only)");
    else if (!*reported)
      QX_WARN(kSyncTarget, "Busy session start not reported (history only)",
              {"error", reported->error().display()});
  }

  BusyStepOutcome outcome;
  auto manifest = co_await c.store->read_manifest(c.scope, "");
  Result<std::vector<std::int64_t>, ports::StoreError> seen;
  // Asked only once the manifest has been read, which is why the error text below tests the
  // manifest first.
  if (manifest) seen = co_await c.store->masters_seen(c.scope);
  if (!manifest || !seen) {
    const std::string why = !manifest ? manifest.error().display() : seen.error().display();
    QX_ERROR(kSyncTarget, "could not read the Busy sync memory", {"error", why});
    // No return here: the run still saves its history row, reports its finish, closes the live
    // record and releases the claim, as after any other stop.
    outcome = std::unexpected(BusyStop::stopped(
        "Quorvane could not read its sync memory on this computer, so the sync did not start. "
        "Close and reopen the app, then sync again."));
  } else {
    for (auto& row : *manifest) c.memory.put(std::move(row));
    // The pass takes this set by reference. It lives in this coroutine's frame, so it stays valid
    // across the pass's suspensions.
    const std::set<std::int64_t> seen_set(seen->begin(), seen->end());
    outcome = co_await read_and_send_pass(c, seen_set);
    // Only a failure of Busy leads to the partial send. After a cancel or any other stop nothing
    // more is sent.
    if (!outcome && outcome.error().kind == BusyStop::Kind::Failed)
      outcome = co_await partial_send(c, outcome.error().message);
  }

  // Worked out once, after the partial send has had its say; every record written below uses this
  // value.
  const BusySyncState state = busy_final_state(c, outcome);
  std::optional<std::string> message;
  // A cancelled stop carries no text, so its sentence is supplied here. A run that went through
  // has no message at all.
  if (!outcome)
    message = state == BusySyncState::Cancelled
                  ? "You stopped this sync. What was already sent is kept."
                  : outcome.error().message;
  // Taken once, so the vault, the history row, the finish report and the live record agree on when
  // the sync ended.
  const auto finished_at = whole_millis(c.clock->now());
  const std::string finished_text = busy_timestamp_text(finished_at);

  // The link record moves on only after a whole read: a run that Busy cut short leaves
  // the time of the last sync where it was.
  const bool whole_read = state == BusySyncState::Done || state == BusySyncState::DoneWithErrors;
  // The link is looked up again because it may have been removed while the run was going. Without
  // this, the year and the time would be written back for a company that is no longer linked.
  std::optional<std::string> still_linked;
  if (c.applied_any && whole_read)
    still_linked = co_await read_busy_company_setting(*c.vault, c.company_id, "integration_id");
  if (still_linked) {
    // Either one the vault refuses keeps its last value until the next whole read writes it.
    const bool year = co_await write_busy_company_setting(*c.vault, c.company_id, "year_from",
                                                          format_busy_date(c.year_from));
    const bool last =
        co_await write_busy_company_setting(*c.vault, c.company_id, "last_sync_at", finished_text);
    if (!year || !last)
      QX_WARN(kSyncTarget, "the Busy sync's year and time could not be noted on this computer",
              {"company_id", c.company_id}, {"year_from", year}, {"last_sync_at", last});
  }

  const auto totals = busy_run_totals(c);
  // Written for every outcome, under the session id the first row was registered with. Unlike
  // first_row, it also carries the server origin, the integration and the totals.
  ports::BusySyncRunRecord row;
  row.session_id = c.session_id;
  row.company_id = c.company_id;
  row.api_origin = c.scope.api_origin;
  row.integration_id = c.integration_id;
  row.state = std::string(busy_sync_state_name(state));
  row.full = c.full;
  row.started_at = c.started_at;
  row.finished_at = finished_at;
  row.company_name = c.company_name;
  row.financial_year_from = format_busy_date(c.year_from);
  row.started_by = c.started_by;
  row.read = totals.read;
  row.sent = totals.sent;
  row.created = totals.created;
  row.updated = totals.updated;
  row.deleted = totals.deleted;
  row.skipped = totals.skipped;
  row.failed = totals.failed;
  row.message = message;
  // By now the records have been sent, so a row that cannot be saved is logged and changes nothing
  // in the outcome.
  if (auto saved = co_await c.store->save_run(row, 100); !saved)
    QX_ERROR(kSyncTarget, "could not keep the Busy sync in the history",
             {"error", saved.error().display()});

  {
    ports::BusySessionFinish finish;
    finish.busy_company_key = c.company_key;
    // Only two words are used at this level: a cancelled or failed run also goes out as
    // "done_with_errors". The exact state is in `totals`, under "state".
    finish.state = state == BusySyncState::Done ? "done" : "done_with_errors";
    finish.finished_at = finished_text;
    finish.totals = Json{{"state", busy_sync_state_name(state)},
                         {"read", totals.read},
                         {"sent", totals.sent},
                         {"created", totals.created},
                         {"updated", totals.updated},
                         {"deleted", totals.deleted},
                         {"skipped", totals.skipped},
                         {"failed", totals.failed},
                         {"issues", c.issues.total},
                         {"groups", groups_json(c.groups)}};
    // The live record is closed only after this wait, so the limit also bounds how long a finished
    // sync can still look as if it were running.
    auto reported = co_await within(
        c.ingest->finish_session(c.integration_id, c.company_id, c.session_id, std::move(finish)),
        c.timings.of(c.timings.report_limit));
    if (!reported)
      QX_WARN(kSyncTarget, "Busy session finish report timed out (history only)");
    else if (!*reported)
      QX_WARN(kSyncTarget, "Busy session finish not reported (history only)",
              {"error", reported->error().display()});
  }
  QX_INFO("qx_telemetry", "Busy sync finished", {"event", "busy_sync_finished"},
          {"company_id", c.company_id}, {"state", std::string(busy_sync_state_name(state))},
          {"read", totals.read}, {"sent", totals.sent}, {"failed", totals.failed},
          {"issues", c.issues.total}, {"vouchers_held_at_most", busy_records_held_at_most().load()},
          {"vouchers_held_limit", 1000});

  const std::string last_step =
      state == BusySyncState::Done || state == BusySyncState::DoneWithErrors ? "Finished"
      : state == BusySyncState::Cancelled                                    ? "Stopped"
                                                                             : "Could not finish";
  // Comes before the snapshot is copied below, so that the final record carries the end state and
  // the last step.
  report_busy_progress(c, state, last_step, std::nullopt);
  // Copies the snapshot out so the finish time and message can be added outside the callback. If
  // the runtime has no running record any more, there is nothing to close and the finish is
  // skipped.
  auto final_record = c.runtime->with([](BusyRuntime& r) -> std::optional<BusySyncSnapshot> {
    if (!r.running) return std::nullopt;
    return r.running->snapshot;
  });
  if (final_record) {
    final_record->finished_at = finished_text;
    final_record->message = message;
    finish_busy_sync(*c.runtime, std::move(*final_record));
  }
  // Last on purpose: while the claim is held another start is refused. Released earlier, a new
  // sync could register its own live record before this one was closed.
  claim.release();
}

namespace {

// open_company_context: what the mismatch sentence says of the company Busy has open.
BusyMismatchFacts open_company_context(const BusyStatus& status) {
  BusyMismatchFacts facts;
  if (status.window) facts.open_company = status.window->company_name;
  facts.open_windows = status.open_windows;
  // Read without a test, so the status must have its settings; checked_start calls this only after
  // busy_is_ready has passed.
  facts.port = status.settings->port;
  return facts;
}

// The record as it stands before anything is read. Its groups come from busy_sync_groups(), as
// those of the run state do, so the two lists start out the same.
BusySyncSnapshot first_snapshot(const std::string& session_id,
                                std::chrono::system_clock::time_point started_at, bool full) {
  BusySyncSnapshot snapshot;
  snapshot.session_id = session_id;
  snapshot.state = BusySyncState::Reading;
  snapshot.full = full;
  snapshot.started_at = busy_timestamp_text(started_at);
  snapshot.step = "Reading accounts and items from Busy";
  snapshot.groups = busy_sync_groups();
  return snapshot;
}

// The history's row for a sync under way: the state is the text "reading", and the totals, finish
// time and message stay at their defaults until run_busy_sync saves the final row.
ports::BusySyncRunRecord first_row(const std::string& session_id, std::int64_t company_id,
                                   std::chrono::system_clock::time_point started_at,
                                   std::optional<std::string> started_by, bool full,
                                   std::optional<std::string> company_name,
                                   std::optional<std::string> year_text) {
  ports::BusySyncRunRecord row;
  row.session_id = session_id;
  row.company_id = company_id;
  row.state = "reading";
  row.full = full;
  row.started_at = started_at;
  row.company_name = std::move(company_name);
  row.financial_year_from = std::move(year_text);
  row.started_by = std::move(started_by);
  return row;
}

// checked_start: the checks of a start (Busy ready with the linked company, the year, the link
// on the server), then the run, registered and spawned. `claim` moves into the run; on a
// refusal it stays with the caller.
Task<Result<BusySyncSnapshot, AppError>> checked_start(AppStatePtr state, std::int64_t company_id,
                                                       bool full, BusyTimings timings,
                                                       BusyActivityGuard& claim) {
  auto& vault = *state->vault;
  auto a = co_await assemble_busy_status(*state, company_id, true);
  // Remembered before the readiness test, so a refused start also leaves the fresh status behind,
  // marked with the generation of this claim.
  remember_busy_status(state->busy_runtime, company_id, a.status, claim.generation());
  if (!busy_is_ready(a)) co_return std::unexpected(busy_not_ready_error(a.status, a.failure));
  if (!a.link)
    co_return std::unexpected(AppError::invalid_input(
        "QX-BUSY-NOT-LINKED", "This company is not linked to Busy yet. Link it first, then sync."));
  auto link = std::move(*a.link);
  const BusyStatus& status = a.status;
  // The keys are compared, not the names; the names only fill the sentence shown to the user.
  if (link.company_key != status.company->key) {
    co_return std::unexpected(busy_open_company_mismatch_error(
        busy_mismatch_text(link.company_name, open_company_context(status))));
  }

  // The year: from the label of Busy's window, the company's vouchers and the day the link's
  // years start on.
  std::optional<std::string_view> label;
  // A view into a.status, not a copy. It stays valid because only a.link was moved out of `a`,
  // which lives until this coroutine ends.
  if (status.window && status.window->financial_year) label = *status.window->financial_year;
  // The first voucher's date is preferred; the last one is used when the first is missing or
  // cannot be parsed.
  std::optional<BusyDate> reference;
  if (status.company->first_voucher_date)
    reference = parse_busy_date_only(*status.company->first_voucher_date);
  if (!reference && status.company->last_voucher_date)
    reference = parse_busy_date_only(*status.company->last_voucher_date);
  // The link's books_from comes before its year_from, which is used when the former is missing or
  // cannot be parsed.
  std::optional<BusyDate> start_day;
  if (link.books_from) start_day = parse_busy_date_only(*link.books_from);
  if (!start_day) start_day = parse_busy_date_only(link.year_from);
  auto year = busy_year_start_from_label(label, reference, start_day);
  if (!year)
    co_return std::unexpected(AppError::invalid_input(
        "QX-BUSY-YEAR",
        "Quorvane could not tell which financial year is open in Busy: the year has no vouchers "
        "yet, and Busy's window could not be read. Enter the first voucher of the year in Busy, "
        "or link the company again and give the year's first day, then sync."));
  auto in_year = check_year_against_vouchers(status.company->first_voucher_date,
                                             status.company->last_voucher_date, *year);
  if (!in_year && start_day && *start_day != *year) {
    // A year told from the first voucher alone (Busy's window named none) may come from one
    // voucher dated before the year: when the last voucher lies in the linked year, that is
    // the year the refusal names.
    const auto last = status.company->last_voucher_date
                          ? parse_busy_date_only(*status.company->last_voucher_date)
                          : std::nullopt;
    // Tried without a voucher date, to learn whether the label alone names a year. A label that
    // cannot be understood counts as no label.
    const bool labelled = label && busy_year_start_from_label(label, std::nullopt, start_day);
    // For example, the link starts on 2024-04-01, the first voucher is dated 2024-03-30 and the
    // last 2024-12-10. The first alone points to the year from 2023-04-01, which the last voucher
    // does not fit. The last lies in the linked year, so the check is repeated with 2024-04-01 and
    // its refusal speaks of that year.
    if (!labelled && last && in_financial_year(*last, *start_day)) {
      year = *start_day;
      in_year = check_year_against_vouchers(status.company->first_voucher_date,
                                            status.company->last_voucher_date, *year);
    }
  }
  if (!in_year) co_return std::unexpected(in_year.error());

  auto config = co_await state->busy_ingest->config(link.integration_id, company_id);
  if (!config) {
    // The server no longer knows the link, so the local one is dropped as well; the start is still
    // refused with the server's error.
    if (config.error().kind() == ports::IntegrationsError::Kind::IntegrationUnlinked)
      co_await forget_busy_link(vault, *state->busy_sync_store, *state->busy_runtime, company_id,
                                link.integration_id);
    co_return std::unexpected(app_error_from_busy_integrations(config.error()));
  }
  // A missing or empty key on the server is not a mismatch. The facts are left empty because the
  // link differs from the server here, whatever Busy has open.
  if (config->busy_company_key && !config->busy_company_key->empty() &&
      *config->busy_company_key != link.company_key)
    co_return std::unexpected(busy_open_company_mismatch_error(
        busy_mismatch_text(config->busy_company_name.value_or(link.company_name), {})));
  // The server's date replaces the local one for this start. It is saved only if it differs and
  // the link is still in the vault, so a link removed meanwhile is not partly written back. A
  // failed save refuses the start.
  if (config->books_from) {
    link.books_from = config->books_from;
    auto held = co_await read_busy_company_setting(vault, company_id, "integration_id");
    auto stored = co_await read_busy_company_setting(vault, company_id, "books_from");
    if (held && stored != config->books_from) {
      const bool written =
          co_await write_busy_company_setting(vault, company_id, "books_from", *config->books_from);
      if (!written) co_return std::unexpected(busy_save_failed_error());
    }
  }
  // Has to follow the block above, so that the year is held against the server's date when there
  // is one.
  if (auto earlier = check_not_before_books_from(link.books_from, *year); !earlier)
    co_return std::unexpected(earlier.error());
  const ports::BusyLogin login{a.login->port, a.login->user, *a.login->password,
                               state->busy->host()};
  const std::string year_text = format_busy_date(*year);

  // Shared by pointer because the state holds a mutex and cannot be copied. The services are
  // copied in as shared pointers, so the run does not depend on `state`.
  auto c = std::make_shared<BusySyncRunState>();
  c->company_id = company_id;
  c->login = login;
  c->company_key = link.company_key;
  c->company_name = link.company_name;
  c->integration_id = link.integration_id;
  c->year_from = *year;
  c->link_year_from = link.year_from;
  c->full = full;
  c->busy = state->busy;
  c->ingest = state->busy_ingest;
  c->vault = state->vault;
  c->store = state->busy_sync_store;
  c->clock = state->clock;
  c->runtime = state->busy_runtime;
  c->timings = timings;
  c->machine_id = co_await ensure_machine_id(*state);
  std::string origin = co_await read_api_origin(vault);
  c->scope.company_id = company_id;
  c->scope.api_origin = std::move(origin);
  c->scope.integration_id = link.integration_id;
  // Part of the scope under which the manifest and the seen masters are read, so the year goes
  // along with the company, the server and the integration.
  c->scope.financial_year_from = year_text;
  c->started_by = co_await read_vault_text(vault, "auth.user_email");
  // The awaits above leave time for a sign-out, which makes the claim out of date. Checked here,
  // before anything is registered.
  if (!claim.current())
    co_return std::unexpected(
        app_error_from_busy_integrations(ports::IntegrationsError::unauthenticated()));

  c->started_at = whole_millis(state->clock->now());
  c->session_id = Uuid::new_v7().to_string();
  BusySyncSnapshot snapshot = first_snapshot(c->session_id, c->started_at, full);
  // Registers the live record and the first history row together. The signal it returns is the one
  // a stop raises and the run's steps watch.
  c->cancel = begin_busy_sync(*state->busy_runtime, company_id, snapshot,
                              first_row(c->session_id, company_id, c->started_at, c->started_by,
                                        full, c->company_name, year_text));
  // A sign-out between the check above and the registration: nothing was registered (the
  // signal comes back raised), and the start fails as signed out. A signal raised by a stop
  // asked meanwhile goes with the run, which ends stopped.
  if (c->cancel->cancelled() && !claim.current())
    co_return std::unexpected(
        app_error_from_busy_integrations(ports::IntegrationsError::unauthenticated()));
  // Whole seconds since the epoch, the fraction cut off: a start at 1700000000.789 s gives
  // 1700000000. A run started in a later second gets a higher base.
  c->version_base =
      std::chrono::duration_cast<std::chrono::seconds>(c->started_at.time_since_epoch()).count();
  QX_INFO("qx_telemetry", "Busy sync started", {"event", "busy_sync_started"},
          {"company_id", company_id}, {"full", full});
  // The run holds its own references to the ports and the runtime; nothing of `state` is
  // needed once it has started.
  asio::co_spawn(co_await asio::this_coro::executor, run_busy_sync(c, std::move(claim)),
                 asio::detached);
  // The caller gets the snapshot as first built; later progress shows only in the runtime's live
  // record.
  co_return snapshot;
}

}  // namespace

Task<Result<BusySyncSnapshot, AppError>> start_busy_sync(AppStatePtr state, std::int64_t company_id,
                                                         bool full, BusyTimings timings) {
  // Claimed before any check, so two starts cannot go through the checks side by side: the second
  // is refused here.
  auto claimed = claim_busy_activity(state->busy_runtime, BusyActivity::Kind::Sync, company_id);
  if (!claimed) co_return std::unexpected(std::move(claimed.error()));
  // The checks wait for Busy however long it takes to answer (its own time-outs end a Busy
  // that does not): a refusal is the start's own answer, and nothing is registered before
  // they pass.
  auto answer = co_await checked_start(state, company_id, full, timings, *claimed);
  // On a refusal the claim is given back before it is heard of, so that a start right after it
  // is not refused as running.
  if (!answer) claimed->release();
  // After a successful start the claim has moved into the run, which releases it at its own end;
  // it is not touched here.
  co_return answer;
}

}  // namespace qx::app
