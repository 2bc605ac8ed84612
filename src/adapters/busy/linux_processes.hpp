// The Linux view of the processes on this computer, for detection: the process file system
// (/proc/<pid>/comm) as the process list, and the kernel's TCP tables (/proc/net/tcp, tcp6)
// with each socket's owner found through /proc/<pid>/fd. There are no window titles to read.
//
//   auto records = read_proc_processes("/proc");
//   auto listeners = read_proc_listeners("/proc", false);
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "adapters/busy/process_source.hpp"

namespace qx::adapters::busy {

// parse_proc_net_tcp: (socket inode, port) of every listening row of a /proc/net/tcp table.
std::vector<std::pair<std::uint64_t, std::uint16_t>> parse_proc_net_tcp(std::string_view table);

// read_proc_processes: every process (its command name, an empty title), or nothing when the
// process file system cannot be read.
std::optional<std::vector<TaskRecord>> read_proc_processes(const std::filesystem::path& proc);
// read_proc_listeners: the listening TCP endpoints whose owner can be seen, in table order.
std::optional<std::vector<PortListener>> read_proc_listeners(const std::filesystem::path& proc,
                                                             bool ipv6);

// linux_process_source: a source over the process file system, reading it off the runtime's
// threads.
ProcessSourcePtr linux_process_source(std::filesystem::path proc = "/proc");

}  // namespace qx::adapters::busy
