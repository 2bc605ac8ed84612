// Tally file holders: which other cloud companies already hold a Tally company file, from this
// computer's links and the integrations service's list. The service's answer is kept for 45
// seconds, for one GUID and one left-out company, so the often-read link status does not ask
// every time; the link step always asks afresh and clears it after each attempt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "application/app_state.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/auth_gateway.hpp"
#include "ports/integrations_error.hpp"
#include "ports/integrations_records.hpp"

namespace qx::app {

using ports::FileHolder;

// find_file_holders: local holders first (the user's companies other than `left_out` whose
// binding has this GUID), then the service's holders not already listed and not `left_out`.
Task<Result<std::vector<FileHolder>, ports::IntegrationsError>> find_file_holders(
    const AppState& state, const std::vector<ports::AuthCompany>& companies, std::int64_t left_out,
    std::string guid, bool fresh);

void clear_file_holders_cache(const AppState& state);

}  // namespace qx::app
