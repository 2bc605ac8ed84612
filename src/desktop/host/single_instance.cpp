#include "desktop/host/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/json.hpp"
#include "desktop/paths.hpp"

namespace qx::desktop::host {
namespace {

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool fill_address(sockaddr_un& addr, const std::filesystem::path& path) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  if (p.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return true;
}

// hand_over: our arguments to the program listening on `addr`; false when nobody answers.
bool hand_over(const sockaddr_un& addr, const std::vector<std::string>& args,
               const std::string& cwd) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  Json message = {{"args", args}, {"cwd", cwd}};
  const std::string text = to_compact(message);
  const ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
  return n == static_cast<ssize_t>(text.size());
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
  sockaddr_un addr;
  if (!fill_address(addr, self->socket_path_))
    return failed("the runtime folder's path is too long");
  const auto lock_path = places.lock_dir / "instance.lock";
  self->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (self->lock_fd_ < 0) return failed(errno_text("cannot open the instance lock"));

  // The holder may be between taking the lock and listening, or just ending: look again for a
  // while before giving up on it.
  const auto deadline = std::chrono::steady_clock::now() + places.answer_wait;
  for (;;) {
    if (::flock(self->lock_fd_, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK) return failed(errno_text("cannot take the instance lock"));
    if (mode == Mode::Exclusive) {
      return fail(Refused{Refused::Why::Running,
                          "another instance is already running on this data folder (lock " +
                              lock_path.string() + "); not starting a second one"});
    }
    if (hand_over(addr, args, cwd)) return self;
    if (std::chrono::steady_clock::now() >= deadline) {
      return fail(Refused{Refused::Why::NotAnswering,
                          "another instance holds the lock " + lock_path.string() +
                              " but does not answer on " + self->socket_path_.string() +
                              "; not starting a second one on the same data"});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  self->primary_ = true;
  self->on_second_ = std::move(on_second);
  ::unlink(self->socket_path_.c_str());  // a stale socket of an earlier run
  // Without a listener the lock is still ours: later starts then find nobody answering and
  // stand down, which is what protects the data.
  self->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (self->listen_fd_ < 0 ||
      ::bind(self->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(self->listen_fd_, 8) != 0 || ::pipe2(self->wake_, O_CLOEXEC) != 0) {
    self->listen_error_ = errno_text("cannot listen for later starts");
    if (self->listen_fd_ >= 0) ::close(self->listen_fd_);
    self->listen_fd_ = -1;
    return self;
  }
  ::chmod(self->socket_path_.c_str(), 0600);
  self->thread_ = std::thread([raw = self.get()] { raw->listen_loop(); });
  return self;
}

void SingleInstance::listen_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 1 << 20)
      text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    Json message = Json::parse(text, nullptr, false);
    if (!message.is_object() || !on_second_) continue;
    std::vector<std::string> args;
    if (message.contains("args") && message["args"].is_array()) {
      for (const auto& a : message["args"])
        if (a.is_string()) args.push_back(a.get<std::string>());
    }
    std::string cwd = message.contains("cwd") && message["cwd"].is_string()
                          ? message["cwd"].get<std::string>()
                          : "";
    on_second_(std::move(args), std::move(cwd));
  }
}

SingleInstance::~SingleInstance() {
  if (thread_.joinable()) {
    const char x = 1;
    [[maybe_unused]] auto n = ::write(wake_[1], &x, 1);
    thread_.join();
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace qx::desktop::host
