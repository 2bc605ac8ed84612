// The Tally push registration endpoints: the claim a computer takes before it posts a document
// into Tally, the registration of the posted voucher, its withdrawal, and the report of a post
// that went wrong. All four go through the company-scoped frame (company_request.hpp).
//
//   auto refused = co_await create_push_registrations(*client, token, company_id, 17, regs);
//   auto claim = co_await claim_push_registration(*client, token, company_id, request);
//   if (std::holds_alternative<ports::PushClaimedElsewhere>(*claim)) ...
//
// A refused registration and a claim held elsewhere are data, not errors; only the frame's
// failures (and a 409 claim reply with a code of no known meaning) are CloudErrors.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "adapters/cloud/cloud_client.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/cloud_error.hpp"
#include "ports/uploads_gateway.hpp"

namespace qx::adapters::cloud {

// Registrations go out in chunks of at most this many, one chunk after the other.
inline constexpr std::size_t kRegistrationChunk = 200;

// create_push_registrations: the refusals of every chunk in order; the first CloudError ends the
// call (the chunks already sent stay registered).
Task<Result<std::vector<ports::RegistrationRefusal>, ports::CloudError>> create_push_registrations(
    const CloudClient& client, std::string token, std::int64_t company_id,
    std::int64_t integration_id, std::vector<ports::PushRegistration> registrations);

Task<Result<ports::PushClaimOutcome, ports::CloudError>> claim_push_registration(
    const CloudClient& client, std::string token, std::int64_t company_id,
    ports::PushClaimRequest claim);

Task<Result<std::monostate, ports::CloudError>> unlink_push_registration(
    const CloudClient& client, std::string token, std::int64_t company_id,
    std::string resource_type, std::string record_id, std::string reason);

Task<Result<std::monostate, ports::CloudError>> report_push_failure(
    const CloudClient& client, std::string token, std::int64_t company_id,
    ports::PushFailureReport failure);

// The request bodies and the reading of replies, apart from the sending.
Json registrations_body(std::int64_t integration_id,
                        const std::vector<ports::PushRegistration>& chunk);
std::vector<ports::RegistrationRefusal> read_registration_refusals(const Json& reply);
// claim_outcome: the outcome of a claim reply of any status, or the error it stands for.
Result<ports::PushClaimOutcome, ports::CloudError> claim_outcome(long status,
                                                                 std::string_view body);

}  // namespace qx::adapters::cloud
