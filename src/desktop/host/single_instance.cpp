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

}  // namespace

Result<std::unique_ptr<SingleInstance>, std::string> SingleInstance::acquire(const std::filesystem::path& dir,
                                                                            const std::vector<std::string>& args,
                                                                            const std::string& cwd,
                                                                            OnSecond on_second) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->socket_path_ = dir / "instance.sock";
  sockaddr_un addr;
  if (!fill_address(addr, self->socket_path_)) return fail(std::string("the runtime folder's path is too long"));

  self->lock_fd_ = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (self->lock_fd_ < 0) return fail(errno_text("cannot open the instance lock"));
  if (::flock(self->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return fail(errno_text("cannot take the instance lock"));
    // Another start holds the lock: tell it and stand down.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(errno_text("cannot create a socket"));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return fail(errno_text("the running program does not answer"));
    }
    Json message = {{"args", args}, {"cwd", cwd}};
    const std::string text = to_compact(message);
    const ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(text.size())) return fail(std::string("could not reach the running program"));
    return self;
  }
  self->primary_ = true;
  self->on_second_ = std::move(on_second);
  ::unlink(self->socket_path_.c_str());  // a stale socket of an earlier run
  self->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (self->listen_fd_ < 0 || ::bind(self->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(self->listen_fd_, 8) != 0) {
    return fail(errno_text("cannot listen for later starts"));
  }
  ::chmod(self->socket_path_.c_str(), 0600);
  if (::pipe2(self->wake_, O_CLOEXEC) != 0) return fail(errno_text("cannot create a pipe"));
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
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 1 << 20) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    Json message = Json::parse(text, nullptr, false);
    if (!message.is_object() || !on_second_) continue;
    std::vector<std::string> args;
    if (message.contains("args") && message["args"].is_array()) {
      for (const auto& a : message["args"]) if (a.is_string()) args.push_back(a.get<std::string>());
    }
    std::string cwd = message.contains("cwd") && message["cwd"].is_string() ? message["cwd"].get<std::string>() : "";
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
  for (int fd : wake_) if (fd >= 0) ::close(fd);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace qx::desktop::host
