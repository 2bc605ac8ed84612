/*
 * Answers two questions that Tally work depends on: whether the file open in Tally is the linked
 * one, and whether the integrations service still knows the link. Failed service calls go through
 * link_failure, which maps the error and, for some kinds, first forgets the link in the vault.
 * What the vault refuses during that clean-up is held per company in `state.link->unsaved_forgets`
 * until save_unsaved_forget writes it or a new link drops it. A caller that must tell a forgotten
 * link from a passing failure reads the binding again, as confirm_link_before_posting does.
 */
#include "application/tally_link/gate.hpp"

#include <algorithm>

#include "application/error_mappings.hpp"
#include "application/push/push_vault.hpp"
#include "application/tally_link/account_view.hpp"
#include "application/tally_link/push_state_view.hpp"
#include "application/tally_link/settings.hpp"
#include "common/version.hpp"
#include "telemetry/log.hpp"

namespace qx::app {
namespace {

constexpr std::string_view kTelemetry = "qx_telemetry";
constexpr std::string_view kTarget = "qx_application::tally_link";
constexpr std::string_view kGoneNotice =
    "This computer's Tally link is no longer on the server. Link again to sync.";

Json optional_id(const std::optional<std::int64_t>& id) {
  return id ? Json(*id) : Json(std::string());
}

}  // namespace

Task<Result<Done, AppError>> check_company_gate(const AppState& state) {
  // Read before Tally is asked, so a computer with no link is refused without a Tally call.
  auto stored = co_await read_company_setting(*state.vault, "company_guid");
  if (!stored)
    co_return fail(
        AppError::invalid_input("QX-GATE-UNBOUND", "No Tally company is connected yet."));
  auto open = co_await state.tally->current_company();
  if (!open) co_return fail(app_error_from_tally(std::move(open).error()));
  // `open` is a Result around an optional: the test above catches a failed call, this one a Tally
  // that answered with no company open.
  if (!*open)
    co_return fail(AppError::invalid_input("QX-GATE-NO-COMPANY", "No company is open in Tally."));
  const auto& company = **open;
  if (!company.guid)
    co_return fail(AppError::invalid_input(
        "QX-GATE-NO-GUID", "Tally did not provide a company GUID to verify against."));
  // GUIDs decide, not names: a linked company renamed in Tally still passes, and another file with
  // the same name does not. The name only serves the sentence.
  if (*company.guid != *stored)
    co_return fail(AppError::invalid_input_with(
        "QX-GATE-MISMATCH", "Tally has a different company open ('" + company.name +
                                "') than the one connected. Open the connected company to sync."));
  co_return Done{};
}

// The first cause that applies gives the message, so the order matters: `open` says nothing until
// `tally_answered` is true, and a silent Tally has to be picked out before the general "isn't
// reachable" case, which would otherwise take it too.
GateView gate_status(bool bound, const std::optional<std::string>& stored_guid, bool tally_answered,
                     const std::optional<ports::TallyCompanyRef>& open, bool tally_silent) {
  if (!bound) return {GateState::Unbound, "Connect a Tally company to get started."};
  if (!tally_answered && tally_silent)
    return {GateState::NoCompanyOpen, std::string(kTallySilentMessage)};
  if (!tally_answered)
    return {GateState::NoCompanyOpen,
            "Tally isn't reachable. Open Tally Prime with the connected company to sync."};
  if (!open)
    return {GateState::NoCompanyOpen,
            "No company is open in Tally. Open the connected company to sync."};
  if (!open->guid)
    return {GateState::NoCompanyGuid, "Tally did not provide a company GUID to verify."};
  // A bound link without a stored GUID does not match anything and falls through to Mismatch.
  if (stored_guid && *stored_guid == *open->guid) return {GateState::Matched, std::nullopt};
  return {GateState::Mismatch,
          "Tally has a different company open ('" + open->name + "') than the one connected."};
}

// The clean-up runs before the error is mapped, so the binding may already be gone when the caller
// gets the answer. A forgotten link answers QX-INT-UNLINKED in place of the mapped service error.
Task<AppError> link_failure(ports::IntegrationsError error, const AppState& state) {
  using K = ports::IntegrationsError::Kind;
  switch (error.kind()) {
    // NotFound alone is not taken as proof, so the company's list is asked as well, and the link
    // is forgotten only when that call succeeds and lacks the id. With link 7, a list of 5 and 9
    // forgets it; a list of 5 and 7, or a failed list call, keeps it and answers the mapped error.
    case K::NotFound: {
      auto integration = co_await bound_integration_id(*state.vault);
      auto company = co_await bound_company_id(*state.vault);
      if (integration && company) {
        auto listed = co_await state.integrations->list_integrations(*company);
        if (listed && std::none_of(listed->begin(), listed->end(),
                                   [&](const auto& i) { return i.id == *integration; }))
          co_return co_await check_link_on_server(std::nullopt, state);
      }
      break;
    }
    case K::IntegrationUnlinked:
      co_return co_await note_admin_unlink(state);
    case K::CompanyNotAccessible:
      co_await check_binding_company(state);
      break;
    default:
      break;
  }
  co_return app_error_from_integrations(std::move(error));
}

// Makes no service call of its own: the caller must already know that the link is gone. The ids
// and the GUID are read first because the steps below remove the binding they come from, and the
// push state can only be found by that GUID.
Task<AppError> check_link_on_server(std::optional<std::string> notice, const AppState& state) {
  auto& vault = *state.vault;
  auto company = co_await bound_company_id(vault);
  auto integration = co_await bound_integration_id(vault);
  auto guid = co_await read_company_setting(vault, "company_guid");
  const std::string text = notice.value_or(std::string(kGoneNotice));
  QX_WARN(kTelemetry, "this computer's Tally link is gone on the server; forgetting it here",
          {"event", notice ? "unlinked_elsewhere" : "link_missing_on_server"},
          {"qx_company_id", optional_id(company)}, {"integration_id", optional_id(integration)});
  auto active = co_await read_active_company_id(vault);
  // A binding left in place brings the next call to the service here again.
  if (active && !co_await clear_tally_binding(vault, *active))
    QX_WARN(kTarget, "the forgotten Tally link could not be cleared here; the next check clears it",
            {"qx_company_id", *active});
  if (guid) co_await push::clear_push_state(vault, *guid);  // each refusal is logged there
  if (company) {
    // Once the binding is gone nothing asks the service again, so what the vault refuses here
    // waits in memory for the link status to write.
    UnsavedForget left;
    // The two vault changes fail independently, so `left` records just the part that is still to
    // be done.
    if (!co_await write_vault_text(vault, tally_company_key(*company, "unlinked_notice"), text))
      left.notice = text;
    left.marker =
        !co_await delete_vault_entry(vault, tally_company_key(*company, "first_sync_pending"));
    const bool waits = left.notice || left.marker;
    if (waits)
      QX_WARN(kTarget,
              "the forgotten Tally link's notice could not be saved here; the link status saves "
              "it",
              {"qx_company_id", *company}, {"notice", left.notice.has_value()},
              {"marker", left.marker});
    // Erasing matters too: an entry left by an earlier forget of this company would otherwise be
    // written later over the notice saved now.
    state.link->unsaved_forgets.with([&](std::map<std::int64_t, UnsavedForget>& m) {
      if (waits)
        m[*company] = left;
      else
        m.erase(*company);
    });
  }
  co_return AppError::invalid_input_with("QX-INT-UNLINKED", text);
}

Task<std::optional<std::string>> save_unsaved_forget(const AppState& state,
                                                     std::int64_t company_id) {
  // Copied out because the vault calls below are awaited, which a plain callback inside `with`
  // cannot do. The result is put back in a second `with`.
  auto left = state.link->unsaved_forgets.with(
      [&](const std::map<std::int64_t, UnsavedForget>& m) -> std::optional<UnsavedForget> {
        auto it = m.find(company_id);
        if (it == m.end()) return std::nullopt;
        return it->second;
      });
  if (!left) co_return std::nullopt;
  auto& vault = *state.vault;
  // Each part is struck off only after its own vault change succeeds, so a refused one is tried
  // again on the next call.
  if (left->notice && co_await write_vault_text(
                          vault, tally_company_key(company_id, "unlinked_notice"), *left->notice))
    left->notice.reset();
  if (left->marker &&
      co_await delete_vault_entry(vault, tally_company_key(company_id, "first_sync_pending")))
    left->marker = false;
  const bool waits = left->notice || left->marker;
  if (!waits)
    QX_INFO(kTarget, "the forgotten Tally link's notice is saved", {"qx_company_id", company_id});
  state.link->unsaved_forgets.with([&](std::map<std::int64_t, UnsavedForget>& m) {
    if (waits)
      m[company_id] = *left;
    else
      m.erase(company_id);
  });
  // A marker that still waits is not reported here; its entry stays in the map all the same.
  co_return left->notice;
}

void drop_unsaved_forget(const AppState& state, std::int64_t company_id) {
  state.link->unsaved_forgets.with(
      [&](std::map<std::int64_t, UnsavedForget>& m) { m.erase(company_id); });
}

// The name is looked up while the binding still tells which company it was. With no bound company,
// or none with a name in the stored list, the notice reads "Tally was unlinked from this company
// by an admin."
Task<AppError> note_admin_unlink(const AppState& state) {
  std::string name = "this company";
  auto company = co_await bound_company_id(*state.vault);
  if (company) {
    auto companies = co_await read_stored_companies(*state.vault);
    if (const auto* c = find_company(companies, *company); c && c->name) name = *c->name;
  }
  co_return co_await check_link_on_server(
      "Tally was unlinked from " + name + " by an admin. Link again to sync.", state);
}

Task<void> drop_binding_if_company_gone(ports::CredentialVault& vault, std::int64_t company_id) {
  // Read before the binding is cleared, since the push state is kept under this GUID. No notice is
  // stored on this path, unlike in check_link_on_server.
  auto guid = co_await read_vault_text(vault, tally_company_key(company_id, "company_guid"));
  QX_WARN(kTarget, "stored Tally binding's company is not available on this server; clearing it",
          {"qx_company_id", company_id});
  // A binding left in place is found and cleared again by the next such answer.
  if (!co_await clear_tally_binding(vault, company_id))
    QX_WARN(kTarget, "the stored Tally binding could not be cleared; the next check clears it",
            {"qx_company_id", company_id});
  if (guid) co_await push::clear_push_state(vault, *guid);
}

// Asks the service nothing: link_failure calls it once the service has answered
// CompanyNotAccessible, and it acts on the active company.
Task<void> check_binding_company(const AppState& state) {
  auto company = co_await read_active_company_id(*state.vault);
  if (company) co_await drop_binding_if_company_gone(*state.vault, *company);
}

Task<Result<Done, AppError>> confirm_link_before_posting(const AppState& state) {
  auto integration = co_await bound_integration_id(*state.vault);
  auto company = co_await bound_company_id(*state.vault);
  // With nothing linked there is nothing to confirm, so the post is not held up.
  if (!integration || !company) co_return Done{};
  auto probed = co_await state.integrations->config(*integration, *company);
  auto confirmed = co_await confirm_tally_link(std::move(probed), state);
  if (confirmed) co_return Done{};
  // The binding is read again because link_failure clears it when the link turns out to be gone.
  // One that is still there is taken as a failure to ask, and the post goes on; a missing one
  // stops the post with the error.
  auto still_bound = co_await bound_integration_id(*state.vault);
  if (still_bound) {
    QX_WARN(kTelemetry, "could not confirm the Tally link before posting; posting on",
            {"code", std::string(confirmed.error().code())}, {"integration_id", *integration});
    co_return Done{};
  }
  co_return fail(std::move(confirmed).error());
}

Task<Result<Done, AppError>> tally_heartbeat(const AppState& state) {
  auto integration = co_await bound_integration_id(*state.vault);
  auto company = co_await bound_company_id(*state.vault);
  // Without a link no heartbeat is sent, and that counts as success.
  if (!integration || !company) co_return Done{};
  const std::string machine = co_await ensure_machine_id(state);
  auto sent = co_await state.integrations->heartbeat(*integration, *company,
                                                     std::string(kAppVersion), machine);
  // Unlike confirm_link_before_posting, this passes each failure on to the caller, after
  // link_failure has done its clean-up.
  QX_CO_TRY(auto ignored, co_await confirm_tally_link(std::move(sent), state));
  (void)ignored;
  co_return Done{};
}

}  // namespace qx::app
