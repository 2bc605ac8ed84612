// Link status: the one record the Tally screens read about this computer's link. Building it
// never fails: what cannot be read shows as an empty field or a gate state.
#pragma once

#include <optional>
#include <vector>

#include "application/app_state.hpp"
#include "application/tally_link/link_records.hpp"
#include "common/task.hpp"
#include "ports/auth_gateway.hpp"
#include "ports/tally_records.hpp"

namespace qx::app {

// OpenTallyCompany: what Tally answered about its open company.
struct OpenTallyCompany {
  bool answered = false;
  // silent: Tally took the connection and gave no answer within the quick reads' time-out (it
  // runs, busy or hung), told apart from a closed port.
  bool silent = false;
  std::optional<bool> running;
  std::optional<ports::TallyCompanyRef> company;
};

Task<OpenTallyCompany> read_open_tally_company(ports::TallyGateway& tally);

// probe_link_status: the Tally half (the role, sync, notice and holder fields stay empty).
Task<LinkStatus> probe_link_status(const AppState& state);
Task<LinkStatus> build_link_status(const AppState& state,
                                   const std::vector<ports::AuthCompany>& companies);

// tally_link_status: the command's handler; while uploads are being posted to Tally, a status
// kept less than 15 seconds ago is answered without asking Tally.
Task<LinkStatus> tally_link_status(const AppState& state);

void cache_link_status(const AppState& state, const LinkStatus& status);
std::optional<LinkStatus> cached_link_status(const AppState& state);
// tally_busy_with_uploads: a Tally GUID link sweep waits or runs, or an upload post to Tally
// began less than 45 seconds ago.
bool tally_busy_with_uploads(const AppState& state);
// renew_tally_answers: Tally has just answered: the kept link status and connection (when
// kept) count from now.
void renew_tally_answers(const AppState& state);

}  // namespace qx::app
