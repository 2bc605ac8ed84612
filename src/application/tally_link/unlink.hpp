// Unlinking ("tally_unlink"): this computer forgets the active company's link, or, for
// everyone, the company's integration is deleted on the service too (owners and admins only).
#pragma once

#include <optional>
#include <string>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/tally_link/link_records.hpp"
#include "common/json/record.hpp"
#include "common/result.hpp"
#include "common/task.hpp"

namespace qx::app {

enum class UnlinkScope { ThisComputer, Everyone };

inline auto json_enum(const UnlinkScope*) {
  return json::enumeration<UnlinkScope>(
      {{"this_computer", UnlinkScope::ThisComputer}, {"everyone", UnlinkScope::Everyone}});
}

Task<Result<LinkStatus, AppError>> tally_unlink(const AppState& state, UnlinkScope scope,
                                                std::optional<std::string> reason);

}  // namespace qx::app
