// Window: what the program asks of a host window (placement at start, screen scale, focus).
// Sizes and positions are physical pixels unless a name says logical. Every query may fail
// (none / false); callers skip what fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qx::desktop::host {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct Monitor {
  PhysicalSize size;
  PhysicalPosition work_origin;  // work area: the screen less panels and docks
  PhysicalSize work_size;
  double scale = 1.0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;

  virtual std::optional<Monitor> current_monitor() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual std::optional<bool> is_maximized() = 0;
  // is_fullscreen: none where the host cannot tell.
  virtual std::optional<bool> is_fullscreen() { return std::nullopt; }
  virtual std::optional<PhysicalPosition> outer_position() = 0;
  virtual std::optional<PhysicalSize> inner_size() = 0;
  virtual std::optional<PhysicalSize> outer_size() = 0;
  virtual std::optional<double> scale_factor() = 0;

  virtual bool maximize() = 0;
  virtual bool center() = 0;
  virtual bool set_inner_size(PhysicalSize size) = 0;
  virtual bool set_position(PhysicalPosition pos) = 0;
  virtual bool set_min_inner_size_logical(double width, double height) = 0;
  virtual bool set_inner_size_logical(double width, double height) = 0;
  virtual bool set_zoom(double zoom) = 0;
  virtual bool show() = 0;
  virtual bool focus() = 0;
  virtual bool close() = 0;

  // on_moved: called (on any thread) when the window moves or its scale factor changes.
  virtual void on_moved(std::function<void()> listener) = 0;
};
using WindowPtr = std::shared_ptr<Window>;

}  // namespace qx::desktop::host
