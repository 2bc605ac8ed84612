/*
 * Reads the rows of an XML reply in one forward pass, without building a tree. run() alternates
 * between text and markup; markup() keeps a stack of open elements and hands the attributes of
 * each row to read_row(). Only row elements directly inside the first container count, and
 * everything else is checked just enough to step over it. Rows gather in the reader and are given
 * out only if the whole text was read and every element closed; otherwise the first fault is
 * returned.
 */
#include "adapters/busy/row_reader.hpp"

#include <fmt/format.h>

#include <cctype>
#include <optional>

#include "adapters/busy/reply_text.hpp"
#include "common/text/utf8.hpp"

namespace qx::adapters::busy {
namespace {

// Names are compared as written, prefix and letter case included; namespace declarations are not
// looked up.
constexpr std::string_view kContainer = "rs:data";
constexpr std::string_view kRow = "z:row";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of a reference that starts at text[at] ("&"), just past its ";", or npos when it
// is not a well-formed reference.
std::size_t reference_end(std::string_view text, std::size_t at) {
  // Checks the shape only, not whether the entity exists. For "&amp;" at 0 the result is 5, for
  // "&#x41;" it is 6. "&;" and "&#;" have nothing between the marks and give npos.
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    const bool hex = i < text.size() && text[i] == 'x';
    if (hex) ++i;
    const std::size_t digits = i;
    while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) ||
                               (hex && std::isxdigit(static_cast<unsigned char>(text[i])))))
      ++i;
    if (i == digits) return std::string_view::npos;
  } else {
    const std::size_t name = i;
    while (i < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '-' ||
            text[i] == '.' || text[i] == ':' || static_cast<unsigned char>(text[i]) >= 0x80))
      ++i;
    if (i == name) return std::string_view::npos;
  }
  if (i >= text.size() || text[i] != ';') return std::string_view::npos;
  return i + 1;
}

// unescape: the value with its references replaced, or false for an unknown entity or a
// reference that is no character.
bool unescape(std::string_view raw, std::string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < raw.size()) {
    if (raw[i] != '&') {
      out.push_back(raw[i++]);
      continue;
    }
    const std::size_t end = reference_end(raw, i);
    if (end == std::string_view::npos) return false;
    // Cuts off the "&" and the ";": for "&amp;" at 0, `end` is 5 and the length 5 - 0 - 2 = 3,
    // leaving "amp".
    const std::string_view ref = raw.substr(i + 1, end - i - 2);
    if (ref == "lt") {
      out.push_back('<');
    } else if (ref == "gt") {
      out.push_back('>');
    } else if (ref == "amp") {
      out.push_back('&');
    } else if (ref == "apos") {
      out.push_back('\'');
    } else if (ref == "quot") {
      out.push_back('"');
    } else if (ref.starts_with('#')) {
      const bool hex = ref.size() > 1 && ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      // Eight digits fit an unsigned long of 32 bits even in hex, so stoul cannot throw for range.
      // reference_end has made sure that there is at least one digit and no other character.
      if (digits.size() > 8) return false;
      const unsigned long c = std::stoul(std::string(digits), nullptr, hex ? 16 : 10);
      // Zero, surrogates and values above U+10FFFF are not characters that XML text can hold.
      if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
      text::append_utf8(out, static_cast<char32_t>(c));
    } else {
      return false;
    }
    i = end;
  }
  return true;
}

// Holds the state of one pass, so a reader is good for one run() only; the rows are moved out at
// the end.
class RowReader {
 public:
  explicit RowReader(std::string_view text) : text_(text) {}

  Result<BusyRowSet, BusyReplyError> run() {
    std::size_t pos = 0;
    while (pos < text_.size()) {
      const std::size_t lt = text_.find('<', pos);
      // The text before a tag is checked before the tag itself, so the fault reported is the
      // earliest one.
      if (auto fault = check_text(pos, lt == std::string_view::npos ? text_.size() : lt))
        return fail(*fault);
      if (lt == std::string_view::npos) break;
      auto next = markup(lt);
      if (!next) return fail(next.error());
      pos = *next;
    }
    // Reached with well-formed markup only. No container at all, as in an empty text, means that
    // this is not a row list. Elements still open mean that the reply was cut between tags; a cut
    // inside a tag has already failed as not_xml.
    if (!met_) return fail(BusyReplyError::not_rows());
    if (stack_.empty() && closed_) return std::move(set_);
    return fail(BusyReplyError::truncated(set_.rows.size()));
  }

 private:
  // Text between markup: every "&" must start a closed reference.
  std::optional<BusyReplyError> check_text(std::size_t from, std::size_t to) const {
    // npos is the largest value, so the loop also ends when no "&" is left. An unknown entity
    // passes here if well shaped, while in a row's values unescape() refuses it.
    for (std::size_t i = text_.find('&', from); i < to; i = text_.find('&', i + 1)) {
      const std::size_t end = reference_end(text_, i);
      if (end == std::string_view::npos || end > to) return BusyReplyError::not_xml(i);
    }
    return std::nullopt;
  }

  // markup: reads the markup at `at` ("<"); the position after it.
  Result<std::size_t, BusyReplyError> markup(std::size_t at) {
    const std::string_view rest = text_.substr(at);
    auto skip_to = [&](std::string_view open,
                       std::string_view close) -> Result<std::size_t, BusyReplyError> {
      // The search starts behind the opening mark, so the dashes of "<!--" cannot serve as part of
      // "-->". What lies between is not read, which lets a CDATA section hold a bare "&" or "<".
      const std::size_t end = text_.find(close, at + open.size());
      if (end == std::string_view::npos) return fail(BusyReplyError::not_xml(at));
      return end + close.size();
    };
    if (rest.starts_with("<!--")) return skip_to("<!--", "-->");
    if (rest.starts_with("<![CDATA[")) return skip_to("<![CDATA[", "]]>");
    if (rest.starts_with("<?")) return skip_to("<?", "?>");
    if (rest.starts_with("<!DOCTYPE")) return doctype(at);
    // Must follow the three known "<!" forms, as it would match them too.
    if (rest.starts_with("<!")) return fail(BusyReplyError::not_xml(at));
    const std::size_t end = tag_end(at);
    if (end == std::string_view::npos) return fail(BusyReplyError::not_xml(at));
    std::string_view inner = text_.substr(at + 1, end - at - 1);
    if (inner.starts_with('/')) {
      if (!end_tag(inner.substr(1))) return fail(BusyReplyError::not_xml(at));
      return end + 1;
    }
    const bool empty = inner.ends_with('/');
    // The slash is taken off before the attributes are read, or read_row would see it as a broken
    // attribute.
    if (empty) inner.remove_suffix(1);
    std::size_t name_end = 0;
    while (name_end < inner.size() && !is_space(inner[name_end])) ++name_end;
    const std::string_view name = inner.substr(0, name_end);
    if (name.empty() || name.find_first_of("<=\"'/") != std::string_view::npos)
      return fail(BusyReplyError::not_xml(at));
    // depth_ is the stack size with the container on top. For <xml><rs:data> it is 2, so a row is
    // read at size 2, and a row element nested in another row, at size 3, is not.
    const bool row = open_ && stack_.size() == depth_ && name == kRow;
    if (row) {
      if (auto fault = read_row(inner.substr(name_end))) return fail(*fault);
    }
    if (empty) {
      // An empty container is a valid list of no rows: it is met and closed in one step and never
      // goes on the stack.
      if (!met_ && name == kContainer) met_ = closed_ = true;
      return end + 1;
    }
    stack_.push_back(name);
    // met_ stays true for good, so a second container is an ordinary element and its rows are not
    // read.
    if (!met_ && name == kContainer) {
      met_ = open_ = true;
      depth_ = stack_.size();
    }
    return end + 1;
  }

  // tag_end: the ">" that closes the tag at `at`, outside quoted attribute values.
  std::size_t tag_end(std::size_t at) const {
    char quote = 0;
    for (std::size_t i = at + 1; i < text_.size(); ++i) {
      const char c = text_[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        return i;
      } else if (c == '<') {
        return std::string_view::npos;
      }
    }
    return std::string_view::npos;
  }

  Result<std::size_t, BusyReplyError> doctype(std::size_t at) const {
    // The count of open brackets keeps a ">" in the internal subset from ending the declaration.
    // The scan starts at 9, the length of "<!DOCTYPE".
    int brackets = 0;
    char quote = 0;
    for (std::size_t i = at + 9; i < text_.size(); ++i) {
      const char c = text_[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        --brackets;
      } else if (c == '>' && brackets <= 0) {
        return i + 1;
      }
    }
    return fail(BusyReplyError::not_xml(at));
  }

  // Closes the innermost open element, whose name must match exactly. White space may follow the
  // name, but nothing else.
  bool end_tag(std::string_view inner) {
    std::size_t name_end = 0;
    while (name_end < inner.size() && !is_space(inner[name_end])) ++name_end;
    for (std::size_t i = name_end; i < inner.size(); ++i)
      if (!is_space(inner[i])) return false;
    const std::string_view name = inner.substr(0, name_end);
    if (stack_.empty() || stack_.back() != name) return false;
    // Compared before the pop, while the container is still counted in the stack size.
    if (open_ && stack_.size() == depth_) {
      open_ = false;
      closed_ = true;
    }
    stack_.pop_back();
    return true;
  }

  // read_row: the attributes of one row element, in document order.
  std::optional<BusyReplyError> read_row(std::string_view attrs) {
    // Rows and columns count from 1 in errors. The row is added only after its last attribute has
    // been read, so a bad one leaves set_ unchanged.
    const std::uint64_t row = set_.rows.size() + 1;
    BusyRow out;
    std::uint64_t column = 0;
    std::uint64_t cleaned = 0;
    std::string value;
    std::size_t i = 0;
    while (true) {
      // Remembers where the white space should begin. In a="1"b="2" nothing is skipped before b,
      // so column 2 is reported as bad.
      const std::size_t before = i;
      while (i < attrs.size() && is_space(attrs[i])) ++i;
      if (i == attrs.size()) break;
      ++column;
      const auto bad = BusyReplyError::bad_value(row, column);
      if (i == before) return bad;  // attributes are separated by white space
      const std::size_t name_start = i;
      while (i < attrs.size() && !is_space(attrs[i]) && attrs[i] != '=') ++i;
      const std::string_view name = attrs.substr(name_start, i - name_start);
      while (i < attrs.size() && is_space(attrs[i])) ++i;
      if (name.empty() || i == attrs.size() || attrs[i] != '=') return bad;
      ++i;
      while (i < attrs.size() && is_space(attrs[i])) ++i;
      if (i == attrs.size() || (attrs[i] != '"' && attrs[i] != '\'')) return bad;
      const char quote = attrs[i++];
      // Only the same kind of quote ends the value, so "it's" may hold an apostrophe.
      const std::size_t close = attrs.find(quote, i);
      if (close == std::string_view::npos) return bad;
      const std::string_view raw = attrs.substr(i, close - i);
      i = close + 1;
      if (name.find_first_of("\"'<&") != std::string_view::npos ||
          raw.find('<') != std::string_view::npos || !text::is_valid_utf8(name) ||
          !text::is_valid_utf8(raw) || !unescape(raw, value))
        return bad;
      // Runs after unescaping, so a control character written as a reference, such as "&#1;", is
      // dropped and counted too.
      auto [clean, removed] = strip_control_chars(value);
      if (!out.emplace(std::string(name), std::move(clean)).second) return bad;  // repeated
      cleaned += removed;
    }
    set_.rows.push_back(std::move(out));
    set_.cleaned += cleaned;
    return std::nullopt;
  }

  std::string_view text_;
  // The names are views into text_, so the caller's text must stay in place until run() returns.
  std::vector<std::string_view> stack_;  // the open elements; its size is the open count
  // met_ says that a container was seen, open_ that the reader is inside it, closed_ that it
  // ended. met_ without closed_ at the end of the text means a cut reply.
  bool met_ = false;
  bool open_ = false;
  bool closed_ = false;
  std::size_t depth_ = 0;
  BusyRowSet set_;
};

}  // namespace

// The wording for people. Each kind uses only its own fields: position, rows, or row and column.
std::string BusyReplyError::display() const {
  switch (kind) {
    case Kind::NotXml:
      return fmt::format("the reply is not readable XML near character {}", position);
    case Kind::NotRows:
      return "the reply is not a list of rows";
    case Kind::Truncated:
      return fmt::format("the reply stops before the end of the rows (after row {})", rows);
    case Kind::BadValue:
      return fmt::format("row {}, column {} could not be read", row, column);
  }
  // Reached only if `kind` holds none of the listed values.
  return {};
}

Result<BusyRowSet, BusyReplyError> read_busy_rows(std::string_view text) {
  return RowReader(text).run();
}

}  // namespace qx::adapters::busy
