// FullDisk: for tests, the disk under one folder is full for SQLite while the object lives. The
// system calls of SQLite's own unix file layer are swapped for ones that fail as the kernel does
// on a full disk: a write that needs a block the file does not have yet (past the end of the
// file, or into a hole: the write-ahead log growing, its index being made, the database taking
// a new page) fails with ENOSPC; a write over bytes the file already holds, every read and
// everything else go through. Files outside the folder are not touched.
//
//   { FullDisk full(dir.path()); auto h = db::open(path, kKey); }   // as on a full disk
//
// One at a time per process; the calls are put back when it ends.
#pragma once

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

namespace qx::adapters::sqlite::testing {

class FullDisk {
 public:
  explicit FullDisk(const std::filesystem::path& folder) {
    folder_ = std::filesystem::weakly_canonical(folder).string() + "/";
    vfs_ = sqlite3_vfs_find("unix");
    for (auto& call : calls()) {
      call.original = vfs_->xGetSystemCall(vfs_, call.name);
      if (call.original != nullptr) vfs_->xSetSystemCall(vfs_, call.name, call.replacement);
    }
  }
  ~FullDisk() {
    for (auto& call : calls())
      if (call.original != nullptr) vfs_->xSetSystemCall(vfs_, call.name, call.original);
    folder_.clear();
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  struct Call {
    const char* name;
    sqlite3_syscall_ptr replacement;
    sqlite3_syscall_ptr original = nullptr;
  };

  // needs_room: whether a write of `n` bytes at `offset` to `fd` needs blocks the file does not
  // hold, for a file under the folder.
  static bool needs_room(int fd, off_t offset, size_t n) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t len = ::readlink(link, target, sizeof target - 1);
    if (len <= 0) return false;
    if (std::string(target, static_cast<std::size_t>(len)).rfind(folder_, 0) != 0) return false;
    struct stat st {};
    if (n == 0 || ::fstat(fd, &st) != 0) return false;
    // The bytes the file's blocks hold (a whole block each, also where the file ends inside it).
    const off_t held = static_cast<off_t>(st.st_blocks) * 512;
    return offset + static_cast<off_t>(n) > held;
  }

  static ssize_t full_pwrite(int fd, const void* buf, size_t n, off_t offset) {
    if (needs_room(fd, offset, n)) {
      errno = ENOSPC;
      return -1;
    }
    return ::pwrite(fd, buf, n, offset);
  }
  static ssize_t full_pwrite64(int fd, const void* buf, size_t n, off64_t offset) {
    if (needs_room(fd, static_cast<off_t>(offset), n)) {
      errno = ENOSPC;
      return -1;
    }
    return ::pwrite64(fd, buf, n, offset);
  }
  static ssize_t full_write(int fd, const void* buf, size_t n) {
    if (needs_room(fd, ::lseek(fd, 0, SEEK_CUR), n)) {
      errno = ENOSPC;
      return -1;
    }
    return ::write(fd, buf, n);
  }
  static int full_fallocate(int fd, off_t offset, off_t n) {
    return needs_room(fd, offset, static_cast<size_t>(n)) ? ENOSPC
                                                          : ::posix_fallocate(fd, offset, n);
  }

  static Call (&calls())[4] {
    static Call table[4] = {
        {"pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&full_pwrite)},
        {"pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&full_pwrite64)},
        {"write", reinterpret_cast<sqlite3_syscall_ptr>(&full_write)},
        {"fallocate", reinterpret_cast<sqlite3_syscall_ptr>(&full_fallocate)},
    };
    return table;
  }

  static inline std::string folder_;
  sqlite3_vfs* vfs_ = nullptr;
};

}  // namespace qx::adapters::sqlite::testing
