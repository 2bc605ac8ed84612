// DialogPaths: the file paths the native file dialogs returned in this run. A path that comes
// from the web view is read or written only if it is here (or under the program's own folders).
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "common/thread_safety.hpp"

namespace qx::desktop::host {

class DialogPaths {
 public:
  static DialogPaths& instance();
  void add(const std::filesystem::path& path);
  bool contains(const std::filesystem::path& path) const;

 private:
  mutable Mutex mu_;
  std::set<std::string> paths_ QX_GUARDED_BY(mu_);
};

}  // namespace qx::desktop::host
