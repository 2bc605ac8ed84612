/*
 * Resolves the company in view and switches the active one. A switch first proves that the user
 * has access, then stops a sync running for the old company, then stores the new id, and only then
 * starts a new sync if asked. The vault holds the active id that ties these steps together, so
 * their order decides which company each step acts on.
 */
#include "application/tally_link/active_company.hpp"

#include "application/push/push_run.hpp"
#include "application/push/session_control.hpp"
#include "application/session/session_vault.hpp"
#include "application/tally_link/account_view.hpp"
#include "application/tally_link/push_state_view.hpp"
#include "application/tally_link/settings.hpp"
#include "ports/text_helpers.hpp"
#include "telemetry/log.hpp"

namespace qx::app {
namespace {

constexpr std::string_view kTarget = "qx_application::commands::tally";

}  // namespace

Task<std::optional<ports::AuthCompany>> tally_active_company(const AppState& state) {
  auto active = co_await viewed_company_id(*state.vault);
  if (!active) co_return std::nullopt;
  auto companies = co_await auth_companies(state);
  // Returned as a copy, because the list it was found in ends with this call.
  if (const auto* c = find_company(companies, *active)) co_return *c;
  co_return std::nullopt;
}

// True only when a running sync was really cancelled. No active company, the same company, no
// stored guid, an id that does not parse or an idle sync all give false.
Task<bool> stop_sync_before_switch(const AppState& state, std::int64_t new_company_id) {
  auto& vault = *state.vault;
  const std::string active = co_await active_company_id_text(vault);
  // The ids are compared as text: stored "12" against a new id of 12 is no switch, so its sync
  // keeps running.
  if (active.empty() || active == std::to_string(new_company_id)) co_return false;
  auto guid = co_await read_company_setting(vault, "company_guid");
  if (!guid) co_return false;
  const auto active_id = session::parse_id(active);
  if (!active_id) co_return false;
  const bool running = co_await is_push_running(state, *active_id, std::move(guid));
  if (!running) co_return false;
  auto cancelled = co_await push::tally_push_cancel(state, true);
  // A failed cancel is logged and reported as false; it does not block the switch.
  if (!cancelled) {
    QX_WARN(kTarget, "could not stop the running sync before switching company",
            {"error", cancelled.error().display()}, {"bound_company", active},
            {"switching_to", new_company_id});
    co_return false;
  }
  QX_INFO(kTarget, "stopped the running sync before switching company", {"bound_company", active},
          {"switching_to", new_company_id});
  co_return true;
}

Task<Result<CompanySwitch, AppError>> tally_set_active_company(const AppState& state,
                                                               ports::EventBus& events,
                                                               std::int64_t company_id,
                                                               bool start_sync) {
  auto companies = co_await auth_companies(state);
  const auto* found = find_company(companies, company_id);
  if (!found) {
    // A miss in the first list leads to one refresh and a second look-up, so access granted since
    // that list was made is still found. The look-up is repeated because the pointer must lead
    // into the new list.
    companies = co_await refresh_companies(state);
    found = find_company(companies, company_id);
  }
  if (!found)
    co_return fail(
        AppError::invalid_input("QX-COMPANY-FORBIDDEN", "You don't have access to that company."));
  CompanySwitch reply;
  reply.company = *found;
  // This must run before the new id is written, since it reads the old company's id from the
  // vault.
  reply.stopped_sync = co_await stop_sync_before_switch(state, company_id);
  const bool written = co_await set_active_company(state, company_id);
  if (!written) co_return fail(AppError::internal("QX-ACTIVE-PERSIST"));
  if (start_sync) {
    auto started = co_await push::start_push(state, events, push::PushMode::Manual,
                                             push::TriggerReason::PracticeHome);
    // By now the switch is stored, so a sync that fails to start is reported inside a successful
    // reply instead of failing the command.
    if (!started) {
      QX_WARN(kTarget, "sync did not start on opening the client",
              {"error", started.error().display()}, {"company_id", company_id});
      // The error's own sentence: its detail where it carries one (Tally's words, a refusal's
      // reason), not the kind's prefix or the generic line that hides them.
      const AppError& e = started.error();
      reply.sync_start_error =
          e.has_detail() && !ports::is_blank(e.detail()) ? e.detail() : e.display();
    }
  }
  co_return reply;
}

}  // namespace qx::app
