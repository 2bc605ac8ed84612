// The database's write-ahead log ("<db>-wal") as SQLite will read it at the next open: the
// frames it takes are the ones before the first frame that does not check out, up to the last
// commit among them. A log with more than that (a bad header, a damaged frame, a frame cut
// short) would be cut short by that reading, so it is copied aside before the database opens.
//
//   auto kept = qx::adapters::sqlite::keep_damaged_log(data_dir / "quorvane.db");
//   if (kept) status.notice = kept->notice;  // what was kept, and where the copy is
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qx::adapters::sqlite {

// LogReading: what SQLite's recovery takes of a log's bytes.
struct LogReading {
  bool damaged = false;         // the log holds more than SQLite will take
  std::string why;              // what is wrong, when damaged
  std::uint64_t commits = 0;    // transactions that will be kept
  std::uint64_t frames = 0;     // frames that will be kept (up to the last commit)
  std::uint64_t page_size = 0;  // 0 when the header does not read
};

// read_log: reads a log's bytes as SQLite's recovery does. An empty log is whole; frames of
// an earlier use of the file (other salts) after the last good one are what SQLite leaves
// there and no damage, nor is a transaction that never committed.
LogReading read_log(std::string_view bytes);

struct KeptLog {
  std::filesystem::path copy;  // the damaged log as it was
  LogReading reading;
  std::string notice;  // for the user: what was kept, and where the copy is
};

// keep_damaged_log: when the log beside `db` would be cut short, copies it (unchanged) to
// "<db>-wal.damaged-<UTC time>" and logs an error; none when there is no log or it is whole.
// A copy that cannot be made is said in the notice; the log itself is never touched.
std::optional<KeptLog> keep_damaged_log(const std::filesystem::path& db);

}  // namespace qx::adapters::sqlite
