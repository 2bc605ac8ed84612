// CloudClient: one client of the cloud API per port: the base URL without trailing "/", the
// shared HTTP client, the whole-request time-out, and whether plain http is refused.
//
//   auto client = CloudClient::create(api_base_url(), http);   // Result<CloudClientPtr, text>
//   CloudRequest req{.method = "GET", .url = (*client)->api_url("/users/user_companies")};
//
// A client is immutable once built and is shared by every task that uses its port.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "adapters/cloud/cloud_config.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "http/http_client.hpp"

namespace qx::adapters::cloud {

// The largest reply body any cloud request reads; a longer one fails the request.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{64} << 20;

class CloudClient {
 public:
  // Sleeper: waits the given seconds without blocking a thread (the rate-limit wait).
  using Sleeper = std::function<Task<void>(std::chrono::seconds)>;

  // create: `http` may be null (a new shared client is made). Fails with the HTTP stack's text.
  static Result<std::shared_ptr<CloudClient>, std::string> create(
      const CloudConfig& config, http::HttpClientPtr http = nullptr);

  const std::string& base_url() const { return base_url_; }
  // https_only: the configured base URL begins with "https://"; then plain-http URLs are refused.
  bool https_only() const { return https_only_; }
  std::chrono::milliseconds timeout() const { return timeout_; }
  std::size_t max_reply_bytes() const { return max_reply_bytes_; }
  const http::HttpClientPtr& http() const { return http_; }

  // api_url: base URL + "/api/v1" + path, joined as text.
  std::string api_url(std::string_view path) const;

  // note_file_address: the origin of an address the API gave as a file's place (a storage
  // form, a stored file, a statement's download), read from that member of its reply. Nothing
  // else of a reply is ever taken: a name or a note may hold any text.
  void note_file_address(std::string_view url) const;
  // may_fetch: the address is on the API's own origin, or on one the API gave as a file's place.
  bool may_fetch(std::string_view url) const;

  // sleep: the rate-limit wait, on the awaiting coroutine's executor.
  Task<void> sleep(std::chrono::seconds seconds) const;

  // For tests: a sleeper that records instead of waiting, and a smaller reply cap.
  void set_sleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }
  void set_max_reply_bytes(std::size_t bytes) { max_reply_bytes_ = bytes; }

 private:
  CloudClient() = default;

  std::string base_url_;
  bool https_only_ = false;
  std::chrono::milliseconds timeout_{kCloudTimeout};
  std::size_t max_reply_bytes_ = kMaxReplyBytes;
  http::HttpClientPtr http_;
  Sleeper sleeper_;
  std::shared_ptr<HandedOutOrigins> handed_out_;
};

using CloudClientPtr = std::shared_ptr<CloudClient>;

}  // namespace qx::adapters::cloud
