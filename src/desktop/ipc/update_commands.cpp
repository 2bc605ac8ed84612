// The update commands of the shell. Their failures are plain texts, never an AppError.
#include "desktop/ipc/dispatcher.hpp"
#include "desktop/updates/update_flow.hpp"

namespace qx::desktop::ipc {

using updates::PendingUpdate;

namespace {
Json version_or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
}  // namespace

Task<void> cmd_update_check(CommandCall& call) {
  auto pending = call.state<PendingUpdate>();
  if (!pending) {
    call.reject_text("the updater is not set up");
    co_return;
  }
  // The navigation heartbeat is an automatic check: with automatic checks off it asks nothing.
  if (!updates::automatic_update_checks_enabled() || !pending->update_check_due(false)) {
    call.resolve(nullptr);
    co_return;
  }
  auto r = co_await updates::check_for_update(call.host());
  if (!r) {
    call.reject_text(r.error());
    co_return;
  }
  call.resolve(nullptr);
}

Task<void> cmd_update_check_now(CommandCall& call) {
  auto pending = call.state<PendingUpdate>();
  if (!pending) {
    call.reject_text("the updater is not set up");
    co_return;
  }
  pending->update_check_due(true);
  auto r = co_await updates::check_for_update(call.host());
  if (!r) {
    call.reject_text(r.error());
    co_return;
  }
  call.resolve(version_or_null(*r));
}

Task<void> cmd_update_pending(CommandCall& call) {
  auto pending = call.state<PendingUpdate>();
  call.resolve(version_or_null(pending ? pending->pending_version() : std::nullopt));
  co_return;
}

Task<void> cmd_update_install(CommandCall& call) {
  // On success the program restarts and this call is never answered.
  call.reject_text(co_await updates::update_install(call.host()));
}

}  // namespace qx::desktop::ipc
