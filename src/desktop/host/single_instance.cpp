#include "desktop/host/single_instance.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "common/json.hpp"
#include "desktop/paths.hpp"

namespace qx::desktop::host {
namespace {

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

struct Address {
  sockaddr_un addr;
  socklen_t len = 0;
  bool abstract = false;
};

// abstract_name: the name of the socket in the abstract namespace that stands for `path`
// when the path is too long to bind: the SHA-256 of the path, so one folder always gives the
// same name and two folders never share one.
std::string abstract_name(const std::string& path) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(path.data(), path.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "quorvane-instance-";
  for (unsigned int i = 0; i < size; ++i) {
    name += kHex[digest[i] >> 4];
    name += kHex[digest[i] & 15];
  }
  return name;
}

// make_address: the socket at `path`, or, when the path is longer than a socket address holds,
// the abstract socket named from it (Linux; it has no file and goes with its last descriptor).
// Both starts on one folder compute the same address either way.
Address make_address(const std::filesystem::path& path) {
  Address a;
  std::memset(&a.addr, 0, sizeof a.addr);
  a.addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  if (p.size() < sizeof a.addr.sun_path) {
    std::memcpy(a.addr.sun_path, p.c_str(), p.size() + 1);
    a.len = sizeof a.addr;
    return a;
  }
  const std::string name = abstract_name(p);
  a.addr.sun_path[0] = '\0';
  std::memcpy(a.addr.sun_path + 1, name.data(), name.size());
  a.len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  a.abstract = true;
  return a;
}

// same_user: whether the process at the other end of `fd` runs as this user. An abstract
// socket has no folder rights to keep other users out, so both ends ask.
bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
         cred.uid == ::geteuid();
}

using Clock = std::chrono::steady_clock;

int ms_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// wait_for: polls `fd` for `events` until the deadline; false when it ran out.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, ms_left(deadline));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

enum class HandOver { Taken, NobodyListening, NoAnswer };

// hand_over: our arguments to the program listening on `addr`, which answers one byte once it
// has them. A holder that is stopped or busy never answers: every step is bounded by the
// deadline, so a later start is never left hanging on it, nor told it was heard when it was not.
HandOver hand_over(const Address& address, const std::vector<std::string>& args,
                   const std::string& cwd, Clock::time_point deadline) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return HandOver::NoAnswer;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // A full listen queue refuses at once (EAGAIN) rather than blocking: try again until the
  // deadline.
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&address.addr), address.len) != 0) {
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return HandOver::NobodyListening;
    if (ms_left(deadline) == 0) return HandOver::NoAnswer;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Another user's program listening under our name is not the holder: our arguments are not
  // its to read, and it cannot take the start.
  if (!same_user(fd)) return HandOver::NoAnswer;
  Json message = {{"args", args}, {"cwd", cwd}};
  const std::string owned = to_compact(message);
  std::string_view text = owned;
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && wait_for(fd, POLLOUT, deadline)) continue;
    return HandOver::NoAnswer;
  }
  ::shutdown(fd, SHUT_WR);
  char ack = 0;
  for (;;) {
    if (!wait_for(fd, POLLIN, deadline)) return HandOver::NoAnswer;
    const ssize_t n = ::recv(fd, &ack, 1, 0);
    if (n == 1) return HandOver::Taken;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return HandOver::NoAnswer;
  }
}

}  // namespace

Result<std::unique_ptr<SingleInstance>, SingleInstance::Refused> SingleInstance::acquire(
    const Places& places, Mode mode, const std::vector<std::string>& args, const std::string& cwd,
    OnSecond on_second) {
  auto failed = [](std::string text) {
    return fail(Refused{Refused::Why::Failed, std::move(text)});
  };
  make_private_dir(places.lock_dir);
  make_private_dir(places.socket_dir);
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->socket_path_ = places.socket_dir / "instance.sock";
  const auto lock_path = places.lock_dir / "instance.lock";
  self->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (self->lock_fd_ < 0) return failed(errno_text("cannot open the instance lock"));
  const Address address = make_address(self->socket_path_);
  self->abstract_ = address.abstract;

  // The holder may be between taking the lock and listening, or just ending: look again for a
  // while before giving up on it.
  const auto deadline = Clock::now() + places.answer_wait;
  for (;;) {
    if (::flock(self->lock_fd_, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK) return failed(errno_text("cannot take the instance lock"));
    if (mode == Mode::Exclusive) {
      return fail(Refused{Refused::Why::Running,
                          "another instance is already running on this data folder (lock " +
                              lock_path.string() + "); not starting a second one"});
    }
    const HandOver outcome = hand_over(address, args, cwd, Clock::now() + places.hand_over_wait);
    if (outcome == HandOver::Taken) return self;
    if (outcome == HandOver::NoAnswer || ms_left(deadline) == 0) {
      return fail(Refused{Refused::Why::NotAnswering,
                          "another instance holds the lock " + lock_path.string() +
                              " but did not take this start on " + self->socket_path_.string() +
                              "; not starting a second one on the same data"});
    }
    if (outcome == HandOver::NobodyListening)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(100, ms_left(deadline))));
  }
  self->primary_ = true;
  self->on_second_ = std::move(on_second);
  if (!address.abstract) ::unlink(self->socket_path_.c_str());  // a stale socket of an earlier run
  // Without a listener the lock is still ours: later starts then find nobody answering and
  // stand down, which is what protects the data.
  self->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (self->listen_fd_ < 0 ||
      ::bind(self->listen_fd_, reinterpret_cast<const sockaddr*>(&address.addr), address.len) !=
          0 ||
      ::listen(self->listen_fd_, 64) != 0 || ::pipe2(self->wake_, O_CLOEXEC) != 0) {
    self->listen_error_ = errno_text("cannot listen for later starts");
    if (self->listen_fd_ >= 0) ::close(self->listen_fd_);
    self->listen_fd_ = -1;
    return self;
  }
  if (!address.abstract) ::chmod(self->socket_path_.c_str(), 0600);
  self->thread_ = std::thread([raw = self.get()] { raw->listen_loop(); });
  return self;
}

// listen_loop: takes later starts, several at a time, each bounded in time, so that one that
// connects and sends nothing delays no other. Each is answered one byte once it was handled.
void SingleInstance::listen_loop() {
  constexpr std::size_t kClients = 16;
  constexpr auto kClientTime = std::chrono::seconds(2);
  struct Client {
    int fd;
    Clock::time_point deadline;
    std::string text;
  };
  std::vector<Client> clients;
  auto finish = [&](Client& c, bool complete) {
    if (complete && on_second_) {
      Json message = Json::parse(c.text, nullptr, false);
      if (message.is_object()) {
        std::vector<std::string> args;
        if (message.contains("args") && message["args"].is_array()) {
          for (const auto& a : message["args"])
            if (a.is_string()) args.push_back(a.get<std::string>());
        }
        std::string cwd = message.contains("cwd") && message["cwd"].is_string()
                              ? message["cwd"].get<std::string>()
                              : "";
        on_second_(std::move(args), std::move(cwd));
        [[maybe_unused]] auto n = ::send(c.fd, "1", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    }
    ::close(c.fd);
    c.fd = -1;
  };
  for (;;) {
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0},
                               {clients.size() < kClients ? listen_fd_ : -1, POLLIN, 0}};
    int timeout = -1;
    for (const auto& c : clients) {
      fds.push_back({c.fd, POLLIN, 0});
      const int left = ms_left(c.deadline);
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      Client& c = clients[i];
      if (fds[i + 2].revents) {
        char buf[4096];
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0 && c.text.size() < (1u << 20)) {
          c.text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
          finish(c, true);
        } else if (!(n < 0 && (errno == EAGAIN || errno == EINTR))) {
          finish(c, false);
        }
      }
      if (c.fd >= 0 && ms_left(c.deadline) == 0) finish(c, false);
    }
    std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
    if (fds[1].revents) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0 && !same_user(fd)) {
        ::close(fd);  // another user's program: not a start of ours
      } else if (fd >= 0) {
        clients.push_back({fd, Clock::now() + kClientTime, {}});
      }
    }
  }
  for (auto& c : clients) ::close(c.fd);
}

SingleInstance::~SingleInstance() {
  if (thread_.joinable()) {
    const char x = 1;
    [[maybe_unused]] auto n = ::write(wake_[1], &x, 1);
    thread_.join();
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    if (!abstract_) ::unlink(socket_path_.c_str());
  }
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace qx::desktop::host
