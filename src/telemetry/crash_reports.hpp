// Crash reports: a small client of the Sentry envelope protocol. Reports come from log records
// at WARN and ERROR, breadcrumbs from records at INFO, panics (an uncaught exception reaching
// std::terminate, with its stack trace and the loaded modules) and fatal signals of an earlier
// run (native_crash.hpp). Everything is scrubbed before it leaves; a message-only report
// already let through within 300 s is dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "telemetry/pipeline.hpp"

namespace qx::telemetry {

// The built-in address, a build setting (CMake QX_SENTRY_DSN); SENTRY_DSN overrides it.
std::string_view builtin_sentry_dsn();

struct Dsn {
  std::string scheme, public_key, host, project_id;  // host may carry ":port"
  std::string envelope_url() const;                  // scheme://host/api/<project>/envelope/
  static std::optional<Dsn> parse(std::string_view text);
};

// init_crash_reports: installs the process-wide client from SENTRY_DSN (else the built-in
// address), trimmed of white space. Empty turns reporting off; malformed warns on stderr.
void init_crash_reports(std::string_view version);

// install_crash_report_bridges: connects the log pipeline to the client (init_tracing does).
void install_crash_report_bridges();

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// CrashReporter: the client. Reports are sent by a thread of its own.
class CrashReporter {
 public:
  CrashReporter(Dsn dsn, std::string release,
                MonotonicClock clock = std::chrono::steady_clock::now);
  ~CrashReporter();  // sends what is queued (bounded wait), then stops
  CrashReporter(const CrashReporter&) = delete;
  CrashReporter& operator=(const CrashReporter&) = delete;

  void add_breadcrumb(std::string_view category, std::string_view message, Json data);
  void capture_message(std::string_view level, std::string_view message, std::string_view logger,
                       Json extra);
  void capture_exception(std::string_view type, std::string_view value);
  // capture_event: a report made elsewhere (a native crash of an earlier run): its fields over
  // the client's defaults, without this run's breadcrumbs.
  void capture_event(Json event);

  // forward: what the log pipeline's bridges hand over: an INFO record becomes a breadcrumb,
  // a WARN or ERROR record a report. A line that does not read as a record is dropped and
  // counted in unreadable_lines; forward never throws into the logger.
  void forward(const RecordView& record);
  std::uint64_t unreadable_lines() const;

  // scrub_crash_event: scrubs every text of `event` and applies the repeat filter; nullopt
  // means the report is dropped.
  std::optional<Json> scrub_crash_event(Json event);
  // flush: waits until the queue is empty (tests, panics).
  void flush(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

  const std::string& release() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process-wide client, or null when reporting is off.
CrashReporter* crash_reporter();

// scrub_breadcrumb: scrubs a breadcrumb's message and data values; always kept.
Json scrub_breadcrumb(Json crumb);

}  // namespace qx::telemetry
