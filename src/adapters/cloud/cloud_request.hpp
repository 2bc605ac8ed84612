// The cloud API's request conventions and its one sender, `send_cloud_request`, which every
// cloud operation goes through: it checks the prepared request, sends it once, times it and
// logs it (target "qx_adapter_cloud::http"). It neither retries nor looks at the status.
//
//   CloudRequest req{.method = "POST", .url = client->api_url("/sign_out"), .bearer = token};
//   auto reply = co_await send_cloud_request(*client, std::move(req));
//   if (!reply) return AuthError::network(reply.error().text);
//
// What the sender guarantees, whoever builds the request:
// - a bearer token travels only over https, or plain http to a loopback host; a client built
//   on an https base URL refuses any plain-http URL;
// - header values with control characters and URLs that do not parse are refused before
//   anything is sent (and nothing is logged);
// - redirects are never followed, so the token never reaches a host it was not meant for; a
//   3xx comes back as a reply like any other status;
// - a reply body past the client's cap (64 MiB) fails the request;
// - the Authorization header, the other headers and the bodies are never logged, and a
//   URL written into an error text loses its query.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/cloud/cloud_client.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "http/http_client.hpp"

namespace qx::adapters::cloud {

// The default wording of a refusal that carries no message of its own.
inline constexpr std::string_view kRequestRejected = "Request was rejected.";
// A file whose body goes past the cap of the request that reads it.
inline constexpr std::string_view kFileTooLarge = "That file is too large to open here.";

struct CloudRequest {
  std::string method = "GET";
  std::string url;                       // absolute: client.api_url(path) plus any query
  std::optional<std::string> bearer;     // the access token, sent as "Bearer <token>"
  std::vector<http::Header> headers;     // X-Company-Id, X-Ca-Firm-Id, ...
  std::optional<std::string> json_body;  // sent with the JSON content type
  std::optional<std::string> raw_body;   // sent as is with `content_type` (a form, say)
  std::vector<std::string> raw_parts;    // or so, in parts never joined (a form around a file)
  std::string content_type;
  std::optional<std::chrono::milliseconds> timeout;  // replaces the client's time-out
  // on_upload_progress: told the body bytes handed to the transport so far, and their total.
  std::function<void(std::uint64_t sent, std::uint64_t total)> on_upload_progress;
};

// CloudTransportError: no reply came (or the request could not be prepared). `text` is what
// the callers keep; `cause` the chain of underlying causes ("-" when none).
struct CloudTransportError {
  std::string text;
  std::string cause = "-";
  bool too_large = false;  // the reply's body went past the client's cap
};

Task<Result<http::Response, CloudTransportError>> send_cloud_request(const CloudClient& client,
                                                                     CloudRequest request);

// request_rejected_text: a new "Request was rejected.".
std::string request_rejected_text();
// message_or_request_rejected: the text, or "Request was rejected." when there is none.
std::string message_or_request_rejected(std::optional<std::string> text);
// server_status_text: "server returned status <status>".
std::string server_status_text(long status);

// url_path: the path of an absolute URL, without scheme, host or query.
std::string url_path(std::string_view url);
// without_query: the URL with any query and fragment removed.
std::string without_query(std::string_view url);

inline bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace qx::adapters::cloud
