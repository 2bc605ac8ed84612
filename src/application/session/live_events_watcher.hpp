// The live-events session watcher: nothing tells the live-events client when the user signs
// in, signs out, renews the session or selects another company (those commands only change
// vault entries), so this task looks at the vault every two seconds and hands the client the
// session when it changed: a token together with the selected company, or nothing.
//
//   co_spawn(ex, live_events_session_watcher(vault, feed), detached);
//
// A refused connection is the client's to retry (a new session at once, the same one after
// its back-off); the watcher only reports changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/task.hpp"
#include "ports/credential_vault.hpp"
#include "ports/live_event_feed.hpp"

namespace qx::app::session {

// LiveSession: whom live events are for; there is one only with a token and a company.
struct LiveSession {
  std::string access_token;
  std::int64_t company_id = 0;
  bool operator==(const LiveSession&) const = default;
};

// read_live_session: the stored access token with the selected company (the active company,
// else the sign-in's company); none when either is missing.
Task<std::optional<LiveSession>> read_live_session(ports::CredentialVault& vault);

class LiveEventsWatcher {
 public:
  // The feed is held weakly: the watcher never keeps the live-events client alive, so the
  // client's queue closes when its owners let it go.
  LiveEventsWatcher(ports::CredentialVaultPtr vault, std::weak_ptr<ports::LiveEventFeed> feed)
      : vault_(std::move(vault)), feed_(std::move(feed)) {}

  // look: one cycle. The first always acts; later ones only on a change.
  Task<void> look();

 private:
  ports::CredentialVaultPtr vault_;
  std::weak_ptr<ports::LiveEventFeed> feed_;
  bool acted_ = false;
  std::optional<LiveSession> last_;
};

// live_events_session_watcher: looks every `period` while the feed lives.
Task<void> live_events_session_watcher(ports::CredentialVaultPtr vault,
                                       std::weak_ptr<ports::LiveEventFeed> feed,
                                       std::chrono::milliseconds period = std::chrono::seconds(2));

}  // namespace qx::app::session
