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
// How long the writer thread waits for more lines after a batch before it sleeps; lines
// logged meanwhile reach the sink at most this late.
inline constexpr std::chrono::milliseconds kWriterLinger{2};
inline constexpr std::size_t kLogFilesKept = 7;

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// DailyFileWriter: appends lines to the file of the current UTC day; the first line after
// midnight switches files. Opening and switching prune old files (oldest by creation time).
class DailyFileWriter {
 public:
  static std::expected<std::unique_ptr<DailyFileWriter>, std::string> open(
      std::filesystem::path dir, WallClock clock = std::chrono::system_clock::now);
  ~DailyFileWriter();

  void write(std::string_view line);  // line includes its '\n'; flushed at once
  // append: like write, but left in the stdio buffer until flush (the writer thread appends a
  // whole batch, then flushes once).
  void append(std::string_view line);
  void flush();
  std::string current_file_name() const { return current_name_; }

 private:
  DailyFileWriter(std::filesystem::path dir, WallClock clock)
      : dir_(std::move(dir)), clock_(std::move(clock)) {}
  std::expected<void, std::string> open_for(const std::string& name);
  void prune();

  std::filesystem::path dir_;
  WallClock clock_;
  std::string current_name_;
  std::FILE* file_ = nullptr;
};

// file_name_for: "quorvane-app.log." + the UTC date of `t`.
std::string file_name_for(std::chrono::system_clock::time_point t);

// WriterHooks: optional calls made by the writer thread after each batch it consumed:
// `batch_done` (flush what the consumer buffered) and `dropped` (the number of lines dropped
// since the last call, when not zero; its line goes to the same place the lost lines would have).
struct WriterHooks {
  std::function<void()> batch_done;
  std::function<void(std::uint64_t)> dropped;
};

// NonBlockingWriter: a bounded queue in front of a line consumer, served by one thread. The
// caller only wakes the thread when it sleeps, so lines logged while it writes, or within
// kWriterLinger after, cost a queue append each and go out together in its next batch.
class NonBlockingWriter {
 public:
  using Consumer = std::function<void(std::string_view)>;
  explicit NonBlockingWriter(Consumer consumer, std::size_t capacity = kLogQueueLines,
                             WriterHooks hooks = {});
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
  void report_dropped(std::uint64_t dropped_so_far);
  Consumer consumer_;
  std::size_t capacity_;
  WriterHooks hooks_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::string> queue_;
  bool busy_ = false;
  bool sleeping_ = false;  // the thread waits for lines and must be woken
  bool urgent_ = false;    // a flush or a half-full queue: stop lingering
  bool stopping_ = false;
  std::atomic<std::uint64_t> dropped_{0};
  std::uint64_t reported_ = 0;  // writer thread only
  std::thread thread_;
};

}  // namespace qx::telemetry
