#include "desktop/host/host.hpp"

namespace qx::desktop::host {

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

}  // namespace qx::desktop::host
