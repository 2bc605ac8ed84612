// Host plug-in commands ("plugin:<plugin>|<command>"): checked against the context's grants
// and answered by the host itself; they never reach the program's dispatcher.
//
//   host.set_invoke_handler(with_plugin_commands(context, ipc::Dispatcher(...)));
#pragma once

#include <filesystem>
#include <functional>

#include "desktop/host/app_context.hpp"
#include "desktop/host/invocation.hpp"
#include "desktop/host/system_opener.hpp"

namespace qx::desktop::host {

class Host;

// ShellOpen: what the shell plug-in's open command may hand to the desktop. A web address in
// the open scope always; a local file only when `may_open_file` says it is one the program
// saved to be opened (the page names the path, so any other file stays where it is).
struct ShellOpen {
  SystemOpenerPtr opener;  // null: the desktop's own (xdg-open)
  std::function<bool(const std::filesystem::path&)> may_open_file;  // null: no local file
};

// with_plugin_commands: a handler that answers plug-in commands and hands the rest to `next`.
// With a host, the window plug-in's queries read its windows and the event plug-in's
// commands reach its web views.
InvokeHandler with_plugin_commands(const ApplicationContext& context, InvokeHandler next);
InvokeHandler with_plugin_commands(const ApplicationContext& context, Host* host,
                                   InvokeHandler next, ShellOpen shell = {});

// not_allowed_text: the host's refusal of a command outside the grants.
std::string not_allowed_text(std::string_view name);

}  // namespace qx::desktop::host
