// ReconRequests: the uploads port's role for reconciliation with Tally and the pushes the cloud
// queues for a desktop: the run manifests, the runs and their items, and push requests.
//
// Every operation but the storage uploads and `fetch_document` takes the signed-in user's
// access token and the cloud company id first. Ids are opaque texts exactly as the UI holds
// them; the adapter percent-encodes each into one path segment. Most results are the cloud's
// JSON handed on unchanged; "JSON data" is its `data` member when the answer has one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/cloud_common.hpp"
#include "ports/cloud_error.hpp"
#include "ports/recon_manifest.hpp"
#include "ports/uploads_records.hpp"

namespace qx::ports {

class ReconRequests {
 public:
  template <class T>
  using R = Task<Result<T, CloudError>>;
  using Nothing = std::monostate;

  virtual ~ReconRequests() = default;

  // 13.
  virtual R<Nothing> send_recon_manifest(std::string token, std::int64_t company_id,
                                         ManifestHeader header);
  // 14.
  virtual R<Nothing> send_recon_chunk(std::string token, std::int64_t company_id,
                                      ManifestChunk chunk);
  // 15. The push requests in the state "queued".
  virtual R<std::vector<PushRequest>> queued_push_requests(std::string token,
                                                           std::int64_t company_id,
                                                           std::int64_t integration_id);
  // 16.
  virtual R<PushRequestClaim> claim_push_request(std::string token, std::int64_t company_id,
                                                 std::int64_t integration_id,
                                                 std::string request_id, std::string device_id);
  // 17.
  virtual R<Nothing> push_request_result(std::string token, std::int64_t company_id,
                                         std::int64_t integration_id, std::string request_id,
                                         std::string device_id, PushRequestResult result);
  // 18. Always asks for the runs of `integration_id`; the filters "integration_id" and
  // "connection" are dropped.
  virtual R<Json> recon_runs(std::string token, std::int64_t company_id,
                             std::int64_t integration_id, QueryPairs filters);
  // 19.
  virtual R<Json> recon_run(std::string token, std::int64_t company_id, std::string run_id,
                            QueryPairs filters);
  // 20.
  virtual R<Json> recon_item_action(std::string token, std::int64_t company_id, std::string item_id,
                                    std::string action, std::optional<std::string> reason,
                                    std::optional<Json> target);
};

}  // namespace qx::ports
