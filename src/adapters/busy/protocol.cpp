// The request protocol: building the GETs, reading reply heads, mapping transport failures,
// the identity request and the port check, and the port memory.

#include "adapters/busy/busy_client.hpp"
#include "adapters/busy/reply_text.hpp"
#include "common/race.hpp"
#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"
#include "common/text/windows_1252.hpp"
#include "common/version.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::busy {
namespace {

// The longest identity body accepted, in bytes. identify_port asks for one byte more, so 65 bytes
// kept means the body was too long.
constexpr std::size_t kIdentityBodyCap = 64;
// Counted in characters by truncate_chars after decoding and joining, not in the bytes of the raw
// header.
constexpr std::size_t kDescriptionChars = 400;

// The blanks the Result header and the identity body are stripped of.
std::string_view strip_blanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The first header of that name in any letter case, or null when there is none. The pointer leads
// into `headers`, so it must not outlive that vector. A second header of the same name is never
// looked at.
const std::string* first_header(const std::vector<http::Header>& headers, std::string_view name) {
  for (const auto& h : headers)
    if (text::equals_ignore_ascii_case(h.name, name)) return &h.value;
  return nullptr;
}

// Turns a raw Description header into one line of UTF-8: decode, drop control characters, then
// join the words with single spaces. "Out\r\n  of  date" becomes "Out of date". Decoding has to
// come first, because the walk below reads whole code points.
std::string clean_description(std::string_view raw) {
  auto [stripped, removed] = strip_control_chars(text::decode_windows_1252(raw));
  (void)removed;
  std::string joined;
  std::size_t pos = 0;
  std::size_t start = std::string::npos;
  // Adds the word stripped[start, end) to the result, with a space before all but the first.
  // `start` is npos while no word is open, so a run of white space adds nothing.
  auto take = [&](std::size_t end) {
    if (start == std::string::npos) return;
    if (!joined.empty()) joined += ' ';
    joined.append(stripped, start, end - start);
    start = std::string::npos;
  };
  while (pos < stripped.size()) {
    // next_code_point moves `pos` past the character, so the place where it began is kept. That is
    // where a word ends or starts.
    const std::size_t at = pos;
    const char32_t c = text::next_code_point(stripped, pos);
    if (text::is_white_space(c)) {
      take(at);
    } else if (start == std::string::npos) {
      start = at;
    }
  }
  // A last word with no white space after it is still open here and would be lost without this
  // call.
  take(stripped.size());
  return text::truncate_chars(joined, kDescriptionChars);
}

// judge_identity: whether the reply to the identity request is Busy's.
Result<void, BusyError> judge_identity(const BusyReply& reply) {
  const BusyReplyHead& head = reply.head;
  // A 404 still tells who answered: with Busy's server name it is Busy refusing the request,
  // without it some other program holds the port.
  if (head.status == 404)
    return fail(head.from_busy ? BusyError::not_found() : BusyError::not_busy());
  if (head.status != 200 || !head.from_busy) return fail(BusyError::not_busy());
  // Under status 200 and Busy's server name, a Result header of whatever value settles it. Only a
  // reply without one is judged by its body, where " Welcome\r\n" passes.
  if (head.mark != ResultMark::Missing) return {};
  // The body may have been cut at 65 bytes by the caller, so the size is tested before the text is
  // compared.
  if (reply.body.size() > kIdentityBodyCap) return fail(BusyError::not_busy());
  if (!text::equals_ignore_ascii_case(strip_blanks(reply.body), "welcome"))
    return fail(BusyError::not_busy());
  return {};
}

}  // namespace

// The secret held so far is overwritten before the new one takes its place. A moved-from string is
// valid but its contents are unspecified, so `other` is wiped as well and ends up empty.
SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  wipe();
  bytes_ = std::move(other.bytes_);
  other.wipe();
  return *this;
}

void SecretBytes::wipe() {
  // Writing through a volatile pointer keeps the compiler from dropping these stores as dead,
  // which it could do with a plain fill just before clear().
  volatile char* p = bytes_.data();
  for (std::size_t i = 0; i < bytes_.size(); ++i) p[i] = 0;
  bytes_.clear();
}

// Collects what later judgements need from the status and headers. A missing header leaves its
// field as BusyReplyHead starts it, so absence never fails here.
BusyReplyHead read_reply_head(long status, const std::vector<http::Header>& headers) {
  BusyReplyHead head;
  head.status = static_cast<std::uint16_t>(status);
  for (const auto& h : headers) {
    // Every Server header is tried until one contains Busy's name, whereas the other headers count
    // only by their first occurrence.
    if (!text::equals_ignore_ascii_case(h.name, "server")) continue;
    // The name may stand anywhere in the value. The value is lower-cased first, so kBusyServerName
    // must be lower case to match.
    if (text::ascii_lower(text::decode_windows_1252(h.value)).find(kBusyServerName) !=
        std::string::npos) {
      head.from_busy = true;
      break;
    }
  }
  if (const std::string* result = first_header(headers, "result")) {
    const std::string_view mark = strip_blanks(*result);
    // A header that is present starts as Unexpected and becomes T or F only on an exact single
    // letter. "T " counts as T after stripping, "True" stays Unexpected, and Missing is left to
    // replies without the header.
    head.mark = ResultMark::Unexpected;
    if (mark == "T" || mark == "t") head.mark = ResultMark::T;
    if (mark == "F" || mark == "f") head.mark = ResultMark::F;
  }
  if (const std::string* description = first_header(headers, "description"))
    head.description = clean_description(*description);
  if (const std::string* type = first_header(headers, "content-type")) {
    // The content type is kept only when every byte is a tab or printable ASCII. One other byte
    // drops the whole value, and the field stays as if no such header had come.
    bool visible = true;
    for (char c : *type) {
      const auto b = static_cast<unsigned char>(c);
      visible = visible && (c == '\t' || (b >= 32 && b <= 126));
    }
    if (visible) head.content_type = *type;
  }
  return head;
}

BusyError busy_error_from_transport(const http::HttpError& error) {
  // Tested before the timeout, so a failure that is marked both unconnected and timed out is
  // reported as not reachable.
  if (error.unconnected) return BusyError::not_reachable();
  if (error.kind == http::HttpError::Kind::Timeout) return BusyError::timeout();
  return BusyError::network(error.message.empty() ? error.display() : error.message);
}

BusyHttpClient::BusyHttpClient(BusyClientConfig config, BusyClientOptions options)
    : config_(std::move(config)),
      http_(options.http ? std::move(options.http) : http::HttpClient::create()),
      processes_(options.processes ? std::move(options.processes) : system_process_source()),
      now_(std::move(options.monotonic_now)) {}

Result<BusyHttpClientPtr, BusyError> new_busy_client(BusyClientConfig config,
                                                     BusyClientOptions options) {
  // The host is checked before `config` is moved from and before a client exists. Query and
  // voucher requests carry the user name and password in headers over plain http, so another host
  // would receive them.
  if (!is_loopback_host(config)) {
    QX_ERROR(kClientTarget, "refusing non-loopback Busy host", {"host", config.host});
    return fail(BusyError::refused_here(std::string(kNotThisComputer)));
  }
  return std::make_shared<BusyHttpClient>(std::move(config), std::move(options));
}

// Whole milliseconds since `start`, rounded down. A clock reading before `start` gives 0, since
// the negative difference would become a huge number in the unsigned result.
std::uint64_t BusyHttpClient::elapsed_ms(MonotonicTime start) const {
  const auto now = this->now();
  if (now < start) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

http::Request BusyHttpClient::build_busy_request(std::uint16_t port, const BusyRequestKind& kind,
                                                 Millis timeout) const {
  http::Request req;
  req.method = "GET";
  const std::string host = config_.ipv6 ? "[" + config_.host + "]" : config_.host;
  req.url = "http://" + host + ":" + std::to_string(port) + "/";
  // The HTTP client's own limit for an exchange bounds every per-request limit.
  req.timeout = std::min(timeout, config_.request_timeout);
  req.connect_timeout = config_.connect_timeout;
  req.direct = true;
  // Header names go on the wire exactly as written here: title case.
  req.headers.push_back({"User-Agent", "Quorvane-Desktop/" + std::string(kAppVersion)});
  using Type = BusyRequestKind::Type;
  // Everything Busy is asked travels in headers, and the URL is the same for each kind. Identity
  // adds none, and Check runs a trivial query without a user name or password.
  switch (kind.type) {
    case Type::Identity:
      break;
    case Type::Check:
      req.headers.push_back({"Sc", "1"});
      req.headers.push_back({"Qry", "select 1"});
      break;
    case Type::Query:
      req.headers.push_back({"Sc", "1"});
      // The query becomes a header value, where a line break would end the header. guard_query
      // refuses control characters within a query for its part.
      req.headers.push_back({"Qry", kind.query});
      req.headers.push_back({"Username", kind.user.bytes()});
      req.headers.push_back({"Pwd", kind.password.bytes()});
      break;
    case Type::Voucher:
      req.headers.push_back({"Sc", "8"});
      req.headers.push_back({"Vchcode", std::to_string(kind.voucher_code)});
      req.headers.push_back({"Username", kind.user.bytes()});
      req.headers.push_back({"Pwd", kind.password.bytes()});
      break;
  }
  return req;
}

// Sends one request and returns its head and body. A body_cap of 0 keeps the whole body; otherwise
// at most that many bytes are kept. It takes no lock and records no outcome, so both are left to
// the caller.
Task<Result<BusyReply, BusyError>> BusyHttpClient::send_busy_request(std::uint16_t port,
                                                                     const BusyRequestKind& kind,
                                                                     Millis timeout,
                                                                     std::size_t body_cap) {
  http::Request req = build_busy_request(port, kind, timeout);
  // Shared with the chunk callback, which is moved into the request and may be held elsewhere
  // while this coroutine waits.
  auto kept = std::make_shared<std::string>();
  if (body_cap > 0) {
    // Only the first bytes matter; the rest is read off the connection and dropped.
    req.on_chunk = [kept, body_cap](std::string_view chunk) {
      // With 60 of 65 bytes kept, a chunk of 10 adds only its first 5. Returning true lets the
      // exchange run on to its end.
      if (kept->size() < body_cap) kept->append(chunk.substr(0, body_cap - kept->size()));
      return true;
    };
  }
  auto sent = co_await http_->send(std::move(req));
  if (!sent) co_return fail(busy_error_from_transport(sent.error()));
  BusyReply reply{read_reply_head(sent->status, sent->headers),
                  body_cap > 0 ? std::move(*kept) : std::move(sent->body)};
  co_return reply;
}

Task<Result<void, BusyError>> BusyHttpClient::identify_port(std::uint16_t port, Millis timeout) {
  const BusyRequestKind identity = BusyRequestKind::identity();
  // One byte over the cap is enough to tell an over-long body.
  auto sent = co_await send_busy_request(port, identity, timeout, kIdentityBodyCap + 1);
  // A transport failure and a reply that is not Busy's end up in the same `outcome`, so both are
  // noted as Failed below.
  Result<void, BusyError> outcome =
      sent ? judge_identity(*sent) : Result<void, BusyError>(fail(sent.error()));
  const BusyRequestLabel label{"probe", ""};
  if (outcome) {
    note_port_outcome(port, label, PortOutcome::Identified);
  } else {
    note_port_outcome(port, label, PortOutcome::Failed, &outcome.error());
  }
  co_return outcome;
}

// Confirms that Busy answers on this port. The remembered port passes at once, without a request
// or a wait for the request lock. `limit` bounds the wait for that lock and then the request, each
// on its own.
Task<Result<void, BusyError>> BusyHttpClient::check_busy_port(std::uint16_t port, Millis limit) {
  {
    MutexLock lk(state_mu_);
    if (state_.remembered_port == port) co_return Result<void, BusyError>{};
  }
  auto won = co_await within(request_lock_.lock(), limit);
  if (!won) co_return fail(BusyError::timeout());
  // Held until the coroutine returns, so other holders of request_lock_ cannot send while the port
  // is being identified.
  AsyncMutex::Guard held = std::move(*won);
  auto outcome = co_await identify_port(port, limit);
  {
    MutexLock lk(state_mu_);
    state_.remembered_port.reset();
  }
  co_return outcome;
}

// Updates the port memory after an exchange. It takes state_mu_ itself, so it is called without
// that lock held. `error` matters only for Failed and may be null.
void BusyHttpClient::note_port_outcome(std::uint16_t port, const BusyRequestLabel& label,
                                       PortOutcome outcome, const BusyError* error) {
  MutexLock lk(state_mu_);
  switch (outcome) {
    case PortOutcome::Answered:
      // Only a real answer stamps the port with a time. Identified clears the warning flag but
      // adds nothing to trusted_ports.
      state_.trusted_ports[port] = now();
      state_.not_found_warned = false;
      break;
    case PortOutcome::Identified:
      state_.not_found_warned = false;
      break;
    case PortOutcome::Failed:
      state_.trusted_ports.erase(port);
      // The flag limits this to one warning per run of "not found" replies; an Answered or
      // Identified outcome arms it again. Other failures leave the flag as it is.
      if (error && error->kind() == BusyError::Kind::NotFound && !state_.not_found_warned) {
        state_.not_found_warned = true;
        QX_WARN(
            kClientTarget,
            "Busy answers \"not found\" to every request: a message box is open in Busy, or "
            "its port has stopped working",
            {"port", port}, {"request", label.display()},
            {"previous", state_.previous_request ? state_.previous_request->display() : "nothing"});
      }
      break;
  }
  // Set last, because the warning above names the request that came before this one.
  state_.previous_request = label;
}

}  // namespace qx::adapters::busy
