// run_process: runs one program to completion with its output captured, within a time limit.
// The one way this program starts outside tools (tasklist, netstat, ...).
//
//   auto out = qx::run_process("tasklist", {"/FI", "IMAGENAME eq tally.exe"}, 3s);
//   if (!out) ...  // out.error().kind: NotAvailable, Failed or TimedOut
//
// Standard input is /dev/null, so a tool can never wait on it. On time-out the child is
// killed. Blocking: call it from the blocking pool.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace qx {

struct ProcessOutput {
  int exit_code = 0;  // -1 when the child ended by a signal
  std::string out;
  std::string err;
};

struct ProcessError {
  enum class Kind { NotAvailable, Failed, TimedOut };
  Kind kind = Kind::Failed;
  std::string message;
};

Result<ProcessOutput, ProcessError> run_process(const std::string& program,
                                                const std::vector<std::string>& args,
                                                std::chrono::milliseconds timeout);

// launch_process: starts a program that may outlive the call (a viewer the desktop opens for
// the user), in a process group of its own with its standard streams on /dev/null, and waits
// at most `settle` for it to end. Gives its exit code (-1 for a signal) when it ended by then,
// nothing while it still runs; a child still running is reaped when it ends, never killed.
//
//   auto ended = qx::launch_process("xdg-open", {path}, 3s);
//   if (ended && *ended && **ended != 0) ...  // the opener said no
//
// Blocking for up to `settle`: call it off the window's thread.
Result<std::optional<int>, ProcessError> launch_process(const std::string& program,
                                                        const std::vector<std::string>& args,
                                                        std::chrono::milliseconds settle);

}  // namespace qx
