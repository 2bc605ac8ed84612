// Which of the firm's clients the company open in Tally belongs to: first through this
// computer's Tally links (by GUID), then, for clients not linked here, by name. Pure.
//
//   auto m = match_open_tally_company(guid, name, links, clients);
//   if (auto* linked = std::get_if<OpenTallyLinked>(&m)) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qx::app::session {

struct OpenTallyClient {
  std::int64_t id = 0;
  std::string name;
};

// TallyLinkHere: one company linked to Tally on this computer.
struct TallyLinkHere {
  std::int64_t company_id = 0;
  std::optional<std::string> company_guid;
};

struct OpenTallyLinked {
  std::int64_t client_id = 0;
  bool operator==(const OpenTallyLinked&) const = default;
};
struct OpenTallyNameMatches {
  std::vector<std::int64_t> client_ids;  // in candidate order
  bool operator==(const OpenTallyNameMatches&) const = default;
};
using OpenTallyMatch = std::variant<OpenTallyLinked, OpenTallyNameMatches>;

// normalize_company_name: the words (split at runs of Unicode white space) joined by one
// space, fully lower-cased.
std::string normalize_company_name(std::string_view name);

// match_open_tally_company: GUIDs compare byte for byte; names after normalizing. A client
// linked here is never a name match.
OpenTallyMatch match_open_tally_company(const std::optional<std::string>& open_guid,
                                        const std::optional<std::string>& open_name,
                                        const std::vector<TallyLinkHere>& links,
                                        const std::vector<OpenTallyClient>& clients);

}  // namespace qx::app::session
