// The update flow: the pending release, the throttle of the navigation checks, the launch and
// periodic checks, the install with its restart, and the second-start focus.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/task.hpp"
#include "common/thread_safety.hpp"
#include "desktop/updates/updater.hpp"
#include "http/http_client.hpp"

namespace qx::desktop::host {
class Host;
}

namespace qx::desktop::updates {

// PendingUpdate: managed state: the parked release and the time of the last allowed check.
class PendingUpdate {
 public:
  void park(Release r);
  std::optional<Release> take();
  std::optional<std::string> pending_version() const;
  // update_check_due: forced, first, or 600 s or more since the last allowed check; records now.
  bool update_check_due(
      bool force, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

 private:
  // Held only to replace, read or take the slot, never across a network call.
  mutable Mutex pending_mu_;
  std::optional<Release> pending_ QX_GUARDED_BY(pending_mu_);
  Mutex last_mu_;
  std::optional<std::chrono::steady_clock::time_point> last_check_ QX_GUARDED_BY(last_mu_);
};

// Updates: managed state with what the flow needs beyond PendingUpdate.
struct Updates {
  UpdateSettings settings;
  std::shared_ptr<http::HttpClient> http;
  std::vector<std::string> args;  // the command line, for the restart
  // restart: replaces the process with the installed program (exec); never returns.
  std::function<void()> restart;
  std::atomic<bool> install_running{false};  // a second install is refused meanwhile
};

// check_for_update: parks and announces a newer release; its version, none, or the failure.
Task<Result<std::optional<std::string>, std::string>> check_for_update(host::Host& host);

// periodic_update_check_task: every 4 hours, for ever.
Task<void> periodic_update_check_task(host::Host& host,
                                      std::chrono::seconds period = std::chrono::hours(4));

// launch_update_check_task: one check at start; a failure is only logged.
Task<void> launch_update_check_task(host::Host& host);

// update_install: downloads, verifies, closes the windows, installs and restarts. Returns only
// on failure, with the user's sentence.
Task<std::string> update_install(host::Host& host);

// on_second_instance: a second start asked the running one to come to the front.
void on_second_instance(host::Host& host, const std::vector<std::string>& args,
                        const std::string& cwd);

// exec_restart: the restart of the real program (exec of the installed file with `args`).
void exec_restart(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace qx::desktop::updates
