#include "desktop/paths.hpp"

#include <sys/stat.h>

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

bool make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  struct stat st {};
  if (ec || ::stat(dir.c_str(), &st) != 0) return false;
  // Group and other lose every right; the user's own rights are left as they are.
  return (st.st_mode & 077) == 0 || ::chmod(dir.c_str(), st.st_mode & 07700) == 0;
}

void AppPaths::make_private() const {
  for (const auto& dir : {config, data, cache, runtime}) {
    if (dir) make_private_dir(*dir);
  }
  for (const auto& dir : {log, crash}) {
    if (!dir) continue;
    make_private_dir(dir->parent_path());
    make_private_dir(*dir);
  }
}

}  // namespace qx::desktop
