#include "adapters/sqlite/wal_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/fs/durable_file.hpp"
#include "common/text/time_text.hpp"
#include "telemetry/log.hpp"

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

LogReading damaged(LogReading r, std::string why) {
  r.damaged = true;
  r.why = std::move(why);
  return r;
}

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(ss).str();
}

// copy_private: the bytes as a new file only the user may read, on the disk under its name
// before it is said to be kept.
bool copy_private(const std::filesystem::path& to, std::string_view bytes) {
  return durable::write_file(to, bytes, {.mode = 0600, .exact_mode = true, .replace = false})
      .has_value();
}

}  // namespace

LogReading read_log(std::string_view b) {
  LogReading r;
  if (b.empty()) return r;
  if (b.size() < kLogHeaderSize) return damaged(r, "the log's header is cut short");
  const std::uint32_t magic = be32(b, 0);
  const std::uint32_t page_size = be32(b, 8);
  if ((magic & ~1u) != kLogMagic || be32(b, 4) != kLogVersion)
    return damaged(r, "the log's header does not read");
  if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0)
    return damaged(r, "the log's header does not read");
  const bool big_endian = (magic & 1u) != 0;
  Checksum sum;
  sum.add(b.substr(0, 24), big_endian);
  if (!sum.matches(b, 24)) return damaged(r, "the log's header does not read");
  r.page_size = page_size;

  const std::size_t frame_size = kLogFrameHeaderSize + page_size;
  std::uint64_t frame = 0;
  std::size_t at = kLogHeaderSize;
  for (; at + frame_size <= b.size(); at += frame_size) {
    ++frame;
    const std::string_view head = b.substr(at, kLogFrameHeaderSize);
    // A frame with other salts is left from an earlier use of the file: the log ends before it.
    if (std::memcmp(head.data() + 8, b.data() + 16, 8) != 0) return r;
    Checksum next = sum;
    next.add(head.substr(0, 8), big_endian);
    next.add(b.substr(at + kLogFrameHeaderSize, page_size), big_endian);
    if (be32(head, 0) == 0 || !next.matches(head, 16))
      return damaged(r, "frame " + std::to_string(frame) + " of the log does not read");
    sum = next;
    if (be32(head, 4) != 0) {  // a commit
      ++r.commits;
      r.frames = frame;
    }
  }
  if (at < b.size())
    return damaged(r, "the log is cut short in frame " + std::to_string(frame + 1));
  return r;
}

std::optional<KeptLog> keep_damaged_log(const std::filesystem::path& db) {
  constexpr std::string_view kTarget = "qx_adapter_sqlite::db";
  std::filesystem::path log = db;
  log += "-wal";
  std::error_code ec;
  if (!std::filesystem::exists(log, ec)) return std::nullopt;
  const auto bytes = read_whole(log);
  if (!bytes) return std::nullopt;  // the open says what cannot be read
  const LogReading reading = read_log(*bytes);
  if (!reading.damaged) return std::nullopt;

  KeptLog kept{.reading = reading};
  kept.copy = log;
  kept.copy += ".damaged-" + text::basic_utc_stamp(std::chrono::system_clock::now());
  const bool copied = copy_private(kept.copy, *bytes);
  std::string kept_text;
  if (reading.commits == 0)
    kept_text = "none of the changes it held could be read";
  else if (reading.commits == 1)
    kept_text =
        "the 1 change saved before the damage was kept, and the rest of the log could "
        "not be read";
  else
    kept_text = "the " + std::to_string(reading.commits) +
                " changes saved before the damage were kept, and the rest of the log could not "
                "be read";
  const std::string what =
      "The store's write-ahead log was damaged (" + reading.why + "): " + kept_text + ".";
  if (copied) {
    kept.notice = what + " The log as it was is kept at " + kept.copy.string() + ".";
    QX_ERROR(kTarget, "the database's write-ahead log is damaged; a copy is kept before it opens",
             {"path", log.string()}, {"kept_as", kept.copy.string()}, {"why", reading.why},
             {"commits_kept", reading.commits});
  } else {
    kept.notice = what + " A copy of the log could not be made.";
    kept.copy.clear();
    QX_ERROR(kTarget, "the database's write-ahead log is damaged and could not be copied",
             {"path", log.string()}, {"why", reading.why}, {"commits_kept", reading.commits});
  }
  return kept;
}

}  // namespace qx::adapters::sqlite
