/*
 * Builds file names by working on code points rather than bytes: the text is cut to its last path
 * part, filtered, trimmed, capped in length and encoded back to UTF-8. Percent-encoded names are
 * decoded first and then take the same route. A separate helper picks out a leading run of digits.
 */
#include "ports/text_helpers.hpp"

#include <unicode/uchar.h>

#include <vector>

namespace qx::ports {

// The result is a view into the caller's buffer and must not outlive it.
std::string_view leading_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return text.substr(0, n);
}

namespace {

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Path separators are absent because sanitize_file_name has already cut the name after the last
// one.
bool is_reserved(char32_t c) {
  return c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '|';
}

bool is_letter_or_digit(char32_t c) {
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string sanitize_file_name(std::string_view name, std::string_view fallback) {
  const auto sep = name.find_last_of("/\\");
  if (sep != std::string_view::npos) name = name.substr(sep + 1);

  std::vector<char32_t> chars;
  text::for_each_code_point(name, [&](char32_t c) {
    if (is_control(c)) return;
    chars.push_back(is_reserved(c) ? U'_' : c);
  });

  auto trimmed = [](char32_t c) { return c == U'.' || is_white_space(c); };
  std::size_t b = 0, e = chars.size();
  while (b < e && trimmed(chars[b])) ++b;
  while (e > b && trimmed(chars[e - 1])) --e;
  if (b == e) return std::string(fallback);

  std::vector<char32_t> kept(chars.begin() + static_cast<std::ptrdiff_t>(b),
                             chars.begin() + static_cast<std::ptrdiff_t>(e));
  constexpr std::size_t kMax = 120;
  if (kept.size() > kMax) {
    std::size_t ext_len = 0;
    // The last point decides; without one ext_len stays 0 and the plain cut applies.
    for (std::size_t i = kept.size(); i-- > 0;) {
      if (kept[i] == U'.') {
        ext_len = kept.size() - i - 1;
        break;
      }
    }
    bool keep_ext = ext_len >= 1 && ext_len <= 8;
    for (std::size_t i = kept.size() - ext_len; keep_ext && i < kept.size(); ++i)
      keep_ext = is_letter_or_digit(kept[i]);
    if (keep_ext) {
      // 200 letters plus ".xlsx" make 205 code points with ext_len 4: 115 from the stem, the point
      // and 4 give 120.
      std::vector<char32_t> cut(kept.begin(),
                                kept.begin() + static_cast<std::ptrdiff_t>(kMax - ext_len - 1));
      cut.push_back(U'.');
      cut.insert(cut.end(), kept.end() - static_cast<std::ptrdiff_t>(ext_len), kept.end());
      kept = std::move(cut);
    } else {
      kept.resize(kMax);
    }
  }
  std::string out;
  out.reserve(kept.size());
  for (char32_t c : kept) text::append_utf8(out, c);
  return out;
}

std::string decoded_file_name(std::string_view encoded, std::string_view fallback) {
  // Decoding has to come first, since "%2F" is a separator to cut at only once decoded.
  return sanitize_file_name(percent_decode(encoded), fallback);
}

}  // namespace qx::ports
