#include "desktop/paths.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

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

int make_missing_dirs(const std::filesystem::path& dir, std::filesystem::path& failed) {
  std::filesystem::path at;
  for (const auto& part : dir) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) == 0) {
      ::chmod(at.c_str(), 0700);  // a umask may also take the user's own bits
    } else if (const int err = errno; err != EEXIST) {
      failed = at;
      return err;
    }
  }
  return 0;
}

bool make_private_dir(const std::filesystem::path& dir) {
  // Every folder made here, the missing base folders above ours too, is made 0700 whatever
  // the umask (folders that exist keep their modes, but ours loses group and other rights).
  std::filesystem::path failed;
  if (make_missing_dirs(dir, failed) != 0) return false;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Group and other lose every right; the user's own rights are left as they are.
  return (st.st_mode & 077) == 0 || ::chmod(dir.c_str(), st.st_mode & 07700) == 0;
}

// narrow_tree: takes group and other rights from everything below `dir` (symbolic links are
// neither followed nor changed). The web view keeps its storage in these folders and makes its
// files with the umask's modes.
void narrow_tree(const std::filesystem::path& dir) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           dir, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The store and the vault keep their own modes: one that cannot be opened is left as found.
    const std::string name = it->path().filename().string();
    if (it.depth() == 0 && (name.starts_with("quorvane.db") || name.starts_with("vault.")))
      continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    if ((st.st_mode & 077) != 0) ::chmod(it->path().c_str(), st.st_mode & 07700);
  }
}

void AppPaths::make_private() const {
  for (const auto& dir : {config, data, cache, runtime}) {
    if (dir) make_private_dir(*dir);
  }
  for (const auto& dir : {data, cache}) {
    if (dir) narrow_tree(*dir);
  }
  for (const auto& dir : {log, crash}) {
    if (!dir) continue;
    make_private_dir(dir->parent_path());
    make_private_dir(*dir);
  }
}

}  // namespace qx::desktop
