// Invocation: one call of a named command from a web view, as the host hands it over.
//
// The responder answers the call exactly once; one that is dropped unanswered rejects the
// call, so a task that ends early never leaves the page's promise pending forever.
//
//   inv.responder->resolve(Reply::json(Json{{"ok", true}}));
//   inv.responder->reject("invalid args `companyId` ...");   // a plain JSON string
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "common/json/repeated_keys.hpp"
#include "common/result.hpp"

namespace qx::desktop::host {

// RawBody: the request body of a raw-body command with its "x-..." headers (names in lower
// case, values as sent).
struct RawBody {
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> header(std::string_view name) const;
};

using InvokeBody = std::variant<Json, RawBody>;

// Reply: a command's success body, JSON text or bytes.
struct Reply {
  enum class Kind { Json, Bytes };
  Kind kind = Kind::Json;
  std::string body;
  static Reply json(const Json& value) { return {Kind::Json, to_compact(value)}; }
  static Reply bytes(std::string data) { return {Kind::Bytes, std::move(data)}; }
};

// Outcome: what reaches the page: a reply, or a rejection value (a JSON value).
struct Outcome {
  bool ok = false;
  Reply reply;
  Json error;
};

// Text of the rejection given to a call whose responder was dropped unanswered.
inline constexpr std::string_view kDroppedReplyText = "the command ended without a reply";

// Responder: answers one invocation exactly once; later answers are ignored (and return false).
class Responder {
 public:
  using Sink = std::function<void(Outcome)>;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  bool resolve(Reply reply);
  bool reject(Json error);
  bool answered() const { return answered_.load(std::memory_order_acquire); }

 private:
  bool answer(Outcome outcome);
  std::mutex mu_;
  Sink sink_;
  std::atomic<bool> answered_{false};
};
using ResponderPtr = std::shared_ptr<Responder>;

// Channel: an ordered stream of frames back to the page, named by the page's
// "__CHANNEL__:<id>" reference. Frames arrive in the order `send` was called and may keep
// flowing after the command's reply.
class Channel {
 public:
  // Deliver: hands one numbered frame (compact JSON) to the page, in call order.
  using Deliver = std::function<void(std::uint64_t id, std::uint64_t index, std::string frame)>;
  Channel(std::uint64_t id, Deliver deliver) : id_(id), deliver_(std::move(deliver)) {}
  std::uint64_t id() const { return id_; }
  void send(const Json& frame);

 private:
  std::uint64_t id_;
  Deliver deliver_;
  std::mutex mu_;
  std::uint64_t next_ = 0;
};
using ChannelPtr = std::shared_ptr<Channel>;

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// parse_channel_ref: the id of a "__CHANNEL__:<id>" reference, or none.
std::optional<std::uint64_t> parse_channel_ref(std::string_view ref);

struct Invocation {
  std::string command;
  InvokeBody body = Json::object();
  // The keys the JSON body's text gave twice inside each argument (see parse_json_body).
  json::RepeatedKeys repeated_keys;
  std::string webview = "main";  // label of the web view that sent it
  ResponderPtr responder;
  // Opens the channel that a "__CHANNEL__:<id>" reference names (null when the host has none).
  std::function<ChannelPtr(std::uint64_t id)> open_channel;
};

// InvokeHandler: takes an invocation over (true) or leaves it untouched (false: the host
// answers "Command <name> not found").
using InvokeHandler = std::function<bool(Invocation&)>;

// not_found_text: the host's answer to a name no handler takes.
std::string not_found_text(std::string_view command);

// parse_json_body: the JSON arguments of a request body (empty: no arguments), or the text the
// host rejects it with. Text nested deeper than the record kit reads is refused before it is
// parsed, so no value deep enough to exhaust a recursive copy or writer reaches a command.
Result<json::ParsedArguments, std::string> parse_json_body(std::string_view body);

// route_invocation: runs `handler`; an invocation it does not take is rejected as not found.
void route_invocation(const InvokeHandler& handler, Invocation inv);

}  // namespace qx::desktop::host
