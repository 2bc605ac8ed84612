#include "adapters/sqlite/wal_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "common/fs/fd.hpp"

namespace qx::adapters::sqlite {
namespace {

constexpr std::size_t kLogHeaderSize = 32;
constexpr std::size_t kLogFrameHeaderSize = 24;
constexpr std::uint32_t kLogMagic = 0x377f0682;  // the low bit says big-endian checksum words
constexpr std::uint32_t kLogVersion = 3007000;

std::uint32_t be32(std::string_view b, std::size_t at) {
  auto u = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i]));
  };
  return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}

// Checksum: SQLite's running sum over 32-bit word pairs of the log.
struct Checksum {
  std::uint32_t s1 = 0;
  std::uint32_t s2 = 0;
  void add(std::string_view bytes, bool big_endian) {
    // Words read in place, with no call per word: the log's whole size passes through here.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t end = bytes.size() / 8 * 8;
    std::uint32_t a = s1;
    std::uint32_t b = s2;
    if (big_endian) {
      for (std::size_t i = 0; i < end; i += 8) {
        a += ((std::uint32_t{p[i]} << 24) | (std::uint32_t{p[i + 1]} << 16) |
              (std::uint32_t{p[i + 2]} << 8) | p[i + 3]) +
             b;
        b += ((std::uint32_t{p[i + 4]} << 24) | (std::uint32_t{p[i + 5]} << 16) |
              (std::uint32_t{p[i + 6]} << 8) | p[i + 7]) +
             a;
      }
    } else {
      for (std::size_t i = 0; i < end; i += 8) {
        a += ((std::uint32_t{p[i + 3]} << 24) | (std::uint32_t{p[i + 2]} << 16) |
              (std::uint32_t{p[i + 1]} << 8) | p[i]) +
             b;
        b += ((std::uint32_t{p[i + 7]} << 24) | (std::uint32_t{p[i + 6]} << 16) |
              (std::uint32_t{p[i + 5]} << 8) | p[i + 4]) +
             a;
      }
    }
    s1 = a;
    s2 = b;
  }
  bool matches(std::string_view b, std::size_t at) const {
    return s1 == be32(b, at) && s2 == be32(b, at + 4);
  }
};

// FileBytes: a log file read a piece at a time into one buffer of at most a frame, so reading a
// log of any size takes the memory of one frame.
class FileBytes {
 public:
  explicit FileBytes(const std::filesystem::path& path) : in_(path, std::ios::binary) {}
  bool is_open() const { return in_.is_open(); }
  // size: the file's size now; none when it cannot be told.
  std::optional<std::uint64_t> size() {
    if (!in_.seekg(0, std::ios::end)) return std::nullopt;
    const std::streamoff end = in_.tellg();
    next_ = -1;
    if (end < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
  }
  // The `n` bytes at `at`; none when they do not read (the file shrank, or a read failed).
  std::optional<std::string_view> operator()(std::uint64_t at, std::size_t n) {
    const auto from = static_cast<std::streamoff>(at);
    if (from != next_ && !in_.seekg(from)) return std::nullopt;
    buffer_.resize(n);
    if (!in_.read(buffer_.data(), static_cast<std::streamsize>(n))) {
      next_ = -1;
      in_.clear();
      return std::nullopt;
    }
    next_ = from + static_cast<std::streamoff>(n);
    return std::string_view(buffer_);
  }

 private:
  std::ifstream in_;
  std::string buffer_;
  std::streamoff next_ = -1;  // where the stream stands, -1 when not known
};

// read_from: the reading of a log of `size` bytes that `read(at, n)` gives a piece at a time (a
// view valid until its next call); none when a piece does not read.
template <class Read>
std::optional<LogReading> read_from(std::uint64_t size, Read& read) {
  LogReading r;
  r.bytes = size;
  if (size <= kLogHeaderSize) return r;
  const auto header_read = read(0, kLogHeaderSize);
  if (!header_read) return std::nullopt;
  const std::string header(*header_read);
  const std::uint32_t magic = be32(header, 0);
  const std::uint32_t page_size = be32(header, 8);
  if ((magic & ~1u) != kLogMagic || be32(header, 4) != kLogVersion) return r;
  if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) return r;
  const bool big_endian = (magic & 1u) != 0;
  Checksum sum;
  sum.add(std::string_view(header).substr(0, 24), big_endian);
  if (!sum.matches(header, 24)) return r;
  r.page_size = page_size;
  const std::string_view salts = std::string_view(header).substr(16, 8);

  // SQLite's reading: frames while each carries the header's salts, a page number and the
  // running checksum; what it keeps ends at the last commit among them.
  const std::size_t frame_size = kLogFrameHeaderSize + page_size;
  std::uint64_t at = kLogHeaderSize;
  for (std::uint64_t frame = 1; at + frame_size <= size; at += frame_size, ++frame) {
    const auto bytes = read(at, frame_size);
    if (!bytes) return std::nullopt;
    const std::string_view head = bytes->substr(0, kLogFrameHeaderSize);
    if (head.substr(8, 8) != salts) break;
    Checksum next = sum;
    next.add(head.substr(0, 8), big_endian);
    next.add(bytes->substr(kLogFrameHeaderSize), big_endian);
    if (be32(head, 0) == 0 || !next.matches(head, 16)) break;
    sum = next;
    if (be32(head, 4) != 0) {  // a commit
      ++r.commits;
      r.frames = frame;
      r.db_pages = be32(head, 4);
    }
  }

  // What it drops of this log: every frame after the kept ones up to the last that carries the
  // header's salts (a frame whose header a stop left unwritten included), and a frame cut short
  // in its header at the end when no frame of an earlier use comes before it and what it holds
  // of the salts is this log's. Its commit mark (the database's size, non-zero) counts as far as
  // it reaches: a cut in the last commit frame's header drops that commit.
  std::uint64_t last_own = 0;
  bool all_own = true;
  std::uint64_t frame = r.frames + 1;
  for (at = kLogHeaderSize + r.frames * frame_size; at < size; at += frame_size, ++frame) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kLogFrameHeaderSize, size - at));
    const auto head = read(at, n);
    if (!head) return std::nullopt;
    const bool own = head->size() <= 8 || head->substr(8, 8) == salts.substr(0, head->size() - 8);
    if (n < kLogFrameHeaderSize) {
      if (!all_own || !own) break;
      last_own = frame;
      const std::string_view mark = head->size() > 4 ? head->substr(4, 4) : std::string_view();
      if (mark.find_first_not_of('\0') != std::string_view::npos) ++r.commits_dropped;
      break;
    }
    if (!own) {
      all_own = false;
      continue;
    }
    last_own = frame;
    if (be32(*head, 4) != 0) ++r.commits_dropped;
  }
  if (last_own != 0) r.frames_dropped = last_own - r.frames;
  return r;
}

}  // namespace

bool LogReading::drops() const {
  return frames_dropped > 0 || (!header_reads() && bytes > kLogHeaderSize);
}

LogReading read_log(std::string_view b) {
  auto piece = [b](std::uint64_t at, std::size_t n) -> std::optional<std::string_view> {
    return b.substr(static_cast<std::size_t>(at), n);
  };
  return *read_from(b.size(), piece);
}

std::optional<LogReading> read_log_beside(const std::filesystem::path& db) {
  std::filesystem::path log = db;
  log += "-wal";
  std::error_code ec;
  if (!std::filesystem::exists(log, ec)) return std::nullopt;
  FileBytes file(log);
  if (!file.is_open()) return std::nullopt;
  const auto size = file.size();
  if (!size) return std::nullopt;
  return read_from(*size, file);
}

std::unordered_set<long long> pages_in_log(const std::filesystem::path& db, const LogReading& log) {
  std::unordered_set<long long> pages;
  if (log.frames == 0 || log.page_size == 0) return pages;
  std::filesystem::path path = db;
  path += "-wal";
  // Four bytes of each frame, read where they lie: the pages themselves are not needed.
  const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return pages;
  const std::uint64_t frame_size = kLogFrameHeaderSize + log.page_size;
  for (std::uint64_t i = 0; i < log.frames; ++i) {
    char b[4];
    const auto at = static_cast<off_t>(kLogHeaderSize + i * frame_size);
    if (::pread(file.fd, b, sizeof b, at) != static_cast<ssize_t>(sizeof b)) {
      pages.clear();
      break;
    }
    pages.insert(be32(std::string_view(b, sizeof b), 0));
  }
  return pages;
}

}  // namespace qx::adapters::sqlite
