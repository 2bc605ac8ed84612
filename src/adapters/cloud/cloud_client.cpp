/*
 * Builds a cloud client from its configuration, joins API addresses and decides which origins may
 * be fetched. Noted file origins go into a set shared through the configuration, so an address
 * noted by one client is also accepted by the others built from that configuration.
 */
#include "adapters/cloud/cloud_client.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>

#include "common/text/ascii.hpp"

namespace qx::adapters::cloud {

Result<std::shared_ptr<CloudClient>, std::string> CloudClient::create(const CloudConfig& config,
                                                                      http::HttpClientPtr http) {
  if (!http) {
    // An exception from building the HTTP client becomes a failed Result.
    try {
      http = http::HttpClient::create();
    } catch (const std::exception& e) {
      return fail(std::string(e.what()));
    }
  }
  // The constructor is private, so std::make_shared could not reach it.
  std::shared_ptr<CloudClient> client(new CloudClient());
  client->https_only_ = std::string_view(config.base_url).starts_with("https://");
  client->timeout_ = config.timeout;
  client->http_ = std::move(http);
  std::string base = config.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  client->base_url_ = std::move(base);
  client->handed_out_ =
      config.handed_out ? config.handed_out : std::make_shared<HandedOutOrigins>();
  return client;
}

namespace {

bool starts_with_web_scheme(std::string_view s) {
  auto lower_prefix = [&](std::string_view p) {
    if (s.size() < p.size()) return false;
    // Only s is folded, so p must be given in lower case.
    for (std::size_t i = 0; i < p.size(); ++i)
      if (text::ascii_lower(s[i]) != p[i]) return false;
    return true;
  };
  return lower_prefix("https://") || lower_prefix("http://");
}

}  // namespace

void CloudClient::note_file_address(std::string_view url) const {
  if (!starts_with_web_scheme(url)) return;
  if (auto origin = http::url_origin(url)) handed_out_->add(std::move(*origin));
}

bool CloudClient::may_fetch(std::string_view url) const {
  auto origin = http::url_origin(url);
  if (!origin) return false;
  // origin holds a value here, so a base URL without an origin cannot match as two empty
  // optionals.
  return origin == http::url_origin(base_url_) || handed_out_->contains(*origin);
}

std::string CloudClient::api_url(std::string_view path) const {
  std::string url = base_url_;
  url += "/api/v1";
  url += path;
  return url;
}

Task<void> CloudClient::sleep(std::chrono::seconds seconds) const {
  if (sleeper_) {
    co_await sleeper_(seconds);
    co_return;
  }
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, seconds);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

}  // namespace qx::adapters::cloud
