/*
 * Turns a store status into JSON; reason is left out, so readers of this object see only error.
 */
#include "desktop/store_status.hpp"

namespace qx::desktop {

Json to_json(const StoreStatus& status) {
  Json out = Json::object();
  out["state"] = status.opened ? "open" : "failed";
  out["path"] = status.path.empty() ? Json(nullptr) : Json(status.path);
  out["error"] = status.error.empty() ? Json(nullptr) : Json(status.error);
  return out;
}

}  // namespace qx::desktop
