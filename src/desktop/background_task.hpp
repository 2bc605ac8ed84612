// start_background_task: spawns one of the set-up hook's background tasks, detached, and says
// so once in the start-up log. Nobody keeps a handle: the tasks run until the process ends.
//
//   start_background_task(runtime, "auto-sync", app::autosync::auto_sync_task(state));
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "common/runtime.hpp"
#include "common/task.hpp"
#include "desktop/app.hpp"
#include "telemetry/log.hpp"

namespace qx::desktop {

inline void start_background_task(Runtime& runtime, std::string_view name, Task<void> task) {
  QX_DEBUG(kShellTarget, "background task started", {"task", std::string(name)});
  boost::asio::co_spawn(runtime.executor(), std::move(task), boost::asio::detached);
}

}  // namespace qx::desktop
