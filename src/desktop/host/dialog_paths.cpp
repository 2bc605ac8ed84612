/*
 * Keeps one process-wide, mutex-guarded set of paths as normalized text, so different spellings of
 * a path match without a look at the disk.
 */
#include "desktop/host/dialog_paths.hpp"

namespace qx::desktop::host {

DialogPaths& DialogPaths::instance() {
  static DialogPaths paths;
  return paths;
}

void DialogPaths::add(const std::filesystem::path& path) {
  MutexLock lock(mu_);
  paths_.insert(path.lexically_normal().string());
}

bool DialogPaths::contains(const std::filesystem::path& path) const {
  MutexLock lock(mu_);
  return paths_.contains(path.lexically_normal().string());
}

}  // namespace qx::desktop::host
