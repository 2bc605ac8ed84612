#include "desktop/paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "common/fs/durable_file.hpp"
#include "common/fs/fd.hpp"
#include "common/version.hpp"

namespace qx::desktop {
namespace {

std::optional<std::filesystem::path> base(const char* xdg, const char* fallback) {
  if (const char* v = std::getenv(xdg); v != nullptr && v[0] == '/')
    return std::filesystem::path(v);
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / fallback;
  }
  return std::nullopt;
}

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// names_in: the entries of the open folder `fd` (its descriptor stays open).
std::vector<std::string> names_in(int fd) {
  std::vector<std::string> names;
  const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return names;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return names;
  }
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// narrow_below: takes group and other rights from everything of this user's below the open
// folder `fd`. Links are neither followed nor changed, and a folder is entered only through a
// descriptor opened without following one. The web view keeps its storage in these folders and
// makes its files with the umask's modes.
void narrow_below(int fd, bool top) {
  for (const auto& name : names_in(fd)) {
    // The store and the vault keep their own modes: one that cannot be opened is left as found.
    if (top && (name.starts_with("quorvane.db") || name.starts_with("vault."))) continue;
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    if (!S_ISDIR(st.st_mode)) {
      if ((st.st_mode & 077) != 0)
        ::fchmodat(fd, name.c_str(), st.st_mode & 07700, AT_SYMLINK_NOFOLLOW);
      continue;
    }
    const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    if (::fstat(sub, &st) == 0 && st.st_uid == ::geteuid()) {
      if ((st.st_mode & 077) != 0) ::fchmod(sub, st.st_mode & 07700);
      narrow_below(sub, false);
    }
    ::close(sub);
  }
}

}  // namespace

AppPaths AppPaths::resolve() {
  const std::string id(kAppIdentifier);
  AppPaths p;
  if (auto b = base("XDG_CONFIG_HOME", ".config")) p.config = *b / id;
  if (auto b = base("XDG_DATA_HOME", ".local/share")) p.data = *b / id;
  if (auto b = base("XDG_CACHE_HOME", ".cache")) p.cache = *b / id;
  if (auto b = base("XDG_STATE_HOME", ".local/state")) {
    p.log = *b / id / "logs";
    p.crash = *b / id / "crashes";
  }
  if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v != nullptr && v[0] == '/') {
    p.runtime = std::filesystem::path(v) / id;
  } else {
    p.runtime = p.cache;
  }
  return p;
}

namespace {

// OpenedDir: a folder taken, its descriptor and the path it was reached at.
struct OpenedDir {
  int fd = -1;
  std::filesystem::path path;
};

// real_path: where the open folder `fd` is, as the kernel names it; `fallback` without /proc.
std::filesystem::path real_path(int fd, const std::filesystem::path& fallback) {
  const std::string by_fd = "/proc/self/fd/" + std::to_string(fd);
  std::error_code ec;
  auto at = std::filesystem::read_symlink(by_fd, ec);
  if (ec || !at.is_absolute()) return fallback;
  // The name the kernel gives must be the folder opened (a folder removed since reads otherwise).
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) != 0 || ::stat(at.c_str(), &named) != 0 ||
      opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
    return fallback;
  return at;
}

// kMaxLinks: the symbolic links one lookup goes through at most, as many as the kernel's.
constexpr int kMaxLinks = 40;

// read_link: the target of the link held open (O_PATH) as `link`, found at `at`.
Result<std::string, std::string> read_link(int link, const std::filesystem::path& at) {
  auto target = durable::link_target(link, "");
  if (target) return std::move(*target);
  if (target.error() == ENAMETOOLONG)
    return fail(at.string() + ": a symbolic link too long to follow");
  return fail("cannot read the link " + at.string() + ": " + std::strerror(target.error()));
}

// push_names: the names of `path` put before those still to look up, in their order.
void push_names(std::deque<std::string>& names, std::string_view path) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (const auto name = path.substr(at, end - at); !name.empty() && name != ".")
      parts.emplace_back(name);
    at = end + 1;
  }
  names.insert(names.begin(), parts.begin(), parts.end());
}

// A walk's step that went wrong, with the words that follow "<link>: a symbolic link to <target>".
struct Stop {
  enum { Nothing, Words } kind;
  std::string words;
};

// walk_to_folder: the folder `target` (the words of a link in the folder `from`, which is at
// `from_path`) leads to, opened, looked up one name at a time as the kernel would (`..` is the
// folder above the one reached), but a symbolic link on the way is followed only when it is this
// user's or root's: a link another local user made (in a shared or sticky folder, in a folder of
// theirs) must not choose which of this user's folders the program takes. That holds wherever the
// link is, so it asks more than the kernel's protected_symlinks, which looks only at links in
// sticky folders open to all. The folder and where it is (a path without links).
Result<OpenedDir, Stop> walk_to_folder(int from, std::filesystem::path from_path,
                                       const std::string& target) {
  Fd at(::fcntl(from, F_DUPFD_CLOEXEC, 0));
  std::filesystem::path where = std::move(from_path);
  std::deque<std::string> names;
  auto from_root = [&](const std::string& to) {
    if (!to.starts_with('/')) return true;
    at.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    where = "/";
    return at.fd >= 0;
  };
  auto words = [](std::string text) { return fail(Stop{Stop::Words, std::move(text)}); };
  if (at.fd < 0 || !from_root(target)) return words(errno_text(": cannot open its folder"));
  push_names(names, target);
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    const std::filesystem::path next_path = name == ".." ? where.parent_path() : where / name;
    Fd next(::openat(at.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (next.fd < 0 && errno == ENOENT) return fail(Stop{Stop::Nothing, {}});
    if (next.fd < 0) return words(errno_text(": cannot open " + next_path.string()));
    struct stat st {};
    if (::fstat(next.fd, &st) != 0)
      return words(errno_text(": cannot look at " + next_path.string()));
    if (S_ISLNK(st.st_mode)) {
      if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return words(", which leads through " + next_path.string() + ": a symbolic link of user " +
                     std::to_string(st.st_uid));
      if (++links > kMaxLinks) return words(": " + std::string(std::strerror(ELOOP)));
      auto to = read_link(next.fd, next_path);
      if (!to) return words(", which leads through " + to.error());
      // A relative target is taken from the link's own folder, the one reached so far.
      if (!from_root(*to)) return words(errno_text(": cannot open /"));
      push_names(names, *to);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return words(", not a folder");
    std::swap(at.fd, next.fd);
    where = next_path;
  }
  const int fd = ::openat(at.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return words(errno_text(": cannot open " + where.string()));
  return OpenedDir{fd, std::move(where)};
}

// open_own_link: the folder the symbolic link at `dir` leads to, opened, when the link is this
// user's own and so is every link on the way (walk_to_folder); the link is held open while it is
// read, so it is the link whose owner was seen that is followed. Whose the folder is, is the
// caller's to look at; where it is, is kept.
Result<OpenedDir, std::string> open_own_link(const std::filesystem::path& dir) {
  const std::filesystem::path above = dir.parent_path();
  const Fd folder(::open(above.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd < 0) return fail(errno_text("cannot open " + above.string()));
  const Fd link(::openat(folder.fd, dir.filename().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (link.fd < 0) return fail(errno_text("cannot open " + dir.string()));
  struct stat st {};
  if (::fstat(link.fd, &st) != 0) return fail(errno_text("cannot look at " + dir.string()));
  if (!S_ISLNK(st.st_mode)) return fail(dir.string() + ": not a folder");
  if (st.st_uid != ::geteuid())
    return fail(dir.string() + ": a symbolic link of user " + std::to_string(st.st_uid));
  const std::string target = QX_TRY(read_link(link.fd, dir));
  auto opened = walk_to_folder(folder.fd, real_path(folder.fd, above), target);
  if (opened) return std::move(*opened);
  if (opened.error().kind == Stop::Nothing)
    return fail(dir.string() + ": a symbolic link to nothing (it points to " + target + ")");
  return fail(dir.string() + ": a symbolic link to " + target + opened.error().words);
}

// open_dir: open_private_dir, and with `follow_own_link` a symbolic link of this user's at the
// name is followed to the folder it leads to, which is then taken as a folder at the name is.
Result<OpenedDir, std::string> open_dir(const std::filesystem::path& dir, bool follow_own_link) {
  if (!dir.is_absolute()) return fail(dir.string() + ": not an absolute path");
  QX_TRY(durable::create_folders(dir, 0700));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  std::filesystem::path where = dir;
  bool through_link = false;
  if (fd < 0) {
    const bool link = errno == ELOOP || errno == ENOTDIR;
    if (!link) return fail(errno_text("cannot open " + dir.string()));
    if (!follow_own_link) return fail(dir.string() + ": a symbolic link or not a folder");
    auto reached = QX_TRY(open_own_link(dir));
    fd = reached.fd;
    where = std::move(reached.path);
    through_link = true;
  }
  struct stat st {};
  std::string refused;
  if (::fstat(fd, &st) != 0) {
    refused = errno_text("cannot look at " + dir.string());
  } else if (st.st_uid != ::geteuid()) {
    refused =
        dir.string() +
        (through_link ? ": a symbolic link to the folder of user " : ": the folder of user ") +
        std::to_string(st.st_uid);
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 07700) != 0) {
    refused = errno_text("cannot keep " + dir.string() + " to this user");
  }
  if (!refused.empty()) {
    ::close(fd);
    return fail(std::move(refused));
  }
  return OpenedDir{fd, through_link ? real_path(fd, where) : dir};
}

}  // namespace

Result<int, std::string> open_private_dir(const std::filesystem::path& dir) {
  auto opened = QX_TRY(open_dir(dir, false));
  return opened.fd;
}

bool make_private_dir(const std::filesystem::path& dir) {
  auto fd = open_private_dir(dir);
  if (fd) ::close(*fd);
  return fd.has_value();
}

std::vector<std::string> AppPaths::make_private() {
  std::vector<std::string> not_used;
  // keep: the folder, when it is taken (a link of this user's to a folder of this user's is
  // followed, and the folder is then named by where it is, so that nothing later follows the
  // link again to another place); else none, and the reason said (and returned).
  auto keep = [&not_used](std::optional<std::filesystem::path>& dir, const char* role,
                          bool narrow_contents) -> std::string {
    if (!dir) return {};
    auto opened = open_dir(*dir, true);
    if (!opened) {
      not_used.push_back("the " + std::string(role) + " folder is not used: " + opened.error());
      dir.reset();
      return opened.error();
    }
    if (narrow_contents) narrow_below(opened->fd, true);
    ::close(opened->fd);
    dir = std::move(opened->path);
    return {};
  };
  keep(config, "config", false);
  if (auto why = keep(data, "data", true); !why.empty()) no_data = why;
  // Without XDG_RUNTIME_DIR the runtime folder is the cache folder, and shares its fate.
  const bool runtime_is_cache = runtime && cache && *runtime == *cache;
  keep(cache, "cache", true);
  if (runtime_is_cache)
    runtime = cache;
  else
    keep(runtime, "runtime", false);
  // The log and crash folders are kept only below an <id> folder that is kept too.
  for (auto [dir, role] : {std::pair{&log, "log"}, std::pair{&crash, "crash report"}}) {
    if (!*dir) continue;
    const std::filesystem::path name = (*dir)->filename();
    std::optional<std::filesystem::path> above = (*dir)->parent_path();
    std::string why = keep(above, role, false);
    if (why.empty()) {
      *dir = *above / name;
      why = keep(*dir, role, false);
    } else {
      dir->reset();
    }
    if (!why.empty() && dir == &log) no_log = why;
  }
  return not_used;
}

}  // namespace qx::desktop
