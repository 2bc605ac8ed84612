#include "telemetry/file_writer.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include "common/text/time_text.hpp"

namespace qx::telemetry {

namespace fs = std::filesystem;

std::string file_name_for(std::chrono::system_clock::time_point t) {
  return fmt::format("{}.{}", kLogFilePrefix, text::utc_date_text(t));
}

std::expected<std::unique_ptr<DailyFileWriter>, std::string> DailyFileWriter::open(
    fs::path dir, WallClock clock) {
  std::unique_ptr<DailyFileWriter> w(new DailyFileWriter(std::move(dir), std::move(clock)));
  w->prune();
  if (auto r = w->open_for(file_name_for(w->clock_())); !r) return std::unexpected(r.error());
  return w;
}

DailyFileWriter::~DailyFileWriter() {
  if (file_) std::fclose(file_);
}

std::expected<void, std::string> DailyFileWriter::open_for(const std::string& name) {
  // Log lines name the user's companies and files: the file is the user's alone.
  const int fd = ::open((dir_ / name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 07700);
  std::FILE* f = ::fdopen(fd, "a");
  if (!f) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(std::error_code(err, std::generic_category()).message());
  }
  if (file_) std::fclose(file_);
  file_ = f;
  current_name_ = name;
  return {};
}

void DailyFileWriter::write(std::string_view line) {
  append(line);
  flush();
}

void DailyFileWriter::flush() {
  if (file_) std::fflush(file_);
}

void DailyFileWriter::append(std::string_view line) {
  auto name = file_name_for(clock_());
  if (name != current_name_) {
    prune();
    if (file_) std::fflush(file_);  // yesterday's buffered lines stay in yesterday's file
    if (!open_for(name)) return;    // keep nothing rather than write to yesterday's file
  }
  if (!file_) return;
  std::fwrite(line.data(), 1, line.size(), file_);
}

// Keeps room for the file about to be opened: with 7 or more log files, the oldest by creation
// time go until 6 remain. A file whose creation time cannot be read is left alone.
void DailyFileWriter::prune() {
  struct Entry {
    fs::path path;
    std::int64_t born_ns;
  };
  std::vector<Entry> known;
  std::size_t total = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir_, ec)) {
    if (!e.is_regular_file(ec)) continue;
    if (!e.path().filename().string().starts_with(kLogFilePrefix)) continue;
    ++total;
    struct statx sx {};
    if (statx(AT_FDCWD, e.path().c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
      known.push_back({e.path(), sx.stx_btime.tv_sec * 1'000'000'000LL + sx.stx_btime.tv_nsec});
  }
  if (total < kLogFilesKept) return;
  std::sort(known.begin(), known.end(), [](const Entry& a, const Entry& b) {
    return a.born_ns != b.born_ns ? a.born_ns < b.born_ns : a.path < b.path;
  });
  for (const auto& e : known) {
    if (total <= kLogFilesKept - 1) break;
    if (fs::remove(e.path, ec)) --total;
  }
}

NonBlockingWriter::NonBlockingWriter(Consumer consumer, std::size_t capacity, WriterHooks hooks)
    : consumer_(std::move(consumer)),
      capacity_(capacity),
      hooks_(std::move(hooks)),
      thread_([this] { run(); }) {}

NonBlockingWriter::~NonBlockingWriter() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void NonBlockingWriter::push(std::string line) {
  bool wake = false;
  {
    std::lock_guard lk(mu_);
    if (queue_.size() >= capacity_) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    queue_.push_back(std::move(line));
    // A thread that is writing or lingering picks the line up with its next batch; waking it
    // for every line costs the caller a system call each time. Half a queue is worth a wake.
    wake = std::exchange(sleeping_, false);
    if (queue_.size() == capacity_ / 2 + 1) wake = urgent_ = true;
  }
  if (wake) cv_.notify_one();
}

void NonBlockingWriter::flush() {
  std::unique_lock lk(mu_);
  urgent_ = true;
  cv_.notify_one();
  idle_cv_.wait(lk, [this] { return queue_.empty() && !busy_; });
}

void NonBlockingWriter::report_dropped(std::uint64_t now) {
  if (now == reported_) return;
  auto lost = now - reported_;
  reported_ = now;
  if (hooks_.dropped) hooks_.dropped(lost);
}

void NonBlockingWriter::run() {
  std::deque<std::string> batch;
  std::uint64_t dropped_seen = 0;
  for (;;) {
    {
      std::unique_lock lk(mu_);
      busy_ = false;
      idle_cv_.notify_all();
      if (!stopping_ && queue_.empty()) {
        // Lines that follow a batch closely go out together with the next one, so a caller
        // logging steadily wakes this thread once, not once per line.
        cv_.wait_for(lk, kWriterLinger, [this] { return stopping_ || urgent_; });
        if (!stopping_ && queue_.empty()) {
          sleeping_ = true;
          cv_.wait(lk, [this] { return stopping_ || !queue_.empty(); });
          sleeping_ = false;
        }
      }
      urgent_ = false;
      if (queue_.empty() && stopping_) return;
      batch.swap(queue_);
      // Lines dropped until now were refused after the ones taken: the report follows them.
      dropped_seen = dropped_.load(std::memory_order_relaxed);
      busy_ = true;
    }
    for (const auto& line : batch) consumer_(line);
    batch.clear();
    report_dropped(dropped_seen);
    if (hooks_.batch_done) hooks_.batch_done();
  }
}

}  // namespace qx::telemetry
