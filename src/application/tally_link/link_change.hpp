// Linking the open Tally company to a cloud company ("tally_link_change"), re-linking a company
// to another Tally file (replace) and moving a file's link here from the company that holds it
// (move); with the guard, role check and local forgetting that unlinking shares.
//
// A replace or a move makes the new link on the integrations service first and only then
// deletes the links it displaces, so a failure part-way leaves the old links working; the
// user's retry finds the new link made and finishes the clean-up.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/tally_link/gate.hpp"
#include "application/tally_link/link_records.hpp"
#include "application/tally_link/settings.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/auth_gateway.hpp"

namespace qx::app {

// LinkChangeGuard: held from the guard step to the end of a link change or unlink: the
// push-run lock and one count of link changes under way. Dropping it takes the count back,
// then releases the lock.
class LinkChangeGuard {
 public:
  LinkChangeGuard(PushRunLock::Guard lock, std::shared_ptr<LinkRuntime> runtime);
  LinkChangeGuard(LinkChangeGuard&&) noexcept = default;
  LinkChangeGuard& operator=(LinkChangeGuard&&) noexcept = default;
  ~LinkChangeGuard() { release(); }
  void release();

 private:
  PushRunLock::Guard lock_;
  std::shared_ptr<LinkRuntime> runtime_;
};

struct LinkChangeArgs {
  std::int64_t qx_company_id = 0;
  std::string expected_tally_guid;
  std::optional<std::string> reason;
  bool replace_target = false;
  bool move_file = false;
};

// clean_reason: trimmed; empty is none; at most 500 characters.
std::optional<std::string> clean_reason(const std::optional<std::string>& reason);

// integration_name: the Tally company's name reduced to ASCII words ("Tally" when none is left).
std::string integration_name(std::string_view tally_company_name);

Result<ports::AuthCompany, AppError> check_link_role(
    const std::vector<ports::AuthCompany>& companies, std::int64_t company_id);

// ensure_no_sync_running: takes the guard without waiting, or refuses with QX-LINK-BUSY while a
// push run holds the lock, an upload was posted to Tally in the last 45 seconds, or a push runs
// for the active company or the target.
Task<Result<LinkChangeGuard, AppError>> ensure_no_sync_running(const AppState& state,
                                                               std::optional<std::int64_t> target,
                                                               const BindingFields& active);

// forget_company_link: the company's unsent push batches and push state, its binding entries
// and its first-sync marker. Nothing without a binding.
Task<Result<Done, AppError>> forget_company_link(const AppState& state,
                                                 std::optional<TallyBinding> binding);

AppError link_occupied_error(std::string_view target_name,
                             const std::optional<std::string>& occupant_name,
                             std::int64_t occupant_integration_id);

// tally_link_change: the handler of the command; answers the new link status.
Task<Result<LinkStatus, AppError>> tally_link_change(const AppState& state, LinkChangeArgs args);

}  // namespace qx::app
