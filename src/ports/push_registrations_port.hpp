// PushRegistrations: the uploads port's role for the cloud's book-keeping of vouchers posted to
// Tally: claims before a post, registrations after it, unlinks, failure reports, the ledger
// links and party ledgers, and the link's events.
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
#include "ports/uploads_records.hpp"

namespace qx::ports {

class PushRegistrations {
 public:
  template <class T>
  using R = Task<Result<T, CloudError>>;
  using Nothing = std::monostate;

  virtual ~PushRegistrations() = default;

  // 4. Registers one push; a refusal fails with Rejected carrying the refusal's error.
  virtual R<Nothing> register_push(std::string token, std::int64_t company_id,
                                   std::int64_t integration_id, std::string resource_type,
                                   std::string record_id, std::string remote_id,
                                   std::optional<std::string> tally_guid);
  // 5. Registers pushes in batches of at most 200; answers the refusals of every batch.
  virtual R<std::vector<RegistrationRefusal>> register_pushes(
      std::string token, std::int64_t company_id, std::int64_t integration_id,
      std::vector<PushRegistration> registrations);
  // 6. Claims posting one document; the refusals with a known code are outcomes.
  virtual R<PushClaimOutcome> claim_push(std::string token, std::int64_t company_id,
                                         PushClaimRequest claim);
  // 7.
  virtual R<Nothing> unlink_push(std::string token, std::int64_t company_id,
                                 std::string resource_type, std::string record_id,
                                 std::string reason);
  // 8.
  virtual R<Nothing> save_ledger_links(std::string token, std::int64_t company_id,
                                       std::vector<LedgerLink> links);
  // 9. A party's GSTIN to its Tally ledger name.
  virtual R<std::map<std::string, std::string>> party_ledgers(std::string token,
                                                              std::int64_t company_id);
  // 10.
  virtual R<Nothing> save_party_ledger(std::string token, std::int64_t company_id,
                                       std::string gstin, std::string ledger_name);
  // 11.
  virtual R<Nothing> report_push_failure(std::string token, std::int64_t company_id,
                                         PushFailureReport failure);
  // 12.
  virtual R<Nothing> record_link_event(std::string token, std::int64_t company_id, LinkEvent event);
};

}  // namespace qx::ports
