/*
 * Holds the non-template parts of the record kit: reading an enumeration's name, its failure text,
 * the error for over-long arrays, and the Json parser. The codecs in the header pass a false
 * result straight on, and the message stays with the cursor until read_text or read_value takes
 * it.
 */
#include "common/json/record.hpp"

namespace qx::json {

std::string unknown_variant(std::string_view given, const std::vector<std::string_view>& names) {
  std::string out = "unknown variant `" + std::string(given) + "`, ";
  if (names.empty()) return out + "there are no variants";
  if (names.size() == 1) return out + "expected `" + std::string(names[0]) + "`";
  if (names.size() == 2)
    return out + "expected `" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  out += "expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

bool read_variant_name(Cursor& c, std::string_view& name) {
  const Token t = c.peek();
  if (t.kind == TokenKind::String) {
    name = c.text(t);
    c.next();
    return true;
  }
  if (t.kind != TokenKind::BeginObject) return c.invalid_type("string or map");
  // One key naming the variant, with null (a unit variant has no contents).
  if (c.unclosed()) {
    c.skip();  // to the syntax error
    return c.syntax_error();
  }
  // The count runs on a copy, so c still stands at the opening brace if it fails; {"company":null}
  // counts 1 and {} counts 0.
  std::size_t members = 0;
  Cursor probe = c;
  for (probe.next(); probe.peek().kind == TokenKind::Key; ++members) {
    probe.next();  // the key
    probe.skip();
  }
  if (members != 1) return c.invalid_value("map with a single key");
  c.next();
  const Token k = c.peek();
  name = c.text(k);
  c.next();
  if (c.peek().kind != TokenKind::Null) return c.invalid_type("unit variant");
  c.next();
  c.next();  // the closing brace
  return true;
}

bool extra_elements(Cursor& c, std::size_t read) {
  if (c.peek().kind == TokenKind::Error) return c.syntax_error();
  if (c.text_path()) return c.fail("trailing characters");
  // Starts from the elements already consumed: a pair read from [1,2,3,4] has 2 behind it and
  // skips 2 more, so the reported length is 4.
  std::size_t length = read;
  while (c.peek().kind != TokenKind::EndArray) {
    c.skip();
    ++length;
  }
  return c.invalid_length(length, "fewer elements in array");
}

ReadResult<Json> parse(std::string_view text) { return read_text<Json>(text); }

}  // namespace qx::json
