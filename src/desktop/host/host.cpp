#include "desktop/host/host.hpp"

#include "common/fs/durable_file.hpp"

namespace qx::desktop::host {

std::atomic<bool>& update_installing() {
  static std::atomic<bool> installing{false};
  return installing;
}

void Host::listen(std::function<void(std::string_view, const Json&)> listener) {
  std::lock_guard lock(listeners_mu_);
  listeners_.push_back(std::move(listener));
}

void Host::notify_listeners(std::string_view event, const Json& payload) {
  std::vector<std::function<void(std::string_view, const Json&)>> copy;
  {
    std::lock_guard lock(listeners_mu_);
    copy = listeners_;
  }
  for (auto& l : copy) l(event, payload);
}

Result<void, std::string> write_window_state(const std::filesystem::path& path,
                                             const WindowGeometry& main) {
  const Json state = {{"main",
                       {{"width", main.width},
                        {"height", main.height},
                        {"x", main.x},
                        {"y", main.y},
                        {"maximized", main.maximized},
                        {"decorated", main.decorated},
                        {"fullscreen", main.fullscreen}}}};
  QX_TRY(durable::create_folders(path.parent_path(), 0700));
  // The user's alone, as every file of the program's folders; one temporary name, so a write a
  // power cut stopped leaves nothing the next one does not replace.
  return durable::write_file(path, to_compact(state),
                             {.mode = 0600, .exact_mode = true, .temp = path.string() + ".tmp"});
}

}  // namespace qx::desktop::host
