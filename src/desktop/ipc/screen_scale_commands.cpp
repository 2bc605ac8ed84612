// "screen_scale_get" and "screen_scale_set": the display-size control's commands. Their
// failures are plain texts, never an AppError.
#include "desktop/ipc/dispatcher.hpp"
#include "desktop/screen_scale/screen_scale.hpp"

namespace qx::desktop::ipc {

using screen_scale::ScreenScale;

Task<void> cmd_screen_scale_get(CommandCall& call) {
  auto window = call.host().window(host::kMainWindowLabel);
  if (!window) {
    call.reject_text("main window unavailable");
    co_return;
  }
  auto scale = call.state<ScreenScale>();
  const double density = scale ? scale->density() : 1.0;
  auto computed = screen_scale::compute_screen_scale(*window, density);
  if (!computed) {
    call.reject_text("no monitor information available");
    co_return;
  }
  call.resolve(to_json(computed->state));
}

Task<void> cmd_screen_scale_set(CommandCall& call) {
  QX_ARG(const double multiplier, call.f64("multiplier"));
  auto snapped = screen_scale::snap_density(multiplier);
  if (!snapped) {
    call.reject_text("density must be one of 0.9, 1.0 or 1.1, got " +
                     screen_scale::shortest_number(multiplier));
    co_return;
  }
  auto scale = call.state<ScreenScale>();
  if (scale) {
    scale->set_density(*snapped);
    screen_scale::save_display_density(*scale, *snapped);
  }
  // The window calls marshal to the main thread themselves; this task only waits for them.
  auto applied = screen_scale::apply_screen_scale(call.host(), true);
  if (!applied) {
    call.reject_text("no monitor information available");
    co_return;
  }
  call.resolve(to_json(*applied));
}

}  // namespace qx::desktop::ipc
