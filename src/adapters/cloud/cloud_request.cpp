/*
 * Turns a CloudRequest into one HTTP exchange. `prepare` checks the request and moves its headers
 * and bodies into an http::Request; `send_cloud_request` then keeps what the log needs, sends, and
 * writes one record for a reply or a transport failure. A refusal from `prepare` returns before
 * the clock starts, so it leaves no record. The client is held by reference across the wait and
 * has to outlive the task, while the request is owned by it.
 */
#include "adapters/cloud/cloud_request.hpp"

#include <algorithm>

#include "common/text/ascii.hpp"
#include "common/version.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::cloud {
namespace {

constexpr std::string_view kTarget = "qx_adapter_cloud::http";

// Tab and bytes from 0x80 up pass, so a UTF-8 value can be sent; CR and LF do not, as they would
// end the header line early.
bool has_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

// Stricter than `has_control`: "\xC3\xA9" may be sent as a header value but does not count as
// visible here. An empty text does.
bool visible_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7e);
  });
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // An empty `from` matches at every position, so the loop below would never end.
  if (from.empty() || from == to) return text;
  // The search resumes after the inserted text, so a replacement is not itself searched again.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// prepare: the HTTP request, or why it cannot be sent.
Result<http::Request, CloudTransportError> prepare(const CloudClient& client, CloudRequest& r) {
  if (!http::url_host(r.url)) return fail(CloudTransportError{"builder error: invalid URL"});
  if (client.https_only() && !r.url.starts_with("https://"))
    return fail(CloudTransportError{"builder error: URL scheme is not allowed"});
  http::Request req;
  req.method = r.method;
  req.url = r.url;
  req.timeout = r.timeout.value_or(client.timeout());
  req.max_body_bytes = client.max_reply_bytes();
  req.on_upload_progress = std::move(r.on_upload_progress);
  req.headers.push_back({"User-Agent", "Quorvane-Desktop/" + std::string(kAppVersion)});
  // The scheme check above binds only https-only clients; this one also stops a token that a
  // loopback client would send over plain http to another host.
  if (r.bearer) {
    if (auto allowed = http::check_bearer_url(r.url); !allowed)
      return fail(CloudTransportError{"builder error: " + allowed.error().message});
    req.headers.push_back({"Authorization", "Bearer " + *r.bearer});
  }
  for (auto& h : r.headers) req.headers.push_back(std::move(h));
  if (r.json_body) {
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = std::move(*r.json_body);
  }
  // `raw_body` wins over `raw_parts`. A present but empty `raw_body` still counts and sends its
  // content type.
  if (r.raw_body) {
    req.headers.push_back({"Content-Type", r.content_type});
    req.body = std::move(*r.raw_body);
  } else if (!r.raw_parts.empty()) {
    req.headers.push_back({"Content-Type", r.content_type});
    req.body_parts = std::move(r.raw_parts);
  }
  // Runs last so that it also covers the token and the content type added above.
  for (const auto& h : req.headers)
    if (has_control(h.name) || has_control(h.value))
      return fail(CloudTransportError{"builder error: invalid header value"});
  return req;
}

}  // namespace

std::string url_path(std::string_view url) {
  const std::size_t scheme = url.find("://");
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t slash = url.find('/', start);
  if (slash == std::string_view::npos) return "/";
  std::string_view rest = url.substr(slash);
  return std::string(rest.substr(0, rest.find_first_of("?#")));
}

std::string without_query(std::string_view url) {
  return std::string(url.substr(0, url.find_first_of("?#")));
}

std::string request_rejected_text() { return std::string(kRequestRejected); }

// Only a missing text gets the default; an empty one is returned as "".
std::string message_or_request_rejected(std::optional<std::string> text) {
  return text ? std::move(*text) : request_rejected_text();
}

std::string server_status_text(long status) {
  return "server returned status " + std::to_string(status);
}

Task<Result<http::Response, CloudTransportError>> send_cloud_request(const CloudClient& client,
                                                                     CloudRequest request) {
  auto prepared = prepare(client, request);
  if (!prepared) co_return fail(std::move(prepared.error()));
  http::Request req = std::move(*prepared);

  // Copied now because `req` is moved into the send, and both log records come after it.
  const std::string method = req.method;
  const std::string path = url_path(req.url);
  const std::string url = req.url;
  std::string company = "-";
  for (const auto& h : req.headers) {
    if (text::equals_ignore_ascii_case(h.name, "x-company-id")) {
      if (visible_ascii(h.value)) company = h.value;
      break;
    }
  }

  const auto start = std::chrono::steady_clock::now();
  auto sent = co_await client.http()->send(std::move(req));
  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
  if (!sent) {
    // The query of a URL may hold a signature; it never reaches the log or the caller.
    CloudTransportError err{replace_all(sent.error().display(), url, without_query(url))};
    // Lets a caller tell an oversized reply from other failures without reading the text.
    err.too_large = sent.error().kind == http::HttpError::Kind::TooLarge;
    QX_WARN(kTarget, "cloud API request failed", {"method", method}, {"path", path},
            {"x_company_id", company}, {"elapsed_ms", elapsed_ms}, {"error", err.text},
            {"cause", err.cause});
    co_return fail(std::move(err));
  }
  QX_INFO(kTarget, "cloud API request", {"method", method}, {"path", path},
          {"x_company_id", company}, {"status", sent->status}, {"elapsed_ms", elapsed_ms});
  co_return std::move(*sent);
}

}  // namespace qx::adapters::cloud
