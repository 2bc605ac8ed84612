// Login requests: the checks before a user name and password may leave, the proof that the
// port is Busy, the request itself, Busy's refusals, and the request log of the operations.
#include <fmt/format.h>

#include "adapters/busy/busy_client.hpp"
#include "adapters/busy/reply_text.hpp"
#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"
#include "common/text/windows_1252.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::busy {
namespace {

constexpr std::string_view kNoMarkText =
    "Busy answered without saying whether the request worked (HTTP {})";
constexpr std::string_view kUnknownMarkText =
    "the reply's result mark is not one the app knows (HTTP {})";

// Meant for replies that are a 404 or do not come from Busy. A 404 from some other server is
// therefore "not Busy", and only Busy's own 404 is "not found".
BusyError head_error(const BusyReplyHead& head) {
  return head.from_busy && head.status == 404 ? BusyError::not_found() : BusyError::not_busy();
}

// The kinds that say Busy is not there to ask (or said no), as against a failed exchange.
bool is_unanswered(BusyError::Kind kind) {
  using K = BusyError::Kind;
  return kind == K::NotReachable || kind == K::NotBusy || kind == K::NotFound ||
         kind == K::NoCompany || kind == K::BadLogin;
}

}  // namespace

// Checks the value and turns it into the Windows-1252 bytes that go into the request. The second
// argument only chooses the wording of the refusal, which does not repeat the value itself.
Result<SecretBytes, BusyError> login_header_value(std::string_view value, LoginValue which) {
  const bool user = which == LoginValue::UserName;
  bool hidden = false;
  // A line break inside a header value would end that header early. The test looks at code points
  // and not at bytes, because in UTF-8 the letter "É" is C3 89, and a byte test would take the 89
  // for a control character.
  text::for_each_code_point(
      value, [&](char32_t c) { hidden = hidden || c < 0x20 || (c >= 0x7F && c <= 0x9F); });
  if (hidden)
    return fail(BusyError::refused_here(
        user ? "The Busy user name holds a line break or another hidden character. Type it again."
             : "The Busy password holds a line break or another hidden character. Type it again."));
  auto bytes = text::encode_windows_1252(value);
  if (!bytes)
    return fail(BusyError::refused_here(
        user ? "The Busy user name holds a letter or symbol that cannot be sent to Busy. Use a "
               "Busy user whose name has only English letters, digits and common symbols."
             : "The Busy password holds a letter or symbol that cannot be sent to Busy. Change "
               "it in Busy to English letters, digits and common symbols."));
  return SecretBytes(std::move(*bytes));
}

// The match ignores case, and the first phrase found decides. Other descriptions are passed on in
// Busy's own spelling, with a stock sentence for an empty one.
BusyError refusal_from_description(std::string_view description) {
  const std::string lower = text::ascii_lower(description);
  if (lower.find("valid user name") != std::string::npos) return BusyError::bad_login();
  if (lower.find("open a company") != std::string::npos) return BusyError::no_company();
  return BusyError::refused(description.empty() ? "Busy gave no reason."
                                                : std::string(description));
}

// Asks the port two things that carry no login: first who it is, then a plain check request. The
// second is sent only when the first succeeds, and only the second is noted as a port outcome
// here.
Task<Result<void, BusyError>> BusyHttpClient::prove_port(std::uint16_t port) {
  auto identified = co_await identify_port(port, config_.check_timeout);
  if (!identified) co_return identified;
  const BusyRequestKind check = BusyRequestKind::check();
  auto sent = co_await send_busy_request(port, check, config_.check_timeout);
  Result<void, BusyError> outcome{};
  if (!sent) {
    outcome = fail(sent.error());
  } else if (sent->head.status == 404 || !sent->head.from_busy) {
    outcome = fail(head_error(sent->head));
  } else if (sent->head.mark == ResultMark::Missing) {
    outcome =
        fail(BusyError::unreadable(fmt::format(fmt::runtime(kNoMarkText), sent->head.status)));
  }
  // Any mark passes the check: Busy answered the way Busy answers.
  const BusyRequestLabel label{"check", ""};
  if (outcome) {
    note_port_outcome(port, label, PortOutcome::Answered);
  } else {
    note_port_outcome(port, label, PortOutcome::Failed, &outcome.error());
  }
  co_return outcome;
}

// Sends one request that carries the login, after making sure the port was proved to be Busy
// recently enough. The reply ends as answered, declined by Busy with its description, or failed
// with an error.
Task<LoginReply> BusyHttpClient::send_with_login(std::uint16_t port, BusyRequestKind kind,
                                                 Millis timeout, BusyRequestLabel label) {
  // Held until the reply has been read, across every wait, so this client's login requests run one
  // at a time and no other one comes between the proof and the request. The state mutex, in
  // contrast, is held only in short blocks without a co_await.
  AsyncMutex::Guard held = co_await request_lock_.lock();
  bool trusted = false;
  {
    MutexLock lk(state_mu_);
    if (auto it = state_.trusted_ports.find(port); it != state_.trusted_ports.end()) {
      const auto now = this->now();
      // A port proved less than trusted_for ago skips the proof; at exactly that age it is proved
      // again. The first comparison accepts a stored time that is later than this reading of the
      // clock.
      trusted = now < it->second || now - it->second < config_.trusted_for;
    }
  }
  if (!trusted) {
    auto proved = co_await prove_port(port);
    if (!proved) {
      QX_DEBUG(kClientTarget, "the port did not answer like Busy, so the Busy login was not sent",
               {"port", port}, {"outcome", std::string(proved.error().code())});
      MutexLock lk(state_mu_);
      state_.remembered_port.reset();
      co_return LoginReply{.error = proved.error()};
    }
  }
  {
    // Set before the request goes out, so the port stays remembered even if Busy then declines the
    // login.
    MutexLock lk(state_mu_);
    state_.remembered_port = port;
  }
  const bool voucher = kind.type == BusyRequestKind::Type::Voucher;
  auto sent = co_await send_busy_request(port, kind, timeout);
  LoginReply reply;
  if (!sent) {
    reply.error = sent.error();
  } else {
    const BusyReplyHead& head = sent->head;
    // Tested before the mark, because a mark means something only in a reply that comes from Busy.
    if (head.status == 404 || !head.from_busy) {
      reply.error = head_error(head);
    } else if (head.mark == ResultMark::T && head.status == 200) {
      // Mark T counts as success only together with status 200. With status 500, for example, it
      // falls through to the last branch and is reported as an unknown mark.
      reply.outcome = LoginReply::Outcome::Answered;
      reply.bytes = sent->body.size();
      auto decoded = decode_reply_text(sent->body, head.content_type, voucher);
      reply.text = std::move(decoded.text);
      reply.cleaned = decoded.cleaned;
    } else if (head.mark == ResultMark::F) {
      reply.outcome = LoginReply::Outcome::Declined;
      reply.description = head.description;
    } else if (head.mark == ResultMark::Missing) {
      reply.error = BusyError::unreadable(fmt::format(fmt::runtime(kNoMarkText), head.status));
    } else {
      reply.error = BusyError::unreadable(fmt::format(fmt::runtime(kUnknownMarkText), head.status));
    }
  }
  // A declined request has no error and is noted as answered: Busy was there, even though it said
  // no.
  if (reply.error) {
    note_port_outcome(port, label, PortOutcome::Failed, &*reply.error);
  } else {
    note_port_outcome(port, label, PortOutcome::Answered);
  }
  co_return reply;
}

// Logs a failure at a level that depends on what this method failed with last time. Two "not
// reachable" failures and then a bad login are logged as info, debug and info, so a client that
// keeps asking does not fill the log.
void BusyHttpClient::log_request_failure(const BusyRequestLabel& label, std::uint16_t port,
                                         MonotonicTime start, const BusyError& error) {
  bool again = false;
  {
    MutexLock lk(state_mu_);
    // The memory is kept by method alone, so two different queries that fail with the same code
    // count as a repeat.
    auto [it, fresh] = state_.failure_memory.try_emplace(std::string(label.method));
    again = !fresh && it->second == error.code();
    it->second = std::string(error.code());
  }
  const std::string code(error.code());
  const std::uint64_t elapsed = elapsed_ms(start);
  if (again) {
    QX_DEBUG(kClientTarget, "Busy request failed again", {"method", label.method}, {"port", port},
             {"about", label.about}, {"elapsed_ms", elapsed}, {"outcome", code});
  } else if (is_unanswered(error.kind())) {
    QX_INFO(kClientTarget, "Busy request not answered", {"method", label.method}, {"port", port},
            {"about", label.about}, {"elapsed_ms", elapsed}, {"outcome", code});
  } else {
    QX_WARN(kClientTarget, "Busy request failed", {"method", label.method}, {"port", port},
            {"about", label.about}, {"elapsed_ms", elapsed}, {"outcome", code});
  }
}

// Called after a success, so that the next failure is logged at its full level again, even with
// the same code as before.
void BusyHttpClient::forget_request_failure(std::string_view method) {
  MutexLock lk(state_mu_);
  if (auto it = state_.failure_memory.find(method); it != state_.failure_memory.end())
    state_.failure_memory.erase(it);
}

}  // namespace qx::adapters::busy
