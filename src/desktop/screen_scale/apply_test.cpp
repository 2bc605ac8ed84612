/*
 * Checks how the screen scale is applied to a window, using a fake window that logs each zoom,
 * minimum size and logical resize as text, in call order. A fake host hands that window out under
 * the label "main" and keeps the shared ScreenScale state that apply_screen_scale looks up. Tests
 * change the monitor or make the zoom fail between calls, then compare the log and the recorded
 * last application. The last test uses a headless host to cover the case with no window.
 */
#include <gtest/gtest.h>

#include <functional>

#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/loopback_host.hpp"
#include "desktop/screen_scale/screen_scale.hpp"

namespace qx::desktop::screen_scale {
namespace {

// A window on one fake monitor that records the zoom and sizes it was given.
class ScaleWindow final : public host::Window {
 public:
  host::Monitor monitor{{1920, 1080}, {0, 0}, {1920, 1040}, 1.0};
  // Narrower than the 1056 minimum at zoom 1.1 but taller than its 572, so the first test sees
  // just the width grow.
  host::PhysicalSize inner{1000, 600};
  bool zoom_fails = false;
  std::vector<std::string> calls;
  std::string label() const override { return "main"; }
  std::optional<host::Monitor> current_monitor() override { return monitor; }
  std::optional<host::Monitor> primary_monitor() override { return monitor; }
  std::optional<bool> is_maximized() override { return false; }
  std::optional<host::PhysicalPosition> outer_position() override {
    return host::PhysicalPosition{};
  }
  std::optional<host::PhysicalSize> inner_size() override { return inner; }
  std::optional<host::PhysicalSize> outer_size() override { return inner; }
  std::optional<double> scale_factor() override { return monitor.scale; }
  bool maximize() override { return true; }
  bool center() override { return true; }
  bool set_inner_size(host::PhysicalSize) override { return true; }
  bool set_position(host::PhysicalPosition) override { return true; }
  bool set_min_inner_size_logical(double w, double h) override {
    // The cast drops fractions, which loses nothing here because the minimum sizes arrive already
    // rounded up to whole numbers.
    calls.push_back("min " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
    return true;
  }
  // Logs the request but leaves inner as it was, so later applications still start from 1000x600
  // physical pixels.
  bool set_inner_size_logical(double w, double h) override {
    calls.push_back("size " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
    return true;
  }
  bool set_zoom(double z) override {
    // A refused zoom leaves no entry in the log.
    if (zoom_fails) return false;
    calls.push_back("zoom " + shortest_number(z));
    return true;
  }
  bool show() override { return true; }
  bool focus() override { return true; }
  bool close() override { return true; }
  void on_moved(std::function<void()>) override {}
};

// A host with the fake window as "main".
class WindowHost final : public host::Host {
 public:
  std::shared_ptr<ScaleWindow> main = std::make_shared<ScaleWindow>();
  void emit(std::string_view, const Json&) override {}
  host::WindowPtr window(std::string_view label) override {
    return label == "main" ? main : nullptr;
  }
  void post_to_main(std::function<void()> fn) override { fn(); }
  void request_exit(int) override {}
};

TEST(ApplyScreenScale, ZoomMinimumSizeAndTheSameMonitorRule) {
  WindowHost host;
  auto scale = std::make_shared<ScreenScale>(std::nullopt, 1.1);
  host.states().manage(scale);
  auto applied = apply_screen_scale(host, true);
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->effective_zoom, 1.1);
  EXPECT_EQ(host.main->calls,
            (std::vector<std::string>{"zoom 1.1", "min 1056x572", "size 1056x600"}));

  host.main->calls.clear();
  EXPECT_TRUE(apply_screen_scale(host, false));  // same monitor, unforced: nothing applied
  EXPECT_TRUE(host.main->calls.empty());

  // 2880 / 2.0 is 1440 logical, 1440 / 1728 rounds to 0.833, and 0.833 x 1.1 rounds to 0.916.
  host.main->monitor = {{2880, 1800}, {0, 0}, {2880, 1760}, 2.0};  // moved to another monitor
  EXPECT_EQ(apply_screen_scale(host, false)->effective_zoom, 0.916);
  EXPECT_EQ(host.main->calls.front(), "zoom 0.916");
}

TEST(ApplyScreenScale, FailedZoomRecordsNothing) {
  WindowHost host;
  auto scale = std::make_shared<ScreenScale>(std::nullopt, 1.0);
  host.states().manage(scale);
  host.main->zoom_fails = true;
  // The computed state still comes back when the window refuses the zoom, so success has to be
  // read from last_applied.
  EXPECT_TRUE(apply_screen_scale(host, true));
  EXPECT_FALSE(scale->last_applied());
  host.main->zoom_fails = false;
  apply_screen_scale(host, false);  // tried again, since nothing was recorded
  EXPECT_EQ(host.main->calls.front(), "zoom 1");
  EXPECT_TRUE(scale->last_applied());
  // A second registration keeps the first state.
  EXPECT_FALSE(host.states().manage(std::make_shared<ScreenScale>(std::nullopt, 0.9)));
  EXPECT_EQ(host.states().get<ScreenScale>()->density(), 1.0);
}

// A burst of window moves schedules one unforced application; it finds the same monitor and
// changes nothing; a move to another monitor after it re-applies the zoom and the minimum size.
TEST(ApplyScreenScale, ABurstOfMovesAppliesOnceAndOnlyForAnotherMonitor) {
  WindowHost host;
  host.states().manage(std::make_shared<ScreenScale>(std::nullopt, 1.0));
  ASSERT_TRUE(apply_screen_scale(host, true));
  host.main->calls.clear();
  std::vector<std::function<void()>> posted;
  // Holds the callbacks instead of running them, so the test decides when the delay is over.
  const auto post = [&](std::function<void()> fn) { posted.push_back(std::move(fn)); };
  for (int i = 0; i < 5; ++i) on_window_moved(host, post);
  ASSERT_EQ(posted.size(), 1u);
  posted.front()();
  EXPECT_TRUE(host.main->calls.empty());  // the same monitor: nothing applied

  // At scale 2.0 the window measures 500x300 logical, below the minimum on both sides. A zoom of
  // 0.833 does not shrink that minimum, so the size becomes the full 960x520.
  host.main->monitor = {{2880, 1800}, {0, 0}, {2880, 1760}, 2.0};
  on_window_moved(host, post);
  on_window_moved(host, post);
  // One callback from the first burst plus one for these two moves; the second move finds the
  // guard already set.
  ASSERT_EQ(posted.size(), 2u);  // the guard was cleared by the first application
  posted.back()();
  EXPECT_EQ(host.main->calls,
            (std::vector<std::string>{"zoom 0.833", "min 960x520", "size 960x520"}));
}

// The state is registered, so the empty result can come only from the missing window.
TEST(ApplyScreenScale, NoWindowNoResult) {
  host::LoopbackHost headless(std::make_shared<host::AssetBundle>(fixture_web_assets()), {});
  headless.states().manage(std::make_shared<ScreenScale>(std::nullopt, 1.0));
  EXPECT_FALSE(apply_screen_scale(headless, true));
}

}  // namespace
}  // namespace qx::desktop::screen_scale
