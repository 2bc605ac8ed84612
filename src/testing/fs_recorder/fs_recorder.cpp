// A preloaded library (LD_PRELOAD) that records the file calls of a process as lines of a log,
// for tests that check in which order a save writes, flushes and renames its files:
//
//   write <path>            write, pwrite, writev, fwrite, fflush, fclose of a file open there
//   fsync <path>            fsync or fdatasync of the file or folder open there
//   rename <from> <to>      rename, renameat, renameat2
//   link <from> <to>
//   mkdir <path>            mkdir, mkdirat that made a folder
//   taken <path>            the folder QX_FS_MKDIR_TAKEN made at the name first (below)
//
// QX_FS_RECORD names the log (appended to; nothing is recorded without it), QX_FS_RECORD_UNDER
// the folder whose paths are recorded (a path outside it is not). A descriptor's path is read
// from /proc/self/fd when it is used, so files opened inside the C library (fopen, tmpfile) are
// named as well as those opened with open(). Writes to one path one after another are one line.
//
// QX_FS_FAIL=<call>[:<n>] makes the n-th (default: first) such call under the folder fail with
// EIO without doing anything: "write", "fsync-file", "fsync-folder" or "rename".
//
// QX_FS_MKDIR_TAKEN=<uid> has the first mkdir or mkdirat under the folder find its name taken, as
// when another program made the folder in the moment before: the folder is made there, 0777 and
// given to user <uid>, and the call fails with EEXIST.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

pthread_mutex_t g_mu = PTHREAD_MUTEX_INITIALIZER;
std::string* g_last = nullptr;  // the last line written, for folding repeated writes
int g_failing_seen = 0;         // calls of the kind QX_FS_FAIL names, so far

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

const char* under() {
  const char* u = ::getenv("QX_FS_RECORD_UNDER");
  return u != nullptr && *u != '\0' ? u : nullptr;
}

bool inside(const std::string& path) {
  const char* u = under();
  if (::getenv("QX_FS_RECORD") == nullptr || u == nullptr) return false;
  const std::size_t n = ::strlen(u);
  return path.compare(0, n, u) == 0 && (path.size() == n || path[n] == '/' || u[n - 1] == '/');
}

std::string fd_path(int fd) {
  char link[64];
  ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buf[4096];
  const ssize_t n = ::readlink(link, buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string at_path(int dirfd, const char* path) {
  if (path == nullptr) return {};
  if (path[0] == '/') return path;
  std::string base;
  if (dirfd == AT_FDCWD) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) base = cwd;
  } else {
    base = fd_path(dirfd);
  }
  return base + "/" + path;
}

void append(const std::string& line) {
  const char* log = ::getenv("QX_FS_RECORD");
  if (log == nullptr) return;
  pthread_mutex_lock(&g_mu);
  if (g_last == nullptr) g_last = new std::string;
  if (!(line.starts_with("write ") && *g_last == line)) {
    const int fd = static_cast<int>(
        ::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (fd >= 0) {
      const std::string text = line + "\n";
      ::syscall(SYS_write, fd, text.data(), text.size());
      ::syscall(SYS_close, fd);
    }
    *g_last = line;
  }
  pthread_mutex_unlock(&g_mu);
}

// should_fail: the call is the one QX_FS_FAIL asks to fail.
bool should_fail(const char* kind) {
  const char* spec = ::getenv("QX_FS_FAIL");
  if (spec == nullptr) return false;
  const std::size_t n = ::strlen(kind);
  if (::strncmp(spec, kind, n) != 0 || (spec[n] != '\0' && spec[n] != ':')) return false;
  const int nth = spec[n] == ':' ? ::atoi(spec + n + 1) : 1;
  pthread_mutex_lock(&g_mu);
  const bool now = ++g_failing_seen == nth;
  pthread_mutex_unlock(&g_mu);
  return now;
}

bool recording() { return ::getenv("QX_FS_RECORD") != nullptr && under() != nullptr; }

// wrote: records a write through `fd`; false when the write is to fail instead.
bool wrote(int fd) {
  if (!recording()) return true;
  const std::string path = fd_path(fd);
  if (!inside(path)) return true;
  if (should_fail("write")) {
    append("failed write " + path);
    errno = EIO;
    return false;
  }
  append("write " + path);
  return true;
}

bool synced(int fd) {
  if (!recording()) return true;
  const std::string path = fd_path(fd);
  if (!inside(path)) return true;
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  if (should_fail(folder ? "fsync-folder" : "fsync-file")) {
    append("failed fsync " + path);
    errno = EIO;
    return false;
  }
  append("fsync " + path);
  return true;
}

bool renamed(const char* verb, const std::string& from, const std::string& to) {
  if (!recording()) return true;
  if (!inside(from) && !inside(to)) return true;
  if (std::string(verb) == "rename" && should_fail("rename")) {
    append("failed rename " + from + " " + to);
    errno = EIO;
    return false;
  }
  append(std::string(verb) + " " + from + " " + to);
  return true;
}

// taken_first: makes the folder QX_FS_MKDIR_TAKEN asks for, once; true when it did.
template <class MakeDir>
bool taken_first(const std::string& path, MakeDir make_dir) {
  static bool done = false;
  const char* uid = ::getenv("QX_FS_MKDIR_TAKEN");
  if (uid == nullptr || !recording() || !inside(path)) return false;
  pthread_mutex_lock(&g_mu);
  const bool now = !done;
  done = true;
  pthread_mutex_unlock(&g_mu);
  if (!now || make_dir() != 0) return false;
  const auto owner = static_cast<uid_t>(::atoi(uid));
  ::chmod(path.c_str(), 0777);
  ::chown(path.c_str(), owner, owner);
  append("taken " + path);
  errno = EEXIST;
  return true;
}

void made(const std::string& path) {
  if (recording() && inside(path)) append("mkdir " + path);
}

// fflush and fclose write what a stream open for writing still buffers (recorded, never
// failed).
void flushed(FILE* f) {
  if (f == nullptr || !recording()) return;
  const int fd = ::fileno(f);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return;
  const std::string path = fd_path(fd);
  if (inside(path)) append("write " + path);
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
  static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (!wrote(fd)) return -1;
  return next(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (!wrote(fd)) return -1;
  return next(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  static auto next = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  if (!wrote(fd)) return -1;
  return next(fd, buf, n, at);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  static auto next = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
  if (!wrote(fd)) return -1;
  return next(fd, iov, count);
}

size_t fwrite(const void* buf, size_t size, size_t count, FILE* f) {
  static auto next = real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  if (!wrote(::fileno(f))) return 0;
  return next(buf, size, count, f);
}

int fflush(FILE* f) {
  static auto next = real<int (*)(FILE*)>("fflush");
  flushed(f);
  return next(f);
}

int fclose(FILE* f) {
  static auto next = real<int (*)(FILE*)>("fclose");
  flushed(f);
  return next(f);
}

int fsync(int fd) {
  static auto next = real<int (*)(int)>("fsync");
  if (!synced(fd)) return -1;
  return next(fd);
}

int fdatasync(int fd) {
  static auto next = real<int (*)(int)>("fdatasync");
  if (!synced(fd)) return -1;
  return next(fd);
}

int rename(const char* from, const char* to) {
  static auto next = real<int (*)(const char*, const char*)>("rename");
  if (!renamed("rename", at_path(AT_FDCWD, from), at_path(AT_FDCWD, to))) return -1;
  return next(from, to);
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
  static auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
  if (!renamed("rename", at_path(fromfd, from), at_path(tofd, to))) return -1;
  return next(fromfd, from, tofd, to);
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned int flags) {
  static auto next = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  if (!renamed("rename", at_path(fromfd, from), at_path(tofd, to))) return -1;
  return next(fromfd, from, tofd, to, flags);
}

int link(const char* from, const char* to) {
  static auto next = real<int (*)(const char*, const char*)>("link");
  renamed("link", at_path(AT_FDCWD, from), at_path(AT_FDCWD, to));
  return next(from, to);
}

int mkdir(const char* path, mode_t mode) {
  static auto next = real<int (*)(const char*, mode_t)>("mkdir");
  if (taken_first(at_path(AT_FDCWD, path), [&] { return next(path, mode); })) return -1;
  const int made_it = next(path, mode);
  if (made_it == 0) made(at_path(AT_FDCWD, path));
  return made_it;
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
  static auto next = real<int (*)(int, const char*, mode_t)>("mkdirat");
  if (taken_first(at_path(dirfd, path), [&] { return next(dirfd, path, mode); })) return -1;
  const int made_it = next(dirfd, path, mode);
  if (made_it == 0) made(at_path(dirfd, path));
  return made_it;
}

}  // extern "C"
