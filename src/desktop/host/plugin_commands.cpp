/*
 * Wraps an invoke handler so that commands starting with "plugin:" are answered here, while the
 * others go to the wrapped handler. A plug-in command first passes the grants check, is then split
 * into plug-in and command names, and is offered to one branch after another until one replies
 * through the responder. The helpers return values or errors and leave the replying to the
 * handler; an empty optional from them means "not mine" and lets the command fall through to the
 * final refusal. Shell opens are the exception in timing: their reply comes from a separate
 * thread.
 */
#include "desktop/host/plugin_commands.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "common/json/command_args.hpp"
#include "common/result.hpp"
#include "common/version.hpp"
#include "desktop/host/host.hpp"
#include "telemetry/log.hpp"

namespace qx::desktop::host {
namespace {

// Gives the empty string alike for a body that is not JSON, a missing key and a value that is not
// a string, so callers cannot tell these apart from an empty text. The contains test must stay
// ahead of the lookup, because operator[] on a const Json must not be given an absent key.
std::string arg_text(const Invocation& inv, const char* key) {
  const Json* body = std::get_if<Json>(&inv.body);
  if (body == nullptr || !body->is_object() || !body->contains(key) || !(*body)[key].is_string())
    return {};
  return (*body)[key].get<std::string>();
}

// forward_log: one line of the web UI into the program's log ("info" or "warn"), its key-values
// as texts under "web". The message is cut to a sane length: the page is not trusted to keep
// its lines short.
constexpr std::size_t kForwardedMessageMax = 2000;
Result<std::monostate, std::string> forward_log(const Invocation& inv) {
  const Json* body = std::get_if<Json>(&inv.body);
  if (body == nullptr || !body->is_object()) return std::unexpected("invalid args for log");
  const std::string level = arg_text(inv, "level");
  // Runs before anything is logged, so a refused line leaves no trace. A missing level arrives as
  // an empty text and is refused here too.
  if (level != "info" && level != "warn") return std::unexpected("unknown log level");
  std::string message = arg_text(inv, "message");
  if (message.size() > kForwardedMessageMax) message.resize(kForwardedMessageMax);
  // Strings are taken as they are, since dump would wrap them in quotes; other values become their
  // JSON text, so the number 41 is logged as "41". If keyValues is missing or not an object, the
  // line is still logged with an empty set.
  Json kv = Json::object();
  if (auto it = body->find("keyValues"); it != body->end() && it->is_object())
    for (auto f = it->begin(); f != it->end(); ++f)
      kv[f.key()] = f->is_string() ? f->get<std::string>() : f->dump();
  const auto lvl = level == "warn" ? telemetry::Level::Warn : telemetry::Level::Info;
  QX_LOG(lvl, "webview", message, {"web", std::move(kv)});
  return std::monostate{};
}

// Returns nullopt only for an unknown command. A locale that cannot be told is a JSON null
// instead, which the caller sends as a successful answer.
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
    // Drops the encoding and turns underscores into hyphens: "en_US.UTF-8" becomes "en-US".
    // "C.UTF-8" shrinks to "C", which counts as no locale, as does an unset LANG. Without a dot,
    // find gives npos and substr keeps the whole text.
    l = l.substr(0, l.find('.'));
    for (auto& c : l)
      if (c == '_') c = '-';
    return l.empty() || l == "C" || l == "POSIX" ? Json(nullptr) : Json(l);
  }
  return std::nullopt;
}

// window_query: the window plug-in's read-only queries of the window the call names (the
// calling one by default); none for a command this host does not answer.
std::optional<Result<Json, std::string>> window_query(Host& host, const Invocation& inv,
                                                      std::string_view command) {
  std::string label = arg_text(inv, "label");
  if (label.empty()) label = inv.webview;
  // Tests whether there is a value, not what it is: a window that reports false for is_fullscreen
  // still gets a successful answer of false.
  auto answer = [](auto value) -> Result<Json, std::string> {
    if (!value) return fail(std::string("the window cannot tell"));
    return Json(*value);
  };
  auto size = [](std::optional<PhysicalSize> s) {
    return s ? std::optional(Json{{"width", s->width}, {"height", s->height}}) : std::nullopt;
  };
  static constexpr std::string_view kQueries[] = {"is_fullscreen", "is_maximized",
                                                  "scale_factor",  "inner_size",
                                                  "outer_size",    "outer_position"};
  // Comes before the window lookup so that an unsupported command is reported as not available,
  // even when the label names no window. A name added to this list needs its own branch below, or
  // it would be answered with the outer position.
  if (std::ranges::find(kQueries, command) == std::end(kQueries)) return std::nullopt;
  WindowPtr window = host.window(label);
  if (!window) return fail("window not found: " + label);
  if (command == "is_fullscreen") return answer(window->is_fullscreen());
  if (command == "is_maximized") return answer(window->is_maximized());
  if (command == "scale_factor") return answer(window->scale_factor());
  if (command == "inner_size") return answer(size(window->inner_size()));
  if (command == "outer_size") return answer(size(window->outer_size()));
  auto pos = window->outer_position();
  return answer(pos ? std::optional(Json{{"x", pos->x}, {"y", pos->y}}) : std::nullopt);
}

// event_command: the event plug-in. Every web view already receives every event, so `listen`
// only hands out an id and `unlisten` forgets nothing; `emit` and `emit_to` send the page's
// event to the web views (and the host's own listeners).
std::optional<Result<Json, std::string>> event_command(Host& host, const Invocation& inv,
                                                       std::string_view command) {
  // One counter serves every handler in the process, and being atomic it gives distinct ids to
  // calls made at the same time.
  static std::atomic<std::uint64_t> next_id{1};
  if (command == "listen") return Json(next_id.fetch_add(1));
  if (command == "unlisten") return Json(nullptr);
  if (command != "emit" && command != "emit_to") return std::nullopt;
  const Json* body = std::get_if<Json>(&inv.body);
  const json::CommandArgs args = body != nullptr
                                     ? json::CommandArgs(command, *body, inv.repeated_keys)
                                     : json::CommandArgs::bytes_payload(command);
  // The event name is required and the payload optional: a missing payload is emitted as null.
  // Both are checked before the emit, so a bad call reaches no listener.
  auto event = args.required<std::string>("event");
  if (!event) return fail(event.error());
  auto payload = args.optional<Json>("payload");
  if (!payload) return fail(payload.error());
  host.emit(*event, payload->value_or(Json(nullptr)));
  return Json(nullptr);
}

}  // namespace

std::string not_allowed_text(std::string_view name) {
  return std::string(name) + " not allowed by the host's grants";
}

InvokeHandler with_plugin_commands(const ApplicationContext& context, InvokeHandler next) {
  // With no host, window and event commands end in the "not available" refusal; with the default
  // ShellOpen, no local file can be opened.
  return with_plugin_commands(context, nullptr, std::move(next));
}

InvokeHandler with_plugin_commands(const ApplicationContext& context, Host* host,
                                   InvokeHandler next, ShellOpen shell) {
  if (!shell.opener) shell.opener = std::make_shared<XdgOpener>();
  // The context is held by reference and the host as a plain pointer, so both must outlive the
  // returned handler. Returning true means the command was taken care of here, even if the reply
  // is a rejection or comes later.
  return [&context, host, next = std::move(next),
          shell = std::move(shell)](Invocation& inv) -> bool {
    if (!inv.command.starts_with("plugin:")) return next && next(inv);
    // Stands ahead of every branch, so a command outside the grants is refused the same way
    // whether or not this host knows it.
    if (!context.host_command_allowed(inv.command, inv.webview, true)) {
      inv.responder->reject(Json(not_allowed_text(inv.command)));
      return true;
    }
    const auto bar = inv.command.find('|');
    // 7 is the length of "plugin:". In "plugin:shell|open" the bar is at 12, so the plug-in is the
    // 5 characters from 7, "shell", and the command starts at 13, "open". Without a bar both are
    // empty and no branch matches. The views point into inv.command and must not outlive it.
    const std::string_view plugin =
        std::string_view(inv.command).substr(7, bar == std::string::npos ? 0 : bar - 7);
    const std::string_view command =
        bar == std::string::npos ? "" : std::string_view(inv.command).substr(bar + 1);
    if (plugin == "shell" && command == "open") {
      const std::string target = arg_text(inv, "path");
      if (!shell_open_allowed(target)) {
        inv.responder->reject(Json("the target is outside the shell open scope"));
        return true;
      }
      const bool web = target.starts_with("https://") || target.starts_with("http://");
      // A second gate after the scope: web addresses pass, while a local path needs may_open_file
      // to be set and to agree.
      if (!web && !(shell.may_open_file && shell.may_open_file(target))) {
        inv.responder->reject(Json("only a file this program saved to be opened can be opened"));
        return true;
      }
      // The desktop may take a moment to answer; the window's thread does not wait for it.
      std::thread([opener = shell.opener, target, responder = inv.responder] {
        // Works only on its own copies of the opener, target and responder, because the handler
        // has already returned and inv may be gone. The thread is detached, so nothing waits for
        // it.
        if (auto opened = opener->open(target); opened) {
          responder->resolve(Reply::json(nullptr));
        } else {
          responder->reject(Json(opened.error()));
        }
      }).detach();
      return true;
    }
    if (plugin == "os") {
      if (auto fact = os_fact(command)) {
        inv.responder->resolve(Reply::json(*fact));
        return true;
      }
    }
    if (host != nullptr && (plugin == "window" || plugin == "event")) {
      auto answered = plugin == "window" ? window_query(*host, inv, command)
                                         : event_command(*host, inv, command);
      // Two layers: the outer optional says whether the plug-in knows the command, the inner
      // result whether it succeeded. Only an empty outer layer falls through.
      if (answered) {
        if (*answered) {
          inv.responder->resolve(Reply::json(**answered));
        } else {
          inv.responder->reject(Json(answered->error()));
        }
        return true;
      }
    }
    if (plugin == "log" && command == "log") {
      auto written = forward_log(inv);
      if (written)
        inv.responder->resolve(Reply::json(nullptr));
      else
        inv.responder->reject(Json(written.error()));
      return true;
    }
    if (plugin == "app") {
      if (command == "version")
        return inv.responder->resolve(Reply::json(std::string(kAppVersion))), true;
      if (command == "identifier")
        return inv.responder->resolve(Reply::json(std::string(kAppIdentifier))), true;
    }
    // Reached by a command that is granted but has no answer above. It is rejected rather than
    // passed to next, so the page still gets a reply.
    inv.responder->reject(Json(inv.command + " is not available on this host"));
    return true;
  };
}

}  // namespace qx::desktop::host
