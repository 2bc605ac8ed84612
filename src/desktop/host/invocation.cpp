/*
 * Carries a command call from its request body to its single answer. A body becomes arguments, the
 * handler is offered the invocation, and whoever ends up with the responder answers through it,
 * its destructor being the last resort. Channels run beside this and number their own frames.
 */
#include "desktop/host/invocation.hpp"

#include <algorithm>
#include <charconv>

#include "common/json/depth.hpp"
#include "common/json/tape.hpp"
#include "common/text/ascii.hpp"

namespace qx::desktop::host {

std::optional<std::string> RawBody::header(std::string_view name) const {
  // When a name occurs twice, the first value wins.
  for (const auto& [key, value] : headers) {
    if (text::equals_ignore_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

Responder::~Responder() {
  if (!answered())
    answer({.ok = false, .reply = {}, .error = Json(std::string(kDroppedReplyText))});
}

bool Responder::resolve(Reply reply) { return answer({.ok = true, .reply = std::move(reply)}); }

bool Responder::reject(Json error) {
  return answer({.ok = false, .reply = {}, .error = std::move(error)});
}

bool Responder::answer(Outcome outcome) {
  Sink sink;
  {
    std::lock_guard lock(mu_);
    if (answered_.load(std::memory_order_relaxed)) return false;
    answered_.store(true, std::memory_order_release);
    // The sink is moved out under the lock but called after it, so a sink that calls back into the
    // responder does not deadlock.
    sink = std::move(sink_);
  }
  if (sink) sink(std::move(outcome));
  return true;
}

void Channel::send(const Json& frame) {
  // The index is taken and the frame handed on under one lock, so frames reach the host's
  // queue in index order even when several threads send at once.
  std::lock_guard lock(mu_);
  // deliver_ runs with the lock held, so it must not call send on the same channel.
  deliver_(id_, next_++, to_compact(frame));
}

std::optional<std::uint64_t> parse_channel_ref(std::string_view ref) {
  if (!ref.starts_with(kChannelPrefix)) return std::nullopt;
  ref.remove_prefix(kChannelPrefix.size());
  std::uint64_t id = 0;
  auto [end, ec] = std::from_chars(ref.data(), ref.data() + ref.size(), id);
  // "12x" stops at the x, short of the end, and is refused; "-1", an empty id and a number past 64
  // bits fail in from_chars.
  if (ec != std::errc() || end != ref.data() + ref.size() || ref.empty()) return std::nullopt;
  return id;
}

std::string not_found_text(std::string_view command) {
  std::string text = "Command ";
  text.append(command);
  text.append(" not found");
  return text;
}

Result<json::ParsedArguments, std::string> parse_json_body(std::string_view body) {
  if (body.empty()) return json::ParsedArguments{Json::object(), {}};
  if (json::nesting_exceeds(body, json::kMaxDepth)) {
    return fail("the request body nests deeper than " + std::to_string(json::kMaxDepth) +
                " levels");
  }
  auto parsed = json::parse_arguments(body);
  if (!parsed) return fail(std::string("the request body is not JSON"));
  return std::move(*parsed);
}

void route_invocation(const InvokeHandler& handler, Invocation inv) {
  // The handler gets the invocation by reference. On false the command and responder are read
  // again below, so it may move them away only when it returns true.
  if (handler && handler(inv)) return;
  if (inv.responder) inv.responder->reject(Json(not_found_text(inv.command)));
}

}  // namespace qx::desktop::host
