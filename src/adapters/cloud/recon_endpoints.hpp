// The uploads port's reconciliation endpoints: the run manifest (a header, then its numbered
// chunks), the reconciliation runs and the actions on their differences, and the push requests
// the cloud queues for a desktop (list, claim, result).
//
//   Json body = manifest_chunk_body(chunk);   // amounts in rupees, ids as decimal text
//   auto list = push_requests_from_json(unwrap_data(reply));
//
// The bodies and readers are pure; the sending lives in CloudUploadsGateway
// (recon_endpoints.cpp). Ids that go into a path keep only A-Z a-z 0-9 '-' '_'.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "ports/cloud_error.hpp"
#include "ports/recon_manifest.hpp"
#include "ports/uploads_gateway.hpp"

namespace qx::adapters::cloud {

Json manifest_header_body(const ports::ManifestHeader& header);
Json manifest_chunk_body(const ports::ManifestChunk& chunk);

// push_requests_from_json: the elements in order, each read as a PushRequest; an element
// without an id (non-blank text or a number) is left out.
std::vector<ports::PushRequest> push_requests_from_json(const std::vector<Json>& elements);
// queued_request_elements: the reply's list (the value itself, or its "push_requests"
// array); any other shape gives none.
std::vector<Json> queued_request_elements(const Json& unwrapped);

// push_request_claim_outcome: the claim's answer for a reply of any status, or its error.
Result<ports::PushRequestClaim, ports::CloudError> push_request_claim_outcome(
    long status, std::string_view body);

Json push_request_result_body(const ports::PushRequestResult& result, std::int64_t integration_id,
                              const std::string& device_id);
Json recon_action_body(const std::string& action, const std::optional<std::string>& reason,
                       const std::optional<Json>& target);
// recon_runs_query: the link's two pairs first, then the caller's without those two keys.
ports::QueryPairs recon_runs_query(std::int64_t integration_id, const ports::QueryPairs& filters);

}  // namespace qx::adapters::cloud
