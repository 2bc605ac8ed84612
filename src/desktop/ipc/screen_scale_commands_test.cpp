// "screen_scale_set" and "screen_scale_get" through the real dispatcher: the display size a
// user picks is snapped, kept and saved before the window is asked, a size off the three
// choices changes nothing, and both commands answer in plain words where there is no window to
// zoom (the loopback host has none).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "application/app_state.hpp"
#include "desktop/ipc/dispatcher_test_host.hpp"
#include "desktop/screen_scale/screen_scale.hpp"

namespace qx::desktop::ipc {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ScreenScaleCommands, TheSizeIsSnappedKeptAndSavedAndAnOddOneChangesNothing) {
  const fs::path dir = fs::path(::testing::TempDir()) / "screen_scale_commands" / "config";
  fs::remove_all(dir.parent_path());
  const fs::path file = dir / "display.json";  // its folder is made by the first save
  auto scale = std::make_shared<screen_scale::ScreenScale>(file, 0.9);
  DispatcherTestHost app;
  app.start_built([&](host::Host& h) {
    h.states().manage(scale);
    return app::AppState::with_stubs();
  });

  struct Case {
    double multiplier;
    std::string reply;  // the plain-text refusal
    double density;     // kept afterwards
    std::string saved;  // display.json afterwards
  };
  const std::vector<Case> cases = {
      // Off the three choices: refused in words, nothing kept or saved.
      {1.05, "density must be one of 0.9, 1.0 or 1.1, got 1.05", 0.9, ""},
      {0.0, "density must be one of 0.9, 1.0 or 1.1, got 0", 0.9, ""},
      // Within a millionth of a choice: snapped, kept and saved; then no window to zoom.
      {1.0000004, "no monitor information available", 1.0, R"({"density":1.0})"},
      {1.1, "no monitor information available", 1.1, R"({"density":1.1})"},
      {1.2, "density must be one of 0.9, 1.0 or 1.1, got 1.2", 1.1, R"({"density":1.1})"},
  };
  for (const auto& c : cases) {
    const Reply r = app.call("screen_scale_set", {{"multiplier", c.multiplier}});
    EXPECT_EQ(r.status, 400) << c.multiplier;
    EXPECT_EQ(r.body, Json(c.reply)) << c.multiplier;
    EXPECT_DOUBLE_EQ(scale->density(), c.density) << c.multiplier;
    EXPECT_EQ(fs::exists(file) ? read_file(file) : "", c.saved) << c.multiplier;
  }

  // A JSON integer is a number; a number in quotes is not.
  const Reply whole = app.call("screen_scale_set", {{"multiplier", 1}});
  EXPECT_EQ(whole.body, Json("no monitor information available"));
  EXPECT_DOUBLE_EQ(scale->density(), 1.0);
  EXPECT_EQ(read_file(file), R"({"density":1.0})");
  const Reply quoted = app.call("screen_scale_set", {{"multiplier", "1.0"}});
  EXPECT_EQ(quoted.status, 400);
  EXPECT_TRUE(quoted.body.is_string() &&
              quoted.body.get<std::string>().starts_with("invalid args `multiplier` for command"))
      << quoted.body;
  EXPECT_DOUBLE_EQ(scale->density(), 1.0);

  const Reply get = app.call("screen_scale_get");
  EXPECT_EQ(get.status, 400);
  EXPECT_EQ(get.body, Json("main window unavailable"));
}

}  // namespace
}  // namespace qx::desktop::ipc
