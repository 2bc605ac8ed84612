/*
 * Moves an update from the feed to a restarted program. A check parks the release it finds in
 * PendingUpdate and emits an event; an install takes that release, or asks the feed itself when
 * the slot is empty, then downloads, verifies, closes the main window, replaces the program and
 * restarts. Both PendingUpdate and Updates must be registered in the host's states first, or
 * checks and installs answer that the updater is not set up. The coroutines hold the host by
 * reference, so it must outlive them.
 */
#include "desktop/updates/update_flow.hpp"

#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>

#include "desktop/host/host.hpp"
#include "telemetry/log.hpp"

namespace qx::desktop::updates {
namespace {
constexpr std::string_view kTarget = "quorvane_desktop_lib::updates";

Task<void> sleep_for(std::chrono::milliseconds d) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  co_await timer.async_wait(boost::asio::use_awaitable);
}
}  // namespace

// A newly found release replaces the parked one, so the slot holds at most one.
void PendingUpdate::park(Release r) {
  MutexLock lock(pending_mu_);
  pending_ = std::move(r);
}

std::optional<Release> PendingUpdate::take() {
  MutexLock lock(pending_mu_);
  // The exchange empties the slot under the same lock, so two callers cannot both get one release.
  // A plain move would leave the optional engaged with a moved-from value.
  return std::exchange(pending_, std::nullopt);
}

std::optional<std::string> PendingUpdate::pending_version() const {
  MutexLock lock(pending_mu_);
  if (!pending_) return std::nullopt;
  return pending_->version;
}

bool PendingUpdate::update_check_due(bool force, std::chrono::steady_clock::time_point now) {
  MutexLock lock(last_mu_);
  // A forced check records its time too, so it also holds back the unforced ones that follow.
  if (force || !last_check_) {
    last_check_ = now;
    return true;
  }
  // A refused call leaves last_check_ alone, so frequent calls cannot push the next check back:
  // after a check at t0, t0+599 s is refused and t0+600 s passes.
  if (now < *last_check_ || now - *last_check_ < std::chrono::seconds(600)) return false;
  last_check_ = now;
  return true;
}

// Does not consult update_check_due; a caller that wants the throttle must ask it first.
Task<Result<std::optional<std::string>, std::string>> check_for_update(host::Host& host) {
  auto updates = host.states().get<Updates>();
  auto pending = host.states().get<PendingUpdate>();
  if (!updates || !pending) co_return fail(std::string("the updater is not set up"));
  auto updater = updater_for_channel(updates->http, updates->settings);
  if (!updater) co_return fail(updater.error());
  auto found = co_await updater->check();
  if (!found) co_return fail(found.error().message);
  if (!*found) {
    QX_DEBUG(kTarget, "update check: already on the latest version");
    co_return std::optional<std::string>{};
  }
  // Copied before the release is moved into the slot, because the log line, the event and the
  // result still need it.
  const std::string version = (*found)->version;
  pending->park(std::move(**found));
  QX_INFO(kTarget, "update available; waiting for the user to apply it", {"version", version});
  host.emit("qx-update-available", Json{{"version", version}});
  co_return std::optional<std::string>(version);
}

Task<void> periodic_update_check_task(host::Host& host, std::chrono::seconds period) {
  for (;;) {
    // The wait comes first, so the first check here runs one full period after the task starts.
    co_await sleep_for(period);
    auto r = co_await check_for_update(host);
    if (!r) QX_WARN(kTarget, "periodic update check failed", {"error", r.error()});
  }
}

Task<void> launch_update_check_task(host::Host& host) {
  auto r = co_await check_for_update(host);
  if (!r) QX_WARN("quorvane_desktop_lib", "launch update check failed", {"error", r.error()});
}

namespace {

Task<std::string> install_once(host::Host& host, std::shared_ptr<Updates> updates,
                               std::shared_ptr<PendingUpdate> pending) {
  auto updater = updater_for_channel(updates->http, updates->settings);
  if (!updater) co_return updater.error();
  // Taking the release empties the slot even if the download or install later fails; the next
  // attempt then asks the feed again.
  std::optional<Release> release = pending->take();
  if (!release) {
    auto found = co_await updater->check();
    if (!found) co_return found.error().message;
    if (!*found) co_return std::string("Already on the latest version.");
    release = std::move(**found);
  }
  auto bytes = co_await updater->download(*release);
  Result<void, UpdaterError> verified;
  if (bytes) {
    QX_INFO(kTarget, "update: download complete; installing");
    verified = updater->verify(*bytes, *release);
  }
  if (!bytes || !verified) {
    // verified is assigned only when the download succeeded, so bytes decides which of the two
    // errors is read.
    const UpdaterError& error = bytes ? verified.error() : bytes.error();
    QX_WARN(kTarget, "update: download failed", {"error", error.message});
    co_return update_error_message(error, updates->settings.host_name);
  }
  // What the install itself would refuse is said while the windows are still open.
  if (auto installable = updater->installable(); !installable) {
    QX_WARN(kTarget, "update: install refused", {"error", installable.error().message});
    co_return update_error_message(installable.error(), updates->settings.host_name);
  }
  host::update_installing().store(true);  // the closing window leaves the program running
  auto window = host.window(host::kMainWindowLabel);
  if (window) window->close();
  co_await sleep_for(std::chrono::milliseconds(500));
  // The window is already closed by now, so a failed install is only logged and the restart still
  // follows.
  if (auto installed = updater->install(*bytes, *release); !installed) {
    QX_ERROR(kTarget, "update install failed; restarting into the current build",
             {"error", installed.error().message});
  }
  if (updates->restart) updates->restart();
  // The restart came back: with its window closed, the program ends rather than run on unseen
  // (a later start would find it and focus a window it no longer has).
  if (window) host.request_exit(1);
  co_return std::string("the program could not restart");
}

}  // namespace

Task<std::string> update_install(host::Host& host) {
  auto updates = host.states().get<Updates>();
  auto pending = host.states().get<PendingUpdate>();
  if (!updates || !pending) co_return std::string("the updater is not set up");
  // The exchange tests and sets the flag in one step, so of two simultaneous calls only one goes
  // on.
  if (updates->install_running.exchange(true))
    co_return std::string("An update is already being installed.");
  std::string failure = co_await install_once(host, updates, pending);
  updates->install_running.store(false);
  co_return failure;
}

void on_second_instance(host::Host& host, const std::vector<std::string>& args,
                        const std::string& cwd) {
  Json list = Json::array();
  for (const auto& a : args) list.push_back(a);
  QX_INFO("quorvane_desktop_lib", "second instance attempted; focusing main window", {"args", list},
          {"cwd", cwd});
  if (auto window = host.window(host::kMainWindowLabel)) window->focus();
}

void exec_restart(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> owned = {program.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once owned is complete: a later insertion could move the strings and
  // leave argv dangling. The list starts with the program path and must end with a null pointer
  // for execv.
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  // Reached only when execv failed, since on success it does not return.
  QX_ERROR(kTarget, "could not restart the program", {"error", std::string(std::strerror(errno))});
}

}  // namespace qx::desktop::updates
