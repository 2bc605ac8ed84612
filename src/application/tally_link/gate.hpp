// The company gate (does Tally have the linked company open?) and link confirmation (does the
// integrations service still know this computer's link?), with the Tally heartbeat.
//
//   QX_CO_TRY(std::monostate ok, co_await check_company_gate(*state));
//   auto cfg = co_await confirm_tally_link(co_await state->integrations->config(id, company),
//   *state);
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/tally_link/link_records.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/integrations_error.hpp"
#include "ports/tally_records.hpp"

namespace qx::app {

using Done = std::monostate;

// check_company_gate: Tally has the active company's linked file open (the stored GUID equals
// Tally's byte for byte); else QX-GATE-UNBOUND / -NO-COMPANY / -NO-GUID / -MISMATCH, or the
// Tally failure as app_error_from_tally maps it.
Task<Result<Done, AppError>> check_company_gate(const AppState& state);

struct GateView {
  GateState state = GateState::Unbound;
  std::optional<std::string> message;
};

// gate_status: the status form, on what the caller has read (no I/O). `tally_silent`: Tally
// did not answer, but took the connection (busy or hung rather than closed).
GateView gate_status(bool bound, const std::optional<std::string>& stored_guid, bool tally_answered,
                     const std::optional<ports::TallyCompanyRef>& open, bool tally_silent = false);

// kTallySilentMessage: the status sentence for a Tally that took the connection and did not
// answer within the quick reads' time-out. Reachable means answered, so this is a Tally that
// is not reachable, said with why and what to do.
inline constexpr std::string_view kTallySilentMessage =
    "Tally isn't reachable: it took the connection but has not answered, so it may be busy with "
    "a large company. Wait a moment; if this goes on, restart Tally.";

// link_failure: the AppError of a failed integrations call made for the link, after the
// clean-up the failure calls for (a vanished or admin-unlinked link is forgotten here with a
// notice; a link of another server drops the binding).
Task<AppError> link_failure(ports::IntegrationsError error, const AppState& state);

template <class T>
Task<Result<T, AppError>> confirm_tally_link(Result<T, ports::IntegrationsError> outcome,
                                             const AppState& state) {
  if (outcome) co_return std::move(*outcome);
  co_return fail(co_await link_failure(std::move(outcome).error(), state));
}

// check_link_on_server: forgets the active company's link (binding, push state, first-sync
// marker), stores the notice and answers QX-INT-UNLINKED with it.
// A notice or marker removal the vault refuses waits in `state.link` (see UnsavedForget).
Task<AppError> check_link_on_server(std::optional<std::string> notice, const AppState& state);
// save_unsaved_forget: writes what a forgotten link of the company left waiting in memory;
// answers the notice that still waits (the vault refused it again), none otherwise.
Task<std::optional<std::string>> save_unsaved_forget(const AppState& state,
                                                     std::int64_t company_id);
// drop_unsaved_forget: the company is linked again; nothing of its old link is written.
void drop_unsaved_forget(const AppState& state, std::int64_t company_id);
Task<AppError> note_admin_unlink(const AppState& state);
Task<void> drop_binding_if_company_gone(ports::CredentialVault& vault, std::int64_t company_id);
Task<void> check_binding_company(const AppState& state);

// confirm_link_before_posting: a link that is gone stops the post; any other failure to ask
// is logged and the post goes on.
Task<Result<Done, AppError>> confirm_link_before_posting(const AppState& state);

// tally_heartbeat: tells the integrations service that this computer's link is alive.
Task<Result<Done, AppError>> tally_heartbeat(const AppState& state);

}  // namespace qx::app
