// StateRegistry: the host's managed states, one value per type, registered once.
//
//   registry.manage(std::make_shared<ScreenScale>(...));   // false when one is already there
//   auto scale = registry.get<ScreenScale>();               // null when none was registered
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace qx::desktop::host {

class StateRegistry {
 public:
  // manage: registers `value` unless a state of its type is registered; true if it was added.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mu_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::const_pointer_cast<T>(std::static_pointer_cast<const T>(it->second));
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<const void>> states_;
};

}  // namespace qx::desktop::host
