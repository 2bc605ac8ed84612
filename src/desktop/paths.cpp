#include "desktop/paths.hpp"

#include <cstdlib>

#include "common/version.hpp"

namespace qx::desktop {
namespace {

std::optional<std::filesystem::path> base(const char* xdg, const char* fallback) {
  if (const char* v = std::getenv(xdg); v != nullptr && v[0] == '/') return std::filesystem::path(v);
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
  if (auto b = base("XDG_STATE_HOME", ".local/state")) p.log = *b / id / "logs";
  if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v != nullptr && v[0] == '/') {
    p.runtime = std::filesystem::path(v) / id;
  } else {
    p.runtime = p.cache;
  }
  return p;
}

}  // namespace qx::desktop
