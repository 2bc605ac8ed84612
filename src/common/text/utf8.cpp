/*
 * Reads UTF-8 through one decoder and writes it with append_utf8. For ill-formed input decode
 * reports how many bytes to skip, at least one, so the loops built on it always advance.
 * valid_utf8_prefix adds quick steps over ASCII, and utf8_lossy alternates between such a prefix
 * and one replacement mark.
 */
#include "common/text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace qx::text {
namespace {

// The lead byte's sequence length and the range its first continuation byte must fall in
// (narrower than 80..BF where overlongs, surrogates or values above U+10FFFF would follow).
struct Lead {
  std::size_t need = 0;  // continuation bytes; 0 for a byte that cannot start a sequence
  unsigned char lo = 0x80, hi = 0xBF;
  // The lead byte's payload, which becomes the top bits of the code point.
  char32_t bits = 0;
};

// ED must be tested before the E1..EF range that contains it. Continuation bytes, C0, C1 and
// F5..FF fall through to a need of 0.
Lead lead_of(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF, char32_t(b & 0x1F)};
  if (b == 0xE0) return {2, 0xA0, 0xBF, char32_t(b & 0x0F)};
  if (b == 0xED) return {2, 0x80, 0x9F, char32_t(b & 0x0F)};
  if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF, char32_t(b & 0x0F)};
  if (b == 0xF0) return {3, 0x90, 0xBF, char32_t(b & 0x07)};
  if (b == 0xF4) return {3, 0x80, 0x8F, char32_t(b & 0x07)};
  if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF, char32_t(b & 0x07)};
  return {};
}

// decode: at text[pos] (a byte >= 0x80), the code point and the bytes consumed; ok false
// with `used` = the maximal subpart when the sequence is ill-formed.
struct Decoded {
  char32_t cp;
  std::size_t used;
  bool ok;
};

Decoded decode(std::string_view text, std::size_t pos) {
  const Lead l = lead_of(static_cast<unsigned char>(text[pos]));
  if (l.need == 0) return {kReplacementChar, 1, false};
  char32_t cp = l.bits;
  std::size_t i = pos + 1;
  for (std::size_t k = 0; k < l.need; ++k, ++i) {
    if (i >= text.size()) return {kReplacementChar, i - pos, false};
    const auto b = static_cast<unsigned char>(text[i]);
    // Only the first continuation byte has the narrowed range. The failing byte is not consumed:
    // in E2 28 A1 the 28 is read again as "(".
    if (b < (k == 0 ? l.lo : 0x80) || b > (k == 0 ? l.hi : 0xBF))
      return {kReplacementChar, i - pos, false};
    // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, i - pos, true};
}

}  // namespace

// Returns 0 for an ill-formed sequence; pos must be inside the text.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
  if (static_cast<unsigned char>(text[pos]) < 0x80) return 1;
  const Decoded d = decode(text, pos);
  return d.ok ? d.used : 0;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    ++pos;
    return b;
  }
  const Decoded d = decode(text, pos);
  pos += d.used;
  return d.cp;
}

std::size_t valid_utf8_prefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Most text is ASCII: pass thirty-two such bytes at a time while they last, then eight.
    while (i + 32 <= text.size()) {
      std::uint64_t w[4];
      std::memcpy(w, text.data() + i, 32);
      // A set top bit in the joined words means a non-ASCII byte somewhere in the block; the
      // smaller steps below then find its place.
      if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) != 0) break;
      i += 32;
    }
    if (i == text.size()) break;
    if (std::uint64_t w; i + 8 <= text.size() &&
                         (std::memcpy(&w, text.data() + i, 8), (w & 0x8080808080808080ULL) == 0)) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Decoded d = decode(text, i);
    if (!d.ok) return i;
    i += d.used;
  }
  return i;
}

std::string utf8_lossy(std::string_view bytes) {
  std::size_t good = valid_utf8_prefix(bytes);
  if (good == bytes.size()) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // good is the well-formed run starting at pos, and is 0 when two broken parts are adjacent.
    out.append(bytes.substr(pos, good));
    pos += good;
    if (pos >= bytes.size()) break;
    pos += decode(bytes, pos).used;
    out.append(kReplacementUtf8);
    good = valid_utf8_prefix(bytes.substr(pos));
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c >= 0xD800 && c <= 0xDFFF) {
    out.append(kReplacementUtf8);
  } else if (c < 0x10000) {
    // 0x20AC gives E2 82 AC. The surrogate test has to come before this branch, whose range
    // includes them.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.append(kReplacementUtf8);
  }
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0, count = 0;
  while (pos < text.size() && count < n) {
    next_code_point(text, pos);
    ++count;
  }
  // pos stands between characters, so the cut splits no good sequence; a broken part counted as
  // one.
  return utf8_lossy(text.substr(0, pos));
}

}  // namespace qx::text
