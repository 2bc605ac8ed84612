/*
 * Carries company-scoped calls from a CompanyRequest to a JSON value or a CloudError.
 * `send_company_request` fills the frame, `fetch_company_json` interprets the reply, and
 * `send_with_rate_limit_retry` below it builds and sends the request, waiting between sends while
 * the answer is 429. Transport failures and statuses outside 2xx both end as CloudError, the
 * latter through `cloud_error_from_reply`. The frame holds a plain pointer to the client, which
 * must be set and must outlive the task. The remaining functions read single values out of replies
 * and return none instead of failing.
 */
#include "adapters/cloud/company_request.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "adapters/cloud/cloud_request.hpp"
#include "common/json/helpers.hpp"
#include "common/json/record.hpp"
#include "common/text/utf8.hpp"
#include "ports/text_helpers.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::cloud {

using ports::CloudError;

namespace {

constexpr std::string_view kUploadsTarget = "qx_adapter_cloud::uploads";

// The pairs a=1 and b=2 on the path "/things" end the URL in "/api/v1/things?a=1&b=2". The first
// separator is always '?', so the path must not bring a query of its own.
std::string build_url(const CompanyRequest& r) {
  std::string url = r.client->api_url(r.path);
  char sep = '?';
  for (const auto& [name, value] : r.query) {
    url += sep;
    url += http::form_encode(name);
    url += '=';
    url += http::form_encode(value);
    sep = '&';
  }
  return url;
}

// Copies from the frame and leaves it intact, because each attempt needs a new request: the sender
// consumes the one it gets.
CloudRequest build(const CompanyRequest& r) {
  CloudRequest req;
  req.method = r.method;
  req.url = build_url(r);
  req.bearer = r.token;
  req.headers.push_back({"X-Company-Id", std::to_string(r.company_id)});
  if (r.body) req.json_body = json::write_compact(*r.body, json::KeyOrder::Declared);
  req.timeout = r.timeout;
  return req;
}

// The first usable message of "message", "error" and "errors".
std::optional<std::string> reply_message(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  // A key whose value is blank or of another type does not end the search. {"message":"
  // ","errors":["a",1,"b"]} skips the blank message and the number, and gives "a; b".
  for (const char* key : {"message", "error", "errors"}) {
    auto it = v.find(key);
    if (it == v.end()) continue;
    if (it->is_string()) {
      const auto& s = it->get_ref<const std::string&>();
      if (!ports::is_blank(s)) return s;
    } else if (it->is_array()) {
      std::string joined;
      bool first = true;
      for (const auto& e : *it) {
        if (!e.is_string()) continue;
        if (!first) joined += "; ";
        joined += e.get_ref<const std::string&>();
        first = false;
      }
      if (!joined.empty()) return joined;
    }
  }
  return std::nullopt;
}

// `E` only has to offer `network(text)`, which lets both ports share one creation path while each
// reports its own error type.
template <class E>
Result<CloudClientPtr, E> build_client(const CloudConfig& config, http::HttpClientPtr http) {
  auto client = CloudClient::create(config, std::move(http));
  if (!client) return fail(E::network(client.error()));
  return std::move(*client);
}

}  // namespace

Result<CloudClientPtr, CloudError> new_cloud_client(const CloudConfig& config,
                                                    http::HttpClientPtr http) {
  return build_client<CloudError>(config, std::move(http));
}

Result<CloudClientPtr, ports::DashboardError> new_dashboard_client(const CloudConfig& config,
                                                                   http::HttpClientPtr http) {
  return build_client<ports::DashboardError>(config, std::move(http));
}

std::uint64_t retry_after_secs(const std::vector<http::Header>& headers) {
  constexpr std::uint64_t kDefault = 5;
  const http::Header* found = nullptr;
  // The first matching header decides; later ones are not looked at.
  for (const auto& h : headers)
    if (ports::equals_ignore_ascii_case(h.name, "retry-after")) {
      found = &h;
      break;
    }
  if (!found) return kDefault;
  std::string_view v = found->value;
  // Checked before trimming, so a control character or a non-ASCII byte anywhere gives the
  // default.
  for (char ch : v) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return kDefault;
  }
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  // Takes off one sign only: "+7" is 7, while "++7" fails the digit check and gives 5.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  // The date form of this header is not made of digits alone, so it gives the default too.
  if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return kDefault;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // A number too large for 64 bits gives the default 5, not the upper limit of 30.
  if (ec != std::errc() || end != v.data() + v.size()) return kDefault;
  // "0" becomes 1, so a retry never follows without a pause, and "120" becomes 30.
  return std::clamp<std::uint64_t>(n, 1, 30);
}

CloudError cloud_error_from_reply(long status, std::string_view body) {
  // These three statuses are settled without reading the body. The 5 matches the default of
  // `retry_after_secs`, as no headers are at hand here; calls through `fetch_company_json` do not
  // reach this line with a 429, since the sending loop handles it.
  if (status == 429) return CloudError::throttled(5);
  if (status == 404) return CloudError::not_found();
  if (status == 401) return CloudError::unauthenticated();
  // Stays null when the body is not JSON. `reply_message` then finds nothing and the default
  // wordings apply.
  Json value;
  if (auto parsed = json::parse(body)) value = std::move(*parsed);
  auto message = reply_message(value);
  // A 409 is a conflict only with a usable "code"; otherwise it falls through to the general 4xx
  // rejection.
  if (status == 409 && value.is_object()) {
    auto code = value.find("code");
    if (code != value.end() && code->is_string() &&
        !ports::is_blank(code->get_ref<const std::string&>()))
      return CloudError::conflict(code->get<std::string>(),
                                  message_or_request_rejected(std::move(message)));
  }
  if (status >= 400 && status <= 499)
    return CloudError::rejected(message_or_request_rejected(std::move(message)));
  // Takes what is left, such as 5xx and the 3xx replies that are not followed. A 503 with an empty
  // body reads "server returned status 503".
  return CloudError::network(message ? std::move(*message) : server_status_text(status));
}

Task<Result<RawReply, CloudError>> send_with_rate_limit_retry(CompanyRequest request) {
  // Counts sends from 1. With replies 429, 429, 200 it waits twice and returns the third; a third
  // 429 ends as Throttled.
  for (int attempt = 1;; ++attempt) {
    auto sent = co_await send_cloud_request(*request.client, build(request));
    // Only a 429 is repeated; a transport failure ends the call at once.
    if (!sent) co_return fail(CloudError::network(std::move(sent.error().text)));
    if (sent->status == 429) {
      const std::uint64_t wait = retry_after_secs(sent->headers);
      // Tested before the sleep, so the last 429 returns without waiting and hands its wait on to
      // the caller.
      if (attempt >= kMaxRateLimitedSends) co_return fail(CloudError::throttled(wait));
      QX_INFO(kUploadsTarget, "rate-limited by the API — waiting before retrying",
              {"path", request.path}, {"wait_secs", wait}, {"attempt", attempt});
      co_await request.client->sleep(std::chrono::seconds(wait));
      continue;
    }
    // Any other status, a 500 included, is a success at this level; the caller has to check it.
    co_return RawReply{sent->status, text::utf8_lossy(sent->body)};
  }
}

Task<Result<Json, CloudError>> fetch_company_json(CompanyRequest request) {
  auto reply = co_await send_with_rate_limit_retry(std::move(request));
  if (!reply) co_return fail(std::move(reply.error()));
  // The status comes before the blank-body test, so an empty 500 is an error and not a null value.
  if (!is_success(reply->status))
    co_return fail(cloud_error_from_reply(reply->status, reply->body));
  if (ports::is_blank(reply->body)) co_return Json(nullptr);
  auto parsed = json::parse(reply->body);
  if (!parsed) co_return fail(CloudError::decode(parsed.error().message));
  co_return std::move(*parsed);
}

// The texts are taken by value so that they live in the coroutine while it waits; only the client
// is borrowed. As `timeout` stays unset, the client's own applies.
Task<Result<Json, CloudError>> send_company_request(const CloudClient& client, std::string method,
                                                    std::string path, std::string token,
                                                    std::int64_t company_id,
                                                    ports::QueryPairs query,
                                                    std::optional<Json> body) {
  CompanyRequest r;
  r.client = &client;
  r.method = std::move(method);
  r.path = std::move(path);
  r.token = std::move(token);
  r.company_id = company_id;
  r.query = std::move(query);
  r.body = std::move(body);
  co_return co_await fetch_company_json(std::move(r));
}

Json unwrap_data(Json value) {
  if (value.is_object()) {
    auto it = value.find("data");
    // The member is returned whatever its type: {"data":null} gives null, not the enclosing
    // object.
    if (it != value.end()) return std::move(*it);
  }
  return value;
}

std::optional<std::string> safe_path_segment(std::string_view text) {
  std::string_view t = ports::trim(text);
  // The length is counted in bytes, after trimming.
  if (t.empty() || t.size() > 200) return std::nullopt;
  for (char ch : t) {
    const auto c = static_cast<unsigned char>(ch);
    // '/', '.' and '%' are refused, so the result is always one path segment that needs no
    // encoding. The cast matters because `isalnum` is undefined for negative values, and the 0x80
    // test keeps out letters that a locale might add.
    if (!(std::isalnum(c) || c == '-' || c == '_') || c >= 0x80) return std::nullopt;
  }
  return std::string(t);
}

std::optional<std::string> json_field_text(const Json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end()) return std::nullopt;
  if (it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    // An empty string counts as missing here, whereas `json_string_field` returns it.
    if (s.empty()) return std::nullopt;
    return s;
  }
  return json::number_text(*it);
}

std::optional<std::string> json_string_field(const Json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> json_amount(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return std::nullopt;
  std::string text;
  // Commas are dropped wherever they stand, so digit grouping is not checked: "1,23,456.50" gives
  // 123456.5 and "1,2" gives 12.
  for (char c : ports::trim(value.get_ref<const std::string&>()))
    if (c != ',') text += c;
  // A leading '+' is part of a number's spelling; from_chars alone does not take it.
  std::string_view digits = text;
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    // Without this, "+-5" would lose its plus and be read as -5.
    if (digits.starts_with('+') || digits.starts_with('-')) return std::nullopt;
  }
  if (digits.empty()) return std::nullopt;
  double out = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  // The whole text has to be used: "12abc" stops early and "1e999" is out of range, so both give
  // none.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // from_chars also takes "nan" and "inf": words, not amounts.
  if (!std::isfinite(out)) return std::nullopt;
  return out;
}

std::optional<std::int64_t> json_integer(const Json& value) {
  if (value.is_number_integer()) {
    // An unsigned value may exceed the signed range: 9223372036854775807 is returned, and one more
    // gives none instead of wrapping to a negative number.
    if (value.is_number_unsigned()) {
      const auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    return value.get<std::int64_t>();
  }
  // Numbers with a fraction part, such as 42.0, are not stored as integers and end here as none.
  if (!value.is_string()) return std::nullopt;
  std::string_view t = ports::trim(value.get_ref<const std::string&>());
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // Also refuses a second sign, as only one was removed above.
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // The minus goes back on before parsing so that -9223372036854775808 is read; its digits alone
  // do not fit into an int64.
  const std::string text = (negative ? "-" : "") + std::string(t);
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

}  // namespace qx::adapters::cloud
