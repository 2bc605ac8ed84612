// Scrubbing: removes URL query strings, tokens and secrets from text before it leaves the
// process (crash reports) or reaches a log line. Four replacements, applied in this order:
// URL query strings, JWT-shaped tokens, bearer tokens, key=value secrets.
#pragma once

#include <string>
#include <string_view>

#include "common/json.hpp"

namespace qx::telemetry {

// The text every scrubbed text becomes when the patterns cannot be compiled.
inline constexpr std::string_view kUnscrubbedWithheld = "[unscrubbed text withheld]";

// scrub_text: the scrubbed copy of `text`.
std::string scrub_text(std::string_view text);

// scrub_json_value: scrubs every string of `value` in place, at any depth (keys, numbers,
// booleans and null untouched).
void scrub_json_value(Json& value);

}  // namespace qx::telemetry
