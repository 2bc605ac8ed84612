#include "application/tally_link/push_run.hpp"

#include "application/named_errors.hpp"
#include "telemetry/log.hpp"

namespace qx::app {

Result<Done, AppError> check_cancelled(const AppState& state) {
  if (state.link->cancel_requested.load())
    return fail(AppError::invalid_input("QX-SYNC-CANCELLED", "Sync stopped."));
  return Done{};
}

AppError push_store_error(ports::StoreError error) {
  QX_ERROR("qx_application::push", "push store error", {"error", error.display()});
  // A full disk is the user's to mend, and is said so.
  if (is_disk_full(error)) return push_not_saved_error();
  return AppError::internal("QX-PUSH-STORE");
}

bool is_disk_full(const ports::StoreError& error) {
  // SQLite's words for SQLITE_FULL, as the store passes them on.
  return error.display().find("database or disk is full") != std::string::npos;
}

}  // namespace qx::app
