/*
 * Answers from the vault, without asking the server, which company is selected and whether a
 * caller still works on it. require_agent_company compares the ids first and reads the token only
 * when they match; active_company_label looks the selected id up in the stored list.
 */
#include "application/session/company_guard.hpp"

#include "application/app_state.hpp"
#include "application/session/companies.hpp"
#include "application/session/session_vault.hpp"

namespace qx::app::session {

Task<std::optional<std::int64_t>> has_selected_company(ports::CredentialVault& vault) {
  if (auto active = co_await read_id(vault, keys::kActiveCompanyId)) co_return active;
  co_return co_await read_id(vault, keys::kCompanyId);
}

Task<Result<std::string, AppError>> require_upload_token(ports::CredentialVault& vault) {
  auto token = co_await read_access_token(vault);
  if (!token) co_return fail(AppError::unauthenticated("QX-UPLOAD-NO-TOKEN"));
  co_return std::move(*token);
}

AppError agent_company_error() {
  return AppError::invalid_input("QX-AGENT-COMPANY", kCompanyChangedFile);
}

Task<Result<CompanyToken, AppError>> require_agent_company(const AppState& state,
                                                           std::int64_t company_id) {
  auto selected = co_await has_selected_company(*state.vault);
  // No selection and a different selection give the same refusal, so the caller cannot tell them
  // apart.
  if (!selected || *selected != company_id) co_return fail(agent_company_error());
  auto token = co_await require_upload_token(*state.vault);
  if (!token) co_return fail(std::move(token.error()));
  co_return CompanyToken{std::move(*token), company_id};
}

Task<std::string> active_company_label(ports::CredentialVault& vault) {
  auto active = co_await has_selected_company(vault);
  if (!active) co_return std::string("no-company");
  // A matching company without a company_seo gives an empty label; "no-company" is kept for no
  // selection or no match.
  for (const auto& c : co_await read_stored_companies(vault))
    if (c.id == *active) co_return c.company_seo.value_or("");
  co_return std::string("no-company");
}

}  // namespace qx::app::session
