/*
 * Checks the level filter, the line format, the size cap and the GLib routing by writing records
 * and parsing the log file back. The tests build their own HostLog on a scratch folder, except the
 * last, which goes through the process-wide install and GLib's g_log.
 */
#include "desktop/host/host_log.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "common/json.hpp"

namespace qx::desktop::host {
namespace {

namespace fs = std::filesystem;
using telemetry::Level;

// The name depends on the process id alone, so tests in one process share the folder; it is
// removed on entry as well as on exit so that no test counts another's lines.
struct Dir {
  fs::path path = fs::temp_directory_path() / ("qx_host_log_" + std::to_string(::getpid()));
  Dir() { fs::remove_all(path); }
  ~Dir() { fs::remove_all(path); }
};

std::vector<Json> lines_of(const fs::path& file) {
  std::ifstream in(file);
  std::vector<Json> out;
  // Json::parse throws on a broken line, so a half-written record fails the test.
  for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
  return out;
}

TEST(HostLog, InfoAndAboveWithTheWindowWebViewAndHttpLibrariesHeldToWarnings) {
  struct Case {
    Level level;
    const char* target;
    bool kept;
  };
  const Case cases[] = {
      {Level::Info, "GLib-GIO", true}, {Level::Debug, "GLib-GIO", false},
      {Level::Info, "Gtk", false},     {Level::Warn, "Gtk", true},
      {Level::Info, "Gdk", false},     {Level::Error, "WebKit", true},
      {Level::Info, "WebKit", false},  {Level::Info, "libsoup", false},
      {Level::Warn, "libsoup", true},  {Level::Info, "quorvane-web", true},
  };
  for (const auto& c : cases) EXPECT_EQ(HostLog::enabled(c.level, c.target), c.kept) << c.target;

  Dir dir;
  std::FILE* console = std::tmpfile();
  HostLog log(dir.path, console);
  log.write(Level::Info, "Gtk", "dropped");
  // Carries a token-like value, so the same record shows both that a Gtk warning is kept and that
  // its text is scrubbed.
  log.write(Level::Warn, "Gtk", "Theme parsing error token=abc.def.ghi");
  ASSERT_TRUE(log.file());
  EXPECT_EQ(log.file()->filename(), "quorvane-host.log");
  auto lines = lines_of(*log.file());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["level"], "WARN");
  EXPECT_EQ(lines[0]["target"], "Gtk");
  EXPECT_EQ(lines[0]["fields"]["message"].get<std::string>().find("abc.def.ghi"), std::string::npos)
      << "scrubbed";
  EXPECT_TRUE(lines[0]["timestamp"].get<std::string>().ends_with("Z"));
  // A stream that was written to must be repositioned before it is read.
  std::rewind(console);
  char buf[512] = {};
  ASSERT_NE(std::fgets(buf, sizeof buf, console), nullptr);
  EXPECT_EQ(Json::parse(buf), lines[0]) << "the same line on the console";
  std::fclose(console);
  struct stat st {};
  ASSERT_EQ(::stat(log.file()->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(HostLog, TheFileIsReplacedRatherThanGrowingPast40000Bytes) {
  Dir dir;
  HostLog log(dir.path, nullptr);
  const std::string filler(300, 'x');
  for (int i = 0; i < 400; ++i) {
    log.write(Level::Info, "GLib", "line " + std::to_string(i) + " " + filler);
    // The size can be checked after each call because the log writes straight to its descriptor,
    // with no buffer to flush.
    EXPECT_LE(fs::file_size(*log.file()), HostLog::kMaxFileBytes) << i;
  }
  auto lines = lines_of(*log.file());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["fields"]["message"].get<std::string>().substr(0, 9), "line 399 ");
  EXPECT_NE(lines.front()["fields"]["message"].get<std::string>().substr(0, 7), "line 0 ")
      << "the old file was replaced";
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path)) ++files;
  EXPECT_EQ(files, 1u) << "nothing is archived";
  // A later run appends to what the last one left.
  const auto before = lines.size();
  // Opened while the first log still holds the file: the constructor appends and does not
  // truncate, so the earlier lines stay.
  HostLog again(dir.path, nullptr);
  again.write(Level::Info, "GLib", "next run");
  EXPECT_EQ(lines_of(*log.file()).size(), before + 1);
}

TEST(HostLog, GlibRecordsReachItOnceInstalled) {
  Dir dir;
  // Has to be the first install in the process, as a later call ignores its folder.
  HostLog& log = HostLog::install(dir.path);
  g_log("Gtk", G_LOG_LEVEL_WARNING, "%s", "a widget warning");
  // A GLib message maps to info, which is below what Gtk may log, so two of the three records
  // remain.
  g_log("Gtk", G_LOG_LEVEL_MESSAGE, "%s", "a widget message");
  g_log("GLib-GIO", G_LOG_LEVEL_MESSAGE, "%s", "a gio message");
  auto lines = lines_of(*log.file());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["target"], "Gtk");
  EXPECT_EQ(lines[0]["fields"]["message"], "a widget warning");
  EXPECT_EQ(lines[1]["target"], "GLib-GIO");
  EXPECT_EQ(lines[1]["level"], "INFO");
  EXPECT_EQ(&HostLog::install(std::nullopt), &log) << "one per process";
}

}  // namespace
}  // namespace qx::desktop::host
