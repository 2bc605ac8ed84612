// XmlReader: a small pull reader over one XML text, built for Tally's replies.
//
// It yields events in document order without building a tree: start tags, end tags,
// empty-element tags, text between markup (entities left unexpanded), each entity or
// character reference inside text as an event of its own, CDATA, comments, declarations,
// document types, processing instructions, then the end of input or one error.
//
//   XmlReader r(reply);
//   for (XmlEvent e = r.next(); !e.is_last(); e = r.next()) {
//     if (e.kind == XmlEvent::Start && e.name == "LEDGER") name = r.attribute(e, "NAME");
//   }
//   if (r.failed()) ...;  // malformed markup, or the reply was cut off part-way
//
// Why not pugixml: Tally's replies carry references such as "&#4;" that XML 1.0 forbids,
// are often cut off part-way, and the readers need to know exactly which elements were
// closed before the fault. A tree parser keeps the half-built tree and loses that line; this
// reader reports the fault where it happens, and every record closed before it is complete.
//
// Rules: an end tag must match the open start tag; an unterminated tag, comment, CDATA or
// reference is an error; the input ending while an element is still open is an error
// ("cut off"), so a truncated reply is never mistaken for a whole one. The text must be valid
// UTF-8 (the transport replaces invalid bytes); names are compared as raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::adapters::tally {

struct XmlEvent {
  enum Kind { Start, End, Empty, Text, Ref, CData, Comment, Decl, DocType, PI, Eof, Error };
  Kind kind = Eof;
  // Start/End/Empty: the tag name. Ref: the text between '&' and ';'. Text/CData/Comment/
  // PI/Decl/DocType: the raw content. Error: a description.
  std::string_view name;
  // Start/Empty: the raw attribute text after the name.
  std::string_view attrs;

  bool is_last() const { return kind == Eof || kind == Error; }
};

class XmlReader {
 public:
  explicit XmlReader(std::string_view doc) : doc_(doc) {}

  XmlEvent next();

  // leaf_text: right after a Start event, when the element holds one plain text run (no
  // reference, no markup) closed by its end tag written without white space, that text
  // (possibly empty), with the end tag read; otherwise nothing, and nothing is read. It saves
  // the Text and End events of the common leaf element and yields what they would have.
  std::optional<std::string_view> leaf_text();

  // attribute: the value of one attribute of a Start/Empty event, with the five named
  // entities and character references decoded; nothing when absent or undecodable.
  static std::optional<std::string> attribute(const XmlEvent& e, std::string_view name);

  // failed: the reader stopped at an Error event (malformed or cut off).
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  std::size_t position() const { return pos_; }
  std::size_t depth() const { return stack_.size(); }

 private:
  XmlEvent fail(std::string message);
  XmlEvent markup();

  std::string_view doc_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> stack_;
  bool done_ = false;
  bool failed_ = false;
  std::string error_;
};

// same_name: whether two names hold the same bytes; inline word compares, as the names of a
// reply are short and a library call costs more than comparing them.
inline bool same_name(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (b.size() != n) return false;
  const char* p = a.data();
  const char* q = b.data();
  auto load8 = [](const char* x) {
    std::uint64_t w;
    std::memcpy(&w, x, 8);
    return w;
  };
  auto load4 = [](const char* x) {
    std::uint32_t w;
    std::memcpy(&w, x, 4);
    return w;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (load8(p + i) != load8(q + i)) return false;
    return load8(p + n - 8) == load8(q + n - 8);
  }
  if (n >= 4) return load4(p) == load4(q) && load4(p + n - 4) == load4(q + n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return false;
  return true;
}

// decode_reference: the character a reference name stands for ("amp", "#65", "#x20AC"),
// appended as UTF-8; false when it names nothing.
bool decode_reference(std::string_view ref, std::string& out);

// decode_entities: a raw text with its references decoded; nothing when a reference is
// unterminated or unknown.
std::optional<std::string> decode_entities(std::string_view raw);

}  // namespace qx::adapters::tally
