// dashboard_section: one section of the selected company's dashboard, the cloud's JSON passed
// on unchanged. Checks in order: the section name (exact), the access token, the company (the
// selected one, else the session's).
#pragma once

#include <string>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"

namespace qx::app::firm {

Task<Result<Json, AppError>> dashboard_section(const AppState& state, std::string section);

}  // namespace qx::app::firm
