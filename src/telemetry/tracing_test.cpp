#include "telemetry/tracing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
  QX_INFO("qx_test::tracing", "before attach");  // start-up lines come before the file
  std::ofstream(base / "a-file") << "x";
  attach_log_file(base / "a-file" / "logs");  // cannot be created under a regular file
  auto warn = cap.records_for("qx_telemetry");
  ASSERT_FALSE(warn.empty());
  EXPECT_EQ(warn.back()["level"], "WARN");
  EXPECT_EQ(warn.back()["fields"]["message"], "could not create the log directory");
  EXPECT_TRUE(warn.back()["fields"].contains("err"));

  const mode_t old_mask = ::umask(022);
  attach_log_file(base / "logs");
  ::umask(old_mask);
  QX_INFO("qx_test::tracing", "after attach", {"secret", "password=hunter2"});
  auto file = base / "logs" / file_name_for(std::chrono::system_clock::now());
  std::string text;
  // The bound only stops a broken build hanging: the writer may be slow on a loaded machine.
  for (int i = 0; i < 6000 && text.find("after attach") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto before = text.find("before attach"),
             attached = text.find("\"message\":\"log file attached\"");
  ASSERT_NE(before, std::string::npos) << text;
  ASSERT_NE(attached, std::string::npos);
  EXPECT_LT(before, attached);
  EXPECT_EQ(text.find("\"message\":\"before attach\"", before + 1),
            std::string::npos);  // written once
  EXPECT_NE(text.find("after attach"), std::string::npos);
  // The log is the user's alone, whatever the umask.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((base / "logs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);  // log lines are scrubbed too
  fs::remove_all(base);
}

}  // namespace
}  // namespace qx::telemetry
