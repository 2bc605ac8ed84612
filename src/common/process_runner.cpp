/*
 * Starts other programs with posix_spawnp, looking them up on PATH, in two ways. One call captures
 * both output streams through pipes and waits for the exit code under a deadline. The other ties
 * the standard streams to /dev/null, watches the child for a short settling time and then leaves
 * it running. Both report a spawn error of ENOENT or EACCES as NotAvailable and other spawn errors
 * as Failed.
 */
#include "common/process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace qx {
namespace {

// Ends that are not open hold -1, which the destructor skips, so an early return closes just what
// is still open. An end closed by hand must be set back to -1, or its number would be closed
// twice.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
};

}  // namespace

Result<ProcessOutput, ProcessError> run_process(const std::string& program,
                                                const std::vector<std::string>& args,
                                                std::chrono::milliseconds timeout) {
  Pipe out, err;
  if (::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0) {
    return fail(ProcessError{ProcessError::Kind::Failed, std::strerror(errno)});
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // dup2 clears close-on-exec on the copy, so the child keeps 1 and 2 while the pipes' own
  // descriptors close at exec.
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    auto kind = rc == ENOENT || rc == EACCES ? ProcessError::Kind::NotAvailable
                                             : ProcessError::Kind::Failed;
    return fail(ProcessError{kind, program + ": " + std::strerror(rc)});
  }
  ::close(out.fd[1]);
  // While the parent held a write end, read could not report end of file and the loop below would
  // run to its deadline.
  out.fd[1] = -1;
  ::close(err.fd[1]);
  err.fd[1] = -1;

  ProcessOutput result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Both pipes are polled together: draining one first could leave the child blocked on the other
  // once it is full.
  pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  bool timed_out = false;
  while (open > 0) {
    // Worked out afresh each round, so steady output cannot extend the deadline: with a timeout of
    // 5000 ms and 1200 ms gone, poll waits at most 3800.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A hangup may come without POLLIN; the read then returns 0 and ends that stream.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // poll skips a negative descriptor; the Pipe still owns the real one and closes it.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  if (timed_out) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return fail(ProcessError{ProcessError::Kind::TimedOut, program + ": timed out"});
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit with code 3 gives 3; a death by signal gives -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Returns the exit code if the child ends while watched, or an empty optional if it is still
// running.
Result<std::optional<int>, ProcessError> launch_process(const std::string& program,
                                                        const std::vector<std::string>& args,
                                                        std::chrono::milliseconds settle) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // A group of its own: the signal that ends this program (Ctrl+C in its terminal) does not
  // take the user's viewer with it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    auto kind = rc == ENOENT || rc == EACCES ? ProcessError::Kind::NotAvailable
                                             : ProcessError::Kind::Failed;
    return fail(ProcessError{kind, program + ": " + std::strerror(rc)});
  }
  const auto deadline = std::chrono::steady_clock::now() + settle;
  // The child is checked before the clock, so even a zero settle looks once.
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return std::optional<int>(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    if (got < 0 && errno != EINTR)
      return fail(ProcessError{ProcessError::Kind::Failed, program + ": " + std::strerror(errno)});
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Waits for the child in the background so that it does not stay a zombie; pid is captured by
  // value because this call returns first.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::optional<int>();
}

}  // namespace qx
