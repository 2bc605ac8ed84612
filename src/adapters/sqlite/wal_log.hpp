// The database's write-ahead log ("<db>-wal") as SQLite will read it at the next open: it takes
// the frames before the first one that does not check out (a header that does not read takes
// none), up to the last commit among them, and drops the rest. That is how every log ends that a
// stop left before all its frames reached the disk: a sync covers the whole file, so nothing
// past the first frame that does not read was ever synced. The open says in one log line what
// was dropped; nothing in a log is damage. The log is read a frame at a time, so a log of any
// size takes the memory of one frame.
//
//   if (auto log = qx::adapters::sqlite::read_log_beside(db); log && log->drops()) ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace qx::adapters::sqlite {

// LogReading: what SQLite's recovery takes of a log's bytes, and what it drops.
struct LogReading {
  std::uint64_t page_size = 0;  // 0 when the header does not read
  std::uint64_t bytes = 0;      // the log's size
  std::uint64_t frames = 0;     // frames kept (up to the last commit)
  std::uint64_t commits = 0;    // transactions kept
  std::uint64_t db_pages = 0;   // the database's size in pages after the last kept commit
  // Frames of this log (its salts) past those kept: the one its reading stops at, those after
  // it, a frame cut short and frames that never committed; frames of an earlier use of the file
  // after them are no part of it. Unknown (0) when the header does not read.
  std::uint64_t frames_dropped = 0;
  // Commits among them: frames whose commit mark (the database's size after it, non-zero) is
  // set, a frame cut short in its header by as much of the mark as it holds.
  std::uint64_t commits_dropped = 0;

  bool header_reads() const { return page_size != 0; }
  // drops: whether SQLite leaves out anything this log holds.
  bool drops() const;
};

// read_log: reads a log's bytes as SQLite's recovery does. An empty log, or one of a header
// alone, holds nothing.
LogReading read_log(std::string_view bytes);

// read_log_beside: the log beside the database `db` read so; none when there is no log or it
// cannot be read.
std::optional<LogReading> read_log_beside(const std::filesystem::path& db);

// pages_in_log: the pages the frames SQLite keeps of the log beside the database `db` carry (the
// first `log.frames` frames, `log` its reading: SQLite reads a page from there rather than from
// the file); none when the log keeps none, or its frames could not be read again (then no page
// counts as in the log).
std::unordered_set<long long> pages_in_log(const std::filesystem::path& db, const LogReading& log);

}  // namespace qx::adapters::sqlite
