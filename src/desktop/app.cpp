#include "desktop/app.hpp"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "application/auditor/temp_dir.hpp"
#include "application/autosync/auto_sync.hpp"
#include "application/push/push_run.hpp"
#include "application/push/push_worker.hpp"
#include "application/recon/manifest_sender.hpp"
#include "application/uploads/registration_outbox.hpp"
#include "common/fs/durable_file.hpp"
#include "common/runtime.hpp"
#include "common/version.hpp"
#include "desktop/background_task.hpp"
#include "desktop/command_line.hpp"
#include "desktop/composition.hpp"
#include "desktop/env_file.hpp"
#include "desktop/host/app_context.hpp"
#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/host_log.hpp"
#include "desktop/host/loopback_host.hpp"
#include "desktop/host/plugin_commands.hpp"
#include "desktop/host/single_instance.hpp"
#include "desktop/host/window_host.hpp"
#include "desktop/host_event_bus.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "desktop/paths.hpp"
#include "desktop/screen_scale/screen_scale.hpp"
#include "desktop/session_watch.hpp"
#include "desktop/updates/update_flow.hpp"
#include "desktop/window_placement.hpp"
#include "http/http_client.hpp"
#include "telemetry/crash_reports.hpp"
#include "telemetry/log.hpp"
#include "telemetry/native_crash.hpp"
#include "telemetry/tracing.hpp"

#ifdef QX_HAVE_GTK
#include <glib-unix.h>
#endif

namespace qx::desktop {

namespace {

bool file_exists(const std::optional<std::filesystem::path>& dir, const char* name) {
  std::error_code ec;
  return dir && std::filesystem::exists(*dir / name, ec);
}

// auto_sync_timing: the task's own timing; QX_AUTOSYNC_INTERVAL_MS shortens the wait between
// cycles for end-to-end runs of the real program against the fakes.
app::autosync::AutoSyncTiming auto_sync_timing() {
  app::autosync::AutoSyncTiming timing;
  if (const char* ms = std::getenv("QX_AUTOSYNC_INTERVAL_MS")) {
    char* end = nullptr;
    const long value = std::strtol(ms, &end, 10);
    if (end != ms && *end == '\0' && value > 0) timing.interval = std::chrono::milliseconds(value);
  }
  return timing;
}

// push_worker_after_cleanup: the worker starts claiming only once the batches a run left held
// back when the program last stopped are gone.
Task<void> push_worker_after_cleanup(app::AppStatePtr state, ports::EventBusPtr events) {
  co_await app::push::discard_unreleased_batches(*state);
  co_await app::push::push_worker_task(std::move(state), std::move(events));
}

// start_main_window: placement, the saved window state, the display density, then show.
void start_main_window(host::Host& host, Runtime& runtime, const AppPaths& paths) {
  const bool first_start =
      !file_exists(paths.config, ".window-state.json") && !file_exists(paths.data, "quorvane.db");
  auto window = host.window(host::kMainWindowLabel);
  if (window) place_main_window(*window, first_start);
  host.save_window_state();
  const auto display_json =
      paths.config ? std::optional(*paths.config / "display.json") : std::nullopt;
  host.states().manage(std::make_shared<screen_scale::ScreenScale>(
      display_json, screen_scale::read_display_density(display_json)));
  if (!window) return;
  screen_scale::apply_screen_scale(host, true);
  window->on_moved([&host, &runtime] {
    screen_scale::on_window_moved(host, [&runtime](std::function<void()> fn) {
      auto timer = std::make_shared<boost::asio::steady_timer>(runtime.executor(),
                                                               std::chrono::milliseconds(250));
      timer->async_wait([timer, fn = std::move(fn)](const boost::system::error_code& ec) {
        if (!ec) fn();
      });
    });
  });
  if (!window->show())
    QX_ERROR(kShellTarget, "could not show the main window", {"err", "the window refused to show"});
  window->focus();
}

}  // namespace

Result<void, std::string> setup_app(host::Host& host, Runtime& runtime, const AppPaths& paths,
                                    const std::vector<std::string>& args) {
  start_main_window(host, runtime, paths);
  if (!paths.data) return fail("app data dir unavailable: " + paths.no_data);
  QX_INFO(kShellTarget, "secret vault: file", {"path", (*paths.data / "vault.json").string()});

  // Vault, adapters, link-key move, database, live events, then the state.
  auto state = compose_app_state(paths, runtime, host);
  host.states().manage<const app::AppState>(state);

  if (paths.log) {
    telemetry::attach_log_file(*paths.log);
  } else {
    QX_WARN(kShellTarget, "no app log dir \u2014 tracing stays on stdout only",
            {"err", paths.no_log});
  }

  // The state's background tasks, in start order, each with its own reference to the state.
  start_background_task(runtime, "session watch",
                        session_watch_task(state, [&host] { emit_session_expired(host); }));
  start_background_task(runtime, "push worker",
                        push_worker_after_cleanup(state, std::make_shared<HostEventBus>(host)));
  start_background_task(runtime, "registration outbox",
                        app::uploads::outbox_registration_task(state));
  start_background_task(runtime, "reconciliation timer", app::recon::reconciliation_timer(state));
  start_background_task(runtime, "auto-sync",
                        app::autosync::auto_sync_task(state, auto_sync_timing()));

  host.states().manage(std::make_shared<updates::PendingUpdate>());
  auto update_state = std::make_shared<updates::Updates>();
  update_state->settings = updates::UpdateSettings::configured();
  // A new program a power cut or a kill left half-written beside this one is never run; only
  // this user's own file is removed from its name (another user's, a link or a folder stays).
  updates::remove_unfinished_install(update_state->settings.install_path);
  update_state->http = http::HttpClient::create();
  update_state->args = args;
  update_state->restart = [program = update_state->settings.install_path, args] {
    updates::exec_restart(program, args);
  };
  host.states().manage(update_state);
  if (updates::automatic_update_checks_enabled()) {
    start_background_task(runtime, "launch update check", updates::launch_update_check_task(host));
    start_background_task(runtime, "periodic update check",
                          updates::periodic_update_check_task(host));
  } else {
    QX_INFO(kShellTarget, "automatic update checks are off (QX_UPDATE_CHECK=off)");
  }
  return {};
}

namespace {

// end_process: the loop has ended, so the process ends here, while the host and the runtime
// still stand. Background tasks are not wound down one by one (their owners keep work in flight
// durable), and one still running may reach the host, so neither is torn down under it.
[[noreturn]] void end_process(int code, std::unique_ptr<host::SingleInstance>& instance) {
  instance.reset();  // removes the socket and frees the lock
  telemetry::flush_logs();
  std::fflush(nullptr);
  std::_Exit(code);
}

// remove_unfinished_saves: the temporary files of saves that a power cut or a kill stopped before
// their rename, removed from the program's own folders (under the instance lock, so that none is
// a save under way). The data folder's saves (the copies of a damaged store or log) leave them;
// the config and cache folders are cleared the same way. Their subfolders, and the user's own
// folders (an export's), are left alone.
void remove_unfinished_saves(const AppPaths& paths) {
  for (const auto& dir : {paths.data, paths.config, paths.cache}) {
    if (!dir) continue;
    const durable::Leftovers left = durable::remove_leftovers(*dir);
    if (!left.removed.empty())
      QX_INFO(kShellTarget, "removed what unfinished saves left", {"folder", dir->string()},
              {"files", left.removed.size()});
    if (!left.error.empty())
      QX_WARN(kShellTarget, "could not remove what unfinished saves left", {"err", left.error});
  }
}

// Where a later window start is handed to: the running host, once it stands.
std::atomic<host::Host*> g_running{nullptr};

void on_later_start(std::vector<std::string> args, std::string cwd) {
  if (host::Host* h = g_running.load()) {
    h->post_to_main([h, a = std::move(args), cwd = std::move(cwd)] {
      updates::on_second_instance(*h, a, cwd);
    });
  }
}

constexpr std::string_view kNoDisplayHint =
    "quorvane-desktop: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?); "
    "use --headless to serve the UI on 127.0.0.1 instead\n";

// The page opens with the system viewer only the files the auditor commands saved for it.
host::ShellOpen shell_open() {
  return {.opener = std::make_shared<host::XdgOpener>(), .may_open_file = app::openable_saved_file};
}

int run_window(const host::ApplicationContext& context, Runtime& runtime, const AppPaths& paths,
               const std::vector<std::string>& args,
               std::unique_ptr<host::SingleInstance>& instance) {
#ifdef QX_HAVE_GTK
  // The window's libraries (GTK, WebKit) come with the window module, loaded only now.
  auto module = host::load_window_module();
  if (!module) {
    QX_ERROR(kShellTarget, "the application host could not be built", {"error", module.error()});
    telemetry::flush_logs();
    std::fprintf(stderr, "quorvane-desktop: %s\n", module.error().c_str());
    return 1;
  }
  if (!(*module)->init()) {
    QX_ERROR(kShellTarget, "the application host could not be built",
             {"error", "no display to open the window on"});
    telemetry::flush_logs();
    std::fwrite(kNoDisplayHint.data(), 1, kNoDisplayHint.size(), stderr);
    return 1;
  }
  host::WindowHost::Options options;
  if (paths.config) options.window_state_file = *paths.config / ".window-state.json";
  // WebKit's own places for the web view's storage are these folders (where the user's own link
  // at a name led, when it did): without one of them (one the program does not use: another
  // user's folder or link at its name, a link to another user's folder) the web view keeps
  // nothing on disk.
  if (paths.data && paths.cache)
    options.web_storage = host::WindowHost::Options::WebStorage{*paths.data, *paths.cache};
  else
    QX_INFO(kShellTarget, "the window keeps what its page stores in memory only",
            {"why", "the program's data or cache folder is not used"});
#ifndef NDEBUG
  options.devtools = true;
#endif
  std::unique_ptr<host::WindowHost> window = (*module)->create(context, options);
  host::WindowHost& gtk = *window;
  gtk.set_invoke_handler(host::with_plugin_commands(
      context, &gtk, ipc::Dispatcher({.host = &gtk, .runtime = &runtime}), shell_open()));
  g_running.store(&gtk);
  // SIGTERM and SIGINT end the loop like a closed window: logs flushed, status 0.
  for (int sig : {SIGTERM, SIGINT}) {
    g_unix_signal_add(
        sig,
        +[](gpointer h) -> gboolean {
          static_cast<host::WindowHost*>(h)->request_exit(0);
          return G_SOURCE_CONTINUE;
        },
        &gtk);
  }
  int status = 0;
  gtk.post_to_main([&] {
    if (auto ok = setup_app(gtk, runtime, paths, args); !ok) {
      std::fprintf(stderr, "quorvane-desktop: set-up failed: %s\n", ok.error().c_str());
      status = 1;
      gtk.request_exit(1);
    }
  });
  const int code = gtk.run();
  g_running.store(nullptr);
  close_store(gtk);
  AppPaths(paths).make_private();  // what the web view wrote in this run
  end_process(status != 0 ? status : code, instance);
#else
  (void)context;
  (void)runtime;
  (void)paths;
  (void)args;
  (void)instance;
  QX_ERROR(kShellTarget, "the application host could not be built",
           {"error", "built without the window host"});
  return 1;
#endif
}

int run_headless(const host::ApplicationContext& context, Runtime& runtime, const AppPaths& paths,
                 const CommandLine& cl, std::unique_ptr<host::SingleInstance>& instance) {
  host::LoopbackHost loopback(context.assets_ptr(),
                              {.port = cl.port,
                               .handle_signals = true,
                               // A chunked upload waits for its end in the user's own cache folder.
                               .spool_dir = paths.cache.value_or(std::filesystem::path()),
                               .raw_body_command = [](std::string_view name) {
                                 const ipc::CommandRow* row = ipc::find_command(name);
                                 return row != nullptr && row->raw_body;
                               }});
  loopback.set_invoke_handler(host::with_plugin_commands(
      context, &loopback, ipc::Dispatcher({.host = &loopback, .runtime = &runtime}), shell_open()));
  if (auto started = loopback.start(); !started) {
    QX_ERROR(kShellTarget, "the application host could not be built", {"error", started.error()});
    return 1;
  }
  int status = 0;
  loopback.post_to_main([&] {
    if (auto ok = setup_app(loopback, runtime, paths, cl.args); !ok) {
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
  close_store(loopback);
  end_process(status != 0 ? status : code, instance);
}

}  // namespace

int run(int argc, char** argv) {
  limit_malloc_arenas();
  auto cl = parse_command_line(argc, argv);
  if (!cl) {
    std::fprintf(stderr, "quorvane-desktop: %s\n", cl.error().c_str());
    return kUsageExitStatus;
  }
  if (cl->action == CommandLine::Action::Help) {
    std::fwrite(cl->help.data(), 1, cl->help.size(), stdout);
    return 0;
  }
  if (cl->action == CommandLine::Action::Version) {
    std::printf("%s\n", version_text().c_str());
    return 0;
  }
  std::error_code ec;
  const auto env_path = load_env_file(std::filesystem::current_path(ec));
  AppPaths paths = AppPaths::resolve();
  const std::vector<std::string> not_used = paths.make_private();
  telemetry::init_crash_reports(kAppVersion);
  if (paths.crash) telemetry::enable_fatal_signal_reports(*paths.crash);
  telemetry::init_tracing();
  if (env_path) QX_INFO(kShellTarget, "loaded .env", {"path", env_path->string()});
  QX_INFO(kShellTarget, "quorvane desktop starting", {"version", std::string(kAppVersion)});
  for (const auto& why : not_used)
    QX_WARN(kShellTarget, "a folder of the program's is not used", {"err", why});

  // One program per data folder, in both modes: a later window start hands over to the
  // running one; a later headless start, or any start beside a holder that does not answer,
  // is refused.
  // The socket's folder is the runtime folder, else the cache folder, else one of this user's in
  // /tmp: the first that is a folder of this user's alone.
  std::vector<std::filesystem::path> socket_dirs;
  for (const auto& dir : {paths.runtime, paths.cache}) {
    if (dir && std::ranges::find(socket_dirs, *dir) == socket_dirs.end())
      socket_dirs.push_back(*dir);
  }
  socket_dirs.push_back(host::SingleInstance::user_tmp_dir());
  const std::string cwd = std::filesystem::current_path(ec).string();
  auto instance = host::SingleInstance::acquire(
      {.lock_dir = paths.data.value_or(std::filesystem::path()), .socket_dirs = socket_dirs},
      cl->headless ? host::SingleInstance::Mode::Exclusive : host::SingleInstance::Mode::HandOver,
      cl->args, cwd, on_later_start);
  // A lock that cannot be taken at all is no proof that this start is alone: it does not run.
  if (!instance) {
    const bool failed = instance.error().why == host::SingleInstance::Refused::Why::Failed;
    const std::string text =
        failed ? "cannot make sure no other copy of the program runs on this data folder (" +
                     instance.error().text + "); not starting"
               : instance.error().text;
    if (failed)
      QX_ERROR(kShellTarget, "start refused: the instance lock cannot be taken", {"err", text});
    else
      QX_WARN(kShellTarget, "second start refused", {"err", text});
    telemetry::flush_logs();
    std::fprintf(stderr, "quorvane-desktop: %s\n", text.c_str());
    return 1;
  }
  if (!(*instance)->primary()) return 0;  // the running program was told
  if (!(*instance)->listen_error().empty())
    QX_WARN(kShellTarget, "later starts cannot reach this one",
            {"err", (*instance)->listen_error()});
  // Only the one running program sends what an earlier run left behind.
  if (paths.crash) telemetry::send_pending_crash_reports(*paths.crash);
  remove_unfinished_saves(paths);

  // The host's own log (its libraries' records, a file of its own) before any window opens.
  host::HostLog::install(paths.log);
  auto assets = std::make_shared<const host::AssetBundle>(embedded_web_assets());
  const host::ApplicationContext context = host::generated_context(assets);
  Runtime runtime;
  std::unique_ptr<host::SingleInstance> held = std::move(*instance);
  // Both return only when their host could not be built.
  const int code = cl->headless ? run_headless(context, runtime, paths, *cl, held)
                                : run_window(context, runtime, paths, cl->args, held);
  end_process(code, held);
}

}  // namespace qx::desktop
