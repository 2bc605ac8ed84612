/*
 * Starts a child with its output on a pipe, reads that pipe against deadlines and reaps the child;
 * it also sizes crash tests to the machine. Reads gather in output_, and scanned_ marks where the
 * next unexamined line begins. Once wait has reaped the child it sets pid_ to -1, so nothing later
 * signals a pid the system may have reused. The pipe stays open until destruction, so output can
 * still be read after that.
 */
#include "testing/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace qx::testing {

// Resolved from the running binary, not the working directory: "/b/tests/t" with "../bin/app"
// gives "/b/bin/app".
std::string built_program(const std::string& relative_to_this_program) {
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path() / relative_to_this_program).lexically_normal().string();
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           std::map<std::string, std::string> env, const std::string& cwd,
                           bool merge_stderr) {
  if (!env.contains("PATH")) env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  // A program under test never asks the real update host.
  if (!env.contains("QX_UPDATE_CHECK")) env["QX_UPDATE_CHECK"] = "off";
  int fds[2];
  // O_CLOEXEC keeps the original pipe ends out of the child; the copies made by dup2 below lose
  // the flag and survive. On failure pid_ stays -1 and started() is false.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv_s = {program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argv_s, which must not change until the spawn is done.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (merge_stderr) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  // The child changes folder before it executes, so a relative `program` is looked up from `cwd`.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0)
    pid_ = pid;
  // The parent must close its write end as well: while it is open, reading never reaches EOF.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  out_fd_ = fds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
}

// Lines passed over are used up, though output() keeps them. With "A=1" and "B=2" waiting, asking
// for "B=" and then "A=" finds only the first.
std::optional<std::string> ChildProcess::read_line_starting(const std::string& prefix,
                                                            std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::size_t end;
    while ((end = output_.find('\n', scanned_)) != std::string::npos) {
      std::string line = output_.substr(scanned_, end - scanned_);
      scanned_ = end + 1;
      if (line.starts_with(prefix)) return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Checked after the buffered lines, so even a zero timeout finds a line that was already read.
    if (left.count() <= 0 || out_fd_ < 0) return std::nullopt;
    pollfd pfd{out_fd_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the deadline check decides.
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(out_fd_, buf, sizeof buf);
    // At EOF a last line without a newline stays in output_ but is not returned.
    if (n <= 0) return std::nullopt;
    output_.append(buf, static_cast<std::size_t>(n));
  }
}

const std::string& ChildProcess::read_all(std::chrono::milliseconds timeout) {
  read_line_starting(std::string(1, '\0'), timeout);  // no line starts with NUL: reads to EOF
  return output_;
}

// Exit code 3 gives 3 and death by SIGKILL gives -9. After a timeout pid_ is kept, so the caller
// can wait again; after a result, further calls give none.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::optional<int> ChildProcess::terminate(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  ::kill(pid_, SIGTERM);
  return wait(timeout);
}

int crash_kill_rounds(int fallback) {
  // The cores this process may run on (as nproc counts them), so `taskset` sizes it too.
  cpu_set_t set;
  const int cores = ::sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
  // With a fallback of 20, two cores give 5, four give 10 and eight give 20. The floor is capped
  // by the fallback, so 3 stays 3 on a small machine.
  const int sized =
      cores <= 0 || cores >= 8 ? fallback : std::max(std::min(fallback, 5), fallback * cores / 8);
  const char* v = std::getenv("QX_CRASH_KILLS");
  if (v == nullptr) return sized;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  // The whole text must be a number from 1 to 1000000: "12" counts, while "12x", "0" and an empty
  // value fall back to the scaled count.
  return end != v && *end == '\0' && n > 0 && n <= 1000000 ? static_cast<int>(n) : sized;
}

}  // namespace qx::testing
