/*
 * Writes a shell script that logs its first argument to a file, which opened() reads back line by
 * line.
 */
#include "testing/fake_opener.hpp"

#include <unistd.h>

#include <atomic>
#include <fstream>

namespace qx::testing {

FakeOpener::FakeOpener() {
  // The pid separates processes; the counter separates instances within one.
  static std::atomic<int> n{0};
  dir_ = std::filesystem::temp_directory_path() /
         ("fake-opener-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
  std::filesystem::create_directories(dir_);
  const auto log = (dir_ / "opened.txt").string();
  {
    // The inner scope closes the stream, flushing the script before anything runs it.
    std::ofstream script(program());
    script << "#!/bin/sh\n"
           << "printf '%s\\n' \"$1\" >> '" << log << "'\n"
           << "case \"$1\" in *no-viewer*) exit 3 ;; esac\n"
           << "exit 0\n";
  }
  std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
}

FakeOpener::~FakeOpener() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::vector<std::string> FakeOpener::opened() const {
  std::vector<std::string> out;
  // Before the script first runs no log exists, giving an empty list.
  std::ifstream in(dir_ / "opened.txt");
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace qx::testing
