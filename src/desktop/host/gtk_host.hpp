// GtkHost: the program's window on a Linux desktop: one GTK 3 window labelled "main" holding
// a WebKitGTK web view. The embedded assets are served on the "qx://localhost/" scheme, which
// also takes the page's `POST /ipc/<command>` calls (raw bodies and byte replies included);
// events and channel frames reach the page through `window.__QX_HOST__.dispatch`. The page
// cannot navigate away from the local content, and only local content in this view may call
// commands. Every GTK call runs on the thread that runs `run` (the main thread). It is built
// into the window module (window_host.hpp), and into the tests that drive it directly.
#pragma once

#include <memory>
#include <string>

#include "desktop/host/app_context.hpp"
#include "desktop/host/window_host.hpp"

namespace qx::desktop::host {

class GtkHost final : public WindowHost {
 public:
  using Options = WindowHost::Options;

  // init: opens the display; false when there is none (no X server, no Wayland).
  static bool init();

  GtkHost(const ApplicationContext& context, Options options);
  ~GtkHost() override;

  void set_invoke_handler(InvokeHandler handler) override;
  // run: the GTK main loop until the window closes or request_exit; the exit code.
  int run() override;

  // save_window_state: writes size, position, maximized, decorations and full screen.
  bool save_window_state() override;

  // Host
  void emit(std::string_view event, const Json& payload) override;
  WindowPtr window(std::string_view label) override;
  void post_to_main(std::function<void()> fn) override;
  void request_exit(int code) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// host_bridge_script: the script injected before the page's own (window.__QX_HOST__).
std::string_view host_bridge_script();

}  // namespace qx::desktop::host
