// LiveEventFeed: steers the live-events connection (its subscriptions and the signed-in
// session). The live-events client runs the connection on a task of its own; these
// operations only hand it commands and return at once, never waiting for the network.
//
// The live-events client implements it; the web UI's subscribe commands and the session
// watcher call it. Implementations must be safe to call from several tasks at once.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"

namespace qx::ports {

class LiveEventFeed {
 public:
  virtual ~LiveEventFeed() = default;

  // Writes the implementation's debug name.
  virtual void write_debug_name(std::ostream& out) const = 0;
  // Fails (with the user-facing text) for a channel off the allowlist or a missing required
  // parameter; then nothing reaches the connection.
  virtual Task<Result<void, std::string>> subscribe(std::string channel,
                                                    std::optional<Json> params) = 0;
  virtual Task<Result<void, std::string>> unsubscribe(std::string channel,
                                                      std::optional<Json> params) = 0;
  // Hands the session to the connection: with a token and a company it (re)connects as that
  // session, with either missing it drops the connection.
  virtual Task<void> connect_as(std::optional<std::string> access_token,
                                std::optional<std::int64_t> company_id) = 0;
};

using LiveEventFeedPtr = std::shared_ptr<LiveEventFeed>;

// StubLiveEvents: no live events arrive. Every operation succeeds and does nothing.
class StubLiveEvents : public LiveEventFeed {
 public:
  void write_debug_name(std::ostream& out) const override;
  Task<Result<void, std::string>> subscribe(std::string, std::optional<Json>) override;
  Task<Result<void, std::string>> unsubscribe(std::string, std::optional<Json>) override;
  Task<void> connect_as(std::optional<std::string>, std::optional<std::int64_t>) override;
};

}  // namespace qx::ports
