/*
 * Builds requests to the auditor service, sends them, waits out rate limits and turns replies and
 * failures into values or AuditorError. A call enters through send_auditor_request or
 * send_auditor_bytes_request, which check that a base URL is configured and pass a request builder
 * to send_with_waits. That loop builds a new request for each send and hands back the first reply
 * that is not a 429. The entry function then maps a status outside 2xx with map_cloud_error, or
 * returns the parsed JSON or the raw bytes. The remaining helpers check ids, filter queries and
 * read numbers leniently.
 */
#include "adapters/cloud/auditor_request.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "adapters/cloud/cloud_request.hpp"
#include "common/text/ascii.hpp"
#include "common/text/white_space.hpp"
#include "common/version.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::cloud {

using ports::AuditorError;

namespace {

// Both members are views, so an entry must point at text that outlives it; the table below uses
// string literals.
struct CodeSentence {
  std::string_view code;
  std::string_view sentence;
};

// The sentence shown for a service code when the service sent no message of its own.
constexpr std::array<CodeSentence, 15> kCodeSentences = {{
    {"auth_error", "Please sign in again to use VaspAuditor."},
    {"forbidden", "You don't have access to VaspAuditor for this company."},
    {"not_found", "That file or chat can't be found. It may have been deleted."},
    {"lane_not_open", "Open this file's VaspAuditor chat first, then try again."},
    {"turn_id_in_use", "That message is already being answered. Wait for it to finish."},
    {"module_disabled", "VaspAuditor is turned off for this company."},
    {"lane_other_file",
     "This chat belongs to a different file. Open this file's VaspAuditor chat again."},
    {"message_too_long", "That message is too long. Keep it under 10,000 characters."},
    {"not_other_document",
     "VaspAuditor can only read summarized documents. This file isn't one yet."},
    {"rate_limit_exceeded", "VaspAuditor is busy. Try again in a moment."},
    {"lane_bound_elsewhere", "This file's chat belongs to another account."},
    {"attachment_not_found", "VaspAuditor couldn't find the file. Try again."},
    {"conversation_archived", "This chat is archived. Start a new chat."},
    {"company_not_accessible", "The company changed. Open this file again."},
    {"vasp_uploads_unavailable",
     "VaspAuditor couldn't reach Quorvane to read the file. Try again in a moment."},
}};
// Used for codes the table does not list, among them "refused", which local_refusal and the
// fallback in map_cloud_error produce.
constexpr std::string_view kRefusedSentence = "VaspAuditor refused the request. Try again.";

// The first of the three places that holds `key`.
const Json* first_member(const std::array<const Json*, 3>& places, std::string_view key) {
  // The order of the places is the priority. The search stops at the first place that has the key,
  // whatever the type of its value, so the caller has to check the type. A place that is set must
  // point to an object.
  for (const Json* p : places) {
    if (!p) continue;
    auto it = p->find(key);
    if (it != p->end()) return &*it;
  }
  return nullptr;
}

std::string_view category_name(DecodeCategory c) {
  switch (c) {
    case DecodeCategory::Io:
      return "Io";
    case DecodeCategory::Syntax:
      return "Syntax";
    case DecodeCategory::Data:
      return "Data";
    case DecodeCategory::Eof:
      return "Eof";
  }
  // Reached only by a value that is none of the enumerators, since each case above returns.
  return "Data";
}

}  // namespace

std::string_view auditor_code_sentence(std::string_view code) {
  for (const auto& [c, sentence] : kCodeSentences)
    if (c == code) return sentence;
  return kRefusedSentence;
}

// A message that is present is used as it stands, even when empty; only nullopt brings in the
// sentence for the code.
AuditorError auditor_error_message(std::uint16_t status, std::string code,
                                   std::optional<std::string> message) {
  // The sentence is looked up while `code` still holds its text. The next line moves it away, so
  // the two lines cannot change places.
  std::string text = message ? std::move(*message) : std::string(auditor_code_sentence(code));
  return AuditorError::service({std::move(code), std::move(text), std::nullopt, status});
}

// This error and local_refusal carry an HTTP status although they need no reply, so callers can
// handle them like refusals from the service.
AuditorError not_found_error() { return auditor_error_message(404, "not_found"); }
AuditorError local_refusal(std::optional<std::string> message) {
  return auditor_error_message(422, "refused", std::move(message));
}

// A 401 gives the unauthenticated error whatever the body says. For other statuses the body is
// optional help: without a usable one, the code comes from the status and the sentence from the
// code.
AuditorError map_cloud_error(std::uint16_t status, std::string_view body) {
  if (status == 401) return AuditorError::unauthenticated();
  std::optional<std::string> message;
  std::optional<std::string> code;
  // With exceptions turned off, a body that is not JSON gives a discarded value. That is not an
  // object, so an HTML error page, for example, falls through to the status fallback.
  Json value = Json::parse(body.begin(), body.end(), nullptr, false);
  if (value.is_object()) {
    // These pointers refer into `value`, which must stay alive and unchanged while they are used.
    // The top level comes first, then "detail", then "error".
    std::array<const Json*, 3> places{&value, nullptr, nullptr};
    if (auto it = value.find("detail"); it != value.end() && it->is_object()) places[1] = &*it;
    if (auto it = value.find("error"); it != value.end() && it->is_object()) places[2] = &*it;
    if (const Json* m = first_member(places, "message"); m && m->is_string()) {
      std::string_view t = text::trim(m->get_ref<const std::string&>());
      // A message of white space alone counts as missing, so the user gets the sentence for the
      // code and not a blank.
      if (!t.empty()) message = std::string(t);
    }
    // The flag outranks any code: {"detail":{"module_disabled":true,"code":"forbidden"}} gives
    // "module_disabled".
    if (const Json* d = first_member(places, "module_disabled");
        d && d->is_boolean() && d->get<bool>()) {
      code = "module_disabled";
    } else if (const Json* c = first_member(places, "code");
               c && c->is_string() && !c->get_ref<const std::string&>().empty()) {
      code = c->get<std::string>();
    }
  }
  // Without a code in the body, 403 becomes "forbidden", 404 "not_found" and, for example, 500
  // "refused".
  if (!code) code = status == 403 ? "forbidden" : status == 404 ? "not_found" : "refused";
  return auditor_error_message(status, std::move(*code), std::move(message));
}

// Understands whole seconds only and returns 0 to 30. "12" gives 12, "+7" gives 7 and "120" gives
// 30. A missing header, an HTTP date, "1.5" or a negative number gives the default of 5. When the
// header is repeated, the first one counts.
std::uint64_t auditor_retry_after_secs(const std::vector<http::Header>& headers) {
  constexpr std::uint64_t kDefault = 5;
  const http::Header* found = nullptr;
  for (const auto& h : headers)
    if (text::equals_ignore_ascii_case(h.name, "retry-after")) {
      found = &h;
      break;
    }
  if (!found) return kDefault;
  std::string_view v = found->value;
  for (char ch : v) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return kDefault;
  }
  v = text::trim_ascii(v);
  // from_chars does not accept a leading plus, so one is removed here. In "++5" the second plus
  // remains and fails the digit check.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return kDefault;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // A run of digits too long for 64 bits ends here with the default of 5; it is not capped at 30.
  if (ec != std::errc() || end != v.data() + v.size()) return kDefault;
  return std::min<std::uint64_t>(n, 30);
}

// Made on this side when a body passes the request's size limit; no 413 from the service is
// needed.
AuditorError file_too_large_error() {
  return auditor_error_message(413, "file_too_large", std::string(kFileTooLarge));
}

AuditorError auditor_network_error(const http::HttpError& error) {
  return AuditorError::network(error.display());
}

AuditorError auditor_decode_error(std::string_view subject, std::string_view error_text,
                                  DecodeCategory category) {
  constexpr std::string_view kMissing = "missing field `";
  std::string detail;
  if (error_text.starts_with(kMissing)) {
    const auto close = error_text.find('`', kMissing.size());
    if (close != std::string_view::npos) detail = std::string(error_text.substr(0, close + 1));
  }
  if (detail.empty()) detail = std::string(category_name(category));
  return AuditorError::decode(std::string(subject) + ": " + detail);
}

Result<Json, AuditorError> parse_reply_json(std::string_view text, std::string_view subject) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    const std::string_view what = e.what();
    // The parser throws the same exception type for cut-off and malformed text, so the two are
    // told apart by the wording of its message. If that wording changed, cut-off replies would be
    // reported as Syntax.
    const bool eof = what.find("unexpected end of input") != std::string_view::npos;
    return fail(
        auditor_decode_error(subject, what, eof ? DecodeCategory::Eof : DecodeCategory::Syntax));
  }
}

// Numbers beyond the 64-bit range are clamped to the nearest limit, but text beyond it gives
// nullopt. 3.0 and " 3 " give 3, while 3.5, "3.0", true and null give nullopt.
std::optional<std::int64_t> json_i64(const Json& value) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (value.is_number_integer()) {
    // is_number_integer is also true for unsigned values, so they are handled first. Read directly
    // as signed, a value above the maximum would wrap to a negative number.
    if (value.is_number_unsigned()) {
      const auto u = value.get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
    // As a double this constant rounds up to 2^63, one more than the largest int64. The >=
    // therefore catches each value whose cast below would be undefined.
    if (d >= 9223372036854775807.0) return kMax;
    if (d <= -9223372036854775808.0) return kMin;
    return static_cast<std::int64_t>(d);
  }
  if (value.is_string()) {
    std::string_view t = text::trim(value.get_ref<const std::string&>());
    if (!t.empty() && t.front() == '+') {
      t.remove_prefix(1);
      // Without this check "+-5" would lose its plus and be read as -5.
      if (!t.empty() && t.front() == '-') return std::nullopt;
    }
    if (t.empty() || t == "-") return std::nullopt;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

// Keeps the order and any repeated names. Names must match exactly, including case; a blank value
// is dropped, and a value that is kept is not trimmed.
ports::QueryPairs allowed_query_pairs(const ports::QueryPairs& pairs,
                                      std::span<const std::string_view> allowed) {
  ports::QueryPairs out;
  for (const auto& [name, value] : pairs) {
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) continue;
    if (text::is_blank(value)) continue;
    out.emplace_back(name, value);
  }
  return out;
}

// auditor_url adds the path without encoding it, so an id placed in a path must not contain "/",
// "?", "%" or ".". Letters, digits, "-" and "_" pass; 128 characters are accepted and 129 refused.
bool valid_path_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

// Base and path are joined as given, with no slash added or removed. Only the query is encoded,
// and the path must not already contain a "?", because the first pair adds one: label "a b" and
// limit "0" give two pairs joined by "&".
std::string auditor_url(std::string_view base_url, std::string_view path,
                        const ports::QueryPairs& query) {
  std::string url = std::string(base_url) + std::string(path);
  char sep = '?';
  for (const auto& [name, value] : query) {
    url += sep;
    url += http::form_encode(name);
    url += '=';
    url += http::form_encode(value);
    sep = '&';
  }
  return url;
}

std::vector<http::Header> auditor_headers(std::string_view token, std::int64_t company_id) {
  return {{"Authorization", "Bearer " + std::string(token)},
          {"X-Company-Id", std::to_string(company_id)},
          {"User-Agent", "Quorvane-Desktop/" + std::string(kAppVersion)}};
}

// Any status other than 429 is returned as a reply, errors included, so the caller must check it.
// `client` is held by reference across the suspensions and must outlive the task.
Task<Result<http::Response, AuditorError>> send_with_waits(
    const AuditorHttp& client, std::function<Result<http::Request, http::HttpError>()> build) {
  for (int attempt = 1;; ++attempt) {
    // A new request is needed on each round, because the send below moves the previous one away.
    auto req = build();
    if (!req) co_return fail(auditor_network_error(req.error()));
    // The request carries the bearer token, so the URL is checked before each send and a refused
    // one is reported as a network error.
    if (auto ok = http::check_bearer_url(req->url); !ok)
      co_return fail(auditor_network_error(ok.error()));
    if (client.https_only && !req->url.starts_with("https://"))
      co_return fail(AuditorError::network("refused: plain http to an https service"));
    // Read before the send, since `req` is moved from afterwards and the timeout is needed to
    // recognise a file read.
    const auto req_timeout = req->timeout;
    auto reply = co_await client.http->send(std::move(*req));
    if (!reply && reply.error().kind == http::HttpError::Kind::TooLarge)
      co_return fail(file_too_large_error());
    // Only file reads have a deadline of their own long enough to end here on the body.
    if (!reply && reply.error().kind == http::HttpError::Kind::Timeout &&
        req_timeout == kFileReadDeadline)
      co_return fail(AuditorError::network("the download timed out"));
    if (!reply) co_return fail(auditor_network_error(reply.error()));
    if (reply->status != 429) co_return std::move(*reply);
    const std::uint64_t wait = auditor_retry_after_secs(reply->headers);
    // The last permitted send ends here without a sleep, so a limit of N means at most N sends and
    // N - 1 waits.
    if (attempt >= kAuditorMaxSends) co_return fail(AuditorError::throttled(wait));
    QX_WARN(kAuditorLogTarget, "VaspAuditor rate-limited the request, waiting", {"wait_secs", wait},
            {"attempt", attempt});
    co_await client.sleep(std::chrono::seconds(wait));
  }
}

// Returns true when the whole wait fitted before the deadline and the caller may send again, false
// when time has run out.
Task<bool> wait_before_resend(const AuditorHttp& client, std::uint64_t wait_secs, int attempt,
                              std::chrono::steady_clock::time_point deadline) {
  QX_WARN(kAuditorLogTarget, "VaspAuditor rate-limited the request, waiting",
          {"wait_secs", wait_secs}, {"attempt", attempt});
  // A wait the deadline cuts short ends at the deadline.
  const auto left = deadline - client.now();
  if (std::chrono::seconds(wait_secs) >= left) {
    // A remainder is rounded up to whole seconds: with 3.2 seconds left and a wait of 5, this
    // sleeps 4 seconds and returns false. A deadline already passed returns without sleeping.
    if (left > std::chrono::steady_clock::duration::zero())
      co_await client.sleep(std::chrono::ceil<std::chrono::seconds>(left));
    co_return false;
  }
  co_await client.sleep(std::chrono::seconds(wait_secs));
  co_return true;
}

namespace {

// The same request for every send; the body is written afresh each time.
std::function<Result<http::Request, http::HttpError>()> request_builder(
    const AuditorHttp& client, std::string method, std::string path, std::string token,
    std::int64_t company_id, ports::QueryPairs query, std::optional<Json> body,
    std::chrono::milliseconds timeout, std::size_t max_bytes) {
  // `client` is captured by reference and must outlive the function returned. The other values are
  // owned by the lambda and copied into each request, not moved, because a resend needs them
  // again.
  return [&client, method = std::move(method), path = std::move(path), token = std::move(token),
          company_id, query = std::move(query), body = std::move(body), timeout,
          max_bytes]() -> Result<http::Request, http::HttpError> {
    http::Request req;
    req.method = method;
    // Dereferences base_url without a check, so whoever uses this builder must first make sure it
    // is set, as both callers below do.
    req.url = auditor_url(*client.base_url, path, query);
    req.headers = auditor_headers(token, company_id);
    if (body) {
      req.headers.push_back({"Content-Type", "application/json"});
      req.body = to_compact(*body);
    }
    req.timeout = timeout;
    req.connect_timeout = client.stream_connect_timeout;
    req.max_body_bytes = max_bytes;
    return req;
  };
}

}  // namespace

// The text arguments are taken by value so that the coroutine owns them while it is suspended.
// Success can mean a null Json, so callers must expect that as well as an object or array.
Task<Result<Json, AuditorError>> send_auditor_request(const AuditorHttp& client, std::string method,
                                                      std::string path, std::string token,
                                                      std::int64_t company_id,
                                                      ports::QueryPairs query,
                                                      std::optional<Json> body) {
  if (!client.base_url) co_return fail(AuditorError::not_configured());
  // 64 shifted left by 20 is 67,108,864 bytes, or 64 MiB. A larger reply ends in
  // file_too_large_error.
  constexpr std::size_t kMaxReply = std::size_t{64} << 20;
  auto reply = co_await send_with_waits(
      client,
      request_builder(client, std::move(method), std::move(path), std::move(token), company_id,
                      std::move(query), std::move(body), client.request_timeout, kMaxReply));
  if (!reply) co_return fail(std::move(reply.error()));
  const auto status = static_cast<std::uint16_t>(reply->status);
  // A redirect status that reaches this point counts as a failure too. A 429 does not get here,
  // because send_with_waits resends it or fails with the throttled error.
  if (reply->status < 200 || reply->status > 299)
    co_return fail(map_cloud_error(status, reply->body));
  // An empty reply, such as a 204, is a success. Without this line the parser would report it as a
  // decode error.
  if (text::is_blank(reply->body)) co_return Json(nullptr);
  co_return parse_reply_json(reply->body);
}

// Returns the body unparsed together with its content type, and an empty body is not treated
// specially. The size limit is the caller's. Using kFileReadDeadline as the timeout is also what
// lets send_with_waits report a timeout as a failed download.
Task<Result<AuditorBytes, AuditorError>> send_auditor_bytes_request(
    const AuditorHttp& client, std::string method, std::string path, std::string token,
    std::int64_t company_id, std::size_t max_bytes) {
  if (!client.base_url) co_return fail(AuditorError::not_configured());
  auto reply = co_await send_with_waits(
      client, request_builder(client, std::move(method), std::move(path), std::move(token),
                              company_id, {}, std::nullopt, kFileReadDeadline, max_bytes));
  if (!reply) co_return fail(std::move(reply.error()));
  if (reply->status < 200 || reply->status > 299)
    co_return fail(map_cloud_error(static_cast<std::uint16_t>(reply->status), reply->body));
  co_return AuditorBytes{std::move(reply->body), reply->header("content-type")};
}

}  // namespace qx::adapters::cloud
