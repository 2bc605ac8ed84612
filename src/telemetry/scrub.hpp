// scrub_text: removes secrets from text before it is logged or sent in a crash report.
#pragma once

#include <string>
#include <string_view>

namespace qx::telemetry {

std::string scrub_text(std::string_view text);

}  // namespace qx::telemetry
