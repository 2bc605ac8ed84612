#include "desktop/app.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>

#include "common/runtime.hpp"
#include "common/version.hpp"
#include "desktop/env_file.hpp"
#include "desktop/host/app_context.hpp"
#include "desktop/host/embedded_assets.hpp"
#include "desktop/host/loopback_host.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "desktop/paths.hpp"
#include "desktop/screen_scale/screen_scale.hpp"
#include "telemetry/filter.hpp"
#include "telemetry/log.hpp"
#include "telemetry/pipeline.hpp"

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

Result<void, std::string> setup_app(host::Host& host, Runtime& runtime, const AppPaths& paths) {
  (void)runtime;
  // Window placement and the saved display density.
  const auto display_json = paths.config ? std::optional(*paths.config / "display.json") : std::nullopt;
  host.states().manage(std::make_shared<screen_scale::ScreenScale>(
      display_json, screen_scale::read_display_density(display_json)));
  if (!paths.data) return fail("app data dir unavailable: " + std::string(kNoHomeText));
  return {};
}

int run(int argc, char** argv) {
  auto cl = parse_command_line(argc, argv);
  if (!cl) {
    std::fprintf(stderr, "quorvane-desktop: %s\n", cl.error().c_str());
    return 2;
  }
  std::error_code ec;
  const auto env_path = load_env_file(std::filesystem::current_path(ec));
  telemetry::Pipeline::instance().init(telemetry::LevelFilter::from_env());
  if (env_path) QX_INFO(kShellTarget, "loaded .env", {"path", env_path->string()});
  QX_INFO(kShellTarget, "quorvane desktop starting", {"version", std::string(kAppVersion)});

  const AppPaths paths = AppPaths::resolve();
  auto assets = std::make_shared<const host::AssetBundle>(embedded_web_assets());
  const host::ApplicationContext context = host::generated_context(assets);
  Runtime runtime;

  if (!cl->headless) {
    std::fprintf(stderr, "quorvane-desktop: the window host is not available in this build; use --headless\n");
    return 1;
  }
  host::LoopbackHost loopback(context.assets_ptr(), {.port = cl->port, .handle_signals = true});
  loopback.set_invoke_handler(ipc::Dispatcher({.host = &loopback, .runtime = &runtime}));
  if (auto started = loopback.start(); !started) {
    QX_ERROR(kShellTarget, "the application host could not be built", {"error", started.error()});
    return 1;
  }
  int status = 0;
  loopback.post_to_main([&] {
    if (auto ok = setup_app(loopback, runtime, paths); !ok) {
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
  runtime.shutdown();
  return status != 0 ? status : code;
}

}  // namespace qx::desktop
