// Text helpers shared by the adapters and the handlers: Unicode trimming, character counts,
// percent escapes and safe file names. All are pure functions.
//
//   ports::trim("  Acme \u3000")              == "Acme"
//   ports::decoded_file_name("in%3Avoice.pdf", "file") == "in_voice.pdf"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/text/ascii.hpp"
#include "common/text/percent.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"

namespace qx::ports {

// The general text rules live in common/text; the ports name them as their own helpers.
// trim: without leading and trailing Unicode white space. is_blank: empty once trimmed.
using text::ascii_lower;
using text::equals_ignore_ascii_case;
using text::is_blank;
using text::is_white_space;
using text::percent_decode;
using text::trim;
// unicode_lower: full Unicode lower-casing (root locale), e.g. "ÉTÉ" gives "été".
using text::unicode_lower;
// truncate_chars: the first n characters (code points, not bytes).
using text::truncate_chars;

// leading_digits: the run of ASCII digits at the start ("12ab3" gives "12").
std::string_view leading_digits(std::string_view text);

// sanitize_file_name: the last path part made safe as a Windows file name (controls dropped,
// reserved characters replaced by "_", blanks and points trimmed, at most 120 characters
// keeping a short extension); the fallback when nothing is left.
std::string sanitize_file_name(std::string_view name, std::string_view fallback);

// decoded_file_name: a file name from a percent-encoded text (a request header, a URL
// segment): percent_decode, then sanitize_file_name, so no control character decoded from an
// escape ever reaches a file name.
std::string decoded_file_name(std::string_view encoded, std::string_view fallback);

}  // namespace qx::ports
