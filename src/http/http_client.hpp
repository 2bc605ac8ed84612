// HttpClient: the program's one HTTP(S) client. One curl multi handle driven by one thread
// carries every request; callers await `send` from any coroutine, and cancelling the awaiting
// coroutine (asio cancellation) aborts the transfer.
//
//   auto http = qx::http::HttpClient::create();
//   qx::http::Request req{.method = "POST", .url = base + "/v1/things", .body = text};
//   req.headers.push_back({"Content-Type", "application/json"});
//   auto res = co_await http->send(std::move(req));
//   if (!res) log(res.error().display());
//
// Streaming bodies: set `on_chunk`; the body is then handed over piece by piece and not kept
// in `Response::body`. Return false from it to stop the transfer. `on_head` is told the final
// status and headers once they have arrived, before the first piece of the body.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/task.hpp"

namespace qx::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
  // body_parts: a body sent as these pieces in order and never joined into one buffer (a form
  // around a large file keeps the file in its own); when set, `body` is left empty.
  std::vector<std::string> body_parts;
  std::chrono::milliseconds timeout{30000};  // the whole transfer; 0 means none
  std::chrono::milliseconds connect_timeout{10000};
  // max_body_bytes: a reply body longer than this fails the request (Kind::TooLarge) instead of
  // growing without bound; 0 means no cap. Not applied to streamed bodies.
  std::size_t max_body_bytes = 0;
  // direct: no proxy of any kind (neither configured nor from the environment) and a fresh
  // connection that is closed after the exchange, for programs on this computer that must
  // see each request on a connection of its own.
  bool direct = false;
  // body_storage: memory for the reply body, emptied and written into (its capacity kept),
  // so that a caller reading large replies one after another can hand one buffer round again
  // instead of touching fresh pages for each. Not used for streamed bodies.
  std::string body_storage;
  std::function<bool(std::string_view)> on_chunk;  // streaming body; false stops the transfer
  std::function<void(long status, const std::vector<Header>& headers)> on_head;
  std::function<void(std::uint64_t sent, std::uint64_t total)> on_upload_progress;
};

struct Response {
  long status = 0;
  std::vector<Header> headers;  // of the final response, in arrival order
  std::string body;             // empty when the request streamed through on_chunk

  // header: the first header of that name, compared without case.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpError {
  enum class Kind { Connect, Timeout, Tls, Cancelled, Policy, TooLarge, Other };
  Kind kind = Kind::Other;
  std::string message;
  // unconnected: the TCP connection was never made (refused, unreachable or timed out while
  // connecting), so the peer saw nothing of the request.
  bool unconnected = false;

  std::string display() const;
};

class HttpClient {
 public:
  // create: starts the transfer thread; it stops when the last reference goes.
  static std::shared_ptr<HttpClient> create();
  virtual ~HttpClient() = default;

  // send: performs one request. Completes on the awaiting coroutine's executor.
  virtual Task<Result<Response, HttpError>> send(Request req) = 0;
};
using HttpClientPtr = std::shared_ptr<HttpClient>;

// is_loopback_host: "localhost", 127.0.0.0/8 or ::1 (with or without brackets).
bool is_loopback_host(std::string_view host);

// check_bearer_url: a bearer token may travel over https to any host, and over plain http
// only to a loopback address. Anything else is refused with a Policy error.
Result<void, HttpError> check_bearer_url(std::string_view url);

// url_host: the host of an absolute URL (lower case, no brackets), or nullopt.
std::optional<std::string> url_host(std::string_view url);
// url_origin: "scheme://host:port" of an absolute http or https URL, lower case, with the
// scheme's own port written out ("https://a.example:443"); nullopt for anything else.
std::optional<std::string> url_origin(std::string_view url);

// percent_encode_segment: `id` as one URL path segment (RFC 3986 unreserved kept).
std::string percent_encode_segment(std::string_view id);

// percent_encode_query: a query value (also encodes '&', '=', '+', '/').
std::string percent_encode_query(std::string_view value);

// form_encode: a query value by the application/x-www-form-urlencoded rules: a space becomes
// "+", ASCII letters, digits and "*-._" stay, every other byte is a percent escape.
std::string form_encode(std::string_view value);

}  // namespace qx::http
