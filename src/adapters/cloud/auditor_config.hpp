// The auditor service's settings and HTTP settings, built once at start from the built-in
// address (QUORVANE_AUDITOR_URL replaces it, for the fake auditor of demos and tests). A base
// URL is kept only when it is https, or plain http to a loopback host; without one every
// auditor request fails as not configured.
//
//   auto http = new_auditor_http(auditor_base_url(), shared_http);
//   if (!http.base_url) ...;   // NotConfigured
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/task.hpp"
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
//
// `sleeper` and `steady_now` stand in for the rate-limit wait and the stream clock in tests;
// left empty, the wait is an asio timer and the clock std::chrono::steady_clock.
struct AuditorHttp {
  using Sleeper = std::function<Task<void>(std::chrono::seconds)>;
  using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

  std::optional<std::string> base_url;
  bool https_only = false;
  std::chrono::milliseconds request_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds stream_connect_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds stream_tick = std::chrono::seconds(2);  // a stream wakes this often
  std::chrono::milliseconds stream_idle_limit = std::chrono::seconds(180);    // silence: dropped
  std::chrono::milliseconds stream_check_interval = std::chrono::seconds(2);  // company re-check
  // The schedule streams: the reading tick, the silence that ends a stream (also the time-out
  // of its opening), and the longest a run stream is read.
  std::chrono::milliseconds sched_tick = std::chrono::seconds(1);
  std::chrono::milliseconds events_idle = std::chrono::seconds(90);
  std::chrono::milliseconds run_idle = std::chrono::seconds(60);
  std::chrono::milliseconds run_max_total = std::chrono::seconds(960);
  http::HttpClientPtr http;
  Sleeper sleeper;
  SteadyNow steady_now;

  std::chrono::steady_clock::time_point now() const {
    return steady_now ? steady_now() : std::chrono::steady_clock::now();
  }
  // sleep: the rate-limit wait, on the awaiting coroutine's executor.
  Task<void> sleep(std::chrono::seconds seconds) const;
};
using AuditorHttpPtr = std::shared_ptr<const AuditorHttp>;

// normalize_base_url: trimmed of Unicode white space and trailing "/", kept only when it then
// begins with "https://" or "http://" (case as written).
std::optional<std::string> normalize_base_url(std::string_view text);
// is_allowed_auditor_url: any https URL, or an http URL whose host is exactly "localhost",
// "127.0.0.1" or "::1" (user information and port aside).
bool is_allowed_auditor_url(std::string_view url);

// auditor_config_from_env_value: the settings for a QUORVANE_AUDITOR_URL value (nullptr when
// unset: the built-in address).
AuditorConfig auditor_config_from_env_value(const char* value);
AuditorConfig auditor_base_url();
// new_auditor_http: `http` may be null (a new shared client is made). Never fails.
AuditorHttp new_auditor_http(const AuditorConfig& config, http::HttpClientPtr http = nullptr);

}  // namespace qx::adapters::cloud
