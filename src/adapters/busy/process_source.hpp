// ProcessSource: what detection learns of the programs running on this computer: the
// process list, the listening TCP endpoints and the titles of given processes' windows.
// On Windows the tools print them (tasklist, netstat, a PowerShell UI Automation script); on
// Linux the process file system and the kernel's socket tables hold them.
//
//   auto source = system_process_source();
//   auto records = co_await source->task_list();   // nothing when it cannot be told
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapters/busy/tool_output.hpp"
#include "common/task.hpp"

namespace qx::adapters::busy {

class ProcessSource {
 public:
  virtual ~ProcessSource() = default;
  // task_list: every process, or nothing when the list cannot be had.
  virtual Task<std::optional<std::vector<TaskRecord>>> task_list() = 0;
  // listeners: the listening TCP endpoints (IPv6 ones when `ipv6`), or nothing.
  virtual Task<std::optional<std::vector<PortListener>>> listeners(bool ipv6) = 0;
  // window_titles: the Busy window titles of these processes, or nothing.
  virtual Task<std::optional<WindowTitles>> window_titles(std::vector<std::uint32_t> pids) = 0;
};

using ProcessSourcePtr = std::shared_ptr<ProcessSource>;

// system_process_source: this system's own source (the process file system here).
ProcessSourcePtr system_process_source();

}  // namespace qx::adapters::busy
