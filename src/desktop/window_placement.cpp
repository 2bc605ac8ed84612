/*
 * Clamps the window's outer rectangle to the work area of its current monitor, or of the primary
 * one when there is none. A maximized window is left alone, and a small screen at the first start
 * maximizes before any geometry is read.
 */
#include "desktop/window_placement.hpp"

#include <algorithm>

namespace qx::desktop {

bool is_small_screen(const host::Monitor& m) {
  return m.size.width / m.scale <= 1440.0 && m.size.height / m.scale <= 900.0;
}

void place_main_window(host::Window& window, bool first_start) {
  auto monitor = window.current_monitor();
  if (!monitor) monitor = window.primary_monitor();
  if (!monitor) return;
  if (window.is_maximized().value_or(false)) return;
  if (first_start && is_small_screen(*monitor)) {
    window.maximize();
    return;
  }
  const auto pos = window.outer_position();
  const auto inner = window.inner_size();
  const auto outer = window.outer_size();
  if (!pos || !inner || !outer) return;

  const auto& wa_pos = monitor->work_origin;
  const auto& wa = monitor->work_size;
  const std::uint32_t w = std::min(wa.width, outer->width);
  const std::uint32_t h = std::min(wa.height, outer->height);
  // w and h never exceed the work area, so the unsigned subtraction cannot wrap; a 1296-wide
  // window on a 1920-wide area at 0 gets max_x 624.
  const std::int64_t max_x = std::int64_t{wa_pos.x} + (std::int64_t{wa.width} - w);
  const std::int64_t max_y = std::int64_t{wa_pos.y} + (std::int64_t{wa.height} - h);
  const std::int64_t new_x = pos->x < wa_pos.x ? wa_pos.x : std::min<std::int64_t>(pos->x, max_x);
  const std::int64_t new_y = pos->y < wa_pos.y ? wa_pos.y : std::min<std::int64_t>(pos->y, max_y);

  if (new_x != pos->x || new_y != pos->y || outer->width > wa.width || outer->height > wa.height) {
    // The setter takes an inner size, so the frame comes off first: outer 1400 less inner 1384 is
    // 16, and 1280 - 16 = 1264.
    auto sub = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0u; };
    const std::uint32_t frame_w = sub(outer->width, inner->width);
    const std::uint32_t frame_h = sub(outer->height, inner->height);
    window.set_inner_size({sub(w, frame_w), sub(h, frame_h)});
    window.set_position({static_cast<std::int32_t>(new_x), static_cast<std::int32_t>(new_y)});
  } else if (first_start) {
    window.center();
  }
}

}  // namespace qx::desktop
