// Host plug-in commands ("plugin:<plugin>|<command>"): checked against the context's grants
// and answered by the host itself; they never reach the program's dispatcher.
//
//   host.set_invoke_handler(with_plugin_commands(context, ipc::Dispatcher(...)));
#pragma once

#include "desktop/host/app_context.hpp"
#include "desktop/host/invocation.hpp"

namespace qx::desktop::host {

class Host;

// with_plugin_commands: a handler that answers plug-in commands and hands the rest to `next`.
// With a host, the window plug-in's queries read its windows and the event plug-in's
// commands reach its web views.
InvokeHandler with_plugin_commands(const ApplicationContext& context, InvokeHandler next);
InvokeHandler with_plugin_commands(const ApplicationContext& context, Host* host,
                                   InvokeHandler next);

// not_allowed_text: the host's refusal of a command outside the grants.
std::string not_allowed_text(std::string_view name);

}  // namespace qx::desktop::host
