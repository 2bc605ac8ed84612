// CloudMentions: the mentions a user types in the auditor composer, looked up through the cloud
// API (not the auditor service): a search grouped by kind, and the records that typed labels
// name. Replies of an unexpected shape give empty results, never an error.
//
//   auto client = new_cloud_client(api_base_url(), http);
//   ports::AuditorMentionsPtr mentions = std::make_shared<CloudMentions>(*client);
#pragma once

#include <optional>
#include <vector>

#include "adapters/cloud/company_request.hpp"
#include "ports/auditor_ports.hpp"

namespace qx::adapters::cloud {

inline constexpr std::size_t kMaxMentionTermChars = 100;
inline constexpr std::size_t kMaxMentionLabels = 100;

class CloudMentions final : public ports::AuditorMentions {
 public:
  explicit CloudMentions(CloudClientPtr client) : client_(std::move(client)) {}

  R<std::vector<ports::MentionGroup>> mentions_search(std::string token, std::int64_t company_id,
                                                      std::string term) override;
  R<std::vector<std::vector<ports::MentionItem>>> mentions_resolve(
      std::string token, std::int64_t company_id, std::vector<std::string> labels) override;

 private:
  CloudClientPtr client_;
};

// mention_item_from_json: one element of an items array; none when it is no object, its "id"
// is absent or null, or it has no text "kind".
std::optional<ports::MentionItem> mention_item_from_json(const Json& value);
// mention_items_from_json: the elements of an array that read as items, in order; any other
// value gives none.
std::vector<ports::MentionItem> mention_items_from_json(const Json& value);
// mention_groups_from_json: the groups of an array whose items are not empty.
std::vector<ports::MentionGroup> mention_groups_from_json(const Json& value);

// The UI's forms: every item with its nine keys; a group as {kind, items}.
Json mention_item_json(const ports::MentionItem& item);
Json mention_group_json(const ports::MentionGroup& group);

}  // namespace qx::adapters::cloud
