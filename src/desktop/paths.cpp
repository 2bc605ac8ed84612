#include "desktop/paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/fs/durable_file.hpp"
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

Result<int, std::string> open_private_dir(const std::filesystem::path& dir) {
  if (!dir.is_absolute()) return fail(dir.string() + ": not an absolute path");
  QX_TRY(durable::create_folders(dir, 0700));
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const bool link = errno == ELOOP || errno == ENOTDIR;
    return fail(link ? dir.string() + ": a symbolic link or not a folder"
                     : errno_text("cannot open " + dir.string()));
  }
  struct stat st {};
  std::string refused;
  if (::fstat(fd, &st) != 0) {
    refused = errno_text("cannot look at " + dir.string());
  } else if (st.st_uid != ::geteuid()) {
    refused = dir.string() + ": the folder of user " + std::to_string(st.st_uid);
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 07700) != 0) {
    refused = errno_text("cannot keep " + dir.string() + " to this user");
  }
  if (!refused.empty()) {
    ::close(fd);
    return fail(std::move(refused));
  }
  return fd;
}

bool make_private_dir(const std::filesystem::path& dir) {
  auto fd = open_private_dir(dir);
  if (fd) ::close(*fd);
  return fd.has_value();
}

std::vector<std::string> AppPaths::make_private() {
  std::vector<std::string> not_used;
  // keep: the folder, when it is taken; else none, and the reason said (and returned).
  auto keep = [&not_used](std::optional<std::filesystem::path>& dir, const char* role,
                          bool narrow_contents) -> std::string {
    if (!dir) return {};
    auto fd = open_private_dir(*dir);
    if (!fd) {
      not_used.push_back("the " + std::string(role) + " folder is not used: " + fd.error());
      dir.reset();
      return fd.error();
    }
    if (narrow_contents) narrow_below(*fd, true);
    ::close(*fd);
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
    std::optional<std::filesystem::path> above = (*dir)->parent_path();
    std::string why = keep(above, role, false);
    if (why.empty()) {
      why = keep(*dir, role, false);
    } else {
      dir->reset();
    }
    if (!why.empty() && dir == &log) no_log = why;
  }
  return not_used;
}

}  // namespace qx::desktop
