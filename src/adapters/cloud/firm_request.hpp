// The firm calls' request conventions: a request under "/api/v1/ca_firm" with the active firm's
// id in "X-Ca-Firm-Id", sent once through `send_cloud_request`, its status mapped onto
// FirmError, and its payload unpacked from the reply envelope.
//
//   auto req = firm_request(*client, "GET", "/me", token, firm_id);
//   auto me = co_await request_firm_data<ports::MeProfile>(*client, std::move(req));
//
// The envelope: {"message": text?, "data": T?, "guided_tour": T?}; the payload is `data`, else
// `guided_tour`; with neither the call fails with "response missing `data`", never succeeds
// empty. Other members (a "code" too) are skipped; a repeated key makes the reply undecodable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "adapters/cloud/cloud_request.hpp"
#include "common/json/record.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/firm_error.hpp"

namespace qx::adapters::cloud {

inline constexpr std::string_view kDecodeFailure = "error decoding response body";

template <class T>
struct Envelope {
  std::optional<std::string> message;
  std::optional<T> data;
  std::optional<T> guided_tour;
};

template <class T>
auto json_record(const Envelope<T>*) {
  using namespace qx::json;
  return record<Envelope<T>>("Envelope", field("message", &Envelope<T>::message),
                             field("data", &Envelope<T>::data),
                             field("guided_tour", &Envelope<T>::guided_tour));
}

// firm_request: a request to base URL + "/api/v1/ca_firm" + path with the bearer token and the
// firm's id; `path` (with any query) is taken as given.
CloudRequest firm_request(const CloudClient& client, std::string method, std::string_view path,
                          std::string token, std::int64_t firm_id);

// new_firm_client: the firm port's client.
Result<CloudClientPtr, ports::FirmError> new_firm_client(const CloudConfig& config,
                                                         http::HttpClientPtr http = nullptr);

// firm_error_from_reply: the FirmError of a status outside 2xx and its body.
ports::FirmError firm_error_from_reply(long status, std::string_view body);

// send_firm_request: the 2xx reply (body not yet read), or the FirmError.
Task<Result<http::Response, ports::FirmError>> send_firm_request(const CloudClient& client,
                                                                 CloudRequest request);

// read_firm_envelope: the payload of a 2xx reply.
template <class T>
Result<T, ports::FirmError> read_firm_envelope(const http::Response& reply) {
  auto envelope = json::read_text<Envelope<T>>(reply.body);
  if (!envelope) return fail(ports::FirmError::decode(std::string(kDecodeFailure)));
  if (envelope->data) return std::move(*envelope->data);
  if (envelope->guided_tour) return std::move(*envelope->guided_tour);
  return fail(ports::FirmError::decode("response missing `data`"));
}

// request_firm_data: send_firm_request, then the payload of its envelope.
template <class T>
Task<Result<T, ports::FirmError>> request_firm_data(const CloudClient& client,
                                                    CloudRequest request) {
  auto reply = co_await send_firm_request(client, std::move(request));
  if (!reply) co_return fail(std::move(reply.error()));
  co_return read_firm_envelope<T>(*reply);
}

}  // namespace qx::adapters::cloud
