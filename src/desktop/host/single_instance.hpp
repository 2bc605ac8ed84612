// SingleInstance: one running program per user: a lock file plus a Unix socket in the user's
// runtime folder. The first start holds the lock and listens; a later start finds the lock
// taken, hands its arguments and working directory to the first over the socket, and ends.
//
//   auto si = SingleInstance::acquire(dir, args, cwd, [&](auto args, auto cwd) { ... });
//   if (si && !(*si)->primary()) return 0;   // the running program was told
#pragma once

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

  static Result<std::unique_ptr<SingleInstance>, std::string> acquire(const std::filesystem::path& dir,
                                                                     const std::vector<std::string>& args,
                                                                     const std::string& cwd, OnSecond on_second);
  ~SingleInstance();
  bool primary() const { return primary_; }

 private:
  SingleInstance() = default;
  void listen_loop();
  bool primary_ = false;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  OnSecond on_second_;
  std::thread thread_;
};

}  // namespace qx::desktop::host
