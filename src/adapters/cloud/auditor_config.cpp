/*
 * Decides which auditor address may be used and turns it into HTTP settings. The environment
 * value, or the built-in address when there is none, is normalised first and checked against the
 * https-or-loopback rule second; the resulting config then feeds new_auditor_http. A refused
 * address gives a config without base_url, not an error.
 */
#include "adapters/cloud/auditor_config.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>

#include "common/text/white_space.hpp"

namespace qx::adapters::cloud {

std::optional<std::string> normalize_base_url(std::string_view text) {
  std::string_view t = text::trim(text);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  if (t.empty() || !(t.starts_with("https://") || t.starts_with("http://"))) return std::nullopt;
  return std::string(t);
}

bool is_allowed_auditor_url(std::string_view url) {
  if (url.starts_with("https://")) return true;
  if (!url.starts_with("http://")) return false;
  std::string_view authority = url.substr(7);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    // In "[::1]:9000" the ']' is at 4, so substr(1, 3) gives "::1". Without a ']' the '[' stays
    // and nothing matches.
    host = close == std::string_view::npos ? authority : authority.substr(1, close - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

AuditorConfig auditor_config_from_env_value(const char* value) {
  AuditorConfig config;
  const std::string_view address = value ? std::string_view(value) : kBuiltinAuditorUrl;
  // A value that is set but refused does not fall back to the built-in address.
  if (auto url = normalize_base_url(address); url && is_allowed_auditor_url(*url))
    config.base_url = url;
  return config;
}

AuditorConfig auditor_base_url() {
  return auditor_config_from_env_value(std::getenv("QUORVANE_AUDITOR_URL"));
}

Task<void> AuditorHttp::sleep(std::chrono::seconds seconds) const {
  if (sleeper) co_return co_await sleeper(seconds);
  if (seconds.count() == 0) co_return;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, seconds);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

AuditorHttp new_auditor_http(const AuditorConfig& config, http::HttpClientPtr http) {
  AuditorHttp out;
  out.base_url = config.base_url;
  out.https_only =
      config.base_url && config.base_url->size() >= 8 && config.base_url->starts_with("https://");
  out.request_timeout = config.timeout.count() == 0
                            ? std::chrono::milliseconds(std::chrono::seconds(30))
                            : config.timeout;
  out.http = http ? std::move(http) : http::HttpClient::create();
  return out;
}

}  // namespace qx::adapters::cloud
