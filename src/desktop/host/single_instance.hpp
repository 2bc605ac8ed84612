// SingleInstance: one running program per user and data folder: a lock file beside the data
// (so two starts never share the database and the vault) plus a Unix socket in the user's
// runtime folder (when that folder's path is too long for a socket address, an abstract socket
// named from a hash of the path, which only programs of the same user may speak to or answer
// on). The first start holds the lock and listens. A later window start hands its
// arguments and working directory to the first over the socket and ends once the first has
// answered that it took them; a later headless start is refused. A lock that is held while
// nobody answers within `answer_wait` (a stopped or hung holder) is never taken over, and the
// start is refused (NotAnswering): the lock is the kernel's, so it is free again the moment
// its holder is gone. The lock is taken even when the socket cannot be made.
//
//   auto si = SingleInstance::acquire({.lock_dir = data, .socket_dir = run}, Mode::HandOver, args,
//   cwd, cb); if (!si) { print(si.error().text); return 1; } if (!(*si)->primary()) return 0;   //
//   the running program was told
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/result.hpp"

namespace qx::desktop::host {

class SingleInstance {
 public:
  // Called on the listener's own thread for each later start.
  using OnSecond = std::function<void(std::vector<std::string> args, std::string cwd)>;

  struct Places {
    std::filesystem::path lock_dir;    // "instance.lock"
    std::filesystem::path socket_dir;  // "instance.sock"
    // How long a later start waits for a holder that has the lock to take its hand-over (it
    // may be between taking the lock and listening, or stopped).
    std::chrono::milliseconds answer_wait{3000};
    // How long one hand-over may take, from connecting to the holder's answer; a holder that
    // takes longer (stopped, hung) is not waited for again.
    std::chrono::milliseconds hand_over_wait{3000};
  };
  // HandOver: a later start tells the running one (the window). Exclusive: a later start is
  // refused (headless).
  enum class Mode { HandOver, Exclusive };

  struct Refused {
    enum class Why { Running, NotAnswering, Failed };
    Why why;
    std::string text;
  };

  static Result<std::unique_ptr<SingleInstance>, Refused> acquire(
      const Places& places, Mode mode, const std::vector<std::string>& args, const std::string& cwd,
      OnSecond on_second);
  ~SingleInstance();
  // primary: this start holds the lock; false when the running program was handed the start.
  bool primary() const { return primary_; }
  // listen_error: why a primary start cannot hear later starts (empty when it can).
  const std::string& listen_error() const { return listen_error_; }

 private:
  SingleInstance() = default;
  void listen_loop();
  bool primary_ = false;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  bool abstract_ = false;  // listening on the abstract socket named from socket_path_
  std::string listen_error_;
  OnSecond on_second_;
  std::thread thread_;
};

}  // namespace qx::desktop::host
