#include "application/session/local_session.hpp"

#include <string>

#include "application/busy_sync/busy_logins.hpp"
#include "application/session/session_vault.hpp"

namespace qx::app::session {

Task<void> clear_local_session(const AppState& state) {
  auto& vault = *state.vault;
  pause_company_refresh(std::chrono::seconds(0));
  for (auto key : keys::kClearOrder) co_await remove_entry(vault, key);
  co_await remove_entry(vault, keys::kActiveFirmId);
  co_await remove_entry(vault, keys::kPracticeView);
  co_await remove_entry(vault, keys::kActiveCompanyId);

  // The sync is stopped before its login goes.
  reset_busy_runtime(*state.busy_runtime);
  for (std::int64_t id : co_await read_busy_companies(vault)) {
    const std::string base = "busy." + std::to_string(id);
    co_await remove_entry(vault, base + ".password");
    co_await remove_entry(vault, base + ".user");
  }
  // A damaged or out-of-step list must not leave a password behind: every login entry goes by
  // its name too.
  if (auto names = co_await vault.names_with_prefix("busy.")) {
    for (const auto& name : *names)
      if (is_busy_login_entry(name)) co_await remove_entry(vault, name);
  }
  co_await remove_entry(vault, kBusyCompaniesKey);
}

}  // namespace qx::app::session
