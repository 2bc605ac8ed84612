/*
 * Builds the text sent over a live-events socket, sorts the text that comes back into frame
 * classes, and derives the socket URL and the origin from one base URL. A subscription key passes
 * through check_channel, then cable_identifier, whose text goes inside the subscribe and
 * unsubscribe frames. Incoming text goes through parse_whole, where malformed or too deeply nested
 * input ends as a discarded value instead of an exception. Both URL builders rest on split_url.
 * Nothing here keeps state or takes a lock: the registry belongs to the caller.
 */
#include "adapters/events/cable_protocol.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

#include "common/json/depth.hpp"
#include "common/json/tape.hpp"
#include "common/text/ascii.hpp"
#include "common/text/white_space.hpp"
#include "http/http_client.hpp"

namespace qx::adapters::events {
namespace {

// One allowlist row. It can demand at most one param, and its views point at string literals, so
// they stay valid for the whole run.
struct AllowedChannel {
  std::string_view name;
  std::string_view required;  // empty: none
};

// The size is written out, so it must change with the rows. A row too many fails to compile; a row
// too few leaves an entry with an empty name, which would accept the channel "".
constexpr std::array<AllowedChannel, 15> kAllowlist = {{
    {"QuotesChannel", ""},
    {"ClientsChannel", ""},
    {"VendorsChannel", ""},
    {"ProjectsChannel", ""},
    {"DebitNotesChannel", ""},
    {"CreditNotesChannel", ""},
    {"SalesOrdersChannel", ""},
    {"PurchaseOrdersChannel", ""},
    {"SalesInvoicesChannel", ""},
    {"PurchaseInvoicesChannel", ""},
    {"InvoiceImportChannel", "batch_id"},
    {"VaspUploadsChannel", ""},
    {"NotificationsChannel", ""},
    {"CompanyAssetsChannel", ""},
    {"BankReconciliationChannel", ""},
}};

// The identifier is JSON text carried as a string, not as a nested object, so its quotes are
// escaped: {"command":"subscribe","identifier":"{\"channel\":\"QuotesChannel\"}"}.
std::string command_frame(std::string_view command, const SubscriptionKey& key) {
  Json frame = Json::object();
  frame["command"] = command;
  frame["identifier"] = cable_identifier(key);
  return to_compact(frame);
}

// parse_whole: one JSON value, white space around it allowed, nothing after it. A frame nested
// deeper than the record kit reads is no frame of ours: refused before a message's data is
// copied, a copy that recurses once per level.
Json parse_whole(std::string_view text) {
  // The same discarded marker that the non-throwing parse returns, so one is_discarded check in
  // the callers covers both failures.
  if (json::nesting_exceeds(text, json::kMaxDepth)) return Json(Json::value_t::discarded);
  return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

// Expects the host without its port but with its brackets, as socket_url cuts it.
bool is_loopback_authority_host(std::string_view host) {
  return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

}  // namespace

bool hold(SubscriptionRegistry& registry, const SubscriptionKey& key) {
  // A new key starts at 1 and must not be counted again; only a key already present is
  // incremented. The result is therefore true just on the step from no holder to one.
  auto [it, inserted] = registry.try_emplace(key, 1);
  if (!inserted) ++it->second;
  return inserted;
}

bool release(SubscriptionRegistry& registry, const SubscriptionKey& key) {
  auto it = registry.find(key);
  if (it == registry.end()) return false;
  // With two holders the count drops to 1 and the entry stays. At 0 the entry must go: left
  // behind, it would make the next hold report the key as already held.
  if (--it->second > 0) return false;
  registry.erase(it);
  return true;
}

std::optional<std::string> check_channel(std::string_view channel, const Params& params) {
  for (const auto& allowed : kAllowlist) {
    if (allowed.name != channel) continue;
    if (!allowed.required.empty()) {
      auto it = params.find(std::string(allowed.required));
      // A param that is present but blank is refused like an absent one. Params the row does not
      // name are ignored.
      if (it == params.end() || text::is_blank(it->second)) {
        return "channel `" + std::string(channel) + "` requires the `" +
               std::string(allowed.required) + "` param";
      }
    }
    return std::nullopt;
  }
  return "unknown channel `" + std::string(channel) + "` \u2014 not on the allowlist";
}

std::string cable_identifier(const SubscriptionKey& key) {
  // Views into the key, which outlives this call, so no name or value is copied for the sort.
  std::vector<std::pair<std::string_view, std::string_view>> members;
  members.emplace_back("channel", key.channel);
  for (const auto& [name, value] : key.params)
    if (name != "channel") members.emplace_back(name, value);
  // The params come sorted from their map, but "channel" has to find its place among them: after
  // "batch_id", before "zone". Inserting in sorted order gives byte order even if the Json object
  // keeps insertion order.
  std::sort(members.begin(), members.end());
  Json id = Json::object();
  for (const auto& [name, value] : members) id[std::string(name)] = value;
  return to_compact(id);
}

std::string subscribe_frame(const SubscriptionKey& key) { return command_frame("subscribe", key); }
std::string unsubscribe_frame(const SubscriptionKey& key) {
  return command_frame("unsubscribe", key);
}

// A string "type" decides the class alone, so an unknown type is Other even with a complete
// message beside it. A "type" that is not a string counts as absent, and the frame may still be a
// Message.
CableFrame parse_cable_frame(std::string_view text) {
  const Json value = parse_whole(text);
  if (value.is_discarded() || !value.is_object()) return frames::Other{};
  // Read first because confirmations, rejections and messages all need it. One that is not a
  // string counts as missing.
  std::optional<std::string> identifier;
  if (auto it = value.find("identifier"); it != value.end() && it->is_string())
    identifier = it->get<std::string>();
  if (auto type = value.find("type"); type != value.end() && type->is_string()) {
    const auto& t = type->get_ref<const std::string&>();
    if (t == "welcome") return frames::Welcome{};
    if (t == "ping") return frames::Ping{};
    if (t == "disconnect") {
      auto r = value.find("reconnect");
      // Only the boolean true asks for a reconnect; a missing member or the string "true" gives
      // false.
      return frames::Disconnect{.reconnect = r != value.end() && r->is_boolean() && r->get<bool>()};
    }
    if (t == "confirm_subscription") {
      if (identifier) return frames::Confirmed{*identifier};
      return frames::Other{};
    }
    if (t == "reject_subscription") {
      if (identifier) return frames::Rejected{*identifier};
      return frames::Other{};
    }
    return frames::Other{};
  }
  if (!identifier) return frames::Other{};
  auto message = value.find("message");
  if (message == value.end() || !message->is_object()) return frames::Other{};
  auto event = message->find("event");
  if (event == message->end() || !event->is_string()) return frames::Other{};
  // The parsed value is const, so the message is copied whole and "event" is erased from the copy.
  // A message holding nothing else leaves {} as data.
  frames::Message out{
      .identifier = *identifier, .event = event->get<std::string>(), .data = *message};
  out.data.erase("event");
  return out;
}

std::optional<std::string> channel_of_identifier(std::string_view identifier) {
  const Json value = parse_whole(identifier);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto it = value.find("channel");
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Returns a view into the caller's text, which must outlive it. A base made only of slashes
// becomes empty.
std::string_view trim_trailing_slashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return base;
}

std::optional<SplitUrl> split_url(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  SplitUrl out;
  out.scheme = text::ascii_lower(url.substr(0, scheme_end));
  for (char c : out.scheme)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
      return std::nullopt;
  std::string_view rest = url.substr(scheme_end + 3);
  auto auth_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, auth_end);
  std::string_view tail = auth_end == std::string_view::npos ? "" : rest.substr(auth_end);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return std::nullopt;
  std::string_view host = authority, port;
  // An IPv6 host has colons of its own, so its port is sought only after the bracket: "[::1]:9"
  // gives host "::1" and port "9", while "[::1]9" is refused.
  if (authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  for (char c : host)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  out.host = text::ascii_lower(host);
  // "host:" leaves the port empty and so counts as having none; the scheme's default applies. A
  // scheme without a default here keeps an empty port.
  out.explicit_port = !port.empty();
  if (out.explicit_port) {
    out.port = port;
  } else if (out.scheme == "https" || out.scheme == "wss") {
    out.port = "443";
  } else if (out.scheme == "http" || out.scheme == "ws") {
    out.port = "80";
  }
  if (auto hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
  // A query directly after the host still needs a path: "?region=in" becomes "/?region=in".
  out.target = tail.empty() || tail.front() != '/' ? "/" + std::string(tail) : std::string(tail);
  return out;
}

std::optional<std::string> socket_url(std::string_view base_url, std::string_view ticket,
                                      std::int64_t company_id) {
  const std::string_view base = trim_trailing_slashes(base_url);
  std::string rewritten;
  if (base.starts_with("https://")) {
    rewritten = "wss://" + std::string(base.substr(8));
  } else if (base.starts_with("http://")) {
    std::string_view authority = base.substr(7);
    authority = authority.substr(0, authority.find('/'));
    std::string_view host = authority;
    // The brackets stay on for the loopback comparison. Cutting "[::1]:9" at its first colon would
    // leave only "[".
    if (!host.starts_with("[")) {
      host = host.substr(0, host.find(':'));
    } else if (auto close = host.find(']'); close != std::string_view::npos) {
      host = host.substr(0, close + 1);
    }
    if (!is_loopback_authority_host(host)) return std::nullopt;
    rewritten = "ws://" + std::string(base.substr(7));
  } else {
    rewritten = std::string(base);
  }
  auto parts = split_url(rewritten);
  if (!parts) return std::nullopt;
  // Keep the base's query, drop its path; the fragment goes.
  std::string_view target = parts->target;
  std::string query;
  if (auto q = target.find('?'); q != std::string_view::npos) query = target.substr(q + 1);
  // The separator is added only after an existing query: "region=in" becomes
  // "region=in&ticket=...", and without one the query starts at "ticket=".
  if (!query.empty()) query += '&';
  query +=
      "ticket=" + http::percent_encode_query(ticket) + "&company_id=" + std::to_string(company_id);
  // split_url took the brackets off. Without them "::1" would run into the port that follows.
  std::string host =
      parts->host.find(':') != std::string::npos ? "[" + parts->host + "]" : parts->host;
  std::string out = parts->scheme + "://" + host;
  // A port written in the base is kept even when it is the default, unlike in origin_of.
  if (parts->explicit_port) out += ":" + parts->port;
  out += "/cable?" + query;
  return out;
}

std::string origin_of(std::string_view base_url) {
  auto parts = split_url(trim_trailing_slashes(base_url));
  if (!parts) return "null";
  const bool known = parts->scheme == "http" || parts->scheme == "https" || parts->scheme == "ws" ||
                     parts->scheme == "wss";
  if (!known) return "null";
  const bool default_port =
      ((parts->scheme == "https" || parts->scheme == "wss") && parts->port == "443") ||
      ((parts->scheme == "http" || parts->scheme == "ws") && parts->port == "80");
  std::string host =
      parts->host.find(':') != std::string::npos ? "[" + parts->host + "]" : parts->host;
  std::string out = parts->scheme + "://" + host;
  if (!default_port) out += ":" + parts->port;
  return out;
}

}  // namespace qx::adapters::events
