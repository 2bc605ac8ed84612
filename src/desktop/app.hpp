// The program's entry: start-up order, the host, the dispatcher and the set-up hook.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "desktop/command_line.hpp"

namespace qx {
class Runtime;
}

namespace qx::desktop {

namespace host {
class Host;
}
struct AppPaths;

// run: the whole life of the process; returns the exit status.
int run(int argc, char** argv);

// setup_app: the set-up hook: window placement, the composition root, managed states,
// the log file and the background tasks. Runs once on the host's main thread.
Result<void, std::string> setup_app(host::Host& host, Runtime& runtime, const AppPaths& paths,
                                    const std::vector<std::string>& args);

inline constexpr std::string_view kShellTarget = "quorvane_desktop_lib";

}  // namespace qx::desktop
