/*
 * Answers the app info command: build_app_info gathers the values, to_json lays them out and
 * cmd_app_info resolves the call with them. Nothing is cached, so a changed QUORVANE_WEB_URL shows
 * in the next answer. The command reads no arguments.
 */
#include "desktop/ipc/app_info.hpp"

#include <cstdlib>

#include "common/net/base_address.hpp"
#include "common/version.hpp"
#include "desktop/host/app_context.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "telemetry/span.hpp"

namespace qx::desktop::ipc {

Json to_json(const AppInfo& info) {
  return Json{{"name", info.name},
              {"version", info.version},
              {"build_profile", info.build_profile},
              {"web_url", info.web_url}};
}

std::string web_base_url() {
  return net::base_address(std::getenv("QUORVANE_WEB_URL")).value_or(std::string(host::kWebAppUrl));
}

AppInfo build_app_info() {
  // A new span is made only when Debug is enabled for this target; otherwise the scope reuses the
  // current one.
  telemetry::SpanScope span(telemetry::enabled(telemetry::Level::Debug, "qx_application::commands")
                                ? telemetry::make_span("app_info")
                                : telemetry::current_span());
#ifdef NDEBUG
  constexpr const char* kProfile = "release";
#else
  constexpr const char* kProfile = "debug";
#endif
  return AppInfo{"qx-application", std::string(kAppVersion), kProfile, web_base_url()};
}

void cmd_app_info(CommandCall& call) { call.resolve(to_json(build_app_info())); }

}  // namespace qx::desktop::ipc
