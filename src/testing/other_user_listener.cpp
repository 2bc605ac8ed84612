/*
 * Forks a child that changes to kUid, listens on Unix sockets and reports its number of callers as
 * its exit status. Two pipes join the processes: the child writes a byte to `ready` once all
 * sockets listen, and the parent closes its end of `stop` to end the child. callers() does that
 * and reaps it; the destructor kills a child that is still there.
 */
#include "testing/other_user_listener.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace qx::testing {
namespace {

struct Address {
  sockaddr_un addr{};
  socklen_t len = 0;
  bool abstract = false;
};

}  // namespace

OtherUserListener::OtherUserListener(const std::filesystem::path& dir,
                                     const std::vector<std::string>& names) {
  // Everything the child needs is made here: after fork it only makes system calls.
  std::vector<Address> addresses;
  for (const auto& name : names) {
    Address a;
    a.addr.sun_family = AF_UNIX;
    a.abstract = name.starts_with('@');
    const std::string text = a.abstract ? name.substr(1) : name;
    // The spare byte is for the leading zero of an abstract name or the closing zero of a path.
    if (text.size() + 1 >= sizeof a.addr.sun_path) return;
    std::memcpy(a.addr.sun_path + (a.abstract ? 1 : 0), text.data(), text.size());
    // An abstract name extends to the given length, zeros included, so `@ab` must count just its
    // zero byte and two letters. A path ends at its zero byte, so the full size will do.
    a.len = a.abstract ? static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size())
                       : static_cast<socklen_t>(sizeof a.addr);
    addresses.push_back(a);
  }
  const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int ready[2], stop[2];
  if (folder < 0 || ::pipe2(ready, O_CLOEXEC) != 0) {
    if (folder >= 0) ::close(folder);
    return;
  }
  if (::pipe2(stop, O_CLOEXEC) != 0) {
    ::close(folder);
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  std::vector<pollfd> fds(addresses.size() + 1);
  pid_ = ::fork();
  // The child must close its copy of stop[1], or the parent's close would never show up on
  // stop[0].
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(stop[1]);
    // The order matters: the folder is entered first, so the names resolve from it, and the group
    // changes before the user, since the right to change it goes with root.
    if (::fchdir(folder) != 0 || ::setgid(kUid) != 0 || ::setuid(kUid) != 0) ::_exit(100);
    fds[0] = {stop[0], POLLIN, 0};
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      const Address& a = addresses[i];
      // bind fails on a path that exists, even a leftover socket file.
      if (!a.abstract) ::unlink(a.addr.sun_path);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) != 0 ||
          ::listen(fd, 16) != 0)
        ::_exit(101);
      fds[i + 1] = {fd, POLLIN, 0};
    }
    if (::write(ready[1], "r", 1) != 1) ::_exit(102);
    int callers = 0;
    for (;;) {
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      // Callers that came before the stop are counted.
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        const int c = ::accept(fds[i].fd, nullptr, nullptr);
        if (c < 0) continue;
        ++callers;
        [[maybe_unused]] auto n = ::send(c, "1", 1, MSG_NOSIGNAL);
        ::close(c);
      }
      // Statuses from 100 up mean a failed setup, so the count is capped: 150 callers are reported
      // as 99.
      if (fds[0].revents) ::_exit(callers > 99 ? 99 : callers);
    }
  }
  ::close(folder);
  ::close(ready[1]);
  ::close(stop[0]);
  stop_ = stop[1];
  char r = 0;
  // If the child exits before its byte, read returns 0, as the parent has already closed its own
  // copy of ready[1].
  listening_ = pid_ > 0 && ::read(ready[0], &r, 1) == 1;
  ::close(ready[0]);
}

int OtherUserListener::callers() {
  if (pid_ <= 0) return -1;
  ::close(stop_);  // the child sees its end of the pipe close
  stop_ = -1;
  int status = 0;
  const bool ended = ::waitpid(pid_, &status, 0) == pid_;
  pid_ = -1;
  return ended && WIFEXITED(status) && WEXITSTATUS(status) < 100 ? WEXITSTATUS(status) : -1;
}

OtherUserListener::~OtherUserListener() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (stop_ >= 0) ::close(stop_);
}

}  // namespace qx::testing
