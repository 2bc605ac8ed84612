// Helpers for the store's tests: a temporary folder, a keyed database in it, a runtime, and
// a way to wait for one operation.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "adapters/sqlite/db.hpp"
#include "common/runtime.hpp"

namespace qx::adapters::sqlite::testing {

inline constexpr std::string_view kKey =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
inline constexpr std::string_view kOtherKey =
    "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

// TempDir: a fresh folder removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("qx_store_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// wait: runs one operation on the runtime and waits for its result.
template <class T>
T wait(Runtime& rt, Task<T> task) {
  return boost::asio::co_spawn(rt.executor(), std::move(task), boost::asio::use_future).get();
}

// sql: runs statements directly on the handle's connection (setting up or inspecting rows).
inline void sql(const DbHandle& h, const std::string& text) {
  std::lock_guard lock(h.shared()->mutex);
  auto r = exec(h.shared()->db, text);
  ASSERT_TRUE(r) << r.error().text << "\n" << text;
}

// scalar: the first column of the first row as text ("NULL" for NULL or no row).
inline std::string scalar(const DbHandle& h, const std::string& text) {
  std::lock_guard lock(h.shared()->mutex);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h.shared()->db, text.c_str(), -1, &st, nullptr) != SQLITE_OK)
    return std::string("ERROR: ") + sqlite3_errmsg(h.shared()->db);
  std::string out = "NULL";
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  return out;
}

}  // namespace qx::adapters::sqlite::testing
