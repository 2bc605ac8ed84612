// The auditor service's one request routine and its failure vocabulary. Every auditor port
// operation goes through `send_auditor_request`: base URL + "/api/v1/..." path, the bearer token
// and "X-Company-Id", the query form-encoded, a JSON body; a 429 is waited out twice (three sends
// at most); a refusal becomes an AuditorError by `map_cloud_error`. The replies carry no
// envelope: a 2xx body is the value itself.
//
//   auto value = co_await send_auditor_request(http, "GET",
//       "/api/v1/conversations/" + id, token, company_id, {}, std::nullopt);
//   if (!value) co_return fail(std::move(value.error()));
//
// Ids go into a path only after `valid_path_id`; a bad one fails as the service's own 404.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/cloud/auditor_config.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "http/http_client.hpp"
#include "ports/auditor_error.hpp"
#include "ports/cloud_common.hpp"

namespace qx::adapters::cloud {

inline constexpr std::string_view kAuditorLogTarget = "qx_adapter_cloud";
// At most this many sends of one auditor request while the service answers 429.
inline constexpr int kAuditorMaxSends = 3;

// The code and sentence of a stream error event that names none.
inline constexpr std::string_view kDefaultErrorCode = "internal_error";
inline constexpr std::string_view kDefaultErrorMessage =
    "VaspAuditor couldn't finish that. Try again.";
inline std::string default_error_code() { return std::string(kDefaultErrorCode); }
inline std::string default_error_message() { return std::string(kDefaultErrorMessage); }

// auditor_code_sentence: the user sentence for a service code ("refused" and unknown codes get
// the general refusal sentence). Codes compare byte for byte.
std::string_view auditor_code_sentence(std::string_view code);

// auditor_error_message: a Service refusal with that status and code, carrying `message` or,
// when none is given, the code's sentence. Also the form of the client's own refusals.
ports::AuditorError auditor_error_message(std::uint16_t status, std::string code,
                                          std::optional<std::string> message = std::nullopt);
// not_found_error: what the service's own 404 gives; the answer to an id that fails its check.
ports::AuditorError not_found_error();
// local_refusal: a value refused before sending (status 422, code "refused").
ports::AuditorError local_refusal(std::optional<std::string> message = std::nullopt);

// map_cloud_error: a reply outside 2xx: 401 is Unauthenticated; else the message and code of
// the body, its "detail" or its "error" object, the code by status when none.
ports::AuditorError map_cloud_error(std::uint16_t status, std::string_view body);

// auditor_retry_after_secs: the Retry-After header as whole seconds, at most 30; 5 when it is
// absent or not a plain non-negative decimal number.
std::uint64_t auditor_retry_after_secs(const std::vector<http::Header>& headers);

// The largest file read into memory, and how long its body may take to arrive.
inline constexpr std::size_t kMaxFetchedFile = 104'857'600;
inline constexpr std::chrono::milliseconds kFileReadDeadline{180'000};
// file_too_large_error: a body over its cap (status 413, "file_too_large").
ports::AuditorError file_too_large_error();

// auditor_network_error: Network with the transport error's text (the URL is never in it).
ports::AuditorError auditor_network_error(const http::HttpError& error);

// DecodeCategory: the kind of a reading failure, named in a Decode text.
enum class DecodeCategory { Io, Syntax, Data, Eof };
// auditor_decode_error: Decode with "<subject>: missing field `x`" for a missing field, else
// "<subject>: <category>".
ports::AuditorError auditor_decode_error(std::string_view subject, std::string_view error_text,
                                         DecodeCategory category = DecodeCategory::Data);

// parse_reply_json: one JSON document, or the Decode error for `subject`.
Result<Json, ports::AuditorError> parse_reply_json(std::string_view text,
                                                   std::string_view subject = "response");

// json_i64: a JSON integer (a larger unsigned one saturates), a whole float (saturating), or
// decimal text with an optional sign; else none.
std::optional<std::int64_t> json_i64(const Json& value);

// allowed_query_pairs: the pairs whose name is exactly one of `allowed` and whose value is not
// blank once trimmed; the caller's order, repeats and untrimmed values are kept. The banking
// routes and the reconciliation export filter their callers' pairs with it.
ports::QueryPairs allowed_query_pairs(const ports::QueryPairs& pairs,
                                      std::span<const std::string_view> allowed);
inline ports::QueryPairs allowed_query_pairs(const ports::QueryPairs& pairs,
                                             std::initializer_list<std::string_view> allowed) {
  return allowed_query_pairs(pairs,
                             std::span<const std::string_view>(allowed.begin(), allowed.size()));
}

// valid_path_id: 1 to 128 of ASCII letters, digits, '-' and '_'.
bool valid_path_id(std::string_view id);

// auditor_url: base URL + path + the query pairs form-encoded (nothing for none).
std::string auditor_url(std::string_view base_url, std::string_view path,
                        const ports::QueryPairs& query);
// auditor_headers: Authorization (bearer), X-Company-Id and User-Agent.
std::vector<http::Header> auditor_headers(std::string_view token, std::int64_t company_id);

// send_auditor_request: the reply's JSON value (null for an empty or blank 2xx body).
Task<Result<Json, ports::AuditorError>> send_auditor_request(
    const AuditorHttp& client, std::string method, std::string path, std::string token,
    std::int64_t company_id, ports::QueryPairs query, std::optional<Json> body);

// AuditorBytes: a 2xx body read as bytes with its content type.
struct AuditorBytes {
  std::string body;
  std::optional<std::string> content_type;
};
// send_auditor_bytes_request: the same steps without an overall time-out; the 2xx body is kept
// as bytes, at most `max_bytes` (a longer body fails as Network).
Task<Result<AuditorBytes, ports::AuditorError>> send_auditor_bytes_request(
    const AuditorHttp& client, std::string method, std::string path, std::string token,
    std::int64_t company_id, std::size_t max_bytes);

// wait_before_resend: the rate-limit wait of a stream's opening, which has a time limit of its
// own: false when the limit comes first (the wait then lasts only until the limit, is not
// logged, and nothing more is to be sent).
Task<bool> wait_before_resend(const AuditorHttp& client, std::uint64_t wait_secs, int attempt,
                              std::chrono::steady_clock::time_point deadline);

// send_with_waits: one request built afresh for each send, 429 waited out; the last reply (any
// status but 429) or the error. Shared by the routines above.
Task<Result<http::Response, ports::AuditorError>> send_with_waits(
    const AuditorHttp& client, std::function<Result<http::Request, http::HttpError>()> build);

}  // namespace qx::adapters::cloud
