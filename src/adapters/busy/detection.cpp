/*
 * Finds the local ports that answer like Busy and the Busy processes and windows behind them.
 * detect() checks the default port while scan_this_computer reads the process list, then tries the
 * other listening ports one by one. build_busy_detection joins the answering ports to their owners
 * and titles. Without a process list only the ports are filled in, so "not known" stays distinct
 * from "not running".
 */
#include "adapters/busy/detection.hpp"

#include <algorithm>
#include <set>

#include "adapters/busy/busy_client.hpp"
#include "common/race.hpp"
#include "common/text/ascii.hpp"
#include "common/text/white_space.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::busy {
namespace {

constexpr Millis kDetectCheckLimit{1500};

// scan_this_computer: the Busy processes with their listeners and window titles, or nothing
// when the process list cannot be had. The endpoints and titles are asked for only when a
// Busy process runs; the titles only for processes whose listed title is not Busy's.
Task<std::optional<BusyProcessScan>> scan_this_computer(ProcessSourcePtr source, bool ipv6) {
  auto records = co_await source->task_list();
  if (!records) co_return std::nullopt;
  bool any = false;
  std::vector<std::uint32_t> untitled;
  for (const auto& r : *records) {
    if (!is_busy_process(r)) continue;
    any = true;
    if (!looks_like_busy_title(r.window_title)) untitled.push_back(r.pid);
  }
  // An empty scan means that the list was read and Busy is not running; nullopt above means that
  // nothing is known.
  if (!any) co_return BusyProcessScan{};
  std::optional<std::vector<PortListener>> listeners;
  std::optional<WindowTitles> titles;
  if (untitled.empty()) {
    listeners = co_await source->listeners(ipv6);
  } else {
    auto paired =
        co_await both(source->listeners(ipv6), source->window_titles(std::move(untitled)));
    listeners = std::move(std::get<0>(paired));
    titles = std::move(std::get<1>(paired));
  }
  co_return select_busy_processes(*records, listeners, titles);
}

}  // namespace

// Keeps the listeners' order and names a port once even if it listens on several addresses. The
// default port is left out because detect() checks it separately.
std::vector<std::uint16_t> candidate_ports(const std::vector<PortListener>& listeners) {
  std::vector<std::uint16_t> out;
  for (const auto& l : listeners) {
    if (l.port == kBusyDefaultPort || std::find(out.begin(), out.end(), l.port) != out.end())
      continue;
    out.push_back(l.port);
    if (out.size() == kMaxCandidatePorts) break;
  }
  return out;
}

ports::BusyDetection build_busy_detection(const BusyProcessScan& scan,
                                          const std::vector<std::uint16_t>& answering) {
  ports::BusyDetection d;
  d.ports = answering;
  // The first listener on a port decides its owner.
  auto owner_of = [&](std::uint16_t port) -> std::optional<std::uint32_t> {
    for (const auto& l : scan.listeners)
      if (l.port == port) return l.pid;
    return std::nullopt;
  };
  std::set<std::uint32_t> owners;
  for (auto port : answering)
    if (auto owner = owner_of(port)) owners.insert(*owner);

  // The open Busy windows: none without records; by title when any title is Busy's; else by
  // the image names of the port owners; else unknown.
  std::optional<std::vector<const TaskRecord*>> open;
  // An emplaced empty list means zero windows, while an unset one means that the count is unknown.
  // The list points into scan.records.
  if (scan.records.empty()) {
    open.emplace();
  } else if (std::any_of(scan.records.begin(), scan.records.end(), [](const TaskRecord& r) {
               return looks_like_busy_title(r.window_title);
             })) {
    // With two titled records and an untitled one that owns an answering port, three windows
    // count.
    open.emplace();
    for (const auto& r : scan.records)
      if (looks_like_busy_title(r.window_title) || owners.contains(r.pid)) open->push_back(&r);
  } else if (!owners.empty()) {
    // Other processes with an owner's image name count too, in any letter case.
    std::set<std::string> names;
    for (const auto& r : scan.records)
      if (owners.contains(r.pid)) names.insert(text::ascii_lower(r.image_name));
    open.emplace();
    for (const auto& r : scan.records)
      if (names.contains(text::ascii_lower(r.image_name))) open->push_back(&r);
  }
  if (open)
    d.open_windows = static_cast<std::uint32_t>(std::min<std::size_t>(open->size(), 0xFFFFFFFFu));
  d.program_running = !scan.records.empty();

  for (const auto& r : scan.records) {
    // When the count is unknown, every record is listed.
    if (open && std::find(open->begin(), open->end(), &r) == open->end()) continue;
    ports::BusyProcessInfo info;
    info.pid = r.pid;
    for (auto port : answering)
      if (owner_of(port) == r.pid) info.ports.push_back(port);
    info.window = busy_window_info(scan.records, r.pid);
    d.processes.push_back(std::move(info));
  }

  bool decided = false;
  // The order of answering matters: the first port with a known owner supplies the window, and
  // detect() puts the default port first.
  for (auto port : answering) {
    if (auto owner = owner_of(port)) {
      d.window = busy_window_info(scan.records, *owner);
      decided = true;
      break;
    }
  }
  // With exactly one open window, its title can be used even though no port led to it.
  if (!decided && d.open_windows == 1u) {
    for (const auto& p : d.processes) {
      if (p.window) {
        d.window = p.window;
        break;
      }
    }
  }
  return d;
}

std::string windows_folder(std::optional<std::string_view> system_root) {
  if (system_root) {
    std::string_view s = text::trim(*system_root);
    while (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.remove_suffix(1);
    const bool letter =
        !s.empty() && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'));
    // Needs a drive letter, colon, separator and at least one more character. A bare drive root
    // loses its slash above, is then two characters long and gives way to the default folder.
    if (s.size() >= 4 && letter && s[1] == ':' && (s[2] == '\\' || s[2] == '/'))
      return std::string(s);
  }
  return "C:\\Windows";
}

std::string system_tool_path(std::string_view folder, std::string_view tool) {
  return std::string(folder) + "\\System32\\" + std::string(tool) + ".exe";
}

Task<ports::BusyDetection> BusyHttpClient::detect() {
  if (!is_loopback_host(config_)) co_return ports::BusyDetection{};
  const auto start = now();
  // The default check limit of 4000 ms becomes 1500 here; a shorter configured one is kept.
  const Millis limit = std::min(config_.check_timeout, kDetectCheckLimit);
  auto paired = co_await both(check_busy_port(kBusyDefaultPort, limit),
                              scan_this_computer(processes_, config_.ipv6));
  std::vector<std::uint16_t> answering;
  if (std::get<0>(paired)) answering.push_back(kBusyDefaultPort);
  const std::optional<BusyProcessScan>& scan = std::get<1>(paired);
  ports::BusyDetection found;
  if (scan) {
    // Checked one after another, so the waits of silent ports add up.
    for (auto port : candidate_ports(scan->listeners)) {
      auto checked = co_await check_busy_port(port, limit);
      if (checked) answering.push_back(port);
    }
    found = build_busy_detection(*scan, answering);
  } else {
    found.ports = answering;
  }
  std::size_t titles = 0;
  for (const auto& p : found.processes) titles += p.window ? 1 : 0;
  Json ports_field = Json::array();
  for (auto p : found.ports) ports_field.push_back(p);
  QX_DEBUG(kClientTarget, "looked for Busy on this computer", {"method", "detect"},
           {"ports", ports_field},
           {"program_running", found.program_running ? Json(*found.program_running) : Json()},
           {"open_windows", found.open_windows ? Json(*found.open_windows) : Json()},
           {"titles", titles}, {"window", found.window.has_value()},
           {"elapsed_ms", elapsed_ms(start)});
  co_return found;
}

}  // namespace qx::adapters::busy
