#include "adapters/tally/xml_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "common/text/utf8.hpp"

namespace qx::adapters::tally {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What a byte is to a start tag's name: part of it, the byte that ends it (white space, '>'
// or '/'), or one that may not appear in a name.
enum NameByte : std::uint8_t { kInName, kEndsName, kNotInName };
constexpr std::array<std::uint8_t, 256> kNameBytes = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned char c : std::string_view(" \t\n\r>/")) t[c] = kEndsName;
  for (unsigned char c : std::string_view("<&\"'=")) t[c] = kNotInName;
  return t;
}();

// find_text_end: the first '<' or '&' at or after `from`, or the end of `doc`. Text runs are
// most of a reply, so this looks at eight bytes a step: a byte equal to c leaves a zero byte
// in (word ^ c*0x01..), and the lowest byte flagged by the zero-byte test is the first such
// byte (a false flag only ever sits above a true one).
std::size_t find_text_end(std::string_view doc, std::size_t from) {
  const char* const begin = doc.data();
  const char* p = begin + from;
  const char* const end = begin + doc.size();
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    constexpr std::uint64_t kLt = kOnes * '<', kAmp = kOnes * '&';
    auto zero_bytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (std::uint64_t m = zero_bytes(w ^ kLt) | zero_bytes(w ^ kAmp))
        return std::size_t(p - begin) + std::size_t(std::countr_zero(m) / 8);
      p += 8;
    }
  }
  while (p < end && *p != '<' && *p != '&') ++p;
  return std::size_t(p - begin);
}

// upper_case_run: how many bytes 'A'..'Z' open `s`, eight at a time (most of Tally's tag
// names are such runs): a byte b below 0x80 is in range when b + 0x3f reaches 0x80 and
// b + 0x25 does not; the high bits are cleared first so that no sum carries into the next byte.
std::size_t upper_case_run(std::string_view s) {
  std::size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    while (s.size() - n >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + n, 8);
      const std::uint64_t low = w & ~kHighs;
      const std::uint64_t upper =
          (low + kOnes * (0x80 - 'A')) & ~(low + kOnes * (0x80 - 'Z' - 1)) & ~w & kHighs;
      if (upper != kHighs) return n + std::size_t(std::countr_zero(~upper & kHighs) / 8);
      n += 8;
    }
  }
  while (n < s.size() && s[n] >= 'A' && s[n] <= 'Z') ++n;
  return n;
}

// A reference is short; a '&' with no ';' close by is a stray ampersand, not a reference.
constexpr std::size_t kMaxReference = 32;

}  // namespace

bool decode_reference(std::string_view ref, std::string& out) {
  if (ref.size() >= 2 && ref[0] == '#') {
    std::uint32_t cp = 0;
    const char* first = ref.data() + 1;
    const char* last = ref.data() + ref.size();
    int base = 10;
    if (*first == 'x') {
      ++first;
      base = 16;
    }
    if (first == last) return false;
    auto [ptr, ec] = std::from_chars(first, last, cp, base);
    if (ec != std::errc{} || ptr != last) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    text::append_utf8(out, cp);
    return true;
  }
  if (ref == "amp")
    out.push_back('&');
  else if (ref == "lt")
    out.push_back('<');
  else if (ref == "gt")
    out.push_back('>');
  else if (ref == "quot")
    out.push_back('"');
  else if (ref == "apos")
    out.push_back('\'');
  else
    return false;
  return true;
}

std::optional<std::string> decode_entities(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      break;
    }
    out.append(raw.substr(i, amp - i));
    std::size_t semi = raw.find(';', amp + 1);
    if (semi == std::string_view::npos) return std::nullopt;
    if (!decode_reference(raw.substr(amp + 1, semi - amp - 1), out)) return std::nullopt;
    i = semi + 1;
  }
  return out;
}

XmlEvent XmlReader::fail(std::string message) {
  done_ = true;
  failed_ = true;
  error_ = std::move(message) + " at byte " + std::to_string(pos_);
  return XmlEvent{.kind = XmlEvent::Error, .name = error_};
}

XmlEvent XmlReader::next() {
  if (done_) {
    return failed_ ? XmlEvent{.kind = XmlEvent::Error, .name = error_} : XmlEvent{};
  }
  if (pos_ >= doc_.size()) {
    if (!stack_.empty()) {
      return fail("reply cut off inside <" + std::string(stack_.back()) + ">");
    }
    done_ = true;
    return XmlEvent{};
  }
  char c = doc_[pos_];
  if (c == '<') return markup();
  if (c == '&') {
    std::size_t limit = std::min(doc_.size(), pos_ + 1 + kMaxReference);
    std::size_t semi = pos_ + 1;
    while (semi < limit && doc_[semi] != ';' && doc_[semi] != '<' && doc_[semi] != '&') ++semi;
    if (semi >= limit || doc_[semi] != ';') {
      return fail(semi >= doc_.size() ? "reply cut off in a reference" : "unterminated reference");
    }
    if (semi == pos_ + 1) return fail("empty reference");
    XmlEvent e{.kind = XmlEvent::Ref, .name = doc_.substr(pos_ + 1, semi - pos_ - 1)};
    pos_ = semi + 1;
    return e;
  }
  std::size_t end = find_text_end(doc_, pos_);
  XmlEvent e{.kind = XmlEvent::Text, .name = doc_.substr(pos_, end - pos_)};
  pos_ = end;
  return e;
}

std::optional<std::string_view> XmlReader::leaf_text() {
  if (stack_.empty() || done_) return std::nullopt;
  const std::size_t end = find_text_end(doc_, pos_);
  const std::string_view open = stack_.back();
  const std::size_t n = open.size();
  if (doc_.size() - end < n + 3 || doc_[end] != '<' || doc_[end + 1] != '/' ||
      doc_[end + 2 + n] != '>' || !same_name(doc_.substr(end + 2, n), open)) {
    return std::nullopt;
  }
  const std::string_view text = doc_.substr(pos_, end - pos_);
  stack_.pop_back();
  pos_ = end + n + 3;
  return text;
}

XmlEvent XmlReader::markup() {
  std::string_view rest = doc_.substr(pos_);
  // The common shapes first: an end tag that closes the open element, written without white
  // space, and a start or empty tag without attributes. Anything else takes the full path.
  if (rest.size() >= 2) {
    const char c1 = rest[1];
    if (c1 == '/') {
      if (!stack_.empty()) {
        const std::string_view open = stack_.back();
        const std::size_t n = open.size();
        if (rest.size() >= n + 3 && rest[n + 2] == '>' && same_name(rest.substr(2, n), open)) {
          stack_.pop_back();
          pos_ += n + 3;
          return XmlEvent{.kind = XmlEvent::End, .name = open};
        }
      }
    } else if (c1 != '?' && c1 != '!') {
      std::size_t i = 1 + upper_case_run(rest.substr(1));
      while (i < rest.size() && kNameBytes[static_cast<unsigned char>(rest[i])] == kInName) ++i;
      if (i > 1 && i < rest.size()) {
        if (rest[i] == '>') {
          const std::string_view name = rest.substr(1, i - 1);
          pos_ += i + 1;
          stack_.push_back(name);
          return XmlEvent{.kind = XmlEvent::Start, .name = name, .attrs = rest.substr(i, 0)};
        }
        if (rest[i] == '/' && i + 1 < rest.size() && rest[i + 1] == '>') {
          const std::string_view name = rest.substr(1, i - 1);
          pos_ += i + 2;
          return XmlEvent{.kind = XmlEvent::Empty, .name = name, .attrs = rest.substr(i, 0)};
        }
      }
    }
  }
  auto block = [&](std::string_view open, std::string_view close, XmlEvent::Kind kind,
                   const char* what) -> XmlEvent {
    std::size_t end = rest.find(close, open.size());
    if (end == std::string_view::npos) return fail(std::string("reply cut off in ") + what);
    XmlEvent e{.kind = kind, .name = rest.substr(open.size(), end - open.size())};
    pos_ += end + close.size();
    return e;
  };
  if (rest.starts_with("<?")) {
    bool decl = rest.size() > 5 && rest.starts_with("<?xml") && is_space(rest[5]);
    return block("<?", "?>", decl ? XmlEvent::Decl : XmlEvent::PI, "a processing instruction");
  }
  if (rest.starts_with("<!--")) return block("<!--", "-->", XmlEvent::Comment, "a comment");
  if (rest.starts_with("<![CDATA[")) return block("<![CDATA[", "]]>", XmlEvent::CData, "CDATA");
  if (rest.starts_with("<!")) {
    // A document type, possibly with an internal subset in brackets.
    int brackets = 0;
    for (std::size_t i = 2; i < rest.size(); ++i) {
      if (rest[i] == '[')
        ++brackets;
      else if (rest[i] == ']')
        --brackets;
      else if (rest[i] == '>' && brackets <= 0) {
        XmlEvent e{.kind = XmlEvent::DocType, .name = rest.substr(2, i - 2)};
        pos_ += i + 1;
        return e;
      }
    }
    return fail("reply cut off in a document type");
  }
  if (rest.starts_with("</")) {
    std::size_t gt = rest.find('>');
    if (gt == std::string_view::npos) return fail("reply cut off in an end tag");
    std::string_view name = rest.substr(2, gt - 2);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    if (stack_.empty()) return fail("end tag </" + std::string(name) + "> without a start");
    if (stack_.back() != name) {
      return fail("end tag </" + std::string(name) + "> does not match <" +
                  std::string(stack_.back()) + ">");
    }
    stack_.pop_back();
    pos_ += gt + 1;
    return XmlEvent{.kind = XmlEvent::End, .name = name};
  }
  // A start or empty-element tag; '>' inside a quoted attribute value does not end it.
  std::size_t i = 1;
  while (i < rest.size() && !is_space(rest[i]) && rest[i] != '>' && rest[i] != '/') ++i;
  std::string_view name = rest.substr(1, i - 1);
  if (i >= rest.size()) return fail("reply cut off in a start tag");
  if (name.empty() || std::any_of(name.begin(), name.end(), [](char c) {
        return kNameBytes[static_cast<unsigned char>(c)] == kNotInName;
      })) {
    return fail("malformed tag name");
  }
  char quote = 0;
  std::size_t j = i;
  for (; j < rest.size(); ++j) {
    char c = rest[j];
    if (quote) {
      if (c == quote)
        quote = 0;
      else if (c == '<')
        return fail("'<' in an attribute value");
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    } else if (c == '<') {
      return fail("'<' inside a tag");
    }
  }
  if (j >= rest.size()) return fail("reply cut off in <" + std::string(name) + ">");
  bool empty = rest[j - 1] == '/';
  std::string_view attrs = rest.substr(i, (empty ? j - 1 : j) - i);
  pos_ += j + 1;
  if (empty) return XmlEvent{.kind = XmlEvent::Empty, .name = name, .attrs = attrs};
  stack_.push_back(name);
  return XmlEvent{.kind = XmlEvent::Start, .name = name, .attrs = attrs};
}

std::optional<std::string> XmlReader::attribute(const XmlEvent& e, std::string_view wanted) {
  std::string_view a = e.attrs;
  std::size_t i = 0;
  while (i < a.size()) {
    while (i < a.size() && is_space(a[i])) ++i;
    if (i >= a.size()) break;
    std::size_t name_start = i;
    while (i < a.size() && a[i] != '=' && !is_space(a[i])) ++i;
    std::string_view name = a.substr(name_start, i - name_start);
    while (i < a.size() && is_space(a[i])) ++i;
    if (i >= a.size() || a[i] != '=') return std::nullopt;
    ++i;
    while (i < a.size() && is_space(a[i])) ++i;
    if (i >= a.size() || (a[i] != '"' && a[i] != '\'')) return std::nullopt;
    char quote = a[i++];
    std::size_t close = a.find(quote, i);
    if (close == std::string_view::npos) return std::nullopt;
    if (name == wanted) return decode_entities(a.substr(i, close - i));
    i = close + 1;
  }
  return std::nullopt;
}

}  // namespace qx::adapters::tally
