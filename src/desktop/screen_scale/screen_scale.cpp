/*
 * Works out a webview zoom from the monitor's size, its scale factor and the user's density, and
 * applies it to the main window with a matching minimum size. The density is read from a small
 * JSON file, where unusable content falls back to 1.0, and saved back to it. ScreenScale carries
 * the state shared between calls: the density, the monitor last applied and a pending flag that
 * folds a burst of window moves into one application. Unforced applications stop early when that
 * monitor has not changed.
 */
#include "desktop/screen_scale/screen_scale.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "common/fs/durable_file.hpp"
#include "desktop/host/host.hpp"
#include "telemetry/log.hpp"

namespace qx::desktop::screen_scale {
namespace {
constexpr std::string_view kTarget = "quorvane_desktop_lib::screen_scale";
}

Json to_json(const UiScaleState& s) {
  return Json{{"autoFactor", s.auto_factor},
              {"multiplier", s.multiplier},
              {"effectiveZoom", s.effective_zoom},
              {"monitorLogicalWidth", s.monitor_logical_width},
              {"monitorLogicalHeight", s.monitor_logical_height},
              {"scaleFactor", s.scale_factor}};
}

double round3(double v) { return std::round(v * 1000.0) / 1000.0; }

// Needs s above zero, which compute_screen_scale checks first. For 2880x1800 at 2.0 and density
// 1.0, the logical width is 1440, the fit 1440 / 1728 = 0.833, and the zoom 0.833.
UiScaleState zoom_for(std::uint32_t pw, std::uint32_t ph, double s, double density) {
  UiScaleState out;
  out.scale_factor = s;
  out.multiplier = density;
  out.monitor_logical_width = pw / s;
  out.monitor_logical_height = ph / s;
  double fit = 1.0;
  // Unscaled monitors and those under 1024 logical pixels wide keep a fit of 1.0. For the others
  // the fit can fall to two thirds but never enlarges.
  if (s > 1.0 && out.monitor_logical_width >= 1024.0) {
    const double reference = s >= 2.0 ? 1728.0 : 1920.0;
    fit = round3(std::clamp(out.monitor_logical_width / reference, 2.0 / 3.0, 1.0));
  }
  out.auto_factor = fit;
  // The lower bound eases as the scale grows: 0.9 at 1.0, 0.72 at 1.25, and 0.6 from 1.5 upwards.
  const double floor = std::clamp(9.9 / (11.0 * s), 0.6, 1.0);
  out.effective_zoom = round3(std::clamp(density * fit, floor, 1.25));
  return out;
}

// Returns the exact choice rather than the input, so tiny rounding differences vanish. NaN fails
// each comparison and gives nullopt.
std::optional<double> snap_density(double v) {
  for (double choice : {0.9, 1.0, 1.1}) {
    if (std::abs(v - choice) < 0.000001) return choice;
  }
  return std::nullopt;
}

double parse_display_density(std::string_view text) {
  // Duplicate "density" members are refused, so the text is parsed with a callback that
  // watches the object's keys.
  int depth = 0;
  int density_keys = 0;
  bool bad = false;
  Json parsed = Json::parse(
      text,
      [&](int d, Json::parse_event_t event, Json& value) {
        // Depth 1 means a key of the outermost object, so a "density" nested deeper is not
        // counted. The count has to happen during parsing, because the finished object keeps one
        // member per key.
        if (event == Json::parse_event_t::key && d == 1 && value == "density" && ++density_keys > 1)
          bad = true;
        depth = d;
        return true;
      },
      false);
  (void)depth;
  if (parsed.is_discarded() || bad) return 1.0;
  const Json* value = nullptr;
  if (parsed.is_object()) {
    auto it = parsed.find("density");
    if (it != parsed.end()) value = &*it;
  } else if (parsed.is_array() && parsed.size() == 1) {
    // A one-element array such as [1.1] is accepted as well as {"density": 1.1}.
    value = &parsed[0];
  }
  // A number in quotes is not converted; it gives 1.0.
  if (value == nullptr || !value->is_number()) return 1.0;
  return snap_density(value->get<double>()).value_or(1.0);
}

double read_display_density(const std::optional<std::filesystem::path>& path) {
  if (!path) return 1.0;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return 1.0;
  std::ostringstream ss;
  ss << in.rdbuf();
  return parse_display_density(ss.str());
}

std::string shortest_number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  // Without a precision, to_chars writes the fewest digits that read back to the same double: 1.0
  // becomes "1". It adds no terminator, so the string is built up to end.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  return std::string(buf, end);
}

double ScreenScale::density() const {
  MutexLock lock(density_mu_);
  return density_;
}
void ScreenScale::set_density(double d) {
  MutexLock lock(density_mu_);
  density_ = d;
}
std::optional<LastApplied> ScreenScale::last_applied() const {
  MutexLock lock(applied_mu_);
  return applied_;
}
void ScreenScale::set_last_applied(std::optional<LastApplied> v) {
  MutexLock lock(applied_mu_);
  applied_ = v;
}

std::optional<Computed> compute_screen_scale(host::Window& window, double density) {
  auto monitor = window.current_monitor();
  if (!monitor) monitor = window.primary_monitor();
  // Written as !(scale > 0) so that NaN is refused along with zero and negatives; these would
  // spoil the divisions in zoom_for.
  if (!monitor || !(monitor->scale > 0) || !std::isfinite(monitor->scale)) return std::nullopt;
  return Computed{zoom_for(monitor->size.width, monitor->size.height, monitor->scale, density),
                  monitor->size};
}

std::optional<UiScaleState> apply_screen_scale(host::Host& host, bool force) {
  auto window = host.window(host::kMainWindowLabel);
  auto scale = host.states().get<ScreenScale>();
  if (!window || !scale) return std::nullopt;
  auto computed = compute_screen_scale(*window, scale->density());
  if (!computed) return std::nullopt;
  const UiScaleState& st = computed->state;
  // The comparison covers scale and monitor size but not density, so a new density on the same
  // monitor takes effect only with force.
  if (!force) {
    if (auto last = scale->last_applied(); last && last->scale == st.scale_factor &&
                                           last->width == computed->monitor.width &&
                                           last->height == computed->monitor.height) {
      return st;
    }
  }
  if (!window->set_zoom(st.effective_zoom)) {
    QX_WARN(kTarget, "could not set the webview zoom", {"err", "the web view refused the zoom"});
    return st;
  }
  // Recorded only after the zoom was accepted, so a refused zoom is tried again by the next
  // unforced call.
  scale->set_last_applied(
      LastApplied{st.scale_factor, computed->monitor.width, computed->monitor.height});
  const double m = st.effective_zoom > 1.0 ? st.effective_zoom : 1.0;
  // Taking off 1e-9 before rounding up stops a floating-point error just above a whole number from
  // adding a pixel.
  const double min_w = std::ceil(960.0 * m - 1e-9);
  const double min_h = std::ceil(520.0 * m - 1e-9);
  if (!window->set_min_inner_size_logical(min_w, min_h)) {
    QX_WARN(kTarget, "could not set the window minimum size",
            {"err", "the window refused the size"});
  } else {
    // inner_size is in physical pixels while the minimums are logical, hence the division.
    const double factor = window->scale_factor().value_or(1.0);
    if (auto inner = window->inner_size()) {
      const double w = inner->width / factor;
      const double h = inner->height / factor;
      if (w < min_w || h < min_h)
        window->set_inner_size_logical(std::max(w, min_w), std::max(h, min_h));
    }
  }
  QX_INFO(kTarget, "screen scale applied", {"zoom", st.effective_zoom}, {"auto", st.auto_factor},
          {"density", st.multiplier}, {"scale", st.scale_factor});
  return st;
}

// Without a path nothing is written. A failure is logged and not reported to the caller.
void save_display_density(const ScreenScale& scale, double density) {
  if (!scale.path()) return;
  const auto& path = *scale.path();
  auto saved = durable::create_folders(path.parent_path(), 0700);
  if (saved)
    saved = durable::write_file(path, to_compact(Json{{"density", density}}),
                                {.mode = 0600, .exact_mode = true, .temp = path.string() + ".tmp"});
  if (!saved)
    QX_WARN(kTarget, "could not save the display density",
            {"err", "cannot write " + scale.path()->string() + ": " + saved.error()});
}

void on_window_moved(host::Host& host,
                     const std::function<void(std::function<void()>)>& post_delayed) {
  auto scale = host.states().get<ScreenScale>();
  // While one application is waiting, mark_pending returns false and further moves are dropped.
  if (!scale || !scale->mark_pending()) return;
  post_delayed([&host, scale] {
    // Cleared before applying, so a move that arrives during the application can schedule another.
    // The callback shares ownership of scale but holds host by reference, so host must outlive it.
    scale->clear_pending();
    apply_screen_scale(host, false);
  });
}

}  // namespace qx::desktop::screen_scale
