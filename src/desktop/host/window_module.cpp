/*
 * Finds the window module's file from the program's own location, loads it with dlopen and returns
 * the table its entry function gives. The first call's outcome, table or error, serves the rest of
 * the process.
 */
#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "desktop/host/window_host.hpp"

#ifndef QX_WINDOW_MODULE_DIR
#define QX_WINDOW_MODULE_DIR "../lib/quorvane-desktop"
#endif

namespace qx::desktop::host {
namespace {

constexpr const char* kModuleFile = "quorvane-window.so";

// module_candidates: beside the program first (the build folder), then the package's folder
// for it, relative to the program; never a folder taken from the environment.
std::vector<std::filesystem::path> module_candidates() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const auto dir = exe.parent_path();
  // With the default folder, a program in /usr/bin yields /usr/bin/quorvane-window.so, then
  // /usr/lib/quorvane-desktop/quorvane-window.so.
  return {dir / kModuleFile, (dir / QX_WINDOW_MODULE_DIR / kModuleFile).lexically_normal()};
}

Result<const WindowModule*, std::string> load_once() {
  for (const auto& path : module_candidates()) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    // RTLD_NOW resolves the symbols here, so a missing one is an error to report rather than a
    // crash at a later call. A file that exists but fails to load ends the search.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* e = ::dlerror();
      return fail("cannot load the window module " + path.string() + ": " +
                  (e != nullptr ? e : "unknown error"));
    }
    auto entry = reinterpret_cast<WindowModuleEntry>(::dlsym(handle, kWindowModuleEntry));
    const WindowModule* module = entry != nullptr ? entry() : nullptr;
    if (module == nullptr) return fail("the window module " + path.string() + " has no entry");
    return module;
  }
  return fail(std::string("the window module ") + kModuleFile +
              " is not installed beside the program");
}

}  // namespace

Result<const WindowModule*, std::string> load_window_module() {
  // A failure is kept too: later calls return the same error without trying again.
  static const Result<const WindowModule*, std::string> loaded = load_once();
  return loaded;
}

}  // namespace qx::desktop::host
