// The company guard of the commands that work on the screen's company (the auditor's, the
// agent's): the selected company, the stored access token and the company's label, read from
// the vault. Every refusal is an AppError with a new correlation id.
//
//   auto guard = co_await require_agent_company(state, company_id);
//   if (!guard) co_return fail(std::move(guard.error()));
//   co_await lanes->lane_get(guard->token, guard->company_id, upload_id);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "application/app_error.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/credential_vault.hpp"

namespace qx::app {

struct AppState;

namespace session {

// The sentence of the guard's refusal.
inline constexpr std::string_view kCompanyChangedFile =
    "The company changed. Open this file again.";

struct CompanyToken {
  std::string token;
  std::int64_t company_id = 0;
};

// has_selected_company: `app.active_company_id`, else `auth.company_id`, each trimmed and read
// as a signed 64-bit id; none when neither holds one.
Task<std::optional<std::int64_t>> has_selected_company(ports::CredentialVault& vault);
// require_upload_token: the stored access token, or "unauthenticated" QX-UPLOAD-NO-TOKEN.
Task<Result<std::string, AppError>> require_upload_token(ports::CredentialVault& vault);
// require_agent_company: the token for `company_id` when it is the selected company; else
// QX-AGENT-COMPANY ("The company changed. Open this file again.").
Task<Result<CompanyToken, AppError>> require_agent_company(const AppState& state,
                                                           std::int64_t company_id);
// active_company_label: the active company's label in `auth.companies` (its company_seo), or
// "no-company" when none is active or none matches. Never fails.
Task<std::string> active_company_label(ports::CredentialVault& vault);
// agent_company_error: the guard's refusal.
AppError agent_company_error();

}  // namespace session
}  // namespace qx::app
