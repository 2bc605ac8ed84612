// HostLog: the host's log plug-in. It takes the records of the libraries the host runs on
// (GLib, GTK, WebKitGTK and their HTTP stack, through GLib's log writer) and writes each as
// one JSON line to standard error and to a file of its own in the application log
// directory, beside the program's daily log (standard output carries only the loopback URL line,
// which scripts read). The overall level is info; the window-system,
// web-view and HTTP libraries are held to warnings, which keeps their chatter out. The file
// never grows past 40000 bytes: a line that would take it over replaces the file (only one
// file is kept, nothing is archived). Time stamps are UTC.
//
//   auto& log = HostLog::install(paths.log);   // once, at start, before the window opens
//   log.write(telemetry::Level::Warn, "Gtk", "…");
#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "telemetry/log.hpp"

namespace qx::desktop::host {

class HostLog {
 public:
  static constexpr std::size_t kMaxFileBytes = 40000;
  static constexpr std::string_view kFileName = "quorvane-host.log";

  // dir: the application log directory (no file without one); out: the console stream.
  explicit HostLog(std::optional<std::filesystem::path> dir, std::FILE* out = stderr);
  ~HostLog();
  HostLog(const HostLog&) = delete;
  HostLog& operator=(const HostLog&) = delete;

  // install: the process's one host log, with GLib's log writer routed to it. Later calls
  // answer the same object.
  static HostLog& install(std::optional<std::filesystem::path> dir);

  // enabled: info and above, warnings and above for the host's own libraries.
  static bool enabled(telemetry::Level level, std::string_view target);

  // write: one record, when enabled; a line that cannot be written to the file is dropped there.
  void write(telemetry::Level level, std::string_view target, std::string_view message);

  std::optional<std::filesystem::path> file() const { return file_; }

 private:
  void append_to_file(const std::string& line);

  std::optional<std::filesystem::path> file_;
  std::FILE* out_;
  std::mutex mu_;
  int fd_ = -1;
  std::size_t size_ = 0;
};

}  // namespace qx::desktop::host
