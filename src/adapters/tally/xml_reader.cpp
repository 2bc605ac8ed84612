/*
 * Holds the reader's less common paths and the decoding of references. XmlReader::next handles
 * plain text and simple tags inline and passes the rest to next_slow, which deals with the end of
 * input and references itself and hands markup on to markup(). They share pos_, the stack of open
 * names and the done_ flag; pos_ moves only once a construct has been read whole. Names and
 * contents in events are views into the caller's text, or into error_ for an error, so both must
 * outlive the events.
 */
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

// A reference is short; a '&' with no ';' close by is a stray ampersand, not a reference.
constexpr std::size_t kMaxReference = 32;

}  // namespace

// Appends to out only on success, so a refused reference leaves it unchanged. For "#x20AC" the 'x'
// is skipped, base 16 gives 0x20AC, and its UTF-8 bytes are appended; "#65" gives 'A'. Control
// characters such as "#4" are accepted.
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
    // "#x" with no digits ends here.
    if (first == last) return false;
    auto [ptr, ec] = std::from_chars(first, last, cp, base);
    // The ptr check refuses trailing characters, as in "#12a", and ec catches a number too large
    // for 32 bits.
    if (ec != std::errc{} || ptr != last) return false;
    // Surrogates and values above 0x10FFFF are not characters that UTF-8 can encode.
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

// Works in one pass, so decoded output is not read again: "&amp;lt;" becomes "&lt;", not "<". One
// bad reference discards the whole result. The reserve is enough, as a reference is longer than
// the character it gives.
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

// Callers fail before moving pos_, so the byte reported is where the faulty construct starts, or
// the end of the text when elements are left open.
XmlEvent XmlReader::fail(std::string message) {
  done_ = true;
  failed_ = true;
  error_ = std::move(message) + " at byte " + std::to_string(pos_);
  return XmlEvent{.kind = XmlEvent::Error, .name = error_};
}

// size_ counts the open names, while names_.size() is the number of slots, which goes 32, 64, 128.
// Closing an element only lowers size_ and keeps the slots.
void XmlReader::OpenNames::grow() { names_.resize(std::max<std::size_t>(32, names_.size() * 2)); }

XmlEvent XmlReader::next_slow() {
  // After the end or an error, each further call gives the same last event again. Nothing here
  // clears done_, so extending the text afterwards does not resume the reading.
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
    // The ';' must come within 32 bytes after the '&', so a name has at most 31. In "AT&T <" the
    // scan stops at '<' and reports an unterminated reference. The name is not looked up here;
    // that is left to decode_reference.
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
  std::size_t end = xml_scan::find_text_end(doc_, pos_);
  XmlEvent e{.kind = XmlEvent::Text, .name = doc_.substr(pos_, end - pos_)};
  pos_ = end;
  return e;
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
        // With NAME open, n is 4: "</NAME>" is n + 3 = 7 bytes long and its '>' is at index n + 2
        // = 6. A miss is not yet an error; "</NAME >" is settled by the full path below.
        if (rest.size() >= n + 3 && rest[n + 2] == '>' &&
            text::same_bytes(rest.substr(2, n), open)) {
          stack_.pop_back();
          pos_ += n + 3;
          return XmlEvent{.kind = XmlEvent::End, .name = open};
        }
      }
    } else if (c1 != '?' && c1 != '!') {
      std::size_t i = 1 + xml_scan::upper_case_run(rest.substr(1));
      while (i < rest.size() &&
             xml_scan::kNameBytes[static_cast<unsigned char>(rest[i])] == xml_scan::kInName)
        ++i;
      if (i > 1 && i < rest.size()) {
        if (rest[i] == '>') {
          const std::string_view name = rest.substr(1, i - 1);
          pos_ += i + 1;
          stack_.push_back(name);
          return XmlEvent{.kind = XmlEvent::Start, .name = name, .attrs = rest.substr(i, 0)};
        }
        // For "<A/>" i is 2 and the tag is i + 2 = 4 bytes long. An empty element is not pushed,
        // because no End event follows it.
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
    // The search starts after the opening mark so that the two cannot overlap: "<!-->" is an
    // unfinished comment, not a complete one.
    std::size_t end = rest.find(close, open.size());
    if (end == std::string_view::npos) return fail(std::string("reply cut off in ") + what);
    XmlEvent e{.kind = kind, .name = rest.substr(open.size(), end - open.size())};
    pos_ += end + close.size();
    return e;
  };
  if (rest.starts_with("<?")) {
    // The white space test keeps "<?xml-stylesheet" a processing instruction rather than a
    // declaration.
    bool decl = rest.size() > 5 && rest.starts_with("<?xml") && is_space(rest[5]);
    return block("<?", "?>", decl ? XmlEvent::Decl : XmlEvent::PI, "a processing instruction");
  }
  if (rest.starts_with("<!--")) return block("<!--", "-->", XmlEvent::Comment, "a comment");
  if (rest.starts_with("<![CDATA[")) return block("<![CDATA[", "]]>", XmlEvent::CData, "CDATA");
  // Must come after the comment and CDATA tests, since both of those also begin with "<!".
  if (rest.starts_with("<!")) {
    // A document type, possibly with an internal subset in brackets.
    int brackets = 0;
    // In "<!DOCTYPE a [<!ELEMENT a ANY>]>" the first '>' is met with brackets at 1 and passed
    // over; the last one, back at 0, ends the document type.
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
    // Names are compared byte for byte, case included. White space before the '>' has been
    // trimmed, but white space after "</" counts as part of the name and so fails to match.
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
  // White space, '>' and '/' have already ended the name, so this catches an empty name, as in "<
  // A>", and the bytes '<', '&', '=' and quotes.
  if (name.empty() || std::any_of(name.begin(), name.end(), [](char c) {
        return xml_scan::kNameBytes[static_cast<unsigned char>(c)] == xml_scan::kNotInName;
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
  // For <A B="x"/> the '>' is at j = 9 and the '/' at 8, so attrs runs from i = 2 for 6 bytes and
  // leaves the '/' out. A name cannot contain '/', so j - 1 is never below i here.
  bool empty = rest[j - 1] == '/';
  std::string_view attrs = rest.substr(i, (empty ? j - 1 : j) - i);
  pos_ += j + 1;
  if (empty) return XmlEvent{.kind = XmlEvent::Empty, .name = name, .attrs = attrs};
  stack_.push_back(name);
  return XmlEvent{.kind = XmlEvent::Start, .name = name, .attrs = attrs};
}

// Walks the attributes in order and returns the first one whose name matches exactly. Quoted
// values are skipped whole, so text that looks like an attribute inside another value is not taken
// for one. An attribute without '=' or quotes ends the search with nothing, even if the wanted one
// comes later; an empty value gives an empty string.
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
