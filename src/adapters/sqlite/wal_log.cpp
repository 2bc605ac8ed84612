#include "adapters/sqlite/wal_log.hpp"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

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

std::uint32_t le32(std::string_view b, std::size_t at) {
  auto u = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i]));
  };
  return (u(3) << 24) | (u(2) << 16) | (u(1) << 8) | u(0);
}

// Checksum: SQLite's running sum over 32-bit word pairs of the log.
struct Checksum {
  std::uint32_t s1 = 0;
  std::uint32_t s2 = 0;
  void add(std::string_view bytes, bool big_endian) {
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint32_t x0 = big_endian ? be32(bytes, i) : le32(bytes, i);
      const std::uint32_t x1 = big_endian ? be32(bytes, i + 4) : le32(bytes, i + 4);
      s1 += x0 + s2;
      s2 += x1 + s1;
    }
  }
  bool matches(std::string_view b, std::size_t at) const {
    return s1 == be32(b, at) && s2 == be32(b, at + 4);
  }
};

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(ss).str();
}

}  // namespace

bool LogReading::drops() const {
  return frames_dropped > 0 || (!header_reads() && bytes > kLogHeaderSize);
}

LogReading read_log(std::string_view b) {
  LogReading r;
  r.bytes = b.size();
  if (b.size() <= kLogHeaderSize) return r;
  const std::uint32_t magic = be32(b, 0);
  const std::uint32_t page_size = be32(b, 8);
  if ((magic & ~1u) != kLogMagic || be32(b, 4) != kLogVersion) return r;
  if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) return r;
  const bool big_endian = (magic & 1u) != 0;
  Checksum sum;
  sum.add(b.substr(0, 24), big_endian);
  if (!sum.matches(b, 24)) return r;
  r.page_size = page_size;

  // SQLite's reading: frames while each carries the header's salts, a page number and the
  // running checksum; what it keeps ends at the last commit among them.
  const std::size_t frame_size = kLogFrameHeaderSize + page_size;
  std::size_t at = kLogHeaderSize;
  for (std::uint64_t frame = 1; at + frame_size <= b.size(); at += frame_size, ++frame) {
    const std::string_view head = b.substr(at, kLogFrameHeaderSize);
    if (std::memcmp(head.data() + 8, b.data() + 16, 8) != 0) break;
    Checksum next = sum;
    next.add(head.substr(0, 8), big_endian);
    next.add(b.substr(at + kLogFrameHeaderSize, page_size), big_endian);
    if (be32(head, 0) == 0 || !next.matches(head, 16)) break;
    sum = next;
    if (be32(head, 4) != 0) {  // a commit
      ++r.commits;
      r.frames = frame;
    }
  }

  // What it drops of this log: every frame after the kept ones up to the last that carries the
  // header's salts (a frame whose header a stop left unwritten included), and a frame cut short
  // in its header at the end when no frame of an earlier use comes before it.
  std::uint64_t last_own = 0;
  bool all_own = true;
  std::uint64_t frame = r.frames + 1;
  for (at = kLogHeaderSize + r.frames * frame_size; at < b.size(); at += frame_size, ++frame) {
    if (at + kLogFrameHeaderSize > b.size()) {
      if (all_own) last_own = frame;
      break;
    }
    if (std::memcmp(b.data() + at + 8, b.data() + 16, 8) != 0) {
      all_own = false;
      continue;
    }
    last_own = frame;
    if (be32(b, at + 4) != 0) ++r.commits_dropped;
  }
  if (last_own != 0) r.frames_dropped = last_own - r.frames;
  return r;
}

std::optional<LogReading> read_log_beside(const std::filesystem::path& db) {
  std::filesystem::path log = db;
  log += "-wal";
  std::error_code ec;
  if (!std::filesystem::exists(log, ec)) return std::nullopt;
  const auto bytes = read_whole(log);
  if (!bytes) return std::nullopt;
  return read_log(*bytes);
}

}  // namespace qx::adapters::sqlite
