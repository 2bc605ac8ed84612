// Tally's "not set" marker: Tally writes its built-in placeholder values with a leading
// U+0004 (sent as "&#4;"), such as "\u0004 Not Applicable" or "\u0004 Primary". Such a value
// means that the field is not set; it is never data. Every reader of Tally's replies asks this
// one rule before it stores a text.
//
//   text::is_unset_marker("\u0004 Not Applicable") == true
//   text::is_unset_marker("\u0004")                == true
//   text::is_unset_marker("\u0004 27AAACA1234F1Z5") == false  // a marker before real data
//   text::is_unset_marker("Not Applicable")        == false  // no marker: the reader decides
#pragma once

#include <string_view>

namespace qx::text {

inline constexpr char kTallyUnsetMark = '\x04';

// is_unset_marker: the text, ignoring ASCII blanks around it, is the marker alone or the
// marker followed by one of Tally's placeholder words ("Not Applicable", "Primary", "Any",
// "Applicable", "End of List"; any ASCII letter case).
bool is_unset_marker(std::string_view text);

}  // namespace qx::text
