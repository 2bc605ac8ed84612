// IntegrationsClient: the HTTPS client of the integrations service, behind the Tally port
// (IntegrationsGateway) and the Busy port (BusyIngest).
//
//   auto client = IntegrationsClient::create(IntegrationsConfig::from_env(), vault, http);
//   if (!client) ...;                       // IntegrationsError::Network
//   state.integrations = (*client)->tally();
//   state.busy_ingest = (*client)->busy();
//
// Every request carries "X-Company-Id" and the bearer token read from the vault entry
// `auth.access_token` at that moment (never cached). The token only travels over https, or
// over plain http to a loopback host; any other base URL fails each request with
// IntegrationsError::Network before anything is sent. Ids placed into paths are
// percent-encoded as one segment. The client keeps no state between requests and never
// retries.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "adapters/integrations/integrations_config.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "http/http_client.hpp"
#include "ports/busy_ingest.hpp"
#include "ports/credential_vault.hpp"
#include "ports/integrations_error.hpp"
#include "ports/integrations_gateway.hpp"

namespace qx::adapters::integrations {

// The request time-out of a Busy record batch.
inline constexpr std::chrono::milliseconds kBusyRecordsTimeout{180000};
// Pages of the integrations list: `kListPageSize` items each, at most `kListMaxPages` pages.
inline constexpr int kListPageSize = 100;
inline constexpr int kListMaxPages = 20;

class IntegrationsClient : public std::enable_shared_from_this<IntegrationsClient> {
 public:
  // create: `http` may be null (a new shared client is made).
  static Result<std::shared_ptr<IntegrationsClient>, ports::IntegrationsError> create(
      const IntegrationsConfig& config, ports::CredentialVaultPtr vault,
      http::HttpClientPtr http = nullptr);

  // The configuration's base URL without trailing "/".
  const std::string& base_url() const { return base_url_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

  // send: adds the company and bearer headers, sends, logs, and returns the reply of any
  // status. Fails with Unauthenticated (no usable token) or Network.
  Task<Result<http::Response, ports::IntegrationsError>> send(http::Request req,
                                                              std::int64_t company_id) const;

  // The two ports over this client.
  ports::IntegrationsGatewayPtr tally();
  ports::BusyIngestPtr busy();

 private:
  IntegrationsClient(std::string base_url, std::chrono::milliseconds timeout,
                     ports::CredentialVaultPtr vault, http::HttpClientPtr http)
      : base_url_(std::move(base_url)),
        timeout_(timeout),
        vault_(std::move(vault)),
        http_(std::move(http)) {}

  std::string base_url_;
  std::chrono::milliseconds timeout_;
  ports::CredentialVaultPtr vault_;
  http::HttpClientPtr http_;
};

using IntegrationsClientPtr = std::shared_ptr<IntegrationsClient>;

// form_encode: a query value in form encoding (space as "+", unreserved bytes kept).
std::string form_encode(std::string_view value);

}  // namespace qx::adapters::integrations
