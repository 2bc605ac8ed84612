#include "adapters/tally/xml_text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cstdint>
#include <cstring>

#include "adapters/tally/xml_reader.hpp"

namespace qx::adapters::tally {
namespace {

// Decodes one code point of valid UTF-8 at `i`; returns its length.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (i + len > s.size()) len = 1;
  if (len == 1) {
    cp = b;
    return 1;
  }
  cp = b & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

// Length of the code point that ends just before `end`.
std::size_t length_before(std::string_view s, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
  }
  return end - start;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

enum class LineErrors { Raw, Decoded, DecodedWithoutAlreadyExists };

std::vector<std::string> collect_line_errors(std::string_view reply, LineErrors mode) {
  const bool decode = mode != LineErrors::Raw;
  static constexpr std::string_view kOpen = "<LINEERROR>";
  static constexpr std::string_view kClose = "</LINEERROR>";
  std::vector<std::string> out;
  std::size_t at = reply.find(kOpen);
  while (at != std::string_view::npos) {
    std::size_t start = at + kOpen.size();
    std::size_t next = reply.find(kOpen, start);
    std::string_view part =
        reply.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    std::size_t close = part.find(kClose);
    if (close != std::string_view::npos) {
      std::string text(trim_ws(part.substr(0, close)));
      if (decode) {
        auto replace_all = [&text](std::string_view from, std::string_view to) {
          std::string out;
          std::size_t i = 0;
          for (std::size_t hit; (hit = text.find(from, i)) != std::string::npos; i = hit + from.size()) {
            out.append(text, i, hit - i).append(to);
          }
          out.append(text, i);
          text = std::move(out);
        };
        replace_all("&apos;", "'");
        replace_all("&quot;", "\"");
        replace_all("&lt;", "<");
        replace_all("&gt;", ">");
        replace_all("&amp;", "&");
        if (mode != LineErrors::DecodedWithoutAlreadyExists ||
            lower_unicode(text).find("already exist") == std::string::npos) {
          out.push_back(std::move(text));
        }
      } else {
        out.push_back(std::move(text));
      }
    }
    at = next;
  }
  return out;
}

}  // namespace

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string xml_text(std::string_view text) {
  std::string flat;
  flat.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    std::size_t len = decode_at(text, i, cp);
    if (cp == '\t' || cp == '\n' || cp == '\r') flat.push_back(' ');
    else if (!is_control(cp)) flat.append(text.substr(i, len));
    i += len;
  }
  return xml_escape(flat);
}

std::string_view trim_ws(std::string_view s) {
  while (!s.empty()) {
    char32_t cp;
    std::size_t len = decode_at(s, 0, cp);
    if (!is_white_space(cp)) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    std::size_t len = length_before(s, s.size());
    char32_t cp;
    decode_at(s, s.size() - len, cp);
    if (!is_white_space(cp)) break;
    s.remove_suffix(len);
  }
  return s;
}

std::string strip_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    std::size_t len = decode_at(text, i, cp);
    if (!is_control(cp)) out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

std::string clean_text(std::string_view text) {
  return std::string(trim_ws(strip_controls(text)));
}

std::string lower_unicode(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return lower_ascii(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lower_ascii(a) == lower_ascii(b);
}

std::string lower_key(std::string_view text) { return lower_unicode(trim_ws(text)); }

void push_entity_ref(std::string_view ref, std::string& out) { decode_reference(ref, out); }

void store_clean_text(std::optional<std::string>& field, std::string_view text) {
  std::string cleaned = clean_text(text);
  if (!cleaned.empty()) field = std::move(cleaned);
}

std::optional<std::int64_t> parse_tally_int(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse as unsigned so that the most negative value fits.
  std::uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::optional<std::int64_t> tag_int(std::string_view reply, std::string_view name) {
  std::string open = "<" + std::string(name) + ">";
  std::string close = "</" + std::string(name) + ">";
  std::size_t start = reply.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  start += open.size();
  std::size_t end = reply.find(close, start);
  if (end == std::string_view::npos) return std::nullopt;
  return parse_tally_int(trim_ws(reply.substr(start, end - start)));
}

std::int64_t tag_count(std::string_view reply, std::string_view name) {
  return tag_int(reply, name).value_or(0);
}

std::optional<std::string> tag_text(std::string_view reply, std::string_view name) {
  std::string open = "<" + std::string(name) + ">";
  std::size_t start = reply.find(open);
  if (start != std::string_view::npos) {
    start += open.size();
  } else {
    std::size_t with_attrs = reply.find("<" + std::string(name) + " ");
    if (with_attrs == std::string_view::npos) return std::nullopt;
    std::size_t gt = reply.find('>', with_attrs);
    if (gt == std::string_view::npos) return std::nullopt;
    start = gt + 1;
  }
  std::size_t end = reply.find("</" + std::string(name) + ">", start);
  if (end == std::string_view::npos) return std::nullopt;
  std::string value = clean_text(reply.substr(start, end - start));
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> last_voucher_id(std::string_view reply) {
  auto text = tag_text(reply, "LASTVCHID");
  if (!text) return std::nullopt;
  return parse_tally_int(trim_ws(*text));
}

std::vector<std::string> line_errors(std::string_view reply) {
  return collect_line_errors(reply, LineErrors::DecodedWithoutAlreadyExists);
}

std::vector<std::string> decoded_line_errors(std::string_view reply) {
  return collect_line_errors(reply, LineErrors::Decoded);
}

std::vector<std::string> raw_line_errors(std::string_view reply) {
  return collect_line_errors(reply, LineErrors::Raw);
}

std::string join(const std::vector<std::string>& texts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out.append(sep);
    out.append(texts[i]);
  }
  return out;
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    char32_t cp;
    i += decode_at(text, i, cp);
  }
  return std::string(text.substr(0, i));
}

namespace {

// utf8_sequence: at s[i] (a byte >= 0x80), the length of the valid sequence there, or 0 with
// `skip` set to the length of the maximal invalid subpart that becomes one U+FFFD.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& skip) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) need = 1;
  else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    skip = 1;
    return 0;
  }
  std::size_t j = i + 1;
  std::size_t got = 0;
  while (got < need && j < s.size()) {
    auto c = static_cast<unsigned char>(s[j]);
    unsigned char l = got == 0 ? lo : 0x80, h = got == 0 ? hi : 0xBF;
    if (c < l || c > h) break;
    ++j;
    ++got;
  }
  skip = j - i;
  return got == need ? j - i : 0;
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Replies are mostly ASCII: pass eight such bytes at a time.
    if (std::uint64_t w; i + 8 <= s.size() && (std::memcpy(&w, s.data() + i, 8),
                                               (w & 0x8080808080808080ULL) == 0)) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t skip = 0;
    std::size_t n = utf8_sequence(s, i, skip);
    if (n == 0) return i;
    i += n;
  }
  return i;
}

std::string to_valid_utf8(std::string_view s) {
  std::size_t i = valid_utf8_prefix(s);
  if (i == s.size()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  out.append(s.substr(0, i));
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    std::size_t skip = 0;
    std::size_t n = utf8_sequence(s, i, skip);
    if (n != 0) out.append(s.substr(i, n));
    else out.append(kReplacement);
    i += skip;
  }
  return out;
}

}  // namespace qx::adapters::tally
