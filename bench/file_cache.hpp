// drop_from_cache: a file's pages out of the system's cache, so that the next read of it goes to
// the disk, as the first read after a reboot does.
//
//   qx::bench::drop_from_cache(path);   // then time the cold open
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace qx::bench {

inline void drop_from_cache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

}  // namespace qx::bench
