// The program's command line, read with GLib's option parser.
//
//   quorvane-desktop                 the window (GTK)
//   quorvane-desktop --headless      no window; the loopback host on 127.0.0.1 prints
//                                    QX_LOOPBACK_URL=http://127.0.0.1:<port>/?token=<token>
//   quorvane-desktop --headless --port N
//   quorvane-desktop --help | --version
//
// An unknown option or a bad value is a usage error: the caller prints it with the usage line
// on standard error and exits with status 2. Other arguments are ignored (the program opens no
// file); all are kept as given for the restart after an update.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace qx::desktop {

struct CommandLine {
  enum class Action { Run, Help, Version };
  Action action = Action::Run;
  bool headless = false;
  std::uint16_t port = 0;
  std::vector<std::string> args;  // as given, for the restart after an update
  std::string help;               // the --help text (Action::Help)
};

// parse_command_line: the options, or a usage error (one line, then the usage hint).
Result<CommandLine, std::string> parse_command_line(int argc, char** argv);

// version_text: the --version line.
std::string version_text();

// kUsageExitStatus: the status of a usage error.
inline constexpr int kUsageExitStatus = 2;

}  // namespace qx::desktop
