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
#include <optional>

#include "common/json.hpp"
#include "desktop/paths.hpp"

namespace qx::desktop::host {
namespace {

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

struct Address {
  sockaddr_un addr;
  socklen_t len = 0;
};

// Folder: an open folder of this user's alone, and the path it was opened by.
struct Folder {
  int fd = -1;
  std::filesystem::path path;
};

// socket_folder: `dir` as open_private_dir takes it, left 0700 (the user's rights included: the
// socket is made in it).
Result<int, std::string> socket_folder(const std::filesystem::path& dir) {
  const int fd = QX_TRY(open_private_dir(dir));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) == 0700) return fd;
  if (::fchmod(fd, 0700) == 0) return fd;
  std::string refused = errno_text(("cannot keep " + dir.string() + " to this user").c_str());
  ::close(fd);
  return fail(std::move(refused));
}

// choose_folder: the first of `dirs` that socket_folder takes; none (fd -1) when it takes
// none, and then the reason for each in `why`.
Folder choose_folder(const std::vector<std::filesystem::path>& dirs, std::string& why) {
  std::string reasons;
  for (const auto& dir : dirs) {
    auto fd = socket_folder(dir);
    if (fd) return {*fd, dir};
    reasons += (reasons.empty() ? "" : "; ") + fd.error();
  }
  why = dirs.empty() ? "no folder was given" : reasons;
  return {};
}

// address_in: the socket `name` in `folder`, reached through the folder's descriptor
// ("/proc/self/fd/N/<name>", which always fits a socket address) so that it is the folder that
// was checked whatever its path; without /proc, by the folder's path when that fits. None when
// neither does.
std::optional<Address> address_in(const Folder& folder, const std::string& name) {
  Address a;
  std::memset(&a.addr, 0, sizeof a.addr);
  a.addr.sun_family = AF_UNIX;
  a.len = sizeof a.addr;
  const std::string by_fd = "/proc/self/fd/" + std::to_string(folder.fd);
  struct stat opened {};
  struct stat through {};
  if (::fstat(folder.fd, &opened) == 0 && ::stat(by_fd.c_str(), &through) == 0 &&
      opened.st_dev == through.st_dev && opened.st_ino == through.st_ino) {
    const std::string p = by_fd + "/" + name;
    std::memcpy(a.addr.sun_path, p.c_str(), p.size() + 1);
    return a;
  }
  const std::string p = (folder.path / name).string();
  if (p.size() >= sizeof a.addr.sun_path) return std::nullopt;
  std::memcpy(a.addr.sun_path, p.c_str(), p.size() + 1);
  return a;
}

// same_user: whether the process at the other end of `fd` runs as this user. The folder keeps
// other users out, but root passes every folder's rights, and a folder may have been open to
// others before it was narrowed: both ends ask all the same.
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

std::string SingleInstance::socket_name(const std::filesystem::path& lock_dir) {
  std::error_code ec;
  auto key = std::filesystem::canonical(lock_dir, ec);
  if (ec) key = lock_dir.lexically_normal();
  const std::string path = key.string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(path.data(), path.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "instance-";
  for (unsigned int i = 0; i < std::min(size, 16u); ++i) {
    name += kHex[digest[i] >> 4];
    name += kHex[digest[i] & 15];
  }
  return name + ".sock";
}

std::filesystem::path SingleInstance::user_tmp_dir() {
  return "/tmp/quorvane-" + std::to_string(::geteuid());
}

Result<std::unique_ptr<SingleInstance>, SingleInstance::Refused> SingleInstance::acquire(
    const Places& places, Mode mode, const std::vector<std::string>& args, const std::string& cwd,
    OnSecond on_second) {
  auto failed = [](std::string text) {
    return fail(Refused{Refused::Why::Failed, std::move(text)});
  };
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  std::string no_folder;  // why no folder holds the socket
  const Folder folder = choose_folder(places.socket_dirs, no_folder);
  self->dir_fd_ = folder.fd;
  // The lock is beside the data, or in the socket's folder when there is no data folder.
  std::filesystem::path lock_path;
  if (!places.lock_dir.empty()) {
    make_private_dir(places.lock_dir);
    lock_path = places.lock_dir / "instance.lock";
    self->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  } else if (folder.fd >= 0) {
    lock_path = folder.path / "instance.lock";
    self->lock_fd_ =
        ::openat(folder.fd, "instance.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  } else {
    return failed("no folder of this user's alone holds the instance lock (" + no_folder + ")");
  }
  if (self->lock_fd_ < 0) return failed(errno_text("cannot open the instance lock"));
  std::optional<Address> address;
  if (folder.fd >= 0) {
    self->socket_name_ = socket_name(places.lock_dir.empty() ? folder.path : places.lock_dir);
    self->socket_path_ = folder.path / self->socket_name_;
    address = address_in(folder, self->socket_name_);
    if (!address) no_folder = self->socket_path_.string() + ": too long for a socket address";
  }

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
    const HandOver outcome =
        address ? hand_over(*address, args, cwd, Clock::now() + places.hand_over_wait)
                : HandOver::NoAnswer;
    if (outcome == HandOver::Taken) return self;
    if (outcome == HandOver::NoAnswer || ms_left(deadline) == 0) {
      const std::string on =
          address ? " on " + self->socket_path_.string() : " (" + no_folder + ")";
      return fail(Refused{Refused::Why::NotAnswering,
                          "another instance holds the lock " + lock_path.string() +
                              " but did not take this start" + on +
                              "; not starting a second one on the same data"});
    }
    if (outcome == HandOver::NobodyListening)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(100, ms_left(deadline))));
  }
  self->primary_ = true;
  self->on_second_ = std::move(on_second);
  // Without a listener the lock is still ours: later starts then find nobody answering and
  // stand down, which is what protects the data.
  if (!address) {
    self->listen_error_ = "cannot listen for later starts: " + no_folder;
    self->socket_path_.clear();
    return self;
  }
  // A socket left by an earlier run: the lock is ours, so nothing listens on it.
  ::unlinkat(self->dir_fd_, self->socket_name_.c_str(), 0);
  self->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (self->listen_fd_ < 0 ||
      ::bind(self->listen_fd_, reinterpret_cast<const sockaddr*>(&address->addr), address->len) !=
          0 ||
      ::listen(self->listen_fd_, 64) != 0 || ::pipe2(self->wake_, O_CLOEXEC) != 0) {
    self->listen_error_ = errno_text("cannot listen for later starts");
    if (self->listen_fd_ >= 0) ::close(self->listen_fd_);
    self->listen_fd_ = -1;
    return self;
  }
  ::fchmodat(self->dir_fd_, self->socket_name_.c_str(), 0600, 0);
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
  // The socket goes while the lock is still held, so a later holder's socket is never taken.
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlinkat(dir_fd_, socket_name_.c_str(), 0);
  }
  if (dir_fd_ >= 0) ::close(dir_fd_);
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace qx::desktop::host
