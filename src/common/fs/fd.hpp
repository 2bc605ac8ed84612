// Fd: a file descriptor closed when it goes.
//
//   Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
//   if (folder.fd < 0) ...
//   folder.reset(::openat(folder.fd, "sub", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
#pragma once

#include <unistd.h>

namespace qx {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(-1); }
  // reset: closes the descriptor held, and holds `f`.
  void reset(int f) {
    if (fd >= 0) ::close(fd);
    fd = f;
  }
  // release: the descriptor, no longer closed here.
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

}  // namespace qx
