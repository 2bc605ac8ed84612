// WindowHost: the program's window as the rest of the program sees it. Its one implementation,
// GtkHost (GTK 3 and WebKitGTK), lives in a module of its own, "quorvane-window.so", which the
// program loads only when it opens a window: a headless start loads none of the GTK and WebKit
// libraries.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "desktop/host/app_context.hpp"
#include "desktop/host/host.hpp"

namespace qx::desktop::host {

class WindowHost : public Host {
 public:
  struct Options {
    std::optional<std::filesystem::path> window_state_file;  // ".window-state.json"
    bool devtools = false;
    // Where the web view keeps what its page stores (local storage, its caches): the program's
    // data and cache folders, where WebKit keeps them by default. None: it keeps all of it in
    // memory and writes nothing.
    struct WebStorage {
      std::filesystem::path data;
      std::filesystem::path cache;
    };
    std::optional<WebStorage> web_storage;
  };

  virtual void set_invoke_handler(InvokeHandler handler) = 0;
  // run: the main loop until the window closes or request_exit; the exit code.
  virtual int run() = 0;
};

// WindowModule: what the window module hands the program.
struct WindowModule {
  // init: opens the display; false when there is none (no X server, no Wayland).
  bool (*init)();
  std::unique_ptr<WindowHost> (*create)(const ApplicationContext& context,
                                        WindowHost::Options options);
};

// The module's one entry point, by this name.
inline constexpr const char* kWindowModuleEntry = "qx_window_module";
using WindowModuleEntry = const WindowModule* (*)();

// load_window_module: the window module beside the program (a build folder), or where the
// installed program's package put it; loaded once, never unloaded. The error says which file
// could not be loaded and why.
Result<const WindowModule*, std::string> load_window_module();

}  // namespace qx::desktop::host
