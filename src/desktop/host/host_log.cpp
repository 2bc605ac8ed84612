/*
 * Turns log records, from GLib's writer callback or a direct call to write, into scrubbed JSON
 * lines for a console stream and a size-capped file. The callback reduces GLib's fields to a
 * level, a domain and a message; write filters them, builds the line and sends it to both outputs
 * under one mutex, which also guards the descriptor and its byte count.
 */
#include "desktop/host/host_log.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>

#include "common/json.hpp"
#include "common/text/time_text.hpp"
#include "telemetry/scrub.hpp"

namespace qx::desktop::host {
namespace {

// The libraries held to warnings, by the log domain they write under: the window system,
// the web view, and the web view's HTTP client.
constexpr std::array<std::string_view, 5> kWarningsOnly = {"Gdk", "Gtk", "WebKit", "libsoup",
                                                           "GLib-Net"};

// The mode given to open counts only when the file is created, so fchmod also narrows a file that
// already exists with wider rights.
int open_file(const std::filesystem::path& path, bool truncate) {
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd >= 0) ::fchmod(fd, 0600);
  return fd;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

telemetry::Level level_of(GLogLevelFlags flags) {
  // The flags are a bit mask that can carry more than the level (the fatal flag, say), so bits are
  // tested, the most severe first.
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return telemetry::Level::Error;
  if (flags & G_LOG_LEVEL_WARNING) return telemetry::Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return telemetry::Level::Info;
  return telemetry::Level::Debug;
}

GLogWriterOutput glib_writer(GLogLevelFlags flags, const GLogField* fields, gsize n,
                             gpointer data) {
  std::string_view domain = "GLib", message;
  for (gsize i = 0; i < n; ++i) {
    if (fields[i].value == nullptr) continue;
    const std::string_view key = fields[i].key;
    const auto* value = static_cast<const char*>(fields[i].value);
    // A negative length marks a NUL-terminated string; any other value need not end in NUL.
    const std::string_view text =
        fields[i].length < 0 ? std::string_view(value) : std::string_view(value, fields[i].length);
    if (key == "GLIB_DOMAIN") domain = text;
    if (key == "MESSAGE") message = text;
  }
  static_cast<HostLog*>(data)->write(level_of(flags), domain, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

HostLog::HostLog(std::optional<std::filesystem::path> dir, std::FILE* out) : out_(out) {
  if (!dir) return;
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  // Set before the open is tried: if that fails, fd_ stays -1 and append_to_file tries again at
  // the next line.
  file_ = *dir / kFileName;
  fd_ = open_file(*file_, false);
  struct stat st {};
  // Bytes left by an earlier run count toward the cap.
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = static_cast<std::size_t>(st.st_size);
}

HostLog::~HostLog() {
  if (fd_ >= 0) ::close(fd_);
}

HostLog& HostLog::install(std::optional<std::filesystem::path> dir) {
  static HostLog* log = [&dir] {
    auto* made = new HostLog(std::move(dir));  // lives as long as the process: GLib may log at exit
    g_log_set_writer_func(glib_writer, made, nullptr);
    return made;
  }();
  return *log;
}

bool HostLog::enabled(telemetry::Level level, std::string_view target) {
  if (level < telemetry::Level::Info) return false;
  for (auto quiet : kWarningsOnly) {
    // A prefix match: "Gdk" also covers "GdkPixbuf", while "GLib-GIO" does not begin with
    // "GLib-Net" and keeps its info records.
    if (target.starts_with(quiet)) return level >= telemetry::Level::Warn;
  }
  return true;
}

void HostLog::write(telemetry::Level level, std::string_view target, std::string_view message) {
  if (!enabled(level, target)) return;
  Json record = {{"timestamp", text::rfc3339(std::chrono::system_clock::now(),
                                             text::Fraction::Micros, text::Offset::Z)},
                 {"level", std::string(telemetry::level_name(level))},
                 {"fields", {{"message", telemetry::scrub_text(message)}}},
                 {"target", std::string(target)}};
  // Invalid UTF-8 in a message is replaced; the default handler would throw.
  std::string line = record.dump(-1, ' ', false, Json::error_handler_t::replace);
  line.push_back('\n');
  std::lock_guard lk(mu_);
  if (out_ != nullptr) {
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
  }
  append_to_file(line);
}

void HostLog::append_to_file(const std::string& line) {
  if (!file_ || line.size() > kMaxFileBytes) return;
  // With size_ at 39900 a 100-byte line still fits; a 150-byte line would make 40050, so the file
  // is emptied and size_ restarts at 150.
  if (fd_ >= 0 && size_ + line.size() > kMaxFileBytes) {
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0) {
    fd_ = open_file(*file_, true);  // replaced, not archived
    size_ = 0;
  }
  if (fd_ < 0) return;
  if (write_all(fd_, line)) size_ += line.size();
}

}  // namespace qx::desktop::host
