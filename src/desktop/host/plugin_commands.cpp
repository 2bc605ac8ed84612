#include "desktop/host/plugin_commands.hpp"

#include <sys/utsname.h>

#include <cstdlib>
#ifdef QX_HAVE_GTK
#include <gio/gio.h>
#endif

#include "common/version.hpp"
#include "telemetry/log.hpp"

namespace qx::desktop::host {
namespace {

std::string arg_text(const Invocation& inv, const char* key) {
  const Json* body = std::get_if<Json>(&inv.body);
  if (body == nullptr || !body->is_object() || !body->contains(key) || !(*body)[key].is_string()) return {};
  return (*body)[key].get<std::string>();
}

std::optional<Json> os_fact(std::string_view command) {
  utsname u{};
  ::uname(&u);
  if (command == "platform") return Json("linux");
  if (command == "os_type") return Json("linux");
  if (command == "family") return Json("unix");
  if (command == "exe_extension") return Json("");
  if (command == "version") return Json(std::string(u.release));
  if (command == "locale") {
    const char* lang = std::getenv("LANG");
    std::string l = lang ? lang : "";
    l = l.substr(0, l.find('.'));
    for (auto& c : l) if (c == '_') c = '-';
    return l.empty() || l == "C" || l == "POSIX" ? Json(nullptr) : Json(l);
  }
  return std::nullopt;
}

}  // namespace

std::string not_allowed_text(std::string_view name) {
  return std::string(name) + " not allowed by the host's grants";
}

InvokeHandler with_plugin_commands(const ApplicationContext& context, InvokeHandler next) {
  return [&context, next = std::move(next)](Invocation& inv) -> bool {
    if (!inv.command.starts_with("plugin:")) return next && next(inv);
    if (!context.host_command_allowed(inv.command, inv.webview, true)) {
      inv.responder->reject(Json(not_allowed_text(inv.command)));
      return true;
    }
    const auto bar = inv.command.find('|');
    const std::string_view plugin = std::string_view(inv.command).substr(7, bar == std::string::npos ? 0 : bar - 7);
    const std::string_view command = bar == std::string::npos ? "" : std::string_view(inv.command).substr(bar + 1);
    if (plugin == "shell" && command == "open") {
      const std::string target = arg_text(inv, "path");
      if (!shell_open_allowed(target)) {
        inv.responder->reject(Json("the target is outside the shell open scope"));
        return true;
      }
#ifdef QX_HAVE_GTK
      const std::string uri = target.starts_with('/') ? "file://" + target : target;
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        std::string text = error ? error->message : "could not open";
        if (error) g_error_free(error);
        inv.responder->reject(Json(text));
        return true;
      }
      inv.responder->resolve(Reply::json(nullptr));
#else
      inv.responder->reject(Json("opening files is not available in this build"));
#endif
      return true;
    }
    if (plugin == "os") {
      if (auto fact = os_fact(command)) {
        inv.responder->resolve(Reply::json(*fact));
        return true;
      }
    }
    if (plugin == "app") {
      if (command == "version") return inv.responder->resolve(Reply::json(std::string(kAppVersion))), true;
      if (command == "identifier") return inv.responder->resolve(Reply::json(std::string(kAppIdentifier))), true;
    }
    inv.responder->reject(Json(inv.command + " is not available on this host"));
    return true;
  };
}

}  // namespace qx::desktop::host
