/*
 * Checks the zoom rule, density snapping and parsing, and the saved density file against
 * written-out values. The pure functions run over literal inputs with no window or monitor; the
 * save test goes through a ScreenScale and a real folder under the system's temporary directory.
 */
#include "desktop/screen_scale/screen_scale.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qx::desktop::screen_scale {
namespace {

TEST(ZoomRule, WorkedValues) {
  struct Row {
    std::uint32_t w, h;
    double scale, logical_width, fit;
    double zoom[3];  // at 0.9, 1.0, 1.1
  };
  const std::vector<Row> rows = {
      {1920, 1080, 1.0, 1920, 1, {0.9, 1.0, 1.1}},
      {1920, 1080, 1.25, 1536, 0.8, {0.72, 0.8, 0.88}},
      {2560, 1440, 1.5, 1706.667, 0.889, {0.8, 0.889, 0.978}},
      {2880, 1800, 2.0, 1440, 0.833, {0.75, 0.833, 0.916}},
      {3840, 2160, 2.0, 1920, 1, {0.9, 1.0, 1.1}},
      {1920, 1200, 1.75, 1097.143, 0.667, {0.6, 0.667, 0.734}},
      {1280, 720, 1.5, 853.333, 1, {0.9, 1.0, 1.1}},
      {1366, 768, 1.0, 1366, 1, {0.9, 1.0, 1.1}},  // scale 1 never fits below 1
  };
  const double densities[3] = {0.9, 1.0, 1.1};
  for (const auto& r : rows) {
    for (int d = 0; d < 3; ++d) {
      const UiScaleState s = zoom_for(r.w, r.h, r.scale, densities[d]);
      EXPECT_NEAR(s.monitor_logical_width, r.logical_width, 0.001) << r.w << "@" << r.scale;
      // Exact comparison works because the factor is already rounded to three decimals, as the
      // table's literals are.
      EXPECT_EQ(s.auto_factor, r.fit) << r.w << "@" << r.scale;
      // The zoom is made from the rounded fit: 0.667 x 1.1 = 0.7337 gives 0.734, where an
      // unrounded two thirds would give 0.733.
      EXPECT_EQ(s.effective_zoom, r.zoom[d])
          << r.w << "@" << r.scale << " density " << densities[d];
      EXPECT_EQ(s.multiplier, densities[d]);
      EXPECT_EQ(s.scale_factor, r.scale);
    }
  }
  // A density that snap_density would refuse still goes through here: 1.0 x 1.3 = 1.3 is held to
  // 1.25.
  EXPECT_EQ(zoom_for(1920, 1080, 1.0, 1.3).effective_zoom, 1.25);  // the cap
  EXPECT_EQ(round3(0.0005), 0.001);                                // half away from zero
}

TEST(ZoomRule, UiScaleStateKeys) {
  EXPECT_EQ(
      to_compact(to_json(zoom_for(1920, 1080, 1.0, 1.0))),
      R"({"autoFactor":1.0,"multiplier":1.0,"effectiveZoom":1.0,"monitorLogicalWidth":1920.0,"monitorLogicalHeight":1080.0,"scaleFactor":1.0})");
  // A value that is not a finite number goes out as null, the other keys as they are.
  UiScaleState odd = zoom_for(1920, 1080, 1.0, 1.0);
  odd.effective_zoom = HUGE_VAL;
  odd.monitor_logical_width = std::nan("");
  EXPECT_EQ(
      to_compact(to_json(odd)),
      R"({"autoFactor":1.0,"multiplier":1.0,"effectiveZoom":null,"monitorLogicalWidth":null,"monitorLogicalHeight":1080.0,"scaleFactor":1.0})");
}

TEST(Density, SnapAndFileParsing) {
  // The step itself comes back, not the input: 1.0000004 is within 0.000001 of 1.0 and returns
  // exactly 1.0.
  EXPECT_EQ(snap_density(1.0000004), 1.0);
  EXPECT_EQ(snap_density(0.9000009), 0.9);
  EXPECT_EQ(snap_density(1.05), std::nullopt);
  EXPECT_EQ(snap_density(std::nan("")), std::nullopt);
  // 1.15 is a number but no step, "1.1" is a string, and a repeated key is refused even when both
  // values agree; each gives 1.0.
  const std::vector<std::pair<std::string, double>> files = {
      {R"({"density": 1.1})", 1.1},
      {R"({"density": 1.15})", 1.0},
      {R"({"density": "1.1"})", 1.0},
      {"[0.9]", 0.9},
      {"  {\"density\":0.9, \"other\": true}\n", 0.9},
      {R"({"density": 0.9, "density": 0.9})", 1.0},
      {R"({"other": 0.9})", 1.0},
      {R"({"density": 0.9} x)", 1.0},
      {"not json", 1.0},
      {"", 1.0},
  };
  for (const auto& [text, want] : files) EXPECT_EQ(parse_display_density(text), want) << text;
  EXPECT_EQ(shortest_number(2.0), "2");
  EXPECT_EQ(shortest_number(1.05), "1.05");
  EXPECT_EQ(shortest_number(std::nan("")), "NaN");
  EXPECT_EQ(shortest_number(HUGE_VAL), "inf");
}

TEST(Density, SaveCreatesTheFolderAndReadsBack) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("qx_scale_" + std::to_string(::getpid()));
  // Clears what an earlier run with the same process id may have left, so the save has to make
  // both folders.
  std::filesystem::remove_all(dir);
  const auto path = dir / "nested" / "display.json";
  // The state holds 1.0 while 1.1 is saved, so the text read below shows that the argument is what
  // gets written.
  ScreenScale scale(path, 1.0);
  save_display_density(scale, 1.1);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, R"({"density":1.1})");
  EXPECT_EQ(read_display_density(path), 1.1);
  EXPECT_EQ(read_display_density(dir / "missing.json"), 1.0);
  EXPECT_EQ(read_display_density(std::nullopt), 1.0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qx::desktop::screen_scale
