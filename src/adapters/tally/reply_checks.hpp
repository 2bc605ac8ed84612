// Checks of a reply as a whole, before or beside its reader: did Tally refuse the request,
// and did the reply arrive whole. A reader keeps what it completed before a fault; these say
// whether that is the whole answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ports/tally_error.hpp"

namespace qx::adapters::tally {

// company_refusal: Tally's answer to a read for a company it could not select (not open,
// renamed, none loaded): LINEERROR texts such as "Could not set 'SVCurrentCompany' to 'X'",
// or a HEADER STATUS below 1, and no data. Gives TallyError::Responded naming the company
// with Tally's words; other line errors (none of them about the company) give Responded with
// Tally's words alone; none for a reply that is not a refusal.
// `has_line_error`, when given, says whether "<LINEERROR>" is in the reply (found while it
// arrived), so that a reply of megabytes is not searched again.
std::optional<ports::TallyError> company_refusal(std::string_view reply, std::string_view company,
                                                 std::optional<bool> has_line_error = std::nullopt);

// reply_fault: where the reply stops being whole (cut off before its envelope closes, or
// malformed), in the XML reader's words; none for a whole reply. For single-value replies,
// whose readers stop at the value they want and would not see a fault after it.
std::optional<std::string> reply_fault(std::string_view reply);

// contains_markup: whether `needle` occurs in `text`, found by its first two bytes side by side,
// sixteen places a step (a reply's '<' is everywhere; "<" and a tag's first letter are rarer).
bool contains_markup(std::string_view text, std::string_view needle);

// closes_envelope: the reply ends (white space aside) with the end tag of the element it
// opens with. The test for import replies, which are read by plain text search.
bool closes_envelope(std::string_view reply);

}  // namespace qx::adapters::tally
