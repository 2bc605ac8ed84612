// Readers of the agent rails' replies: drafts (staged resources), their hints, the approval
// answer, the warnings of a save and the agent lane of an upload. The cloud writes these
// objects with many optional, loosely typed members (money as numbers or text, ids as numbers
// or strings), so every reader is lenient: a member that is missing or of another kind counts
// as absent, an element of a list that lacks what it needs is skipped, and only a draft without
// a usable id is refused.
//
//   auto row = draft_row_from_json(reply["staged_resource"]);   // none: no usable "id"
//   auto rows = json_draft_rows(reply, "approved");
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "ports/agent_gateway.hpp"

namespace qx::adapters::cloud {

// The message of a version conflict whose reply carries none.
inline constexpr std::string_view kDraftConflictMessage =
    "This draft changed while you were editing it.";
// The reason of a failed draft whose reply carries none.
inline constexpr std::string_view kApproveFailedFallback = "It could not be approved.";

// json_field_strings: the texts of an array member: non-empty strings unchanged, numbers as
// their JSON text; other elements skipped. Not an object, or no array there: empty.
std::vector<std::string> json_field_strings(const Json& value, std::string_view key);

// proposals_from_json: the ledgers or parties of an array member, each an object whose
// trimmed "name" is not empty; `kind_key` names the member holding the kind. Only a JSON true
// makes `possible_duplicate` true: a number or a text the server sends for it is no promise
// that approval will reuse a record.
std::vector<ports::ProposedCreate> proposals_from_json(const Json& value, std::string_view key,
                                                       std::string_view kind_key);

// draft_review_hints_from_json: the hints of a draft; none when the value is not an object or
// says nothing (no proposal, both flags false, no duplicate id).
std::optional<ports::DraftHints> draft_review_hints_from_json(const Json& hints);

// draft_row_from_json / draft_detail_from_json: one staged resource; none when it is not an
// object or its "id" is no integer.
std::optional<ports::DraftRow> draft_row_from_json(const Json& value);
std::optional<ports::DraftDetail> draft_detail_from_json(const Json& value);

// card_draft_row_from_json: one row of a chat turn's draft card, which carries the card's kind
// and, as its group key, the card's batch id; none when it is not an object or its "draft_id"
// is no integer.
std::optional<ports::DraftRow> card_draft_row_from_json(const Json& value, const std::string& kind,
                                                        const std::optional<std::string>& batch_id);

// json_draft_rows: the rows of an array member, skipping the elements that give none.
std::vector<ports::DraftRow> json_draft_rows(const Json& value, std::string_view key);

// reply_warnings: the texts of a reply's "warnings" array: a non-empty string as it is, a
// number as its text, else an element's "message", else its "warning".
std::vector<std::string> reply_warnings(const Json& reply);

// approve_result_from_json: the answer to approving a group of drafts.
ports::ApproveResult approve_result_from_json(const Json& reply, bool queued);

// lane_from_json: the agent lane of an upload, from the reply's data.
ports::AgentLane lane_from_json(const Json& data);

}  // namespace qx::adapters::cloud
