/*
 * Builds a cloud request for one firm, sends it, and sorts the outcome into a 2xx reply or a
 * FirmError. A failed transport becomes a network error at once; a reply outside 2xx goes through
 * firm_error_from_reply, which picks the kind by status and takes its text from the body where it
 * can. No state is kept between calls.
 */
#include "adapters/cloud/firm_request.hpp"

#include "common/json.hpp"

namespace qx::adapters::cloud {

using ports::FirmError;

CloudRequest firm_request(const CloudClient& client, std::string method, std::string_view path,
                          std::string token, std::int64_t firm_id) {
  CloudRequest req{.method = std::move(method),
                   .url = client.api_url("/ca_firm" + std::string(path)),
                   .bearer = std::move(token)};
  req.headers.push_back({"X-Ca-Firm-Id", std::to_string(firm_id)});
  return req;
}

Result<CloudClientPtr, FirmError> new_firm_client(const CloudConfig& config,
                                                  http::HttpClientPtr http) {
  auto client = CloudClient::create(config, std::move(http));
  if (!client) return fail(FirmError::network(client.error()));
  return std::move(*client);
}

FirmError firm_error_from_reply(long status, std::string_view body) {
  if (status == 401) return FirmError::unauthenticated();
  if (status == 403) return FirmError::forbidden();
  // The firm port has no not-found kind: a 404 means the server offers nothing at that address.
  if (status == 404) return FirmError::not_offered();
  std::optional<std::string> message;
  // The read fails as a whole on text that is no JSON or a message of the wrong type, and the
  // fallback texts below then apply: a 500 with {"message":7} gives "server returned status 500".
  if (auto envelope = json::read_text<Envelope<Json>>(body)) message = std::move(envelope->message);
  if (status >= 400 && status <= 499)
    return FirmError::rejected(message_or_request_rejected(std::move(message)));
  // Whatever is neither 2xx nor 4xx ends here, so a 3xx that gets this far counts as a network
  // error too.
  return FirmError::network(message ? std::move(*message) : server_status_text(status));
}

Task<Result<http::Response, FirmError>> send_firm_request(const CloudClient& client,
                                                          CloudRequest request) {
  auto reply = co_await send_cloud_request(client, std::move(request));
  if (!reply) co_return fail(FirmError::network(std::move(reply.error().text)));
  if (!is_success(reply->status)) co_return fail(firm_error_from_reply(reply->status, reply->body));
  co_return std::move(*reply);
}

}  // namespace qx::adapters::cloud
