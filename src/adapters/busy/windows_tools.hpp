// The Windows tools detection reads on Windows: the task list, the TCP connection table and a
// PowerShell script listing window titles, each run with a time limit and its standard
// output kept only when it ended well.
//
//   auto out = run_tool({system_tool_path(folder, "tasklist"), {"/V", "/FO", "CSV", "/NH"}, 6s});
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "adapters/busy/process_source.hpp"

namespace qx::adapters::busy {

struct ToolRun {
  std::string program;  // full path
  std::vector<std::string> args;
  std::chrono::milliseconds time_limit{0};
};

// run_tool: the tool's standard output as UTF-8 (invalid bytes replaced), or nothing when it
// could not start, ran over its limit (it is then killed) or ended with a code other than 0.
std::optional<std::string> run_tool(const ToolRun& run);

// windows_tool_source: a source that runs the Windows tools under this Windows folder.
ProcessSourcePtr windows_tool_source(std::string windows_folder);

}  // namespace qx::adapters::busy
