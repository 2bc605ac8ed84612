// Fuzz target of the write-ahead log reader: any bytes must never crash it, what it keeps and
// drops adds up within the log (what it keeps reads alone as the same, with nothing dropped),
// and the log read from its file a frame at a time reads as it does in memory.
//
//   build-fuzz/fuzz/wal_log_fuzz -max_total_time=60 fuzz/corpus/wal_log_fuzz
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "adapters/sqlite/wal_log.hpp"

namespace {

using qx::adapters::sqlite::LogReading;

bool same(const LogReading& a, const LogReading& b) {
  return a.bytes == b.bytes && a.page_size == b.page_size && a.frames == b.frames &&
         a.commits == b.commits && a.db_pages == b.db_pages &&
         a.frames_dropped == b.frames_dropped && a.commits_dropped == b.commits_dropped;
}

// Scratch: a folder of this process for the log's file, removed when it ends.
struct Scratch {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qx_wal_log_fuzz_" + std::to_string(::getpid()));
  Scratch() { std::filesystem::create_directories(dir); }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qx::adapters::sqlite;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const LogReading r = read_log(bytes);
  if (r.bytes != size) std::abort();
  if (!r.header_reads()) {
    if (r.frames != 0 || r.commits != 0 || r.frames_dropped != 0 || r.commits_dropped != 0)
      std::abort();
  } else {
    const std::uint64_t frame = 24 + r.page_size;
    const std::uint64_t started = (size - 32 + frame - 1) / frame;  // whole or cut short
    if (r.commits > r.frames || (r.frames > 0 && r.commits == 0)) std::abort();
    if ((r.frames > 0) != (r.db_pages > 0)) std::abort();
    if (r.frames + r.frames_dropped > started || r.commits_dropped > r.frames_dropped) std::abort();
    if (r.drops() != (r.frames_dropped > 0)) std::abort();
    if (r.frames > 0) {
      const LogReading kept = read_log(bytes.substr(0, 32 + r.frames * frame));
      if (kept.frames != r.frames || kept.commits != r.commits || kept.db_pages != r.db_pages ||
          kept.drops())
        std::abort();
    }
  }

  static const Scratch scratch;
  const std::filesystem::path db = scratch.dir / "log.db";
  {
    std::ofstream out(scratch.dir / "log.db-wal", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
  }
  const auto from_file = read_log_beside(db);
  if (!from_file || !same(*from_file, r)) std::abort();
  return 0;
}
