#include "application/tally_link/push_run.hpp"

#include "telemetry/log.hpp"

namespace qx::app {

Result<Done, AppError> check_cancelled(const AppState& state) {
  if (state.link->cancel_requested.load())
    return fail(AppError::invalid_input("QX-SYNC-CANCELLED", "Sync stopped."));
  return Done{};
}

AppError push_store_error(ports::StoreError error) {
  QX_ERROR("qx_application::push", "push store error", {"error", error.display()});
  return AppError::internal("QX-PUSH-STORE");
}

}  // namespace qx::app
