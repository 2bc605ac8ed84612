/*
 * Starts the process's logging and later adds a daily file to it. init_tracing must come first, as
 * attach_log_file only warns until the pipeline is initialised. After that, records pass from the
 * pipeline's file sink into a bounded queue, and the writer appends them to the file. The mutex
 * guards the one writer pointer, shared by attaching and flushing.
 */
#include "telemetry/tracing.hpp"

#include <memory>
#include <mutex>
#include <system_error>

#include "telemetry/crash_reports.hpp"
#include "telemetry/file_writer.hpp"
#include "telemetry/log.hpp"
#include "telemetry/pipeline.hpp"

namespace qx::telemetry {

namespace {
constexpr const char* kTarget = "qx_telemetry";
std::mutex g_attach_mu;
// The writer thread lives until the process ends; records still queued at exit may be lost.
NonBlockingWriter* g_file_writer = nullptr;
}  // namespace

void init_tracing() {
  Pipeline::instance().init(LevelFilter::from_env());
  install_crash_report_bridges();
}

void flush_logs() {
  Pipeline::instance().flush_console();
  std::lock_guard lk(g_attach_mu);
  if (g_file_writer) g_file_writer->flush();
}

void attach_log_file(const std::filesystem::path& dir) {
  if (!Pipeline::instance().initialised()) {
    QX_WARN(kTarget, "attach_log_file called before init_tracing — ignored");
    return;
  }
  // Held to the end, so two calls at once cannot both open a file. A failure below leaves the
  // pointer null, and a later call may try again.
  std::lock_guard lk(g_attach_mu);
  if (g_file_writer) return;  // one log file per run

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // An existing directory is no error above, so its group and other permissions are removed too:
  // 0755 becomes 0700.
  if (!ec)
    std::filesystem::permissions(
        dir, std::filesystem::perms::group_all | std::filesystem::perms::others_all,
        std::filesystem::perm_options::remove, ec);
  if (ec) {
    QX_WARN(kTarget, "could not create the log directory", {"err", ec.message()},
            {"dir", dir.string()});
    return;
  }
  auto file = DailyFileWriter::open(dir);
  if (!file) {
    QX_WARN(kTarget, "could not open the log file", {"err", file.error()}, {"dir", dir.string()});
    return;
  }
  // Shared because the three callbacks below each keep the file alive.
  std::shared_ptr<DailyFileWriter> sink(std::move(*file));
  g_file_writer = new NonBlockingWriter(
      [sink](std::string_view line) { sink->append(line); }, kLogQueueLines,
      WriterHooks{.batch_done = [sink] { sink->flush(); },
                  .dropped = [sink](std::uint64_t n) { sink->append(dropped_lines_line(n)); }});
  // The sink uses its own copy of the pointer, valid because the writer is not deleted. It must
  // not lock g_attach_mu: the record logged below is written while this thread holds it.
  Pipeline::instance().set_file_sink([w = g_file_writer](const RecordView& r) {
    std::string line;
    line.reserve(r.line.size() + 1);
    line.append(r.line).push_back('\n');
    w->push(std::move(line));
  });
  QX_INFO(kTarget, "log file attached", {"dir", dir.string()},
          {"file", std::string(kLogFilePrefix)});
}

}  // namespace qx::telemetry
