// The session watch: a background task of the set-up hook. Once at start it rewrites the
// active company's Tally binding (GUID and name) from the link's configuration on the
// integrations service. Then every 300 s it looks at the cloud session: it renews the access
// token shortly before it expires, or when the cloud no longer accepts it, and when the
// session cannot be renewed it forgets the session tokens and tells the web UI with
// "qx-session-expired"; while the session lives it sends the Tally link's heartbeat. A cloud
// that cannot be reached never signs the user out. The task never ends and never fails.
//
//   co_spawn(ex, session_watch_task(state, [&host] { emit_session_expired(host); }), detached);
#pragma once

#include <chrono>
#include <functional>

#include "application/app_state.hpp"
#include "common/task.hpp"

namespace qx::desktop {

namespace host {
class Host;
}

inline constexpr std::string_view kSessionExpiredEvent = "qx-session-expired";
inline constexpr std::chrono::seconds kSessionWatchPeriod{300};
// A token this close to its expiry is renewed ahead, when a refresh token is stored.
inline constexpr std::chrono::seconds kRenewAhead{900};

enum class SessionCheck {
  Kept,   // signed out, still good, renewed, or the cloud could not be asked
  Ended,  // could not be renewed: the tokens were deleted and the UI was told
};

// check_session: one session check of the cycle.
Task<SessionCheck> check_session(const app::AppState& state, const std::function<void()>& expired);

// recover_tally_binding: the once-at-start rewrite of the binding's GUID and name; silent
// without a binding, logged on failure.
Task<void> recover_tally_binding(const app::AppState& state);

// watch_cycle: one cycle: the session check, then, unless it ended the session, the Tally
// heartbeat (a heartbeat whose token is refused tries one renewal, and a dead one tells the UI
// without deleting anything).
Task<void> watch_cycle(const app::AppState& state, const std::function<void()>& expired);

// emit_session_expired: tells every web view that the session has ended; an emission that fails
// is a debug record ("session-expired emit failed"), never a failure of the watch.
void emit_session_expired(host::Host& host);

// session_watch_task: the recovery, then a cycle every `period` after the previous one ended,
// for ever.
Task<void> session_watch_task(app::AppStatePtr state, std::function<void()> expired,
                              std::chrono::seconds period = kSessionWatchPeriod);

}  // namespace qx::desktop
