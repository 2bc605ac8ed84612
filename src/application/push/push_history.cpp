/*
 * Builds the JSON that the sync screens show from stored runs and vault entries. For the run
 * history, the bound company's settings choose the scope, the store gives one page of runs, a
 * second query gives the manifest refusals for those runs, and history_item turns each run with
 * its refusal into a row. The row's counts are derived from the run's batches each time, while its
 * origin, skips and pause state come from the session record, which may be absent. The skip
 * summary and the numbering notes each come from one vault entry named by the bound company's
 * GUID.
 */
#include "application/push/push_history.hpp"

#include <algorithm>
#include <map>

#include "application/named_errors.hpp"
#include "application/push/push_keys.hpp"
#include "application/push/push_vault.hpp"
#include "application/push/run_summary.hpp"
#include "application/push/session_control.hpp"
#include "application/push/stored_records.hpp"
#include "application/tally_link/push_run.hpp"
#include "application/tally_link/settings.hpp"
#include "common/json/record.hpp"
#include "common/text/time_text.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::push {
namespace {

// Writes the record as JSON text and parses that text back, so the value has the same field names
// as the stored form. The parse does not throw: text that fails to parse becomes null.
template <class T>
Json as_value(const T& record) {
  auto parsed = Json::parse(json::write(record), nullptr, false);
  return parsed.is_discarded() ? Json(nullptr) : parsed;
}

Json text_or_null(const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); }

// Absent or unreadable skip text counts as 0, so it cannot fail the row. The first operand is
// widened so that the whole sum is made in 64 bits.
std::uint64_t not_synced(const std::optional<std::string>& skips_json) {
  if (!skips_json) return 0;
  auto skips = json::read_text<SkipSummary>(*skips_json);
  if (!skips) return 0;
  return std::uint64_t{skips->optional} + skips->non_posting + skips->no_ledger_lines +
         count_records(skips->held);
}

AppError cursor_error() {
  return AppError::invalid_input(
      "QX-HISTORY-CURSOR", "That page of the sync history could not be found. Reload the list.");
}

}  // namespace

std::size_t history_page_size(std::optional<std::uint32_t> limit) {
  if (!limit) return 15;
  return std::clamp<std::size_t>(*limit, 1, 100);
}

Json history_item(const ports::PushHistoryRun& run,
                  const std::optional<std::string>& recon_refusal) {
  const RunSummary s = run_summary(run.batches);
  const bool running = s.state == RunState::Running;
  // Keeps its defaults when the run has no session, no control text or text that does not read.
  SessionControl control;
  if (run.session && run.session->control_json)
    if (auto read = json::read_text<SessionControl>(*run.session->control_json))
      control = std::move(*read);

  Json item = Json::object();
  item["session_id"] = run.session_id.to_string();
  item["started_at"] = text::busy_time_text(run.started);
  if (!running) {
    // The session's own finish time wins and run.moved stands in for it. A running run gets no
    // finished_at key at all, rather than a null one.
    std::optional<ports::UtcTime> at = run.session ? run.session->finished_at : std::nullopt;
    if (!at) at = run.moved;
    if (at) item["finished_at"] = text::busy_time_text(*at);
  }
  item["state"] = std::string(to_text(s.state));
  item["summary"] = as_value(s);
  item["total"] = s.total;
  // Held records count as applied and are also given on their own, so the two must not be added: 5
  // new, 2 updated and 1 held give applied 8 and held 1.
  item["applied"] = s.new_records + s.restored + s.updated + s.unchanged + s.held;
  item["failed"] = s.failed;
  item["skipped"] = s.not_applied + s.superseded;
  item["held"] = s.held;
  item["in_progress"] = s.in_progress;
  // Taken from the session's skip text, not from the batches, so these vouchers are in none of the
  // counts above.
  item["not_synced"] = not_synced(run.session ? run.session->skips_json : std::nullopt);
  if (run.session) {
    const auto& m = run.session->meta;
    item["tally_company_name"] = m.tally_company_name;
    item["tally_company_guid"] = m.tally_company_guid;
    item["trigger"] = m.trigger;
    item["trigger_reason"] = text_or_null(m.trigger_reason);
    if (m.started_by_user_id || m.started_by_name) {
      item["started_by"] =
          Json{{"user_id", m.started_by_user_id ? Json(*m.started_by_user_id) : Json(nullptr)},
               {"name", text_or_null(m.started_by_name)}};
    } else {
      // Run::run records neither id nor name for an automatic run.
      item["started_by"] = nullptr;
    }
  } else {
    // Run::run inserts the session only after its batches are let go, and goes on if that insert
    // fails, so a run can have batches and no session. The keys are still written, as null, to
    // keep the rows alike.
    for (const char* k :
         {"tally_company_name", "tally_company_guid", "trigger", "trigger_reason", "started_by"})
      item[k] = nullptr;
  }
  if (recon_refusal) item["recon_not_sent"] = *recon_refusal;
  if (auto ns = run_not_sent(run.batches)) item["not_sent"] = as_value(*ns);
  // One batch with this mark in its key is enough. Run::run looks for the same text before it
  // writes the recheck marker, so the two must change together.
  item["recheck_all"] = std::any_of(run.batches.begin(), run.batches.end(), [](const auto& b) {
    return b.batch_key.find("-r1-h") != std::string::npos;
  });
  // A pause left in the control text of a run that has ended is not shown.
  item["paused"] = running && is_paused(control);
  if (control.cancelled) item["cancelled"] = as_value(*control.cancelled);
  return item;
}

Task<Result<Json, AppError>> tally_push_history(const AppState& state,
                                                std::optional<std::uint32_t> limit,
                                                std::optional<std::string> before) {
  std::optional<ports::UtcTime> cursor;
  if (before && !text::trim(*before).empty()) {
    cursor = text::parse_rfc3339(text::trim(*before));
    if (!cursor) co_return fail(cursor_error());
  }
  const std::size_t size = history_page_size(limit);
  // The same three settings as push_scope in push_run.cpp. If the two differ, the history and the
  // check for a running sync look at different runs.
  ports::PushScope scope;
  scope.tally_company_guid =
      (co_await read_company_setting(*state.vault, "company_guid")).value_or("");
  scope.company_id = co_await active_company_id_text(*state.vault);
  scope.api_origin = co_await read_api_origin(*state.vault);

  Json page = Json::array();
  QX_CO_TRY(auto runs,
            map_push_result(co_await state.push_store->session_history(scope, cursor, size)));
  std::vector<std::string> keys;
  for (const auto& r : runs) keys.push_back(r.session_id.to_string());
  std::map<std::string, std::string> refusals;
  // One query covers the whole page. Refusals are matched by the session id's text, which Run::run
  // also writes as the manifest's run_key; if a key comes twice, the later reason stays.
  QX_CO_TRY(auto got, map_push_result(co_await state.push_store->refusals_among(keys)));
  for (auto& r : got) refusals.insert_or_assign(r.run_key, std::move(r.reason));
  for (const auto& r : runs) {
    auto it = refusals.find(r.session_id.to_string());
    page.push_back(history_item(
        r, it == refusals.end() ? std::nullopt : std::optional<std::string>(it->second)));
  }
  co_return page;
}

Task<Json> tally_push_skips(const AppState& state) {
  auto guid = co_await read_company_setting(*state.vault, "company_guid");
  if (!guid) co_return Json(nullptr);
  auto skips = co_await load_skip_summary(*state.vault, *guid);
  if (!skips) co_return Json(nullptr);
  co_return as_value(*skips);
}

Task<Json> tally_numbering_notes(const AppState& state) {
  auto guid = co_await read_company_setting(*state.vault, "company_guid");
  if (!guid || guid->empty()) co_return Json(nullptr);
  auto stored = co_await read_vault_text(*state.vault, numbering_notes_key(*guid));
  if (!stored) co_return Json(nullptr);
  NumberingNotes notes;
  // Both stored shapes leave as the object: ["GST Sales"] becomes {"renumbering_types": ["GST
  // Sales"]}. Run::run writes the object form.
  if (auto as_list = json::read_text<std::vector<std::string>>(*stored)) {
    notes.renumbering_types = std::move(*as_list);
  } else if (auto as_object = json::read_text<NumberingNotes>(*stored)) {
    notes = std::move(*as_object);
  } else {
    // Text of neither shape gives null, which differs from an object with an empty list, where no
    // type renumbers.
    co_return Json(nullptr);
  }
  co_return as_value(notes);
}

}  // namespace qx::app::push
