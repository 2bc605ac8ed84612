// Text helpers shared by the adapters and the handlers: Unicode trimming, character counts,
// percent escapes and safe file names. All are pure functions.
//
//   ports::trim("  Acme \u3000")              == "Acme"
//   ports::decoded_file_name("in%3Avoice.pdf", "file") == "in_voice.pdf"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qx::ports {

// is_white_space: the Unicode White_Space property.
bool is_white_space(char32_t c);

// trim: without leading and trailing Unicode white space. is_blank: empty once trimmed.
std::string_view trim(std::string_view text);
bool is_blank(std::string_view text);

std::string ascii_lower(std::string_view text);
// unicode_lower: full Unicode lower-casing (root locale), e.g. "ÉTÉ" gives "été".
std::string unicode_lower(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// leading_digits: the run of ASCII digits at the start ("12ab3" gives "12").
std::string_view leading_digits(std::string_view text);

// truncate_chars: the first n characters (code points, not bytes).
std::string truncate_chars(std::string_view text, std::size_t n);

// percent_decode: "%" and two bytes that read as a hexadecimal number become that byte; every
// other byte stays; the result is read as UTF-8 with invalid sequences replaced by U+FFFD.
// The result may hold control characters: a file name is made only through decoded_file_name.
std::string percent_decode(std::string_view text);

// sanitize_file_name: the last path part made safe as a Windows file name (controls dropped,
// reserved characters replaced by "_", blanks and points trimmed, at most 120 characters
// keeping a short extension); the fallback when nothing is left.
std::string sanitize_file_name(std::string_view name, std::string_view fallback);

// decoded_file_name: a file name from a percent-encoded text (a request header, a URL
// segment): percent_decode, then sanitize_file_name, so no control character decoded from an
// escape ever reaches a file name.
std::string decoded_file_name(std::string_view encoded, std::string_view fallback);

}  // namespace qx::ports
