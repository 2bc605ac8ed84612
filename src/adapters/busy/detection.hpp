// Detection: whether Busy runs on this computer, on which ports its web server answers, and
// which company and financial year its window shows. No login is needed and nothing fails:
// what cannot be told is left absent.
//
//   auto found = co_await client->detect();
//   found.ports;          // {981, 9000}: where Busy answered, 981 first
//   found.window;         // the window of the Busy that answers, when it can be told
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/busy/tool_output.hpp"
#include "ports/busy_client.hpp"

namespace qx::adapters::busy {

inline constexpr std::uint16_t kBusyDefaultPort = 981;  // BUSY_DEFAULT_PORT
inline constexpr std::size_t kMaxCandidatePorts = 8;

// candidate_ports: the distinct listening ports of the Busy processes, in table order,
// without the default port, at most eight.
std::vector<std::uint16_t> candidate_ports(const std::vector<PortListener>& listeners);

// build_busy_detection: the detection from a scan and the ports on which Busy answered.
ports::BusyDetection build_busy_detection(const BusyProcessScan& scan,
                                          const std::vector<std::uint16_t>& answering);

// windows_folder: the Windows folder from the SystemRoot value (trimmed, trailing slashes
// removed, a drive letter, ":" and a slash required), else "C:\Windows".
std::string windows_folder(std::optional<std::string_view> system_root);
// system_tool_path: "<windows folder>\System32\<tool>.exe".
std::string system_tool_path(std::string_view windows_folder, std::string_view tool);

}  // namespace qx::adapters::busy
