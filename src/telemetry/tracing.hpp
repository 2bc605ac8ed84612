// The log pipeline's two entry points.
//
// init_tracing: once at start (right after crash reports are set up): the filter from
// QUORVANE_LOG, JSON lines to standard output and the crash-report bridges.
// attach_log_file: once the log directory is known: adds the daily file, written off the
// calling thread through a bounded queue. Every failure is logged and swallowed.
#pragma once

#include <filesystem>

namespace qx::telemetry {

void init_tracing();
void attach_log_file(const std::filesystem::path& dir);

}  // namespace qx::telemetry
