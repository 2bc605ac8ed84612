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

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/text/same_bytes.hpp"

namespace qx::adapters::tally {

// The byte scans of the reader's common paths, always inlined so that a reading loop keeps
// them in its own body: left to the compiler, a batched build's large unit spends its inlining
// budget elsewhere and calls them once per tag.
namespace xml_scan {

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
// most of a reply, so this looks at thirty-two or sixteen bytes a step where it can, then eight: a
// byte equal to c leaves a zero byte in (word ^ c*0x01..), and the lowest byte flagged by the
// zero-byte test is the first such byte (a false flag only ever sits above a true one).
[[gnu::always_inline]] inline std::size_t find_text_end(std::string_view doc, std::size_t from) {
  const char* const begin = doc.data();
  const char* p = begin + from;
  const char* const end = begin + doc.size();
#if defined(__SSE2__)
  // Thirty-two bytes a step while they last (most texts end within the first step, names and
  // GUIDs included), then sixteen.
  const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&');
  auto marks = [&](const char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp))));
  };
  if (end - p >= 32) {
    // the first step apart, so that the common text ends without entering the loop
    if (const std::uint32_t m = marks(p) | marks(p + 16) << 16)
      return std::size_t(p - begin) + std::size_t(std::countr_zero(m));
    p += 32;
    while (end - p >= 32) {
      if (const std::uint32_t m = marks(p) | marks(p + 16) << 16)
        return std::size_t(p - begin) + std::size_t(std::countr_zero(m));
      p += 32;
    }
  }
  if (end - p >= 16) {
    if (const std::uint32_t m = marks(p))
      return std::size_t(p - begin) + std::size_t(std::countr_zero(m));
    p += 16;
  }
#endif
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
[[gnu::always_inline]] inline std::size_t upper_case_run(std::string_view s) {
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

// window_mask: the mask that same_window takes for the first n bytes (n <= 32).
constexpr std::uint32_t window_mask(std::size_t n) {
  return static_cast<std::uint32_t>((std::uint64_t{1} << n) - 1);
}

// same_window: whether the bytes at `at` that `wanted` flags (bit i for byte i; window_mask(n)
// for the first n) are those of `pattern`, compared in one step over 32 bytes: both must have
// 32 bytes readable from where they start.
[[gnu::always_inline]] inline bool same_window(const char* at, const char* pattern,
                                               std::uint32_t wanted) {
#if defined(__SSE2__)
  auto equal16 = [](const char* a, const char* b) {
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)))));
  };
  const std::uint32_t equal = equal16(at, pattern) | equal16(at + 16, pattern + 16) << 16;
  return (equal & wanted) == wanted;
#else
  for (std::size_t i = 0; i < 32; ++i)
    if ((wanted >> i & 1) != 0 && at[i] != pattern[i]) return false;
  return true;
#endif
}

}  // namespace xml_scan

// KnownTag: a start tag written whole ("<NAME>", a name of at most 29 bytes) that a reader
// expects, and its end tag ("</NAME>"), each padded so that it compares in one step.
struct KnownTag {
  std::array<char, 32> bytes{};
  std::array<char, 32> close{};
  std::uint8_t size = 0;                        // of the start tag; the end tag is one longer
  std::uint32_t open_mask = 0, close_mask = 0;  // their window masks
  static constexpr std::size_t kLongestName = 29;
  constexpr KnownTag() = default;
  constexpr explicit KnownTag(std::string_view name) {
    if (name.size() > kLongestName) throw "a tag name too long for a known tag";
    bytes[0] = close[0] = '<';
    close[1] = '/';
    for (std::size_t i = 0; i < name.size(); ++i) bytes[i + 1] = close[i + 2] = name[i];
    bytes[name.size() + 1] = close[name.size() + 2] = '>';
    size = static_cast<std::uint8_t>(name.size() + 2);
    open_mask = xml_scan::window_mask(size);
    close_mask = xml_scan::window_mask(size + 1u);
  }
};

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

  // A reader of the same text as `like` (which has not stopped), standing at byte `at` inside
  // the elements `like` has open: a reader of a later stretch of the text started as if `like`
  // had read up to there. It reads as `like` would from `at` whenever `like`, come there,
  // has_same_open_elements.
  XmlReader(std::string_view doc, std::size_t at, const XmlReader& like)
      : doc_(doc), pos_(at), stack_(like.stack_) {}

  // extend: the same text grown at its end (`longer` starts where the text does and holds it
  // whole), for a reply read while it arrives. The reading goes on where it stood.
  void extend(std::string_view longer) {
    if (longer.data() == doc_.data() && longer.size() >= doc_.size()) doc_ = longer;
  }

  // The common shapes (a text run, a start tag without attributes, the end tag of the open
  // element written without white space) are read here; anything else by next_slow.
  [[gnu::always_inline]] XmlEvent next() {
    if (!done_ && pos_ < doc_.size()) {
      const char* const p = doc_.data() + pos_;
      const std::size_t left = doc_.size() - pos_;
      if (*p == '<') {
        if (left >= 2 && p[1] == '/') {
          if (!stack_.empty()) {
            const std::string_view open = stack_.back();
            const std::size_t n = open.size();
            if (left >= n + 3 && p[n + 2] == '>' && text::same_bytes({p + 2, n}, open)) {
              stack_.pop_back();
              pos_ += n + 3;
              return XmlEvent{.kind = XmlEvent::End, .name = open};
            }
          }
        } else if (left >= 2 && p[1] != '?' && p[1] != '!') {
          std::size_t i = 1 + xml_scan::upper_case_run({p + 1, left - 1});
          while (i < left &&
                 xml_scan::kNameBytes[static_cast<unsigned char>(p[i])] == xml_scan::kInName)
            ++i;
          if (i > 1 && i < left && p[i] == '>') {
            const std::string_view name(p + 1, i - 1);
            pos_ += i + 1;
            stack_.push_back(name);
            return XmlEvent{.kind = XmlEvent::Start, .name = name, .attrs = {p + i, 0}};
          }
        }
      } else if (*p != '&') {
        const std::size_t end = xml_scan::find_text_end(doc_, pos_);
        XmlEvent e{.kind = XmlEvent::Text, .name = {p, end - pos_}};
        pos_ = end;
        return e;
      }
    }
    return next_slow();
  }

  // start_tag_if: when the next markup is exactly `known`'s start tag, written whole ("<NAME>",
  // no attributes or white space), reads it as next() would have read its Start event (Start);
  // with `leaf` set, when leaf_text would then give a text, reads that too and sets `text` to
  // it (Leaf). Otherwise reads nothing (None). A reader that knows which element usually comes
  // next saves scanning the name.
  enum class Found { None, Start, Leaf };
  [[gnu::always_inline]] Found start_tag_if(const KnownTag& known, bool leaf,
                                            std::string_view& text) {
    const std::size_t n = known.size;
    const char* const tag = known.bytes.data();
    const char* const doc = doc_.data();
    const std::size_t size = doc_.size();
    if (done_) return Found::None;
    // Where 32 bytes lie ahead, the tag is compared in one step; nearer the end, byte by byte.
    if (size - pos_ >= 32 ? !xml_scan::same_window(doc + pos_, tag, known.open_mask)
                          : size - pos_ < n || !text::same_bytes({doc + pos_, n}, {tag, n}))
      return Found::None;
    const std::size_t from = pos_ + n;
    if (leaf) {
      const std::size_t end = xml_scan::find_text_end(doc_, from);
      const std::size_t left = size - end;
      const char* const close = known.close.data();
      if (left >= 32 ? xml_scan::same_window(doc + end, close, known.close_mask)
                     : left >= n + 1 && text::same_bytes({doc + end, n + 1}, {close, n + 1})) {
        text = {doc + from, end - from};
        pos_ = end + n + 1;
        return Found::Leaf;
      }
    }
    stack_.push_back({doc + pos_ + 1, n - 2});
    pos_ = from;
    return Found::Start;
  }

  // leaf_text: right after a Start event, when the element holds one plain text run (no
  // reference, no markup) closed by its end tag written without white space, that text
  // (possibly empty), with the end tag read; otherwise nothing, and nothing is read. It saves
  // the Text and End events of the common leaf element and yields what they would have.
  [[gnu::always_inline]] std::optional<std::string_view> leaf_text() {
    if (stack_.empty() || done_) return std::nullopt;
    const std::size_t end = xml_scan::find_text_end(doc_, pos_);
    const std::string_view open = stack_.back();
    const std::size_t n = open.size();
    if (doc_.size() - end < n + 3 || doc_[end] != '<' || doc_[end + 1] != '/' ||
        doc_[end + 2 + n] != '>' || !text::same_bytes({doc_.data() + end + 2, n}, open)) {
      return std::nullopt;
    }
    const std::string_view text(doc_.data() + pos_, end - pos_);
    stack_.pop_back();
    pos_ = end + n + 3;
    return text;
  }

  // attribute: the value of one attribute of a Start/Empty event, with the five named
  // entities and character references decoded; nothing when absent or undecodable.
  static std::optional<std::string> attribute(const XmlEvent& e, std::string_view name);

  // failed: the reader stopped at an Error event (malformed or cut off).
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  std::size_t position() const { return pos_; }
  std::size_t depth() const { return stack_.size(); }
  // has_same_open_elements: whether the elements open here are those open in `other`, by name.
  bool has_same_open_elements(const XmlReader& other) const {
    if (stack_.size() != other.stack_.size()) return false;
    for (std::size_t i = 0; i < stack_.size(); ++i)
      if (stack_[i] != other.stack_[i]) return false;
    return true;
  }

 private:
  XmlEvent next_slow();
  XmlEvent fail(std::string message);
  XmlEvent markup();

  // The names of the open elements, pushed inline: a vector's push_back, with its growth, is
  // one more call per start tag wherever the compiler declines to inline it.
  class OpenNames {
   public:
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    std::string_view back() const { return names_[size_ - 1]; }
    std::string_view operator[](std::size_t i) const { return names_[i]; }
    void pop_back() { --size_; }
    [[gnu::always_inline]] void push_back(std::string_view name) {
      if (size_ == names_.size()) [[unlikely]]
        grow();
      names_[size_++] = name;
    }

   private:
    void grow();
    std::vector<std::string_view> names_;
    std::size_t size_ = 0;
  };

  std::string_view doc_;
  std::size_t pos_ = 0;
  OpenNames stack_;
  bool done_ = false;
  bool failed_ = false;
  std::string error_;
};

// decode_reference: the character a reference name stands for ("amp", "#65", "#x20AC"),
// appended as UTF-8; false when it names nothing.
bool decode_reference(std::string_view ref, std::string& out);

// decode_entities: a raw text with its references decoded; nothing when a reference is
// unterminated or unknown.
std::optional<std::string> decode_entities(std::string_view raw);

}  // namespace qx::adapters::tally
