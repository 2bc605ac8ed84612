/*
 * Queues one voucher again as a session of its own. The work runs in a fixed order under the
 * push-run lock: refuse if a run is active or the gate says no, load the masters, search Tally
 * window by window for the guid, classify the voucher and write its record. Inserting the batch is
 * the turning point. Failures before it end the call with an error, while the session's origin and
 * the start report that follow are history only and merely log a warning.
 */
#include "application/push/voucher_reimport.hpp"

#include <chrono>
#include <cstdio>

#include "application/error_mappings.hpp"
#include "application/named_errors.hpp"
#include "application/push/push_context.hpp"
#include "application/push/push_keys.hpp"
#include "application/push/push_run.hpp"
#include "application/push/voucher_classes.hpp"
#include "application/push/voucher_records.hpp"
#include "application/session/session_vault.hpp"
#include "application/tally_link/gate.hpp"
#include "application/tally_link/push_run.hpp"
#include "application/tally_link/settings.hpp"
#include "common/race.hpp"
#include "common/text/time_text.hpp"
#include "common/text/white_space.hpp"
#include "common/version.hpp"
#include "telemetry/log.hpp"

namespace qx::app::push {
namespace {

constexpr const char* kTarget = "qx_application::push";
constexpr std::chrono::seconds kStartReportTimeout{5};

// Writes the day as in "2025-04-01", ten characters and a terminator, which fits the buffer for
// four-digit years.
std::string day_text(const ports::Date& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return buf;
}

// Strictly earlier: the same day gives false. The negated calls in search_windows therefore accept
// a date equal to today.
bool before(const ports::Date& a, const ports::Date& b) {
  return std::chrono::sys_days{a} < std::chrono::sys_days{b};
}

// The windows searched: the one day when the request names it, else the books from their
// first day (1990-01-01 without one) to today, or to a later voucher day, a month at a time.
Task<std::vector<DateWindow>> search_windows(ports::TallyGateway& tally, const std::string& company,
                                             std::optional<ports::Date> date) {
  if (date) co_return std::vector<DateWindow>{{*date, *date}};
  // The day is taken in UTC, so near midnight it can differ from the local calendar day.
  const ports::Date today{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  ports::Date first{std::chrono::year{1990}, std::chrono::January, std::chrono::day{1}};
  // A failed read, a missing date or a first day after today all keep the 1990 start. The search
  // then covers more months but still runs.
  if (auto books = co_await tally.books_from(); books && *books && !before(today, **books))
    first = **books;
  ports::Date last = today;
  // Extends the end for vouchers dated ahead. If this read fails, the search simply ends today.
  if (auto later = co_await tally.latest_voucher_date_after_today(company, today);
      later && *later && !before(**later, today))
    last = **later;
  co_return monthly_windows(first, last, 1);
}

// Tells the server about the session if both ids are bound, and otherwise returns without a word.
// It gives the caller no result, so nothing here can undo the queued batch.
Task<void> report_start(const AppState& state, ports::SessionStart start) {
  auto integration_id = co_await bound_integration_id(*state.vault);
  auto company_id = co_await bound_company_id(*state.vault);
  if (!integration_id || !company_id) co_return;
  auto outcome = co_await within(
      state.integrations->start_session(*integration_id, *company_id, std::move(start)),
      kStartReportTimeout);
  // The outer value is empty when the time limit passed, the inner one when the server call
  // failed. Both count as not recorded.
  if (!outcome || !*outcome) QX_WARN(kTarget, "re-import start report not recorded (history only)");
}

}  // namespace

// The strings are taken by value so that they live in the coroutine across its waits. The state is
// only referenced and must outlive the task.
Task<Result<Uuid, AppError>> reimport_vouchers(const AppState& state, std::string request_id,
                                               std::string external_id,
                                               std::optional<ports::Date> date) {
  // Held until the coroutine ends and taken before the check for a running session, so no other
  // holder of this lock can start a run between that check and the insert.
  auto guard = co_await state.link->push_run_lock.lock();
  auto& vault = *state.vault;
  const auto running = co_await latest_push_session(state);
  if (running)
    co_return fail(AppError::invalid_input(
        "QX-SYNC-BUSY", "A sync is running. The re-import waits for it to finish."));
  QX_CO_TRY(Done gate, co_await check_company_gate(state));
  (void)gate;
  auto company = co_await read_company_setting(vault, "company_name");
  auto guid = co_await read_company_setting(vault, "company_guid");
  // Both are needed further down: the name for each Tally read, the guid for the batch key and the
  // session.
  if (!company || !guid) co_return fail(not_bound_error());
  const std::string company_id_text = co_await active_company_id_text(vault);
  const std::string api_origin = co_await read_api_origin(vault);
  auto& tally = *state.tally;

  // Without a starting point, so ledgers that have not changed lately are there for the record's
  // lookups too.
  auto ledgers = co_await tally.pull_masters_since(*company, std::nullopt);
  if (!ledgers) co_return fail(app_error_from_tally(std::move(ledgers).error()));
  auto groups = co_await tally.pull_groups(*company);
  if (!groups) co_return fail(app_error_from_tally(std::move(groups).error()));
  auto context = co_await load_push_context(tally, *company, *ledgers, *groups);
  if (!context) co_return fail(std::move(context).error());
  const MasterIndex& masters = *context;

  std::optional<ports::TallyVoucher> found;
  const std::vector<DateWindow> windows = co_await search_windows(tally, *company, date);
  // Windows are read one after another and the search stops at the first match. A failed read ends
  // the whole call, because "not found" could not be claimed with a window unread.
  for (const auto& w : windows) {
    auto rows = co_await tally.pull_vouchers_between(*company, w.from, w.to);
    if (!rows) co_return fail(app_error_from_tally(std::move(rows).error()));
    for (auto& v : *rows)
      if (v.guid == external_id) {
        // Moved out because the rows of this window are gone after the iteration.
        found = std::move(v);
        break;
      }
    if (found) break;
  }
  if (!found) {
    std::string message = "Tally has no voucher " + external_id;
    if (date) message += " dated " + day_text(*date);
    co_return fail(AppError::invalid_input("QX-RECON-NOT-IN-TALLY", message + "."));
  }
  ports::TallyVoucher& v = *found;
  attach_voucher_type(masters.voucher_types, v);
  const VoucherClass c = classify_voucher(v, masters.voucher_types);
  // An empty record kind means the sync would skip or hold this voucher. The dereference below
  // depends on this check.
  if (!c.record())
    co_return fail(AppError::invalid_input(
        "QX-RECON-NOT-SENT", std::string(text::trim(v.voucher_type)) + " " +
                                 v.voucher_number.value_or("") +
                                 " is not a voucher the sync sends (skipped or held)."));
  // Has to be settled before the batch is filled, since the resource type, the batch key and the
  // record all use it. A receipt without a cash or bank ledger becomes a journal here.
  const RecordKind kind = refine_payment_kind(v, masters.cash_or_bank, *c.record());
  // Knows only the bills this voucher opens itself.
  const InvoiceGuids invoices = build_invoice_guids({v});

  const auto now = std::chrono::system_clock::now();
  // Ties the parts together: the batch, the stored session, the start report and the returned
  // value all carry this id.
  const Uuid session_id = Uuid::new_v7();
  ports::PushBatch batch;
  batch.id = Uuid::new_v7();
  batch.session_id = session_id;
  batch.resource_type = std::string(kind.resource_type);
  batch.batch_key = reimport_batch_key(guid8(*guid), kind, request_id);
  batch.total_records = 1;
  // settled_class_watermark gives no value when the highest max alter id is 0, which is what keeps
  // this session from counting.
  batch.max_alterid = 0;  // a re-import never moves a watermark
  // The worker's payload is a JSON array, here with one element to match total_records.
  batch.records_json = "[" + reimport_voucher_to_record(v, kind, masters, invoices) + "]";
  batch.next_attempt_at = now;
  batch.created_at = now;
  std::vector<ports::PushBatch> batches;
  // Moved in, as a braced list would copy the batch together with its record text.
  batches.push_back(std::move(batch));
  if (auto r = co_await state.push_store->insert_batches(std::move(batches), company_id_text,
                                                         api_origin);
      !r)
    co_return fail(push_store_error(std::move(r).error()));

  ports::SessionMeta meta;
  meta.tally_company_guid = *guid;
  meta.tally_company_name = *company;
  meta.trigger = "manual";
  meta.trigger_reason = "reimport";
  meta.started_by_user_id = co_await session::read_user_id(vault);
  meta.started_by_name = co_await session::read_user_email(vault);
  // The batch is already queued at this point, so returning an error would report a failure for a
  // voucher that will still be sent.
  if (auto r = co_await state.push_store->insert_session(session_id, std::move(meta)); !r)
    QX_WARN(kTarget, "re-import origin not recorded (history only)",
            {"error", r.error().display()});

  ports::SessionStart start{
      .tally_company_guid = *guid,
      .session_id = session_id.to_string(),
      .trigger = "manual",
      .trigger_reason = "reimport",
      .restore = false,
      .started_at = text::rfc3339_utc(now),
      .client = Json{{"app_version", std::string(kAppVersion)}, {"platform", "linux"}}};
  // Awaited with the lock still held, so a slow server can delay the next run by the report's time
  // limit.
  co_await report_start(state, std::move(start));
  QX_INFO(kTarget, "voucher re-import enqueued", {"session_id", session_id.to_string()},
          {"external_id", external_id}, {"request_id", request_id});
  co_return session_id;
}

}  // namespace qx::app::push
