#include "common/fs/durable_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "common/fs/fd.hpp"
#include "common/uuid.hpp"

namespace qx::durable {
namespace {

namespace stdfs = std::filesystem;

std::string error_text(int error) {
  std::array<char, 256> buf{};
  return ::strerror_r(error, buf.data(), buf.size());
}

stdfs::path folder_of(const stdfs::path& target) {
  return target.has_parent_path() ? target.parent_path() : stdfs::path(".");
}

// rename_no_replace: the rename that fails with EEXIST when the target exists. A file system
// without the kernel's no-replace rename gets the same from a hard link.
int rename_no_replace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

// own_file: the entry, as lstat sees it (a link not followed), is a regular file of this user.
bool own_file(const struct stat& entry) {
  return S_ISREG(entry.st_mode) && entry.st_uid == ::geteuid();
}

}  // namespace

PendingFile::PendingFile(stdfs::path target, Options options)
    : target_(std::move(target)), options_(std::move(options)) {
  temp_ = options_.temp.empty() ? folder_of(target_) / ("." + target_.filename().string() + "." +
                                                        Uuid::new_v4().to_string() + ".part")
                                : options_.temp;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      options_(std::move(other.options_)),
      fd_(std::exchange(other.fd_, -1)),
      synced_(other.synced_),
      settled_(std::exchange(other.settled_, true)) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    drop();
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    options_ = std::move(other.options_);
    fd_ = std::exchange(other.fd_, -1);
    synced_ = other.synced_;
    settled_ = std::exchange(other.settled_, true);
  }
  return *this;
}

PendingFile::~PendingFile() { drop(); }

void PendingFile::drop() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!settled_) ::unlink(temp_.c_str());
  settled_ = true;
}

Result<void, std::string> PendingFile::give_up(int error) {
  drop();
  return fail(error_text(error));
}

Result<PendingFile, std::string> PendingFile::open(stdfs::path target, Options options) {
  PendingFile file(std::move(target), std::move(options));
  // A named temporary file an earlier write of ours left is removed, never written through: the
  // file is always a new one of this user's own, so what else holds the name (a link, another
  // user's file) fails the open with "File exists", even when it came after the removal.
  if (!file.options_.temp.empty()) {
    if (auto removed = remove_own_file(file.temp_); !removed) {
      file.settled_ = true;
      return fail(removed.error());
    }
  }
  file.fd_ = ::open(file.temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    file.options_.mode);
  if (file.fd_ < 0) {
    const int error = errno;
    file.settled_ = true;  // nothing of ours to remove
    return fail(error_text(error));
  }
  if (file.options_.exact_mode && ::fchmod(file.fd_, file.options_.mode) != 0)
    return fail(file.give_up(errno).error());
  return file;
}

PendingFile PendingFile::beside(stdfs::path target, Options options) {
  return PendingFile(std::move(target), std::move(options));
}

Result<void, std::string> PendingFile::write(std::string_view bytes) {
  if (fd_ < 0) return give_up(EBADF);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return give_up(errno);
    if (n == 0) {
      drop();
      return fail(std::string("failed to write whole buffer"));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<void, std::string> PendingFile::sync() {
  if (synced_) return {};
  if (settled_) return fail(error_text(ENOENT));
  if (fd_ < 0) {
    // Written and closed by another writer: opened again only to flush it (Linux flushes a
    // file's data through any descriptor of it).
    fd_ = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) return give_up(errno);
    if (options_.exact_mode && ::fchmod(fd_, options_.mode) != 0) return give_up(errno);
  }
  if (::fsync(fd_) != 0) return give_up(errno);
  if (::close(std::exchange(fd_, -1)) != 0) return give_up(errno);
  synced_ = true;
  return {};
}

Result<void, std::string> PendingFile::commit() {
  QX_TRY(sync());
  const int renamed = options_.replace ? ::rename(temp_.c_str(), target_.c_str())
                                       : rename_no_replace(temp_.c_str(), target_.c_str());
  if (renamed != 0) return give_up(errno);
  settled_ = true;
  return sync_folder(folder_of(target_));
}

Result<void, std::string> write_file(const stdfs::path& target, std::string_view bytes,
                                     const Options& options) {
  auto file = QX_TRY(PendingFile::open(target, options));
  QX_TRY(file.write(bytes));
  return file.commit();
}

Result<void, std::string> copy_file(const stdfs::path& from, const stdfs::path& target,
                                    const Options& options) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(error_text(errno));
  const Fd closer(in);
  auto file = QX_TRY(PendingFile::open(target, options));
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(error_text(errno));  // the pending file removes itself
    if (n == 0) break;
    QX_TRY(file.write(std::string_view(buf.data(), static_cast<std::size_t>(n))));
  }
  return file.commit();
}

std::optional<struct stat> foreign_entry(const stdfs::path& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || own_file(st)) return std::nullopt;
  return st;
}

Result<bool, std::string> remove_own_file(const stdfs::path& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    return fail(error_text(errno));
  }
  if (!own_file(st)) return false;
  if (::unlink(name.c_str()) == 0) return true;
  if (errno == ENOENT) return false;  // gone in between
  return fail(error_text(errno));
}

Result<void, std::string> sync_folder(const stdfs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(error_text(errno));
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(error_text(error));
  }
  ::close(fd);
  return {};
}

namespace {

Result<void, std::string> failed_at(const char* what, const stdfs::path& at, int error) {
  return fail(std::string(what) + " " + at.string() + ": " + error_text(error));
}

// link_to_nothing: where the symbolic link `name` in the folder `parent` points, when it is one
// that leads to nothing (a disk not mounted, a folder removed).
std::optional<std::string> link_to_nothing(int parent, const stdfs::path& name) {
  auto to = link_target(parent, name);
  struct stat st {};
  if (!to || ::fstatat(parent, name.c_str(), &st, 0) == 0 || errno != ENOENT) return std::nullopt;
  return std::move(*to);
}

}  // namespace

Result<std::string, int> link_target(int folder, const stdfs::path& name) {
  std::string to(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(folder, name.c_str(), to.data(), to.size());
  if (n < 0) return fail(errno);
  if (static_cast<std::size_t>(n) == to.size()) return fail(ENAMETOOLONG);
  to.resize(static_cast<std::size_t>(n));
  return to;
}

Result<void, std::string> create_folders(const stdfs::path& folder, ::mode_t mode) {
  // The nearest folder that is there (reached as any path is), then the missing ones below it.
  stdfs::path base = folder.has_filename() ? folder : folder.parent_path();
  std::vector<stdfs::path> missing;  // deepest first
  struct stat st {};
  while (!base.empty() && ::stat(base.c_str(), &st) != 0) {
    if (errno != ENOENT) return failed_at("cannot make", base, errno);
    missing.push_back(base.filename());
    base = base.parent_path();
  }
  if (missing.empty()) return {};  // what stands there is the caller's to look at
  const stdfs::path from = base.empty() ? stdfs::path(".") : base;
  Fd parent(::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.fd < 0) return failed_at("cannot make", from, errno);
  stdfs::path at = base;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    at /= *it;
    // Made here, or just now by another: either way it was missing, so its entry is flushed.
    if (::mkdirat(parent.fd, it->c_str(), mode) != 0 && errno != EEXIST)
      return failed_at("cannot make", at, errno);
    Fd made(::openat(parent.fd, it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.fd < 0) {
      const int error = errno;
      if (auto to = link_to_nothing(parent.fd, *it))
        return fail("cannot make " + at.string() + ": a symbolic link to nothing (it points to " +
                    *to + ")");
      return failed_at("cannot make", at, error);
    }
    // One another user made in that moment is theirs: its mode is not changed, nor anything made
    // in it.
    if (::fstat(made.fd, &st) != 0) return failed_at("cannot make", at, errno);
    if (st.st_uid != ::geteuid())
      return fail("cannot make " + at.string() + ": the folder of user " +
                  std::to_string(st.st_uid));
    if (::fchmod(made.fd, mode) != 0) return failed_at("cannot make", at, errno);
    if (::fsync(parent.fd) != 0) return failed_at("cannot flush", at.parent_path(), errno);
    std::swap(parent.fd, made.fd);
  }
  return {};
}

bool is_leftover_name(std::string_view name) {
  // "." <name> "." <36 characters of a version 4 uuid, as Uuid writes it> ".part"
  constexpr std::string_view kEnd = ".part";
  constexpr std::size_t kUuid = 36;
  if (name.size() < 1 + 1 + 1 + kUuid + kEnd.size() || name.front() != '.' || !name.ends_with(kEnd))
    return false;
  const std::string_view id = name.substr(name.size() - kEnd.size() - kUuid, kUuid);
  if (name[name.size() - kEnd.size() - kUuid - 1] != '.') return false;
  const auto parsed = Uuid::parse(id);
  return parsed && parsed->version() == 4 && parsed->to_string() == id;
}

Leftovers remove_leftovers(const stdfs::path& folder) {
  Leftovers out;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    out.error = "cannot open " + folder.string() + ": " + error_text(errno);
    return out;
  }
  DIR* dir = ::fdopendir(fd);  // owns fd from here
  if (dir == nullptr) {
    out.error = "cannot read " + folder.string() + ": " + error_text(errno);
    ::close(fd);
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    out.error = folder.string() + ": not a folder of this user's";
    ::closedir(dir);
    return out;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (is_leftover_name(e->d_name)) names.emplace_back(e->d_name);
  }
  if (errno != 0) out.error = "cannot read " + folder.string() + ": " + error_text(errno);
  for (const auto& name : names) {
    struct stat file {};
    if (::fstatat(fd, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 || !own_file(file)) continue;
    if (::unlinkat(fd, name.c_str(), 0) == 0) {
      out.removed.push_back(name);
    } else if (out.error.empty()) {
      out.error = "cannot remove " + (folder / name).string() + ": " + error_text(errno);
    }
  }
  ::closedir(dir);
  return out;
}

}  // namespace qx::durable
