// "app_store_status": whether the local store could be opened, and where it is. Before the
// set-up hook has decided, the state reads "starting".
#include "desktop/ipc/dispatcher.hpp"
#include "desktop/store_status.hpp"

namespace qx::desktop::ipc {

void cmd_app_store_status(CommandCall& call) {
  auto status = call.state<const StoreStatus>();
  if (!status) {
    call.resolve(Json{{"state", "starting"}, {"path", nullptr}, {"error", nullptr}});
    return;
  }
  call.resolve(to_json(*status));
}

}  // namespace qx::desktop::ipc
