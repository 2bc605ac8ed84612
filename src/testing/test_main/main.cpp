// The test programs' main. Each test process gets a temporary folder of its own (TMPDIR, which
// the programs it starts inherit), so tests that fill or clear a fixed folder under the system's
// temporary directory (the auditor's files, cleared at every sign-out) never meet a test
// process running beside them under `ctest -j`. The folder is named after the process, and the
// folders of processes that are gone (the crash tests' killed children) are swept at start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace {

constexpr std::string_view kPrefix = "qx-test-";

void sweep_folders_of_ended_processes(const std::filesystem::path& base) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kPrefix)) continue;
    const std::string rest = name.substr(kPrefix.size());
    const auto dash = rest.find('-');
    if (dash == std::string::npos || dash == 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(rest.c_str(), &end, 10);
    if (end != rest.c_str() + dash || pid <= 0) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH) {
      std::error_code gone;
      std::filesystem::remove_all(entry.path(), gone);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::filesystem::path base = tmpdir && *tmpdir ? tmpdir : "/tmp";
  sweep_folders_of_ended_processes(base);
  std::string dir =
      (base / (std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  const bool own = ::mkdtemp(dir.data()) != nullptr;
  if (own) ::setenv("TMPDIR", dir.c_str(), 1);
  ::testing::InitGoogleMock(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  if (own) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return rc;
}
