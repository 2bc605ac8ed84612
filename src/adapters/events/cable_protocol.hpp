// The live-events wire: the channel allowlist, subscription keys and their registry, the
// ActionCable identifier and command frames, the classification of incoming frames, the
// socket URL and the origin of the upgrade request, and the receipt-time text of a live event.
// Pure functions; the connection and the session use them.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.hpp"
#include "common/text/time_text.hpp"

namespace qx::adapters::events {

using Params = std::map<std::string, std::string>;

// SubscriptionKey: a channel and its params. Ordered by channel in byte order, then by the
// params entry by entry; this is the order subscriptions are replayed in.
struct SubscriptionKey {
  std::string channel;
  Params params;
  auto operator<=>(const SubscriptionKey&) const = default;
};

// SubscriptionRegistry: the holder count of every subscription (each at least 1).
using SubscriptionRegistry = std::map<SubscriptionKey, std::uint32_t>;

// hold: adds a holder; true when the key is new.
bool hold(SubscriptionRegistry& registry, const SubscriptionKey& key);
// release: removes a holder; true when that was the last one. An absent key changes nothing.
bool release(SubscriptionRegistry& registry, const SubscriptionKey& key);

// check_channel: the allowlist. Returns the refusal text, or nullopt when the channel and its
// required params are accepted.
std::optional<std::string> check_channel(std::string_view channel, const Params& params);

// cable_identifier: the compact JSON object of "channel" and every param, members in byte
// order of their names (a param named "channel" cannot replace the channel and is left out).
std::string cable_identifier(const SubscriptionKey& key);
std::string subscribe_frame(const SubscriptionKey& key);
std::string unsubscribe_frame(const SubscriptionKey& key);

// CableFrame: the class of one incoming text frame.
namespace frames {
struct Welcome {};
struct Ping {};
struct Confirmed {
  std::string identifier;
};
struct Rejected {
  std::string identifier;
};
struct Message {
  std::string identifier;
  std::string event;
  Json data;  // the "message" object without its "event" member
};
struct Disconnect {
  bool reconnect = false;
};
struct Other {};
}  // namespace frames
using CableFrame = std::variant<frames::Welcome, frames::Ping, frames::Confirmed, frames::Rejected,
                                frames::Message, frames::Disconnect, frames::Other>;

CableFrame parse_cable_frame(std::string_view text);
// channel_of_identifier: the "channel" string of an identifier's JSON object, if any.
std::optional<std::string> channel_of_identifier(std::string_view identifier);

// trim_trailing_slashes: the base URL without its trailing "/" characters.
std::string_view trim_trailing_slashes(std::string_view base);

// socket_url: "wss://host/cable?ticket=..&company_id=.." from an https base, "ws://" from a
// plain-http base only on a loopback host; any other plain-http base gives nullopt.
std::optional<std::string> socket_url(std::string_view base_url, std::string_view ticket,
                                      std::int64_t company_id);

// origin_of: scheme, "://", host and a non-default port of the base URL; "null" when the base
// has no such origin.
std::string origin_of(std::string_view base_url);

// SplitUrl: the parts of an absolute URL that the socket needs.
struct SplitUrl {
  std::string scheme;  // lower case
  std::string host;    // without brackets
  std::string port;    // the URL's, else the scheme's default
  std::string target;  // path and query, "/" at least
  bool explicit_port = false;
};
std::optional<SplitUrl> split_url(std::string_view url);

// rfc3339_utc: "2026-12-15T03:00:00.500+00:00": UTC with "+00:00" and 0, 3, 6 or 9 fraction
// digits, the fewest that hold the time exactly.
using text::rfc3339_utc;

}  // namespace qx::adapters::events
