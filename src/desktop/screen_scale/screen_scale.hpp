// Screen scale and display density: the web view's zoom on a monitor whose logical width falls
// short of the reference width, times the user's display size (Compact 0.9, Normal 1.0,
// Large 1.1), saved in "display.json".
//
// GTK reports integer scale factors only; the window host derives a fractional factor from
// the monitor's physical width over its logical geometry where the platform scales below that.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "common/thread_safety.hpp"
#include "desktop/host/window.hpp"

namespace qx::desktop::host {
class Host;
}

namespace qx::desktop::screen_scale {

struct UiScaleState {
  double auto_factor = 1.0;
  double multiplier = 1.0;
  double effective_zoom = 1.0;
  double monitor_logical_width = 0.0;
  double monitor_logical_height = 0.0;
  double scale_factor = 1.0;
};
Json to_json(const UiScaleState& s);  // camelCase keys in the order of the record

// round3: multiply by 1000, round half away from zero, divide by 1000.
double round3(double v);

// zoom_for: the zoom rule for a monitor's physical size and scale factor and a density.
UiScaleState zoom_for(std::uint32_t physical_width, std::uint32_t physical_height, double scale,
                      double density);

// snap_density: 0.9, 1.0 or 1.1 when within 0.000001 of one of them, else none.
std::optional<double> snap_density(double value);

// read_display_density: the density saved in "display.json" (1.0 when missing or unreadable).
double read_display_density(const std::optional<std::filesystem::path>& path);
// parse_display_density: the same rule over the file's text.
double parse_display_density(std::string_view text);

// shortest_number: a float in shortest decimal form ("2", "1.05", "NaN", "inf").
std::string shortest_number(double v);

struct LastApplied {
  double scale = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// ScreenScale: managed state, one per process.
class ScreenScale {
 public:
  ScreenScale(std::optional<std::filesystem::path> path, double density)
      : path_(std::move(path)), density_(density) {}

  const std::optional<std::filesystem::path>& path() const { return path_; }
  double density() const;
  void set_density(double density);
  std::optional<LastApplied> last_applied() const;
  void set_last_applied(std::optional<LastApplied> v);
  // mark_pending: sets the re-apply flag; true when it was clear (the caller starts the guard).
  bool mark_pending() { return !pending_.exchange(true); }
  void clear_pending() { pending_.store(false); }

 private:
  std::optional<std::filesystem::path> path_;
  mutable Mutex density_mu_;
  double density_ QX_GUARDED_BY(density_mu_);
  mutable Mutex applied_mu_;
  std::optional<LastApplied> applied_ QX_GUARDED_BY(applied_mu_);
  std::atomic<bool> pending_{false};
};

// compute_screen_scale: the state for the window's monitor (else the primary one); none
// when no monitor is known.
struct Computed {
  UiScaleState state;
  host::PhysicalSize monitor;
};
std::optional<Computed> compute_screen_scale(host::Window& window, double density);

// apply_screen_scale: zooms the main window and sets its minimum size; none without a main
// window or monitor. Unforced, a monitor equal to the last applied one changes nothing.
std::optional<UiScaleState> apply_screen_scale(host::Host& host, bool force);

// save_display_density: writes {"density":d} to the state's path (none: nothing), on the disk
// before it returns (a failure is a warning in the log).
void save_display_density(const ScreenScale& scale, double density);

// schedule_reapply: the window listener's guard: one unforced application 250 ms after the
// first move of a burst. `post_delayed` runs a function after the delay.
void on_window_moved(host::Host& host,
                     const std::function<void(std::function<void()>)>& post_delayed);

}  // namespace qx::desktop::screen_scale
