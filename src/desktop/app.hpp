// The program's entry: start-up order, the host, the dispatcher and the set-up hook.
//
//   quorvane-desktop                 the window (GTK)
//   quorvane-desktop --headless      no window; the loopback host on 127.0.0.1 prints
//                                    QX_LOOPBACK_URL=http://127.0.0.1:<port>/?token=<token>
//   quorvane-desktop --headless --port N
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace qx {
class Runtime;
}

namespace qx::desktop {

namespace host {
class Host;
}
struct AppPaths;

struct CommandLine {
  bool headless = false;
  std::uint16_t port = 0;
  std::vector<std::string> args;  // as given, for the restart after an update
};

// parse_command_line: the options, or a usage text.
Result<CommandLine, std::string> parse_command_line(int argc, char** argv);

// run: the whole life of the process; returns the exit status.
int run(int argc, char** argv);

// setup_app: the set-up hook: window placement, the composition root, managed states,
// the log file and the background tasks. Runs once on the host's main thread.
Result<void, std::string> setup_app(host::Host& host, Runtime& runtime, const AppPaths& paths,
                                    const std::vector<std::string>& args);

inline constexpr std::string_view kShellTarget = "quorvane_desktop_lib";

}  // namespace qx::desktop
