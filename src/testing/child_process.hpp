// ChildProcess: runs a program with a chosen environment and reads its standard output line
// by line (tests and benchmarks that drive the real executable).
//
//   ChildProcess p("/path/quorvane-desktop", {"--headless"}, {{"HOME", home}});
//   auto line = p.read_line_starting("QX_LOOPBACK_URL=", std::chrono::seconds(10));
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qx::testing {

// built_program: a program of this build, given by its path relative to the running test
// program's folder. The build passes relative paths, not absolute ones, so a test's compile
// line is the same in every clone and the compiler cache serves one clone from another's.
std::string built_program(const std::string& relative_to_this_program);

class ChildProcess {
 public:
  // env: the whole environment of the child (PATH is added when missing, and QX_UPDATE_CHECK
  // "off" so that no started program checks for updates on the network). With merge_stderr
  // the child's standard error is read with its standard output.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               std::map<std::string, std::string> env, const std::string& cwd = "",
               bool merge_stderr = false);
  ~ChildProcess();  // SIGKILL if still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // read_line_starting: the first stdout line with this prefix, or none by the deadline or EOF.
  std::optional<std::string> read_line_starting(const std::string& prefix,
                                                std::chrono::milliseconds timeout);
  // output: everything read from stdout so far; read_all: the rest, up to EOF or the deadline.
  const std::string& output() const { return output_; }
  const std::string& read_all(std::chrono::milliseconds timeout);
  // terminate: SIGTERM, then the exit status (or -signal); none if it did not end in time.
  std::optional<int> terminate(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::optional<int> wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string output_;
  std::size_t scanned_ = 0;
};

// crash_kill_rounds: how many times a crash test kills its child: QX_CRASH_KILLS when it is a
// positive number (long runs outside CI, e.g. 1000; `fallback` itself for the full count on a
// small machine), else `fallback` scaled to the machine: the whole count on eight cores or more,
// an eighth of it per core below that, and never fewer than 5. Each round spawns and kills a
// process, which on two cores is most of what the crash tests cost.
int crash_kill_rounds(int fallback = 20);

}  // namespace qx::testing
