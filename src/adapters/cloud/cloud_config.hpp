// CloudConfig: the cloud API settings every cloud client is built from, read once at start.
//
//   auto config = qx::adapters::cloud::api_base_url();   // QUORVANE_API_URL or the built-in host
//   auto auth = qx::adapters::cloud::new_auth_client(config, http);
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qx::adapters::cloud {

// The cloud API's built-in base address; QUORVANE_API_URL overrides it.
inline constexpr std::string_view kBuiltinApiUrl = "https://api.quorvane.com";
// The placeholder pin tied to the built-in host. Nothing checks pins yet.
inline constexpr std::string_view kPlaceholderSpkiPin = "REPLACE_WITH_PRODUCTION_SPKI_SHA256";
inline constexpr std::chrono::seconds kCloudTimeout{30};

// HandedOutOrigins: the web origins of the file addresses the cloud has given this program
// (presigned forms, stored uploads, statement downloads, attachments), each read from the reply
// member that names a file's place (file_addresses.hpp). A document is fetched only from the
// API's own origin or one of these.
class HandedOutOrigins {
 public:
  void add(std::string origin) {
    std::lock_guard lk(mu_);
    if (origins_.size() < kMaxOrigins) origins_.insert(std::move(origin));
  }
  bool contains(const std::string& origin) const {
    std::lock_guard lk(mu_);
    return origins_.contains(origin);
  }

 private:
  static constexpr std::size_t kMaxOrigins = 256;
  mutable std::mutex mu_;
  std::set<std::string> origins_;
};

struct CloudConfig {
  std::string base_url;
  std::vector<std::string> spki_pins;
  std::chrono::milliseconds timeout = kCloudTimeout;
  // Shared by every client made from this configuration (and its copies).
  std::shared_ptr<HandedOutOrigins> handed_out = std::make_shared<HandedOutOrigins>();
};

// config_from_env_value: the settings for a QUORVANE_API_URL value (nullptr when unset). A set
// value is taken as it stands, even empty or blank; one that is not valid UTF-8 falls back to
// the built-in host.
CloudConfig config_from_env_value(const char* value);

// api_base_url: the settings from the process environment.
CloudConfig api_base_url();

}  // namespace qx::adapters::cloud
