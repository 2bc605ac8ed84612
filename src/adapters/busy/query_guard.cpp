/*
 * Decides by text alone whether a query may go to Busy, picks a table name out of a query for
 * logs, and tells whether a voucher reply looks whole. guard_query runs its tests from the
 * cheapest to the word scan and stops at the first that fails, so their order settles which error
 * a caller sees. The scan and the two other functions share one idea of a word character,
 * is_word_char. Nothing here keeps state or parses SQL or XML in full.
 */
#include "adapters/busy/query_guard.hpp"

#include <unicode/uchar.h>

#include <array>
#include <vector>

#include "common/text/ascii.hpp"
#include "common/text/unicode_case.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"

namespace qx::adapters::busy {
namespace {

using ports::BusyError;

// Entries must be lower case, since blocked_word lower-cases the query's word before comparing.
// Whole words are compared: "updated_at" is not "update".
constexpr std::array<std::string_view, 30> kBlockedWords = {
    "insert",         "update",      "delete",    "drop",       "alter",      "create",
    "into",           "exec",        "execute",   "truncate",   "grant",      "merge",
    "revoke",         "deny",        "shutdown",  "backup",     "restore",    "dbcc",
    "kill",           "reconfigure", "writetext", "updatetext", "openrowset", "openquery",
    "opendatasource", "call",        "declare",   "waitfor",    "commit",     "rollback",
};

constexpr std::string_view kNotPlainText =
    "This request holds a letter or symbol outside plain English text. Quorvane cannot send "
    "that to Busy, so it was not sent.";
constexpr std::string_view kTooLong =
    "This request is too long to send to Busy, so it was not sent.";

// Tells which characters belong to a word, and so where the scan cuts. Counting too few would
// split a name and could expose a blocked word inside it; "#", "$", "@" and "_" therefore belong
// to words.
bool is_word_char(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (c == '#' || c == '$' || c == '@' || c == '_') return true;
  // U+00AA is the first alphabetic character beyond ASCII and U+00B2 the first numeric one, so
  // lower characters skip the Unicode lookup.
  if (c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  if (c >= 0xB2) {
    const auto type = u_charType(static_cast<UChar32>(c));
    if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER)
      return true;
  }
  return false;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool blocked_word(const std::string& word) {
  if (word.empty()) return false;
  const std::string lower = text::unicode_lower(word);
  for (auto w : kBlockedWords)
    if (lower == w) return true;
  return false;
}

// word_scan_blocks: whether the text holds a blocked word outside quotes, a double or back
// quote, a comment, an apostrophe between brackets, or an unclosed quote. Quotes and brackets
// are followed as SQL Server reads them: "''" inside quotes and "]]" inside brackets are
// escapes, not ends.
bool word_scan_blocks(std::string_view text) {
  std::vector<char32_t> chars;
  text::for_each_code_point(text, [&](char32_t c) { chars.push_back(c); });
  std::string word;
  bool quoted = false;
  bool bracket = false;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (quoted) {
      // A doubled quote needs no case of its own. In 'O''Brien' the second quote closes and the
      // third opens again at once, with no character read outside between them.
      if (c == '\'') quoted = false;
      continue;
    }
    if (is_word_char(c)) {
      text::append_utf8(word, c);
      continue;
    }
    // A character outside words ends the current one, so it is judged here, before the character
    // itself. Brackets do not shield a word: [exec] is refused too.
    if (blocked_word(word)) return true;
    word.clear();
    // Zero stands for "no next character" and matches none of the pairs tested below.
    const char32_t next = i + 1 < chars.size() ? chars[i + 1] : 0;
    if (c == '"' || c == '`') return true;
    if (c == '-' && next == '-') return true;
    if (c == '/' && next == '*') return true;
    if (c == '[') {
      bracket = true;
    } else if (c == ']') {
      // Between brackets "]]" is an escaped "]" and the name goes on; a lone "]" ends it.
      // Taking "]]" for two ends would let an apostrophe inside the name open a quote that
      // Busy never sees, and the words after it would go unread.
      if (bracket && next == ']')
        ++i;
      else
        bracket = false;
    } else if (c == '\'') {
      // In [Na'me] the apostrophe belongs to the name. Treating it as an opening quote would hide
      // the text after it, so the query is refused.
      if (bracket) return true;
      quoted = true;
    }
  }
  // With a quote still open, the rest of the text went unread, so it counts as blocked.
  if (quoted) return true;
  // The last word has no character after it to trigger the check in the loop.
  return blocked_word(word);
}

// The dot is kept so that "dbo.Master1" stays one word, which query_about then rejects as not a
// plain name.
bool is_about_char(char32_t c) { return c == '.' || is_word_char(c); }

}  // namespace

Result<std::string, BusyError> guard_query(std::string_view query) {
  const std::string_view trimmed = text::trim(query);
  bool control = false;
  // Runs on the trimmed text: white space around the query does no harm, but a tab or line break
  // within it is refused.
  text::for_each_code_point(trimmed, [&](char32_t c) { control = control || is_control(c); });
  if (control || trimmed.empty()) return fail(BusyError::write_blocked());
  // Seven bytes are "select" and at least one more, which the read at position 6 depends on. In
  // "selectName" that character is "N", not white space.
  if (trimmed.size() < 7 || !text::starts_with_ignore_ascii_case(trimmed, "select"))
    return fail(BusyError::write_blocked());
  {
    std::size_t pos = 6;
    if (!text::is_white_space(text::next_code_point(trimmed, pos)))
      return fail(BusyError::write_blocked());
  }
  // A semicolon is refused even inside quotes, before quoting is considered at all.
  if (trimmed.find(';') != std::string_view::npos) return fail(BusyError::write_blocked());
  // Comes before the ASCII test, so a query with both an accented name and "drop" is reported as
  // write_blocked and not as refused.
  if (word_scan_blocks(trimmed)) return fail(BusyError::write_blocked());
  for (char c : trimmed)
    if (static_cast<unsigned char>(c) >= 0x80)
      return fail(BusyError::refused_here(std::string(kNotPlainText)));
  // Only ASCII is left by now, so bytes and characters are the same count.
  if (trimmed.size() > kMaxQueryBytes) return fail(BusyError::refused_here(std::string(kTooLong)));
  return std::string(trimmed);
}

std::string query_about(std::string_view query) {
  // The words outside quoted text, in order.
  std::vector<std::string> words;
  std::size_t piece = 0;
  std::string word;
  std::size_t pos = 0;
  auto end_word = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  while (pos < query.size()) {
    const char32_t c = text::next_code_point(query, pos);
    if (c == '\'') {
      end_word();
      // Counts the quotes passed: an odd count means inside quoted text. A doubled quote adds two
      // and leaves the side unchanged.
      ++piece;
      continue;
    }
    if (piece % 2 == 1) continue;
    if (is_about_char(c)) {
      text::append_utf8(word, c);
    } else {
      end_word();
    }
  }
  end_word();
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The first FROM decides; each path after it returns. Brackets only separate words, so "from
    // [Master1]" gives "Master1", while "from (select" meets "select" and gives nothing.
    if (!text::equals_ignore_ascii_case(words[i], "from")) continue;
    if (i + 1 >= words.size()) return {};
    const std::string& name = words[i + 1];
    if (name.size() > 40 || text::equals_ignore_ascii_case(name, "select")) return {};
    for (char c : name)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_') ||
          static_cast<unsigned char>(c) >= 0x80)
        return {};
    return name;
  }
  return {};
}

std::optional<std::string> voucher_xml_problem(std::string_view reply) {
  const std::string kNoVoucher = "the reply does not hold a voucher";
  std::string_view s = text::trim(reply);
  if (s.empty()) return kNoVoucher;
  // Skips an XML declaration. If it has no "?>", the text stays as it is and fails below, because
  // "?" cannot begin a name.
  if (s.starts_with("<?")) {
    const auto end = s.find("?>", 2);
    if (end != std::string_view::npos) {
      s = text::trim_start(s.substr(end + 2));
      if (s.empty()) return kNoVoucher;
    }
  }
  if (!s.starts_with('<')) return kNoVoucher;
  std::size_t pos = 1;
  std::size_t name_end = 1;
  while (pos < s.size()) {
    std::size_t next = pos;
    const char32_t c = text::next_code_point(s, next);
    if (text::is_white_space(c) || c == '/' || c == '>') break;
    // is_word_char admits "#", "$" and "@", which XML names do not, so they are taken out again
    // here.
    if (!(c == '-' || c == '.' || c == ':' || is_word_char(c)) || c == '#' || c == '$' || c == '@')
      return kNoVoucher;
    pos = next;
    name_end = pos;
  }
  const std::string_view name = s.substr(1, name_end - 1);
  if (name.empty()) return kNoVoucher;
  // A self-closing element is whole only if no other "<" follows. "<Sale><Item/>" also ends in
  // "/>", but its second "<" sends it on to the end tag test, where it fails.
  if (s.ends_with("/>") && s.find('<', 1) == std::string_view::npos) return std::nullopt;
  if (s.ends_with("</" + std::string(name) + ">")) return std::nullopt;
  return std::string("the voucher's XML stops before its end");
}

}  // namespace qx::adapters::busy
