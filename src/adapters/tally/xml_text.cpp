/*
 * Turns values into text that can go inside XML, and picks single values and error texts out of
 * replies by substring search rather than by a full parse. Outgoing text is repaired, flattened
 * and only then escaped. Incoming text is cut between an opening and a closing tag, cleaned or
 * trimmed, and converted to a number where one is wanted. The functions share no state and can be
 * called in any order; a missing tag or an unreadable number comes back as an empty optional, or
 * as 0 from `tag_count`.
 */
#include "adapters/tally/xml_text.hpp"

#include <charconv>
#include <cstdint>

#include "adapters/tally/xml_reader.hpp"

namespace qx::adapters::tally {
namespace {

// Covers both control ranges, so tab, line feed and carriage return count as controls too; a
// caller that wants to keep them as spaces must test for them first.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Selects how `collect_line_errors` treats each text; the filtering mode also decodes, because its
// test runs on the decoded text.
enum class LineErrors { Raw, Decoded, DecodedWithoutAlreadyExists };

// Walks the reply from one opening tag to the next. Each part ends where the next opening tag
// begins, so an element without its closing tag is skipped instead of swallowing its neighbour:
// "<LINEERROR>no close <LINEERROR>second</LINEERROR>" yields only "second".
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
        // One left-to-right pass that resumes after each hit, so a replacement is not scanned
        // again within the same pass. The inner `out` is a separate buffer that shadows the result
        // vector.
        auto replace_all = [&text](std::string_view from, std::string_view to) {
          std::string out;
          std::size_t i = 0;
          for (std::size_t hit; (hit = text.find(from, i)) != std::string::npos;
               i = hit + from.size()) {
            out.append(text, i, hit - i).append(to);
          }
          out.append(text, i);
          text = std::move(out);
        };
        replace_all("&apos;", "'");
        replace_all("&quot;", "\"");
        replace_all("&lt;", "<");
        replace_all("&gt;", ">");
        // Must stay last: "&amp;lt;" becomes "&lt;" and stops there. Decoded first, it would go on
        // to become "<", one level too many.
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

// Works in a single pass over the input, so the ampersands it writes are never escaped again. Text
// that is already escaped gains another level: "&amp;" becomes "&amp;amp;".
std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string xml_text(std::string_view text) {
  // Read lossily first, so what goes to Tally is well-formed whatever the source held.
  const std::string valid = text::utf8_lossy(text);
  std::string flat;
  flat.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    // `next_code_point` moves `i` past the character, so the bytes from `at` up to `i` are its
    // encoding and can be copied unchanged.
    const std::size_t at = i;
    const char32_t cp = text::next_code_point(valid, i);
    // Tested before `is_control`, which would otherwise drop these three. Each one gives its own
    // space, so "\r\n" becomes two.
    if (cp == '\t' || cp == '\n' || cp == '\r')
      flat.push_back(' ');
    else if (!is_control(cp))
      flat.append(valid, at, i - at);
  }
  return xml_escape(flat);
}

// Line breaks vanish without leaving a space, unlike in `xml_text`: "two\r\nwords" becomes
// "twowords".
std::string strip_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (!is_control(text::next_code_point(text, i))) out.append(text.substr(at, i - at));
  }
  return out;
}

// Controls go first because they can hide white space from the trim: in "\x04 Applicable" the
// space only reaches the front once U+0004 is gone. The view returned by `trim_ws` points into a
// temporary, so it is copied into a string before that temporary dies.
std::string clean_text(std::string_view text) { return std::string(trim_ws(strip_controls(text))); }

std::string lower_key(std::string_view text) { return lower_unicode(trim_ws(text)); }

void push_entity_ref(std::string_view ref, std::string& out) { decode_reference(ref, out); }

// When an element occurs repeatedly, the last non-empty text wins, and a blank one cannot erase an
// earlier value.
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
  // Rejects a second sign, inner spaces, separators and decimal points, so "--1", "1,000" and
  // "3.0" all give no value.
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse as unsigned so that the most negative value fits.
  std::uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // With only digits left, the error case is a magnitude beyond 64 unsigned bits; the signed
  // limits are checked below.
  if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    // The magnitude 9223372036854775808 does not fit in a signed 64-bit integer, so INT64_MIN is
    // returned directly instead of by negating a cast.
    return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// Matches only the bare opening tag; one with attributes is not found here, whereas
// `first_tag_text` accepts it. The closing tag is searched from after the opening one, so a stray
// earlier one is ignored.
std::optional<std::int64_t> read_count(std::string_view reply, std::string_view name) {
  std::string open = "<" + std::string(name) + ">";
  std::string close = "</" + std::string(name) + ">";
  std::size_t start = reply.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  start += open.size();
  std::size_t end = reply.find(close, start);
  if (end == std::string_view::npos) return std::nullopt;
  return parse_tally_int(trim_ws(reply.substr(start, end - start)));
}

// A result of 0 can mean a real zero, a missing tag or unreadable content; use `read_count` where
// the difference matters.
std::int64_t tag_count(std::string_view reply, std::string_view name) {
  return read_count(reply, name).value_or(0);
}

std::optional<std::string> first_tag_text(std::string_view reply, std::string_view name) {
  std::string open = "<" + std::string(name) + ">";
  std::size_t start = reply.find(open);
  if (start != std::string_view::npos) {
    start += open.size();
  } else {
    // The tag followed by a blank (a space, tab or line break) and its attributes.
    const std::string bare = "<" + std::string(name);
    std::size_t with_attrs = reply.find(bare);
    // The blank keeps a longer name from matching: a search for LASTVCHID passes over
    // "<LASTVCHIDX>". It also passes over "<LASTVCHID/>", which has no text to return.
    auto blank_follows = [&](std::size_t at) {
      const std::size_t after = at + bare.size();
      return after < reply.size() && (reply[after] == ' ' || reply[after] == '\t' ||
                                      reply[after] == '\r' || reply[after] == '\n');
    };
    while (with_attrs != std::string_view::npos && !blank_follows(with_attrs))
      with_attrs = reply.find(bare, with_attrs + 1);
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

// Goes through `first_tag_text` rather than `read_count` so that an opening tag with attributes,
// such as TYPE="Number", is read too.
std::optional<std::int64_t> read_last_voucher_id(std::string_view reply) {
  auto text = first_tag_text(reply, "LASTVCHID");
  if (!text) return std::nullopt;
  return parse_tally_int(trim_ws(*text));
}

std::vector<std::string> line_errors(std::string_view reply) {
  return collect_line_errors(reply, LineErrors::DecodedWithoutAlreadyExists);
}

std::vector<std::string> decoded_line_errors(std::string_view reply) {
  return collect_line_errors(reply, LineErrors::Decoded);
}

std::vector<std::string> plain_line_errors(std::string_view reply) {
  return collect_line_errors(reply, LineErrors::Raw);
}

// The separator goes before every text but the first, so an empty list gives an empty string,
// while empty texts still get their separators.
std::string join(const std::vector<std::string>& texts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out.append(sep);
    out.append(texts[i]);
  }
  return out;
}

}  // namespace qx::adapters::tally
