// The real program, started headless in a throw-away home.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/json.hpp"
#include "common/text/utf8.hpp"
#include "testing/child_process.hpp"
#include "testing/headless_program.hpp"
#include "testing/loopback_http_server.hpp"

namespace qx::desktop {
namespace {

using namespace std::chrono_literals;

// merge_stderr: the log lines (standard error) are read with standard output.
testing::HeadlessProgram start_headless(const std::filesystem::path& home,
                                        const std::string& log_filter = "warn",
                                        bool merge_stderr = true) {
  return testing::start_headless(testing::built_program(QX_DESKTOP_EXE), home.string(),
                                 {{"QUORVANE_LOG", log_filter}}, merge_stderr);
}

TEST(Headless, StartsOnAFreshHomeAndAgain) {
  const auto home =
      std::filesystem::temp_directory_path() / ("qx_home_" + std::to_string(::getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  std::string first_info;
  for (int run = 0; run < 2; ++run) {
    auto s = start_headless(home);
    ASSERT_NE(s.port, 0) << "run " << run << " printed no URL line:\n" << s.process->output();
    EXPECT_EQ(s.token.size(), 64u);
    httplib::Client client("127.0.0.1", s.port);
    auto info = client.Post("/ipc/app_info", {{"X-Qx-Token", s.token}}, "", "application/json");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->status, 200);
    if (run == 0) first_info = info->body;
    EXPECT_EQ(info->body, first_info);
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The token never reaches the log.
    EXPECT_EQ(s.process->output().find(s.token), s.process->output().rfind(s.token));
    EXPECT_EQ(s.process->terminate(), 0);
  }
  std::filesystem::remove_all(home);
}

// Standard output is for the lines a script reads: the URL line first and alone; every log
// line, at the default level too, goes to standard error and the log file.
TEST(Headless, StandardOutputCarriesOnlyTheUrlLine) {
  const auto home =
      std::filesystem::temp_directory_path() / ("qx_stdout_home_" + std::to_string(::getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  testing::ChildProcess p(testing::built_program(QX_DESKTOP_EXE), {"--headless"},
                          {{"HOME", home.string()}, {"SENTRY_DSN", ""}}, home.string());
  ASSERT_TRUE(p.read_line_starting("QX_LOOPBACK_URL=", 20s)) << p.output();
  // Let the start-up finish (the log file is attached after the URL line), then end it.
  std::filesystem::path logs;
  for (int i = 0; i < 2400 && logs.empty(); ++i) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(home))
      if (e.path().filename().string().starts_with("quorvane-app.log")) logs = e.path();
    if (logs.empty()) std::this_thread::sleep_for(25ms);
  }
  EXPECT_EQ(p.terminate(), 0);
  const std::string out = p.read_all(30s);  // everything standard output carried
  EXPECT_TRUE(out.starts_with("QX_LOOPBACK_URL=")) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  ASSERT_FALSE(logs.empty()) << "no log file";
  std::ifstream in(logs);
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("\"level\":\"INFO\""), std::string::npos) << log.substr(0, 2000);
  EXPECT_EQ(log.find("\"level\":\"DEBUG\""), std::string::npos) << "debug is not the default";
  std::filesystem::remove_all(home);
}

TEST(Headless, RunsOnTheEncryptedStoreAndReopensItOnTheNextStart) {
  const auto home =
      std::filesystem::temp_directory_path() / ("qx_store_home_" + std::to_string(::getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  for (int run = 0; run < 2; ++run) {
    auto s = start_headless(home, "info");
    ASSERT_NE(s.port, 0) << s.process->output();
    // The URL line comes before the store opens: read the log until the state is chosen.
    for (int i = 0; i < 200; ++i) {
      auto line = s.process->read_line_starting("{", 10s);
      if (!line || line->find("durable store") != std::string::npos) break;
    }
    EXPECT_EQ(s.process->terminate(), 0);
    const std::string out = s.process->output();
    EXPECT_NE(out.find("durable store: SQLite (SQLCipher)"), std::string::npos) << out;
    EXPECT_EQ(out.find("falling back to stub state"), std::string::npos) << out;
    if (run == 1) {
      EXPECT_NE(out.find("no migrations to apply"), std::string::npos) << out;
    }
  }
  std::filesystem::path db;
  for (auto& e : std::filesystem::recursive_directory_iterator(home))
    if (e.path().filename() == "quorvane.db") db = e.path();
  ASSERT_FALSE(db.empty());
  std::ifstream in(db, std::ios::binary);
  char head[15] = {};
  in.read(head, sizeof head);
  EXPECT_NE(std::string(head, sizeof head), "SQLite format 3");
  std::filesystem::remove_all(home);
}

// A .env in a folder whose name is not UTF-8, with crash reports on: the "loaded .env" line
// carries the path, and every log line must stay readable for the crash-report bridge.
TEST(Headless, StartsFromAFolderNamedWithBytesThatAreNotUtf8) {
  qx::testing::LoopbackHttpServer crash_service;
  crash_service.on("POST", "/api/1/envelope/", {.status = 200, .body = R"({"id":"0"})"});
  crash_service.start();
  const std::string dsn =
      "http://0123456789abcdef0123456789abcdef@127.0.0.1:" + std::to_string(crash_service.port()) +
      "/1";
  const auto base =
      std::filesystem::temp_directory_path() / ("qx_bad_dir_" + std::to_string(::getpid()));
  std::filesystem::remove_all(base);
  const std::pair<const char*, std::string> classes[] = {
      {"overlong", "s3\xC0\x80"},
      {"surrogate", "s3\xED\xA0\x80"},
      {"F5..FF", "s3\xF5\xFF"},
      {"cut off", "s3\xF0\x9F\x98"},
  };
  for (const auto& [what, name] : classes) {
    const auto home = base / what;
    const auto dir = home / name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / ".env") << "QX_UNUSED_SETTING=1\n";
    testing::ChildProcess p(
        testing::built_program(QX_DESKTOP_EXE), {"--headless"},
        {{"HOME", home.string()}, {"QUORVANE_LOG", "info"}, {"SENTRY_DSN", dsn}}, dir.string(),
        /*merge_stderr=*/true);
    const auto url = p.read_line_starting("QX_LOOPBACK_URL=", 20s);
    EXPECT_TRUE(url) << what << ":\n" << p.output();
    EXPECT_EQ(p.terminate(), 0) << what;
    // The path reaches the log as well-formed JSON, its bad bytes as U+FFFD.
    bool seen = false;
    std::istringstream lines(p.output());
    for (std::string line; std::getline(lines, line);) {
      if (line.find("loaded .env") == std::string::npos) continue;
      const Json record = Json::parse(line, nullptr, false);
      ASSERT_TRUE(record.is_object()) << what << ": " << line;
      EXPECT_EQ(record["fields"]["path"], text::utf8_lossy((dir / ".env").string())) << what;
      seen = true;
    }
    EXPECT_TRUE(seen) << what << ":\n" << p.output();
  }
  std::filesystem::remove_all(base);
}

TEST(Headless, RefusesABadPort) {
  testing::ChildProcess p(testing::built_program(QX_DESKTOP_EXE), {"--headless", "--port", "70000"},
                          {{"HOME", "/tmp"}});
  EXPECT_EQ(p.wait(60s), 2);
}

}  // namespace
}  // namespace qx::desktop
