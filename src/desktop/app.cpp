#include "desktop/app.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/runtime.hpp"
#include "common/version.hpp"
#include "common/http/http_client.hpp"
#include "desktop/composition.hpp"
#include "desktop/env_file.hpp"
#include "desktop/updates/update_flow.hpp"
#include "desktop/host/app_context.hpp"
#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/gtk_host.hpp"
#include "desktop/host/loopback_host.hpp"
#include "desktop/host/plugin_commands.hpp"
#include "desktop/host/single_instance.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "desktop/paths.hpp"
#include "desktop/screen_scale/screen_scale.hpp"
#include "desktop/session_watch.hpp"
#include "desktop/window_placement.hpp"
#include "telemetry/crash_reports.hpp"
#include "telemetry/log.hpp"
#include "telemetry/tracing.hpp"

namespace qx::desktop {

Result<CommandLine, std::string> parse_command_line(int argc, char** argv) {
  CommandLine cl;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    cl.args.emplace_back(arg);
    if (arg == "--headless") {
      cl.headless = true;
    } else if (arg == "--port" || arg.starts_with("--port=")) {
      std::string_view value;
      if (arg == "--port") {
        if (i + 1 >= argc) return fail(std::string("--port needs a number"));
        value = argv[++i];
        cl.args.emplace_back(value);
      } else {
        value = arg.substr(7);
      }
      unsigned port = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (ec != std::errc() || end != value.data() + value.size() || port > 65535) {
        return fail("--port needs a number from 0 to 65535, got " + std::string(value));
      }
      cl.port = static_cast<std::uint16_t>(port);
    }
    // Other arguments are left alone: the desktop session may pass its own.
  }
  return cl;
}

namespace {

bool file_exists(const std::optional<std::filesystem::path>& dir, const char* name) {
  std::error_code ec;
  return dir && std::filesystem::exists(*dir / name, ec);
}

// start_main_window: placement, the saved window state, the display density, then show.
void start_main_window(host::Host& host, Runtime& runtime, const AppPaths& paths) {
  const bool first_start = !file_exists(paths.config, ".window-state.json") && !file_exists(paths.data, "quorvane.db");
  auto window = host.window(host::kMainWindowLabel);
  if (window) place_main_window(*window, first_start);
  host.save_window_state();
  const auto display_json = paths.config ? std::optional(*paths.config / "display.json") : std::nullopt;
  host.states().manage(std::make_shared<screen_scale::ScreenScale>(
      display_json, screen_scale::read_display_density(display_json)));
  if (!window) return;
  screen_scale::apply_screen_scale(host, true);
  window->on_moved([&host, &runtime] {
    screen_scale::on_window_moved(host, [&runtime](std::function<void()> fn) {
      auto timer = std::make_shared<boost::asio::steady_timer>(runtime.executor(), std::chrono::milliseconds(250));
      timer->async_wait([timer, fn = std::move(fn)](const boost::system::error_code& ec) {
        if (!ec) fn();
      });
    });
  });
  if (!window->show()) QX_ERROR(kShellTarget, "could not show the main window", {"err", "the window refused to show"});
  window->focus();
}

}  // namespace

Result<void, std::string> setup_app(host::Host& host, Runtime& runtime, const AppPaths& paths,
                                    const std::vector<std::string>& args) {
  start_main_window(host, runtime, paths);
  if (!paths.data) return fail("app data dir unavailable: " + std::string(kNoHomeText));
  QX_INFO(kShellTarget, "secret vault: file", {"path", (*paths.data / "vault.json").string()});

  auto state = compose_app_state(paths, runtime, host);
  host.states().manage<const app::AppState>(state);

  if (paths.log) {
    telemetry::attach_log_file(*paths.log);
  } else {
    QX_WARN(kShellTarget, "no app log dir \u2014 tracing stays on stdout only", {"err", std::string(kNoHomeText)});
  }

  host.states().manage(std::make_shared<updates::PendingUpdate>());
  auto update_state = std::make_shared<updates::Updates>();
  update_state->settings = updates::UpdateSettings::builtin();
  update_state->http = http::HttpClient::create();
  update_state->args = args;
  update_state->restart = [program = update_state->settings.install_path, args] {
    updates::exec_restart(program, args);
  };
  host.states().manage(update_state);
  boost::asio::co_spawn(runtime.executor(),
                        session_watch_task(state, [&host] { host.emit(kSessionExpiredEvent, nullptr); }),
                        boost::asio::detached);
  boost::asio::co_spawn(runtime.executor(), updates::launch_update_check_task(host), boost::asio::detached);
  boost::asio::co_spawn(runtime.executor(), updates::periodic_update_check_task(host), boost::asio::detached);
  return {};
}

namespace {

// end_process: the loop has ended, so the process ends here. Background tasks are not wound
// down one by one (their owners keep work in flight durable); tearing the runtime down under
// them would race their last completions.
[[noreturn]] void end_process(int code) {
  telemetry::flush_logs();
  std::fflush(nullptr);
  std::_Exit(code);
}

int run_window(const host::ApplicationContext& context, Runtime& runtime, const AppPaths& paths,
               const std::vector<std::string>& args) {
#ifdef QX_HAVE_GTK
  // A later start hands its arguments to this one, which brings its window to the front.
  std::atomic<host::Host*> running{nullptr};
  std::error_code cwd_ec;
  auto instance = host::SingleInstance::acquire(
      paths.runtime.value_or(std::filesystem::temp_directory_path()), args,
      std::filesystem::current_path(cwd_ec).string(), [&running](std::vector<std::string> a, std::string cwd) {
        if (host::Host* h = running.load()) {
          h->post_to_main([h, a = std::move(a), cwd = std::move(cwd)] { updates::on_second_instance(*h, a, cwd); });
        }
      });
  if (instance && !(*instance)->primary()) return 0;
  if (!instance) QX_WARN(kShellTarget, "single instance unavailable", {"err", instance.error()});
  if (!host::GtkHost::init()) {
    QX_ERROR(kShellTarget, "the application host could not be built", {"error", "no display to open the window on"});
    return 1;
  }
  host::GtkHost::Options options;
  if (paths.config) options.window_state_file = *paths.config / ".window-state.json";
#ifndef NDEBUG
  options.devtools = true;
#endif
  host::GtkHost gtk(context, options);
  gtk.set_invoke_handler(host::with_plugin_commands(context, ipc::Dispatcher({.host = &gtk, .runtime = &runtime})));
  running.store(&gtk);
  int status = 0;
  gtk.post_to_main([&] {
    if (auto ok = setup_app(gtk, runtime, paths, args); !ok) {
      std::fprintf(stderr, "quorvane-desktop: set-up failed: %s\n", ok.error().c_str());
      status = 1;
      gtk.request_exit(1);
    }
  });
  const int code = gtk.run();
  running.store(nullptr);
  if (instance) instance->reset();  // removes the socket and frees the lock
  end_process(status != 0 ? status : code);
#else
  (void)context;
  (void)runtime;
  (void)paths;
  (void)args;
  QX_ERROR(kShellTarget, "the application host could not be built", {"error", "built without the window host"});
  return 1;
#endif
}

}  // namespace

int run(int argc, char** argv) {
  auto cl = parse_command_line(argc, argv);
  if (!cl) {
    std::fprintf(stderr, "quorvane-desktop: %s\n", cl.error().c_str());
    return 2;
  }
  std::error_code ec;
  const auto env_path = load_env_file(std::filesystem::current_path(ec));
  telemetry::init_crash_reports(kAppVersion);
  telemetry::init_tracing();
  if (env_path) QX_INFO(kShellTarget, "loaded .env", {"path", env_path->string()});
  QX_INFO(kShellTarget, "quorvane desktop starting", {"version", std::string(kAppVersion)});

  const AppPaths paths = AppPaths::resolve();
  auto assets = std::make_shared<const host::AssetBundle>(embedded_web_assets());
  const host::ApplicationContext context = host::generated_context(assets);
  Runtime runtime;

  if (!cl->headless) return run_window(context, runtime, paths, cl->args);
  host::LoopbackHost loopback(context.assets_ptr(),
                              {.port = cl->port,
                               .handle_signals = true,
                               .raw_body_command = [](std::string_view name) {
                                 const ipc::CommandRow* row = ipc::find_command(name);
                                 return row != nullptr && row->raw_body;
                               }});
  loopback.set_invoke_handler(
      host::with_plugin_commands(context, ipc::Dispatcher({.host = &loopback, .runtime = &runtime})));
  if (auto started = loopback.start(); !started) {
    QX_ERROR(kShellTarget, "the application host could not be built", {"error", started.error()});
    return 1;
  }
  int status = 0;
  loopback.post_to_main([&] {
    if (auto ok = setup_app(loopback, runtime, paths, cl->args); !ok) {
      std::fprintf(stderr, "quorvane-desktop: set-up failed: %s\n", ok.error().c_str());
      status = 1;
      loopback.request_exit(1);
      return;
    }
    // The URL carries the token: it goes to standard output once and never to the log.
    const std::string line = "QX_LOOPBACK_URL=" + loopback.url() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  });
  const int code = loopback.run();
  end_process(status != 0 ? status : code);
}

}  // namespace qx::desktop
