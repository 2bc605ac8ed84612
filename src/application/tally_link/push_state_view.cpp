/*
 * Reads a push snapshot, the JSON record of a company's latest run, and turns it into what the
 * link status and the link guards need. The snapshot comes from the push store under a scope of
 * company id, API origin and Tally GUID, so the same company under another origin is a different
 * history. Fields that are missing or of the wrong type fall back to defaults instead of throwing.
 */
#include "application/tally_link/push_state_view.hpp"

#include "application/push/push_snapshot.hpp"
#include "application/tally_link/settings.hpp"

namespace qx::app {
namespace {

std::optional<std::string> text_at(const Json& j, const char* key) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Counts only a number stored as unsigned: a missing key, the text "3", 2.5 and -3 all give 0.
std::uint64_t count_at(const Json& j, const char* key) {
  if (!j.is_object()) return 0;
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return 0;
  return it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

}  // namespace

Task<Json> company_push_state(const AppState& state, std::int64_t company_id,
                              std::optional<std::string> tally_company_guid) {
  co_return co_await push::push_state(
      *state.push_store,
      ports::PushScope{std::to_string(company_id), co_await read_api_origin(*state.vault),
                       tally_company_guid.value_or(std::string())});
}

LinkedCompanySync linked_company_sync(const Json& snap) {
  LinkedCompanySync sync;
  const std::string state = text_at(snap, "state").value_or("idle");
  sync.running = state == "running";
  // During a run the time shown is that of the last sync; afterwards it is the run's own finish
  // time, or the last sync time if no finish was recorded.
  sync.last_finished_at =
      sync.running ? text_at(snap, "last_synced_at") : text_at(snap, "finished_at");
  if (!sync.running && !sync.last_finished_at)
    sync.last_finished_at = text_at(snap, "last_synced_at");
  if (state == "done" || state == "done_with_errors") sync.last_result = state;
  if (auto it = snap.find("summary"); it != snap.end()) {
    sync.last_failed = count_at(*it, "failed");
    sync.last_held = count_at(*it, "held");
  }
  // An empty object still yields a summary, with 0 records and an empty error; null or a missing
  // key leaves it unset.
  if (auto it = snap.find("not_sent"); it != snap.end() && it->is_object()) {
    NotSentSummary not_sent;
    not_sent.records = count_at(*it, "records");
    not_sent.last_error = text_at(*it, "last_error").value_or("");
    sync.last_not_sent = std::move(not_sent);
  }
  return sync;
}

Task<bool> is_push_running(const AppState& state, std::int64_t company_id,
                           std::optional<std::string> tally_company_guid) {
  const Json snap = co_await company_push_state(state, company_id, std::move(tally_company_guid));
  co_return text_at(snap, "state") == std::optional<std::string>("running");
}

}  // namespace qx::app
