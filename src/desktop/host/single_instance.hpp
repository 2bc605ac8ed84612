// SingleInstance: one running program per user and data folder: a lock file beside the data
// (so two starts never share the database and the vault) plus a Unix socket in a folder of this
// user's alone. That folder is the first of `socket_dirs` that is, or is made, a folder owned by
// this user with no rights for group or others (a symbolic link, a file or another user's folder
// is passed over), so another user can neither take the socket's place first nor listen in it.
// The socket is named from a hash of the lock folder's path, so data folders that share a runtime
// folder keep apart, and it is bound and reached through the folder's open descriptor, so a
// folder's path of any length holds it. Both ends still make sure the other runs as this user.
// The first start holds the lock and listens. A later window start hands its arguments and
// working directory to the first over the socket and ends once the first has answered that it
// took them; a later headless start is refused. A lock that is held while nobody answers within
// `answer_wait` (a stopped or hung holder) is never taken over, and the start is refused
// (NotAnswering): the lock is the kernel's, so it is free again the moment its holder is gone.
// The lock is taken even when the socket cannot be made.
//
//   auto si = SingleInstance::acquire({.lock_dir = data, .socket_dirs = {run, cache}},
//                                     Mode::HandOver, args, cwd, cb);
//   if (!si) { print(si.error().text); return 1; }
//   if (!(*si)->primary()) return 0;  // the running program was told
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
    // The folder of "instance.lock" (the data folder); empty: the socket's folder.
    std::filesystem::path lock_dir;
    // Where the socket may be, the first usable one taken: each start on the same folders
    // passes over the same ones, so all of them meet in one folder.
    std::vector<std::filesystem::path> socket_dirs;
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
  // socket_name: the socket's file name in its folder for the lock folder `lock_dir`:
  // "instance-" and the first 16 bytes of the SHA-256 of the folder's canonical path, in
  // hexadecimal, then ".sock". Two builds of the program must agree on it to hand over.
  static std::string socket_name(const std::filesystem::path& lock_dir);
  // user_tmp_dir: the socket's folder of last resort, "/tmp/quorvane-<uid>".
  static std::filesystem::path user_tmp_dir();

  ~SingleInstance();
  // primary: this start holds the lock; false when the running program was handed the start.
  bool primary() const { return primary_; }
  // listen_error: why a primary start cannot hear later starts (empty when it can).
  const std::string& listen_error() const { return listen_error_; }
  // socket_path: where a primary start listens (empty when no folder would hold the socket).
  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  SingleInstance() = default;
  void listen_loop();
  bool primary_ = false;
  int lock_fd_ = -1;
  int dir_fd_ = -1;  // the socket's folder
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::string socket_name_;
  std::filesystem::path socket_path_;
  std::string listen_error_;
  OnSecond on_second_;
  std::thread thread_;
};

}  // namespace qx::desktop::host
