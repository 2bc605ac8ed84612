// The real program, headless, under hostile local callers: a body nested deep enough to
// exhaust a recursive copy, and more idle connections than its descriptor limit allows.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "common/json.hpp"
#include "testing/child_process.hpp"
#include "testing/headless_program.hpp"

namespace qx::desktop {
namespace {

using namespace std::chrono_literals;

class HeadlessUnderLoad : public ::testing::Test {
 protected:
  // Starts the program with at most `fds` descriptors, as `ulimit -n` would.
  void start(int fds) {
    home_ =
        std::filesystem::temp_directory_path() / ("qx_limits_home_" + std::to_string(::getpid()));
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
    program_ = testing::await_url(std::make_unique<testing::ChildProcess>(
        "/bin/sh",
        std::vector<std::string>{"-c",
                                 "ulimit -n " + std::to_string(fds) + " && exec \"$0\" --headless",
                                 testing::built_program(QX_DESKTOP_EXE)},
        std::map<std::string, std::string>{{"HOME", home_.string()}, {"SENTRY_DSN", ""}},
        home_.string()));
    ASSERT_NE(program_.port, 0) << program_.process->output();
  }
  void TearDown() override {
    if (program_.process) {
      EXPECT_EQ(program_.process->terminate(), 0) << "the program did not end cleanly";
    }
    std::filesystem::remove_all(home_);
  }
  httplib::Result post(const std::string& command, const std::string& body) {
    return program_.post(command, body);
  }

  std::filesystem::path home_;
  testing::HeadlessProgram program_;
};

TEST_F(HeadlessUnderLoad, ADeepBodyIsAnsweredAndTheProgramLives) {
  start(1024);
  const std::string deep = std::string(55000, '[') + std::string(55000, ']');
  for (const char* command : {"screen_scale_set", "update_pending"}) {
    auto res = post(command, "{\"multiplier\":" + deep + "}");
    ASSERT_TRUE(res) << command << ": " << program_.process->output();
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(Json::parse(res->body), Json("the request body nests deeper than 128 levels"));
  }
  auto info = post("app_info", "{}");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200);
}

TEST_F(HeadlessUnderLoad, ManyIdleConnectionsBeyondTheDescriptorLimit) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  // At the descriptor limit the sanitizer runtime cannot open the pipes it probes memory and
  // starts its symbolizer with, and reports a bad vptr it could not read; the normal suite
  // runs it.
  GTEST_SKIP() << "not run in the sanitizer build (its runtime needs descriptors of its own)";
#endif
#endif
  // This process needs more descriptors than the program gets.
  rlimit lim{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
  if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < 1400)
    GTEST_SKIP() << "descriptor limit too low";
  lim.rlim_cur = 1400;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lim), 0);
  start(1024);
  std::vector<int> idle;
  for (int i = 0; i < 1200; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(program_.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0)
        << "connection " << i;
    idle.push_back(fd);
  }
  for (int round = 0; round < 3; ++round) {
    auto info = post("app_info", "{}");
    ASSERT_TRUE(info) << "round " << round << ": " << httplib::to_string(info.error());
    EXPECT_EQ(info->status, 200);
  }
  for (int fd : idle) ::close(fd);
}

}  // namespace
}  // namespace qx::desktop
