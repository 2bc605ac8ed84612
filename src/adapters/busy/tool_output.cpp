#include "adapters/busy/tool_output.hpp"

#include <algorithm>
#include <set>

#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"

namespace qx::adapters::busy {
namespace {

constexpr std::string_view kYearMark = "(f.y.";

// words: the runs between Unicode white space.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = text::next_code_point(text, pos);
    if (text::is_white_space(c)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// An unsigned decimal number with at most a leading "+", within `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > max) return std::nullopt;
  }
  return value;
}

std::optional<std::uint32_t> parse_pid(std::string_view text) {
  auto v = parse_unsigned(text, 0xFFFFFFFFu);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

bool has_year_mark(std::string_view title) {
  return text::contains_ignore_ascii_case(title, kYearMark);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A title piece that is Busy's own, not the company's: "Stat Rel 3.4", "Model: ...",
// "Subscription", "License valid ...", "XYZ Edition".
bool is_busy_piece(std::string_view piece) {
  const std::string lower = text::ascii_lower(piece);
  const std::string_view s = lower;
  if (s.starts_with("stat rel")) return true;
  if (s.starts_with("model")) {
    const std::string_view rest = text::trim_start(s.substr(5));
    if (rest.starts_with(':')) return true;
  }
  if (s == "subscription") return true;
  if (s.starts_with("license valid") || s.starts_with("licence valid")) return true;
  const auto w = words(s);
  if (w.size() == 2 && w[1] == "edition" && w[0].size() >= 1 && w[0].size() <= 3 &&
      std::all_of(w[0].begin(), w[0].end(), is_ascii_letter))
    return true;
  return false;
}

}  // namespace

std::optional<std::pair<std::string, std::string_view>> read_csv_field(std::string_view text) {
  if (!text.starts_with('"')) return std::nullopt;
  std::string field;
  std::size_t i = 1;
  while (i < text.size()) {
    if (text[i] == '"') {
      if (i + 1 < text.size() && text[i + 1] == '"') {
        field.push_back('"');
        i += 2;
        continue;
      }
      return std::pair{std::move(field), text.substr(i + 1)};
    }
    field.push_back(text[i++]);
  }
  return std::nullopt;
}

std::optional<TaskRecord> parse_tasklist_line(std::string_view line) {
  line = text::trim(line);
  auto image = read_csv_field(line);
  if (!image) return std::nullopt;
  std::string_view rest = image->second;
  if (!rest.starts_with(',')) return std::nullopt;
  auto pid_field = read_csv_field(rest.substr(1));
  if (!pid_field) return std::nullopt;
  auto pid = parse_pid(text::trim(pid_field->first));
  if (!pid) return std::nullopt;
  TaskRecord record{std::move(image->first), "", *pid};
  rest = pid_field->second;
  for (int field = 3; field <= 8; ++field) {
    if (!rest.starts_with(',')) return record;
    auto skipped = read_csv_field(rest.substr(1));
    if (!skipped) return record;
    rest = skipped->second;
  }
  if (!rest.starts_with(',')) return record;
  std::string_view title = rest.substr(1);
  if (title.starts_with('"')) title.remove_prefix(1);
  if (title.ends_with('"')) title.remove_suffix(1);
  std::string unquoted;
  for (std::size_t i = 0; i < title.size(); ++i) {
    unquoted.push_back(title[i]);
    if (title[i] == '"' && i + 1 < title.size() && title[i + 1] == '"') ++i;
  }
  record.window_title = std::string(text::trim(unquoted));
  return record;
}

std::vector<TaskRecord> parse_tasklist(std::string_view text) {
  std::vector<TaskRecord> out;
  for (auto line : lines(text))
    if (auto record = parse_tasklist_line(line)) out.push_back(std::move(*record));
  return out;
}

bool looks_like_busy_title(std::string_view title) {
  const auto w = words(title);
  if (w.size() < 2) return false;
  if (!text::equals_ignore_ascii_case(w[0], "busy")) return false;
  return w[1][0] >= '0' && w[1][0] <= '9';
}

bool is_busy_program_name(std::string_view image_name) {
  std::string name = text::ascii_lower(text::trim(image_name));
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  // Busy's own programs: the main program ("busy", "busywin", or "busy" with its release
  // number, as "busy21") and its agent. Any other name that merely starts with "busy"
  // (busybox, busy-wait, ...) is not Busy.
  if (name == "busy" || name == "busywin" || name == "busyagent") return true;
  if (name.size() <= 4 || !name.starts_with("busy")) return false;
  return std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_busy_process(const TaskRecord& record) {
  if (is_busy_program_name(record.image_name)) return true;
  return looks_like_busy_title(record.window_title) && has_year_mark(record.window_title);
}

std::string busy_window_script(const std::vector<std::uint32_t>& pids) {
  std::string ids;
  for (auto pid : pids) {
    if (!ids.empty()) ids += ",";
    ids += std::to_string(pid);
  }
  std::string script =
      "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8; "
      "Add-Type -AssemblyName UIAutomationClient, UIAutomationTypes; "
      "$root = [System.Windows.Automation.AutomationElement]::RootElement; "
      "foreach ($id in @(PROCESS_IDS)) { "
      "$cond = New-Object System.Windows.Automation.PropertyCondition("
      "[System.Windows.Automation.AutomationElement]::ProcessIdProperty, [int]$id); "
      "foreach ($w in $root.FindAll([System.Windows.Automation.TreeScope]::Children, $cond)) { "
      "Write-Output ([string]$w.Current.ProcessId + [char]9 + $w.Current.Name) } }";
  script.replace(script.find("PROCESS_IDS"), 11, ids);
  return script;
}

std::optional<PortListener> parse_netstat_line(std::string_view line) {
  const auto w = words(line);
  if (w.size() < 4 || !text::equals_ignore_ascii_case(w[0], "tcp")) return std::nullopt;
  const std::string_view local = w[1];
  const std::string_view foreign = w[2];
  bool listening = false;
  for (std::size_t i = 3; i + 1 < w.size(); ++i)
    listening = listening || text::equals_ignore_ascii_case(w[i], "listening");
  if (!listening) listening = foreign.size() > 1 && foreign.ends_with(":0");
  if (!listening) return std::nullopt;
  const auto colon = local.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto port = parse_unsigned(local.substr(colon + 1), 0xFFFF);
  if (!port || *port == 0) return std::nullopt;
  auto pid = parse_pid(w.back());
  if (!pid) return std::nullopt;
  return PortListener{*pid, static_cast<std::uint16_t>(*port)};
}

std::vector<PortListener> parse_netstat(std::string_view text) {
  std::vector<PortListener> out;
  for (auto line : lines(text))
    if (auto listener = parse_netstat_line(line)) out.push_back(*listener);
  return out;
}

WindowTitles window_title_map(std::string_view text) {
  WindowTitles map;
  for (auto line : lines(text)) {
    while (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    auto pid = parse_pid(text::trim(line.substr(0, tab)));
    if (!pid) continue;
    const std::string_view title = text::trim(line.substr(tab + 1));
    if (!looks_like_busy_title(title)) continue;
    auto [it, fresh] = map.emplace(*pid, std::string(title));
    if (!fresh && !has_year_mark(it->second) && has_year_mark(title)) it->second = title;
  }
  return map;
}

BusyProcessScan select_busy_processes(const std::vector<TaskRecord>& records,
                                      const std::optional<std::vector<PortListener>>& listeners,
                                      const std::optional<WindowTitles>& titles) {
  BusyProcessScan scan;
  std::set<std::uint32_t> pids;
  for (const auto& record : records) {
    if (!is_busy_process(record)) continue;
    TaskRecord kept = record;
    if (titles && !looks_like_busy_title(kept.window_title)) {
      if (auto it = titles->find(kept.pid); it != titles->end()) kept.window_title = it->second;
    }
    pids.insert(kept.pid);
    scan.records.push_back(std::move(kept));
  }
  if (listeners)
    for (const auto& l : *listeners)
      if (pids.contains(l.pid)) scan.listeners.push_back(l);
  return scan;
}

BusyProcessScan scan_busy_processes(std::string_view tasklist,
                                    std::optional<std::string_view> netstat,
                                    std::optional<std::string_view> windows) {
  std::optional<std::vector<PortListener>> listeners;
  if (netstat) listeners = parse_netstat(*netstat);
  std::optional<WindowTitles> titles;
  if (windows) titles = window_title_map(*windows);
  return select_busy_processes(parse_tasklist(tasklist), listeners, titles);
}

std::optional<BusyWindowInfo> busy_window_info(const std::vector<TaskRecord>& records,
                                               std::uint32_t pid) {
  const TaskRecord* found = nullptr;
  for (const auto& r : records) {
    if (r.pid == pid && looks_like_busy_title(r.window_title)) {
      found = &r;
      break;
    }
  }
  if (!found) return std::nullopt;
  BusyWindowInfo info;
  const std::string_view title = text::trim(found->window_title);
  info.title = std::string(title);
  const std::string lower = text::ascii_lower(title);
  const auto mark = lower.find(kYearMark);
  if (mark == std::string::npos) return info;
  std::string_view after = title.substr(mark + kYearMark.size());
  after = after.substr(0, std::min(after.find(')'), after.find('|')));
  if (auto year = text::trim(after); !year.empty()) info.financial_year = std::string(year);

  std::vector<std::string_view> pieces;
  std::string_view before = title.substr(0, mark);
  for (std::size_t start = 0;;) {
    const auto bar = before.find('|', start);
    pieces.push_back(text::trim(before.substr(start, bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  std::size_t first = 0;
  if (text::starts_with_ignore_ascii_case(pieces[0], "busy")) {
    first = 1;
    while (first < pieces.size() && is_busy_piece(pieces[first])) ++first;
  }
  std::string company;
  for (std::size_t i = first; i < pieces.size(); ++i) {
    if (i > first) company += " | ";
    company += pieces[i];
  }
  const std::string_view trimmed = text::trim(company);
  if (!trimmed.empty() && trimmed.find(text::kReplacementUtf8) == std::string_view::npos)
    info.company_name = std::string(trimmed);
  return info;
}

}  // namespace qx::adapters::busy
