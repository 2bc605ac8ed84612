// Host: the platform layer the program runs in: it delivers invocations from web views to the
// installed handler, sends events and channel frames back, keeps the managed states and owns
// the main window. GtkHost is the product's window; LoopbackHost serves the same contract over
// HTTP and WebSocket on 127.0.0.1 for headless runs and browser tests.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "desktop/host/invocation.hpp"
#include "desktop/host/state_registry.hpp"
#include "desktop/host/window.hpp"

namespace qx::desktop::host {

inline constexpr std::string_view kMainWindowLabel = "main";

class Host {
 public:
  virtual ~Host() = default;

  // emit: sends a named event with its payload to every web view (and in-process listeners).
  virtual void emit(std::string_view event, const Json& payload) = 0;

  // window: the window with that label, or null (a headless host has none).
  virtual WindowPtr window(std::string_view label) = 0;

  // post_to_main: runs `fn` on the thread of the host's event loop.
  virtual void post_to_main(std::function<void()> fn) = 0;

  // request_exit: ends the event loop with `code`.
  virtual void request_exit(int code) = 0;

  // save_window_state: persists every window's geometry (".window-state.json"); false
  // when the host keeps none.
  virtual bool save_window_state() { return false; }

  // listen: an in-process listener for a named event (tests, the updater).
  void listen(std::function<void(std::string_view, const Json&)> listener);

  StateRegistry& states() { return states_; }

 protected:
  void notify_listeners(std::string_view event, const Json& payload);

 private:
  StateRegistry states_;
  std::mutex listeners_mu_;
  std::vector<std::function<void(std::string_view, const Json&)>> listeners_;
};

// update_installing: one flag for the whole process, set by the update install just before it
// closes the windows and never cleared (the process restarts). While it is set, the last
// window closing does not end the event loop; an exit asked for with a code still does.
std::atomic<bool>& update_installing();

// WindowGeometry: what the window-state file keeps of a window.
struct WindowGeometry {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool maximized = false;
  bool decorated = true;
  bool fullscreen = false;
};

// write_window_state: the window-state file ({"main": {"width", "height", "x", "y",
// "maximized", "decorated", "fullscreen"}}) with the main window's geometry, its folder made
// when missing, readable by the user alone and on the disk before it returns; the system's
// error text on failure. (Here, in the program, so the window module takes it from there.)
Result<void, std::string> write_window_state(const std::filesystem::path& path,
                                             const WindowGeometry& main);

}  // namespace qx::desktop::host
