#include "ports/text_helpers.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <vector>

#include "common/utf8.hpp"

namespace qx::ports {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim(std::string_view text) {
  std::size_t start = 0, end = 0, pos = 0;
  bool seen = false;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = next_code_point(text, pos);
    if (!is_white_space(c)) {
      if (!seen) start = at;
      seen = true;
      end = pos;
    }
  }
  return seen ? text.substr(start, end - start) : std::string_view{};
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::string unicode_lower(std::string_view text) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::string_view leading_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return text.substr(0, n);
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0, count = 0;
  while (pos < text.size() && count < n) {
    next_code_point(text, pos);
    ++count;
  }
  return utf8_lossy(text.substr(0, pos));
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// escape_byte: the byte two characters name, as a hexadecimal number with an optional
// leading "+" ("%+F" reads as 0x0F); -1 when they do not.
int escape_byte(char a, char b) {
  if (a == '+') return hex_value(b);
  const int hi = hex_value(a), lo = hex_value(b);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_reserved(char32_t c) {
  return c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '|';
}

bool is_letter_or_digit(char32_t c) {
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int v = escape_byte(text[i + 1], text[i + 2]);
      if (v >= 0) {
        bytes.push_back(static_cast<char>(v));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return utf8_lossy(bytes);
}

std::string sanitize_file_name(std::string_view name, std::string_view fallback) {
  const auto sep = name.find_last_of("/\\");
  if (sep != std::string_view::npos) name = name.substr(sep + 1);

  std::vector<char32_t> chars;
  for_each_code_point(name, [&](char32_t c) {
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
  for (char32_t c : kept) append_utf8(out, c);
  return out;
}

std::string decoded_file_name(std::string_view encoded, std::string_view fallback) {
  return sanitize_file_name(percent_decode(encoded), fallback);
}

}  // namespace qx::ports
