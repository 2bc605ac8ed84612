/*
 * Turns reply bytes into UTF-8 text. The charset is looked for first in the Content-Type and then
 * in the XML declaration, both through declared_charset, and a default fills in when neither names
 * one. Whichever decoder runs, control characters are stripped last, from text that is already
 * UTF-8.
 */
#include "adapters/busy/reply_text.hpp"

#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"
#include "common/text/windows_1252.hpp"

namespace qx::adapters::busy {
namespace {

// Upper case is left out because the text has been lower-cased before this is asked.
bool is_charset_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Falls back to Windows-1252 when the bytes are not valid UTF-8, even if UTF-8 was declared. A
// byte order mark is dropped so that it does not become the first character of the text.
std::string try_utf8(std::string_view body) {
  if (!text::is_valid_utf8(body)) return text::decode_windows_1252(body);
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  return std::string(body);
}

// The charset of the XML declaration at the start of the body, if any.
DeclaredCharset declaration_charset(std::string_view body) {
  // The mark would otherwise hide the "<?xml" that must stand at the very start.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  if (body.size() < 5 || !body.starts_with("<?xml")) return DeclaredCharset::Unstated;
  auto end = body.find('>');
  if (end == std::string_view::npos) return DeclaredCharset::Unstated;
  // Only the declaration itself is searched, so an "encoding" later in the body has no effect.
  // Decoding makes it valid UTF-8 for the character reads in declared_charset.
  return declared_charset(text::decode_windows_1252(body.substr(0, end)), "encoding");
}

}  // namespace

DeclaredCharset declared_charset(std::string_view raw, std::string_view key) {
  // `s` and `value` are views into this string, so it has to stay alive to the end. `key` must be
  // given in lower case.
  const std::string lower = text::ascii_lower(raw);
  std::string_view s = lower;
  auto at = s.find(key);
  if (at == std::string_view::npos) return DeclaredCharset::Unstated;
  s.remove_prefix(at + key.size());
  // Stops at a second key, so the value of a later one is not taken for an empty first: "charset=;
  // charset=utf-8" is Unstated.
  if (auto next = s.find(key); next != std::string_view::npos) s = s.substr(0, next);
  // Skip white space, "=" and quotes; white space is Unicode's, read one character at a time.
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t next = pos;
    const char32_t c = text::next_code_point(s, next);
    if (!(text::is_white_space(c) || c == '=' || c == '"' || c == '\'')) break;
    pos = next;
  }
  std::size_t end = pos;
  while (end < s.size() && is_charset_char(s[end])) ++end;
  // For "text/xml; charset=windows-1252" the skip passes "=" and the value is "windows-1252",
  // which gives Other.
  const std::string_view value = s.substr(pos, end - pos);
  if (value.empty()) return DeclaredCharset::Unstated;
  if (value == "utf-8" || value == "utf8") return DeclaredCharset::Utf8;
  return DeclaredCharset::Other;
}

std::pair<std::string, std::uint64_t> strip_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::uint64_t removed = 0;
  for (char c : text) {
    // Testing single bytes works on UTF-8, since every byte of a multi-byte character is 0x80 or
    // above.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      ++removed;
    } else {
      out.push_back(c);
    }
  }
  return {std::move(out), removed};
}

DecodedReply decode_reply_text(std::string_view body, std::optional<std::string_view> content_type,
                               bool unstated_is_windows_1252) {
  DeclaredCharset charset = DeclaredCharset::Unstated;
  if (content_type) charset = declared_charset(*content_type, "charset");
  if (charset == DeclaredCharset::Unstated) charset = declaration_charset(body);
  // From here on Other simply means "decode as Windows-1252", so the default can be expressed with
  // the same value.
  if (charset == DeclaredCharset::Unstated)
    charset = unstated_is_windows_1252 ? DeclaredCharset::Other : DeclaredCharset::Utf8;
  std::string decoded =
      charset == DeclaredCharset::Utf8 ? try_utf8(body) : text::decode_windows_1252(body);
  auto [text, cleaned] = strip_control_chars(decoded);
  return DecodedReply{std::move(text), cleaned};
}

}  // namespace qx::adapters::busy
