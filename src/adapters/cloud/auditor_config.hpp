// The auditor service's settings and HTTP settings, built once at start from the built-in
// address. A base URL is kept only when it is https, or plain http to a loopback host; without
// one every auditor request fails as not configured.
//
//   auto http = new_auditor_http(auditor_base_url(), shared_http);
//   if (!http.base_url) ...;   // NotConfigured
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_client.hpp"

namespace qx::adapters::cloud {

inline constexpr std::string_view kBuiltinAuditorUrl = "https://auditor.quorvane.com";

struct AuditorConfig {
  std::optional<std::string> base_url;
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

// AuditorHttp: what every auditor port shares. Ordinary requests use `request_timeout` as the
// whole-request time-out; streamed replies (chat, schedule events, file bodies) have no overall
// time-out, only `stream_connect_timeout`.
struct AuditorHttp {
  std::optional<std::string> base_url;
  bool https_only = false;
  std::chrono::milliseconds request_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds stream_connect_timeout = std::chrono::seconds(30);
  std::chrono::seconds stream_tick{2};            // a chat stream wakes at least this often
  std::chrono::seconds stream_idle_limit{180};    // no data this long: the stream has dropped
  std::chrono::seconds stream_check_interval{2};  // least time between company re-checks
  http::HttpClientPtr http;
};

// normalize_base_url: trimmed of Unicode white space and trailing "/", kept only when it then
// begins with "https://" or "http://" (case as written).
std::optional<std::string> normalize_base_url(std::string_view text);
// is_allowed_auditor_url: any https URL, or an http URL whose host is exactly "localhost",
// "127.0.0.1" or "::1" (user information and port aside).
bool is_allowed_auditor_url(std::string_view url);

AuditorConfig auditor_base_url();
// new_auditor_http: `http` may be null (a new shared client is made). Never fails.
AuditorHttp new_auditor_http(const AuditorConfig& config, http::HttpClientPtr http = nullptr);

}  // namespace qx::adapters::cloud
