/*
 * Builds the record of a link change or a refusal, writes it to the log and posts it to the cloud.
 * The two builders only fill a LinkEvent from their arguments; send_link_event then takes that
 * event by value, with the company id and an optional access token. It logs first and posts only
 * when there is a token. A missing token, a timeout and a returned error each end in a warning and
 * a normal return, so the finished task does not tell its caller whether the event arrived.
 */
#include "application/tally_link/link_events.hpp"

#include <chrono>

#include "common/race.hpp"
#include "telemetry/log.hpp"

namespace qx::app {
namespace {

constexpr std::string_view kTarget = "qx_application::tally_link";
constexpr auto kSendTimeout = std::chrono::seconds(5);

// The log shows "-" for an absent value, so the key is still there; a present number stays a JSON
// number, and a present empty string stays empty.
Json or_dash(const std::optional<std::string>& v) { return Json(v.value_or("-")); }
Json or_dash(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json("-"); }

}  // namespace

// The fallbacks apply only to nullopt: a name that is present but empty is kept as it is.
LinkEvent link_event_from_binding(std::string event, std::optional<std::int64_t> integration_id,
                                  std::optional<std::string> guid,
                                  std::optional<std::string> tally_company_name,
                                  std::string device_id, std::optional<std::string> reason,
                                  std::optional<std::string> code) {
  LinkEvent e;
  e.event = std::move(event);
  e.tally_company_name = tally_company_name.value_or("(unnamed Tally company)");
  e.tally_company_guid = guid.value_or(std::string());
  e.integration_id = integration_id;
  e.device_id = std::move(device_id);
  e.reason = std::move(reason);
  e.code = std::move(code);
  return e;
}

// The previous link's fields stay optional here, so an absent one is still distinct from an empty
// one when sent. No integration id is set.
LinkEvent link_refused_event(std::optional<std::string> open_company_name,
                             std::string confirmed_guid,
                             std::optional<std::int64_t> previous_company_id,
                             std::optional<std::string> previous_guid,
                             std::optional<std::string> previous_name, std::string device_id,
                             std::optional<std::string> reason, std::string code) {
  LinkEvent e;
  e.event = "link_refused";
  e.tally_company_name = open_company_name.value_or("(Tally company not read)");
  e.tally_company_guid = std::move(confirmed_guid);
  e.previous_qx_company_id = previous_company_id;
  e.previous_tally_company_name = std::move(previous_name);
  e.previous_tally_guid = std::move(previous_guid);
  e.device_id = std::move(device_id);
  e.reason = std::move(reason);
  e.code = std::move(code);
  return e;
}

// The coroutine holds state by reference across the await, so state must outlive the task; the
// other arguments live in the coroutine's own frame.
Task<void> send_link_event(const AppState& state, std::optional<std::string> access_token,
                           std::int64_t company_id, LinkEvent event) {
  // This comes before the token check, so an event that can't be sent still leaves its details in
  // the log, and before event is moved into the upload call, after which its strings could be
  // empty.
  QX_INFO(kTarget, "Tally link event", {"event", event.event},
          {"tally_company_name", event.tally_company_name},
          {"tally_company_guid", event.tally_company_guid},
          {"integration_id", or_dash(event.integration_id)},
          {"previous_qx_company_id", or_dash(event.previous_qx_company_id)},
          {"previous_tally_company_name", or_dash(event.previous_tally_company_name)},
          {"previous_tally_guid", or_dash(event.previous_tally_guid)},
          {"device_id", event.device_id},
          // The reason is the user's own words: it goes to the cloud with the event, never
          // into the log; the log says only whether one was given.
          {"reason_given", event.reason.has_value()}, {"code", or_dash(event.code)},
          {"company_id", company_id});
  if (!access_token) {
    QX_WARN(kTarget, "Tally link event not sent to Quorvane: not signed in");
    co_return;
  }
  // Two layers come back: an empty outcome means the time ran out, while a filled one holds the
  // call's own result, which may still be an error. Hence the two checks below.
  auto outcome = co_await within(
      state.uploads->record_link_event(*access_token, company_id, std::move(event)), kSendTimeout);
  if (!outcome) {
    QX_WARN(kTarget, "Tally link event not recorded in Quorvane: timed out");
    co_return;
  }
  const auto& sent = *outcome;
  if (!sent)
    QX_WARN(kTarget, "Tally link event not recorded in Quorvane",
            {"error", sent.error().display()});
}

}  // namespace qx::app
