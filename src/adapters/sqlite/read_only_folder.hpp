// ReadOnlyFolder: for tests, one folder this user cannot write, for SQLite, while the object lives
// (tests may run as root, whom the folder's mode would not stop). The system calls of SQLite's
// own unix file layer are swapped for ones that fail as the kernel does on a folder without
// write permission: a file made in it (an open that would create a name not there yet) or a
// name removed from it fails with EACCES; files already there open, read and write as their own
// modes allow. Files outside the folder are not touched.
//
//   { ReadOnlyFolder folder(dir.path()); auto h = db::open(path, kKey); }
//
// One at a time per process; the calls are put back when it ends.
#pragma once

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace qx::adapters::sqlite::testing {

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::filesystem::path& folder) {
    folder_ = std::filesystem::weakly_canonical(folder).string() + "/";
    vfs_ = sqlite3_vfs_find("unix");
    for (auto& call : calls()) {
      call.original = vfs_->xGetSystemCall(vfs_, call.name);
      if (call.original != nullptr) vfs_->xSetSystemCall(vfs_, call.name, call.replacement);
    }
  }
  ~ReadOnlyFolder() {
    for (auto& call : calls())
      if (call.original != nullptr) vfs_->xSetSystemCall(vfs_, call.name, call.original);
    folder_.clear();
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

 private:
  struct Call {
    const char* name;
    sqlite3_syscall_ptr replacement;
    sqlite3_syscall_ptr original = nullptr;
  };

  // in_folder: whether `path` names an entry of the folder itself.
  static bool in_folder(const char* path) {
    std::error_code ec;
    const auto parent =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path).parent_path(), ec);
    return !ec && parent.string() + "/" == folder_;
  }

  static int open_in(const char* path, int flags, int mode) {
    struct stat st {};
    if ((flags & O_CREAT) != 0 && ::stat(path, &st) != 0 && in_folder(path)) {
      errno = EACCES;
      return -1;
    }
    return ::open(path, flags, mode);
  }
  static int unlink_in(const char* path) {
    if (in_folder(path)) {
      errno = EACCES;
      return -1;
    }
    return ::unlink(path);
  }

  static Call (&calls())[2] {
    static Call table[2] = {
        {"open", reinterpret_cast<sqlite3_syscall_ptr>(&open_in)},
        {"unlink", reinterpret_cast<sqlite3_syscall_ptr>(&unlink_in)},
    };
    return table;
  }

  static inline std::string folder_;
  sqlite3_vfs* vfs_ = nullptr;
};

}  // namespace qx::adapters::sqlite::testing
