// The log file: daily files "quorvane-app.log.YYYY-MM-DD" (UTC), at most 7 kept, written by one
// background thread through a bounded queue that drops lines rather than block the caller.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qx::telemetry {

inline constexpr std::string_view kLogFilePrefix = "quorvane-app.log";
inline constexpr std::size_t kLogQueueLines = 128'000;
inline constexpr std::size_t kLogFilesKept = 7;

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// DailyFileWriter: appends lines to the file of the current UTC day; the first line after
// midnight switches files. Opening and switching prune old files (oldest by creation time).
class DailyFileWriter {
 public:
  static std::expected<std::unique_ptr<DailyFileWriter>, std::string> open(
      std::filesystem::path dir, WallClock clock = std::chrono::system_clock::now);
  ~DailyFileWriter();

  void write(std::string_view line);  // line includes its '\n'
  std::string current_file_name() const { return current_name_; }

 private:
  DailyFileWriter(std::filesystem::path dir, WallClock clock) : dir_(std::move(dir)), clock_(std::move(clock)) {}
  std::expected<void, std::string> open_for(const std::string& name);
  void prune();

  std::filesystem::path dir_;
  WallClock clock_;
  std::string current_name_;
  std::FILE* file_ = nullptr;
};

// file_name_for: "quorvane-app.log." + the UTC date of `t`.
std::string file_name_for(std::chrono::system_clock::time_point t);

// NonBlockingWriter: a bounded queue in front of a line consumer, served by one thread.
class NonBlockingWriter {
 public:
  using Consumer = std::function<void(std::string_view)>;
  explicit NonBlockingWriter(Consumer consumer, std::size_t capacity = kLogQueueLines);
  ~NonBlockingWriter();  // drains what is queued, then stops
  NonBlockingWriter(const NonBlockingWriter&) = delete;
  NonBlockingWriter& operator=(const NonBlockingWriter&) = delete;

  // push: queues a line; when the queue is full the line is dropped and counted.
  void push(std::string line);
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
  // flush: waits until everything queued so far was consumed (tests and shutdown).
  void flush();

 private:
  void run();
  Consumer consumer_;
  std::size_t capacity_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::string> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::atomic<std::uint64_t> dropped_{0};
  std::thread thread_;
};

}  // namespace qx::telemetry
