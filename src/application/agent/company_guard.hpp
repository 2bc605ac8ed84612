// require_agent_company: the guard every agent-rails and banking handler runs first, so that a
// request started for one company is never sent for another.
//
//   auto guard = co_await require_agent_company(*state, company_id);
//   if (!guard) co_return fail(std::move(guard).error());
//   co_await state->agent->banking_call(guard->token, guard->company_id, ...);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "common/result.hpp"
#include "common/task.hpp"

namespace qx::app {

struct AgentCompany {
  std::string token;  // the signed-in user's access token
  std::int64_t company_id = 0;
};

// The id must be the selected company (`app.active_company_id`, else `auth.company_id`):
// else "QX-AGENT-COMPANY" "The company changed. Open this file again.". Then an access token
// must be stored: else unauthenticated "QX-UPLOAD-NO-TOKEN".
Task<Result<AgentCompany, AppError>> require_agent_company(const AppState& state,
                                                           std::int64_t company_id);

// selected_company_id: `app.active_company_id`, else `auth.company_id`, each read as a signed
// 64-bit id; none when neither holds one. The auditor streams' company watch reads it too.
Task<std::optional<std::int64_t>> selected_company_id(ports::CredentialVault& vault);

// agent_company_changed_error: the guard's company refusal (also for a file whose company
// header does not read).
AppError agent_company_changed_error();

}  // namespace qx::app
