// Main-window placement at start: maximize on a small screen at the first start, pull a
// window that lies off its monitor's work area back into it, centre at the first start.
#pragma once

#include "desktop/host/window.hpp"

namespace qx::desktop {

// is_small_screen: logical size at most 1440 x 900 (both inclusive).
bool is_small_screen(const host::Monitor& monitor);

// place_main_window: steps on the window, before it is shown; every failed query skips.
void place_main_window(host::Window& window, bool first_start);

}  // namespace qx::desktop
