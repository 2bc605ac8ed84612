// The company-scoped request frame: every uploads, books, agent-rails and mentions operation
// reaches the cloud API through it. An endpoint describes its request (method, path under
// "/api/v1", query, body); the frame adds the bearer token and "X-Company-Id", sends it through
// `send_cloud_request`, retries a 429 at most twice (three sends in all), and maps the reply
// onto CloudError.
//
//   auto client = new_cloud_client(api_base_url(), http);
//   auto value = co_await send_company_request(*client, "GET",
//       "/vasp_uploads/" + http::percent_encode_segment(id), token, company_id, {}, std::nullopt);
//   if (!value) co_return fail(value.error());
//   const Json& data = unwrap_data(std::move(*value));
//
// Paths are taken as given: put only percent-encoded (http::percent_encode_segment) or checked
// (safe_path_segment) ids into them. Query values are form-encoded here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/cloud/cloud_client.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "http/http_client.hpp"
#include "ports/cloud_common.hpp"
#include "ports/cloud_error.hpp"
#include "ports/dashboard_error.hpp"

namespace qx::adapters::cloud {

// At most this many sends of one call while the API answers 429.
inline constexpr int kMaxRateLimitedSends = 3;

struct CompanyRequest {
  const CloudClient* client = nullptr;
  std::string method = "GET";
  std::string path;  // relative to "/api/v1", beginning with "/"
  std::string token;
  std::int64_t company_id = 0;
  ports::QueryPairs query;
  std::optional<Json> body;
  std::optional<std::chrono::milliseconds> timeout;
};

// RawReply: a reply of any status but 429, its body decoded as UTF-8 (lossy).
struct RawReply {
  long status = 0;
  std::string body;
};

// The clients of the uploads, agent-rails and mentions ports, and of the dashboard port.
Result<CloudClientPtr, ports::CloudError> new_cloud_client(const CloudConfig& config,
                                                           http::HttpClientPtr http = nullptr);
Result<CloudClientPtr, ports::DashboardError> new_dashboard_client(
    const CloudConfig& config, http::HttpClientPtr http = nullptr);

// send_with_rate_limit_retry: the raw reply, or Throttled (the third 429) or Network.
Task<Result<RawReply, ports::CloudError>> send_with_rate_limit_retry(CompanyRequest request);
// fetch_company_json: the reply's JSON value (null for an empty or blank body), or CloudError.
Task<Result<Json, ports::CloudError>> fetch_company_json(CompanyRequest request);
// send_company_request: fetch_company_json without a time-out of its own.
Task<Result<Json, ports::CloudError>> send_company_request(
    const CloudClient& client, std::string method, std::string path, std::string token,
    std::int64_t company_id, ports::QueryPairs query, std::optional<Json> body);

// cloud_error_from_reply: the CloudError of a status outside 2xx.
ports::CloudError cloud_error_from_reply(long status, std::string_view body);
// retry_after_secs: the wait a 429 asks for, 1 to 30 seconds (5 when unreadable or absent).
std::uint64_t retry_after_secs(const std::vector<http::Header>& headers);

// unwrap_data: the value's "data" member when it is an object holding one, else the value.
Json unwrap_data(Json value);
// safe_path_segment: the trimmed text when it is 1 to 200 of A-Z a-z 0-9 '-' '_', else none.
std::optional<std::string> safe_path_segment(std::string_view text);

// Reply field readers.
// json_field_text: a non-empty string member copied, a number member as its JSON text.
std::optional<std::string> json_field_text(const Json& value, std::string_view key);
// json_string_field: a string member, empty or not.
std::optional<std::string> json_string_field(const Json& value, std::string_view key);
// json_amount: a number, or a string with ',' removed read as a number ("1,23,456.50").
std::optional<double> json_amount(const Json& value);
// json_integer: an integer number within i64, or a string spelling one ("+7", " 42 ").
std::optional<std::int64_t> json_integer(const Json& value);

}  // namespace qx::adapters::cloud
