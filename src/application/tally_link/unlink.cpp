/*
 * Unlinks the active company from Tally, either on this computer only or for everyone by also
 * deleting the integration on the server. Control runs from the account check and the binding,
 * through the role check and the guard against a running sync, to the server deletion and then the
 * local one. Refusals at the role, sync and server steps share one exit that reports them as a
 * link event.
 */
#include "application/tally_link/unlink.hpp"

#include "application/error_mappings.hpp"
#include "application/tally_link/account_view.hpp"
#include "application/tally_link/file_holders.hpp"
#include "application/tally_link/link_change.hpp"
#include "application/tally_link/link_events.hpp"
#include "application/tally_link/link_status.hpp"
#include "telemetry/log.hpp"

namespace qx::app {
namespace {

constexpr std::string_view kTarget = "qx_application::tally_link";
constexpr std::string_view kDefaultReason = "Unlinked for everyone from the desktop";

}  // namespace

Task<Result<LinkStatus, AppError>> tally_unlink(const AppState& state, UnlinkScope scope,
                                                std::optional<std::string> reason_arg) {
  auto& vault = *state.vault;
  std::vector<ports::AuthCompany> companies;
  // Only a missing sign-in ends the unlink here. After any other failure the company list stays
  // empty and the work goes on.
  auto confirmed = co_await confirm_company_role(state);
  if (confirmed) {
    companies = std::move(*confirmed);
  } else if (confirmed.error().kind() == AppError::Kind::Unauthenticated) {
    co_return fail(std::move(confirmed).error());
  }
  // Token and binding are read up front, since the events sent after the local link is forgotten
  // still need both.
  auto token = co_await read_access_token(vault);
  auto active = co_await active_binding_fields(vault);
  auto binding = active.binding();
  // Nothing to unlink is a success: the current status is returned and no event is sent.
  if (!binding) {
    LinkStatus current = co_await build_link_status(state, companies);
    co_return current;
  }

  const auto reason = clean_reason(reason_arg);
  const std::string device = co_await ensure_machine_id(state);
  const bool everyone = scope == UnlinkScope::Everyone;

  std::optional<LinkChangeGuard> guard;
  // Gives the guard back, if it was taken yet, before the event is sent. The lambda captures
  // locals by reference, so its task must be awaited inside this function, as each use does.
  auto refused = [&](AppError refusal) -> Task<Result<LinkStatus, AppError>> {
    if (guard) guard->release();
    const auto code = refusal.code();
    if (code != "QX-COMPANY-FORBIDDEN" && code != "QX-AUTH-SIGNIN")
      co_await send_link_event(
          state, token, binding->company_id,
          link_event_from_binding("link_refused", binding->integration_id, binding->company_guid,
                                  binding->company_name, device, reason, std::string(code)));
    QX_INFO(kTarget, "Tally unlink refused", {"event", "unlink_refused"},
            {"code", std::string(code)});
    co_return fail(std::move(refusal));
  };

  if (everyone) {
    if (auto role = check_link_role(companies, binding->company_id); !role)
      co_return co_await refused(std::move(role).error());
  }
  auto taken = co_await ensure_no_sync_running(state, std::nullopt, active);
  if (!taken) {
    auto refusal = co_await refused(std::move(taken).error());
    co_return refusal;
  }
  guard.emplace(std::move(*taken));

  // The server goes first: if its deletion is refused, the local link is still whole and the
  // unlink can be tried again. A company the server says is not accessible does not stop the local
  // cleanup. The default reason goes only into this call; the event carries the user's reason or
  // none.
  if (everyone) {
    auto deleted = co_await state.integrations->delete_integration(
        binding->integration_id, binding->company_id, reason.value_or(std::string(kDefaultReason)));
    if (!deleted) {
      if (deleted.error().kind() != ports::IntegrationsError::Kind::CompanyNotAccessible)
        co_return co_await refused(app_error_from_integrations(std::move(deleted).error()));
      QX_WARN(kTarget, "unlinking a binding from another server",
              {"qx_company_id", binding->company_id}, {"integration_id", binding->integration_id});
    }
  }

  auto forgotten = co_await forget_company_link(state, binding);
  // With the Everyone scope the event goes out even if the local cleanup failed, as the server
  // step is already behind; the caller still gets the error.
  if (forgotten || everyone) {
    const std::string name = everyone ? "unlinked_everyone" : "unlinked_this_computer";
    LinkEvent event = link_event_from_binding(name, binding->integration_id, binding->company_guid,
                                              binding->company_name, device, reason, std::nullopt);
    co_await send_link_event(state, token, binding->company_id, std::move(event));
  }
  if (!forgotten) co_return fail(std::move(forgotten).error());

  LinkStatus status = co_await build_link_status(state, companies);
  guard->release();
  cache_link_status(state, status);
  co_return status;
}

}  // namespace qx::app
