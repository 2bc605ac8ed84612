#include "telemetry/tracing.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "telemetry/capture.hpp"
#include "telemetry/file_writer.hpp"

namespace qx::telemetry {
namespace {

namespace fs = std::filesystem;

TEST(Tracing, AttachLogFileReportsFailuresThenWritesTheDailyFile) {
  auto base = fs::temp_directory_path() / ("qx_tracing_" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  LogCapture cap;

  attach_log_file(base / "before-init");  // no pipeline yet: nothing happens
  EXPECT_FALSE(fs::exists(base / "before-init"));

  init_tracing();
  std::ofstream(base / "a-file") << "x";
  attach_log_file(base / "a-file" / "logs");  // cannot be created under a regular file
  auto warn = cap.records_for("qx_telemetry");
  ASSERT_FALSE(warn.empty());
  EXPECT_EQ(warn.back()["level"], "WARN");
  EXPECT_EQ(warn.back()["fields"]["message"], "could not create the log directory");
  EXPECT_TRUE(warn.back()["fields"].contains("err"));

  attach_log_file(base / "logs");
  QX_INFO("qx_test::tracing", "after attach", {"secret", "password=hunter2"});
  auto file = base / "logs" / file_name_for(std::chrono::system_clock::now());
  std::string text;
  for (int i = 0; i < 200 && text.find("after attach") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(text.find("\"message\":\"log file attached\""), std::string::npos);
  EXPECT_NE(text.find("after attach"), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);  // log lines are scrubbed too
  fs::remove_all(base);
}

}  // namespace
}  // namespace qx::telemetry
