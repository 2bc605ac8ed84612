// Tool output: what the Windows tools print about the Busy programs on a computer (tasklist
// in CSV form, netstat's TCP table, and a UI Automation script listing the top-level windows
// of given processes), read as records. Pure functions of the text; they run nothing.
//
//   auto records = parse_tasklist(csv);                    // every process
//   is_busy_process(records[0]);                           // "BusyWin.exe" -> yes
//   busy_window_info(scan.records, 4242)->company_name;    // "ABC Traders Pvt Ltd"
//
// A Busy main-window title reads "BUSY 21 | Stat Rel 3.4 | ABC Traders Pvt Ltd (F.Y. 2024-25)":
// the word busy, a version word starting with a digit, pieces separated by "|" and the
// financial-year mark.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ports/busy_client.hpp"

namespace qx::adapters::busy {

using ports::BusyWindowInfo;

struct TaskRecord {
  std::string image_name;
  std::string window_title;
  std::uint32_t pid = 0;
  bool operator==(const TaskRecord&) const = default;
};

// PortListener: one listening TCP endpoint; the port is never 0.
struct PortListener {
  std::uint32_t pid = 0;
  std::uint16_t port = 0;
  bool operator==(const PortListener&) const = default;
};

// BusyProcessScan: the Busy programs (task-list order, titles completed from the window list)
// and their listening endpoints (table order, duplicates kept).
struct BusyProcessScan {
  std::vector<TaskRecord> records;
  std::vector<PortListener> listeners;
};

// WindowTitles: process id -> the Busy window title chosen for it.
using WindowTitles = std::map<std::uint32_t, std::string>;

// read_csv_field: a double-quoted CSV field and the text after its closing quote.
std::optional<std::pair<std::string, std::string_view>> read_csv_field(std::string_view text);
std::optional<TaskRecord> parse_tasklist_line(std::string_view line);
// parse_tasklist: every readable line of `tasklist /V /FO CSV /NH`.
std::vector<TaskRecord> parse_tasklist(std::string_view text);

bool looks_like_busy_title(std::string_view title);
// is_busy_program_name: the image name is one of Busy's own programs ("BusyWin.exe",
// "BUSY.EXE", "busy21.exe", "busyagent.exe"), in any case, with or without ".exe".
bool is_busy_program_name(std::string_view image_name);
// is_busy_process: a Busy program, or a window titled as Busy's with its financial year.
bool is_busy_process(const TaskRecord& record);

// busy_window_script: the PowerShell script printing "pid<TAB>name" for each top-level window
// of these processes.
std::string busy_window_script(const std::vector<std::uint32_t>& pids);

// parse_netstat_line: a listening TCP endpoint of `netstat -ano -p TCP|TCPv6`.
std::optional<PortListener> parse_netstat_line(std::string_view line);
std::vector<PortListener> parse_netstat(std::string_view text);

// window_title_map: the script's output; per process the first Busy title holding the
// financial-year mark, else its first Busy title.
WindowTitles window_title_map(std::string_view text);

// select_busy_processes: the Busy records of a process list, their titles completed from the
// window list, and the listeners they own.
BusyProcessScan select_busy_processes(const std::vector<TaskRecord>& records,
                                      const std::optional<std::vector<PortListener>>& listeners,
                                      const std::optional<WindowTitles>& titles);

// scan_busy_processes: the same from the three tools' texts (nothing where a tool gave none).
BusyProcessScan scan_busy_processes(std::string_view tasklist,
                                    std::optional<std::string_view> netstat,
                                    std::optional<std::string_view> windows);

// busy_window_info: the title, company name and financial year of a process's Busy window.
std::optional<BusyWindowInfo> busy_window_info(const std::vector<TaskRecord>& records,
                                               std::uint32_t pid);

}  // namespace qx::adapters::busy
