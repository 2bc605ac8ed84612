// Pipeline: the one process-wide receiver of log records: the level filter, then the file
// slot, the console writer and the crash-report bridges, in that order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "telemetry/filter.hpp"
#include "telemetry/log.hpp"

namespace qx::telemetry {

class NonBlockingWriter;

// A sink receives each record that passed the filter, already formatted and scrubbed.
// `record()` builds the JSON-line object on first use only (the file and console need the
// text alone, and building the object costs as much as the rest of the record).
class RecordView {
 public:
  RecordView(Level level, std::string_view target, std::string_view line)
      : level(level), target(target), line(line) {}
  Level level;
  std::string_view target;
  std::string_view line;  // the compact JSON line, without the newline
  const Json& record() const;

 private:
  mutable std::optional<Json> record_;
};
using Sink = std::function<void(const RecordView&)>;

class Pipeline {
 public:
  static constexpr std::size_t kEarlyRecords = 1000;

  static Pipeline& instance();

  // init: installs the filter and the console writer (first call only).
  void init(LevelFilter filter, bool console = true);
  bool initialised() const { return initialised_.load(std::memory_order_acquire); }

  bool enabled(Level level, std::string_view target) const;
  // write: formats the record once and hands it to every sink; never throws.
  void write(Level level, std::string_view target, std::string_view message,
             std::initializer_list<Field> fields) noexcept;
  // failures: records dropped because formatting or a sink failed on them.
  std::uint64_t failures() const { return failures_.load(std::memory_order_relaxed); }

  // The file slot (filled by attach_log_file) and the crash-report bridges. Records written
  // before the file is attached are kept (the first kEarlyRecords) and handed to it first.
  void set_file_sink(Sink sink);
  void flush_console();
  void add_bridge(Sink sink);

  // Test hooks: an extra sink that sees every record that passes the filter, and a filter
  // override, both undone by remove_capture / reset_filter.
  int add_capture(Sink sink);
  void remove_capture(int id);
  void override_filter(LevelFilter filter);

 private:
  Pipeline();
  ~Pipeline();
  std::atomic<bool> initialised_{false};
  std::atomic<bool> console_{false};
  std::atomic<std::uint64_t> failures_{0};
  std::unique_ptr<NonBlockingWriter> console_writer_;  // lives for the process
  mutable std::shared_mutex mu_;
  LevelFilter filter_;
  Sink file_;
  struct EarlyRecord {
    Level level;
    std::string target;
    std::string line;
  };
  std::mutex early_mu_;  // taken inside mu_ (shared or unique), never the other way round
  std::vector<EarlyRecord> early_;
  bool early_open_ = true;
  std::vector<Sink> bridges_;
  std::vector<std::pair<int, Sink>> captures_;
  int next_capture_ = 1;
};

// format_line: the JSON line of one record (keys in the fixed order, texts scrubbed).
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields);

// dropped_lines_line: the warning line, newline included, that a log writer adds after its
// queue dropped `count` lines: "<count> lines dropped".
std::string dropped_lines_line(std::uint64_t count);

}  // namespace qx::telemetry
