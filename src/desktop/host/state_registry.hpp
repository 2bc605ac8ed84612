// StateRegistry: the host's managed states, one value per type, registered once.
//
//   registry.manage(std::make_shared<ScreenScale>(...));   // false when one is already there
//   auto scale = registry.get<ScreenScale>();               // null when none was registered
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "common/thread_safety.hpp"

namespace qx::desktop::host {

class StateRegistry {
 public:
  // manage: registers `value` unless a state of its type is registered; true if it was added.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    MutexLock lock(mu_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> get() const {
    MutexLock lock(mu_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::const_pointer_cast<T>(std::static_pointer_cast<const T>(it->second));
  }

 private:
  mutable Mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<const void>> states_ QX_GUARDED_BY(mu_);
};

}  // namespace qx::desktop::host
