// The log pipeline's two entry points.
//
// init_tracing: once at start (right after crash reports are set up): the filter from
// QUORVANE_LOG, JSON lines to standard error and the crash-report bridges.
// attach_log_file: once the log directory is known: adds the daily file, written off the
// calling thread through a bounded queue. Every failure is logged and swallowed.
#pragma once

#include <filesystem>

namespace qx::telemetry {

void init_tracing();
void attach_log_file(const std::filesystem::path& dir);

// flush_logs: waits until the console and file queues are written (called before the process
// ends, so the last records are not lost).
void flush_logs();

}  // namespace qx::telemetry
