/*
 * Checks that a request's company is still the selected one before handing out the access token,
 * reading both from the credential vault on each call.
 */
#include "application/agent/company_guard.hpp"

#include "application/session/session_vault.hpp"
#include "application/tally_link/settings.hpp"

namespace qx::app {

AppError agent_company_changed_error() {
  return AppError::invalid_input("QX-AGENT-COMPANY", "The company changed. Open this file again.");
}

Task<std::optional<std::int64_t>> selected_company_id(ports::CredentialVault& vault) {
  // The stored session company is read only when no active company is set.
  if (auto active = co_await read_active_company_id(vault)) co_return active;
  co_return co_await session::read_id(vault, session::keys::kCompanyId);
}

Task<Result<AgentCompany, AppError>> require_agent_company(const AppState& state,
                                                           std::int64_t company_id) {
  const auto selected = co_await selected_company_id(*state.vault);
  // The company is checked before the token, so a mismatch is reported even when nobody is signed
  // in.
  if (!selected || *selected != company_id) co_return fail(agent_company_changed_error());
  auto token = co_await session::read_access_token(*state.vault);
  if (!token) co_return fail(AppError::unauthenticated("QX-UPLOAD-NO-TOKEN"));
  co_return AgentCompany{std::move(*token), company_id};
}

}  // namespace qx::app
