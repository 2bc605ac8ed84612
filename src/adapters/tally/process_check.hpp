// The Tally process check: whether tasklist lists a tally.exe process.
#pragma once

#include <string_view>

namespace qx::adapters::tally {

// tasklist_shows_tally: the CSV output of tasklist names the image "tally.exe" (any case)
// as a quoted field of its own.
bool tasklist_shows_tally(std::string_view output);

}  // namespace qx::adapters::tally
