/*
 * Answers one dashboard section by gathering the token and a company id from the vault and making
 * a single gateway call with them, stopping at the first thing that is lacking.
 */
#include "application/firm/dashboard.hpp"

#include "application/error_mappings.hpp"
#include "application/session/session_vault.hpp"
#include "application/tally_link/settings.hpp"
#include "ports/vocabularies.hpp"

namespace qx::app::firm {

Task<Result<Json, AppError>> dashboard_section(const AppState& state, std::string section) {
  // Parsed before the vault is touched, so an unknown name is refused whether or not anyone is
  // signed in.
  const auto which = ports::parse_dashboard_section(section);
  if (!which)
    co_return fail(AppError::invalid_input_with("QX-DASH-SECTION",
                                                "Unknown dashboard section '" + section + "'."));
  auto token = co_await read_vault_text(*state.vault, std::string(session::keys::kAccessToken));
  if (!token) co_return fail(AppError::unauthenticated("QX-DASH-NO-TOKEN"));
  // The session's company is read only when no selected one is found, so a selection takes
  // precedence.
  auto company = co_await read_active_company_id(*state.vault);
  if (!company) company = co_await session::read_id(*state.vault, session::keys::kCompanyId);
  if (!company)
    co_return fail(AppError::invalid_input(
        "QX-DASH-NO-COMPANY", "No company selected. Connect a Tally company or sign in again."));
  auto data = co_await state.dashboard->dashboard_data(std::move(*token), *company, *which);
  if (!data) co_return fail(app_error_from_dashboard(std::move(data).error()));
  co_return std::move(*data);
}

}  // namespace qx::app::firm
