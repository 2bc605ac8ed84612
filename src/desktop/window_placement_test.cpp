/*
 * Runs place_main_window against a table of screens and window rectangles and compares the exact
 * commands it issues. Each row is loaded into a new FakeWindow, whose queries answer from plain
 * fields and whose placement commands are written down as text instead of moving anything. The
 * expected text therefore fixes the order of the commands as well as their numbers.
 */
#include "desktop/window_placement.hpp"

#include <gtest/gtest.h>

namespace qx::desktop {
namespace {

using host::Monitor;
using host::PhysicalPosition;
using host::PhysicalSize;

// A window on a fake screen that records what was asked of it.
class FakeWindow final : public host::Window {
 public:
  std::optional<Monitor> current, primary;
  bool maximized = false;
  PhysicalPosition pos;
  PhysicalSize inner, outer;
  // Compared whole with a row's want, so an extra, absent or reordered call fails the row.
  std::vector<std::string> calls;

  std::string label() const override { return "main"; }
  std::optional<Monitor> current_monitor() override { return current; }
  std::optional<Monitor> primary_monitor() override { return primary; }
  std::optional<bool> is_maximized() override { return maximized; }
  std::optional<PhysicalPosition> outer_position() override { return pos; }
  std::optional<PhysicalSize> inner_size() override { return inner; }
  std::optional<PhysicalSize> outer_size() override { return outer; }
  std::optional<double> scale_factor() override { return 1.0; }
  bool maximize() override { return record("maximize"); }
  bool center() override { return record("center"); }
  bool set_inner_size(PhysicalSize s) override {
    return record("size " + std::to_string(s.width) + "x" + std::to_string(s.height));
  }
  bool set_position(PhysicalPosition p) override {
    return record("move " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  // From here down the overrides leave no entry in calls, so using them would not show in a row's
  // result.
  bool set_min_inner_size_logical(double, double) override { return true; }
  bool set_inner_size_logical(double, double) override { return true; }
  bool set_zoom(double) override { return true; }
  bool show() override { return true; }
  bool focus() override { return true; }
  bool close() override { return true; }
  void on_moved(std::function<void()>) override {}

 private:
  bool record(std::string c) {
    calls.push_back(std::move(c));
    return true;
  }
};

// The origin serves as the work area's origin too, so a monitor to the right of another is given
// as {1920, 0}. h must be at least 40, since the subtraction is unsigned.
Monitor screen(std::uint32_t w, std::uint32_t h, double scale, PhysicalPosition origin = {0, 0}) {
  return Monitor{{w, h}, origin, {w, h - 40}, scale};  // a 40-pixel panel at the bottom
}

TEST(WindowPlacement, Cases) {
  struct Case {
    const char* what;
    std::optional<Monitor> current, primary;
    bool first, maximized;
    PhysicalPosition pos;
    PhysicalSize outer;
    std::vector<std::string> want;
  };
  const PhysicalSize normal{1296, 859};  // 1280 x 820 plus an 16 x 39 frame
  // Two rows traced: at x 2500 on a 1920-wide area the limit is 1920 - 1296 = 624, while y 50 is
  // under 1040 - 859 = 181 and stays. The 1400-wide window on a 1280 x 760 area becomes 1280 wide,
  // less 16 of frame 1264, and its limit in x is 0. A size call comes before every move, even when
  // the size is unchanged. The small-screen row for a later start is 700 high because 859 would
  // not fit in 728 and would cause a resize.
  const std::vector<Case> cases = {
      {"first start, 1366x768 at 1.0: maximized",
       screen(1366, 768, 1.0),
       {},
       true,
       false,
       {0, 0},
       normal,
       {"maximize"}},
      {"first start, 2880x1800 at 2.0 (1440x900 inclusive)",
       screen(2880, 1800, 2.0),
       {},
       true,
       false,
       {0, 0},
       normal,
       {"maximize"}},
      {"first start, 1920x1080 at 1.0: centred",
       screen(1920, 1080, 1.0),
       {},
       true,
       false,
       {300, 100},
       normal,
       {"center"}},
      {"later start inside the work area: untouched",
       screen(1920, 1080, 1.0),
       {},
       false,
       false,
       {300, 100},
       normal,
       {}},
      {"later start on a small screen is not maximized",
       screen(1366, 768, 1.0),
       {},
       false,
       false,
       {0, 0},
       {1296, 700},
       {}},
      {"saved wider than the work area: shrunk to it, at its left edge",
       screen(1280, 800, 1.0),
       {},
       false,
       false,
       {100, 10},
       {1400, 700},
       {"size 1264x661", "move 0,10"}},
      {"off the right edge of a detached monitor: moved back, size kept",
       screen(1920, 1080, 1.0),
       {},
       false,
       false,
       {2500, 50},
       normal,
       {"size 1280x820", "move 624,50"}},
      {"above and left of the work area",
       screen(1920, 1080, 1.0, {1920, 0}),
       {},
       false,
       false,
       {100, -30},
       normal,
       {"size 1280x820", "move 1920,0"}},
      {"no current monitor: the primary one",
       std::nullopt,
       screen(1366, 768, 1.0),
       true,
       false,
       {0, 0},
       normal,
       {"maximize"}},
      {"no monitor at all: nothing", std::nullopt, std::nullopt, true, false, {0, 0}, normal, {}},
      {"maximized: untouched", screen(1366, 768, 1.0), {}, true, true, {5000, 5000}, normal, {}},
  };
  for (const auto& c : cases) {
    // A new window for each row keeps recorded calls from carrying over.
    FakeWindow w;
    w.current = c.current;
    w.primary = c.primary;
    w.maximized = c.maximized;
    w.pos = c.pos;
    w.outer = c.outer;
    // Takes off the same 16 x 39 frame that normal includes, so 1296 x 859 outside gives 1280 x
    // 820 inside.
    w.inner = {c.outer.width - 16, c.outer.height - 39};
    place_main_window(w, c.first);
    EXPECT_EQ(w.calls, c.want) << c.what;
  }
}

}  // namespace
}  // namespace qx::desktop
