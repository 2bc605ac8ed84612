#include "telemetry/scrub.hpp"

namespace qx::telemetry {

// Replaced by the four ordered replacements of the crash-report scrubber.
std::string scrub_text(std::string_view text) { return std::string(text); }

}  // namespace qx::telemetry
