#include "adapters/cloud/cloud_client.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>

namespace qx::adapters::cloud {

Result<std::shared_ptr<CloudClient>, std::string> CloudClient::create(const CloudConfig& config,
                                                                      http::HttpClientPtr http) {
  if (!http) {
    try {
      http = http::HttpClient::create();
    } catch (const std::exception& e) {
      return fail(std::string(e.what()));
    }
  }
  std::shared_ptr<CloudClient> client(new CloudClient());
  client->https_only_ = std::string_view(config.base_url).starts_with("https://");
  client->timeout_ = config.timeout;
  client->http_ = std::move(http);
  std::string base = config.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  client->base_url_ = std::move(base);
  return client;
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
