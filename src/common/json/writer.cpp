/*
 * Appends JSON text to one growing buffer. Each value call lets comma() settle the separator
 * before it writes, and json() walks a value tree recursively through those same calls, so
 * separators depend on the state that begin, key and end calls leave behind. Callers must pair
 * begin with end and follow each key with one value.
 */
#include "common/json/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/text/utf8.hpp"

namespace qx::json {

std::string number_as_text(std::int64_t value) { return std::to_string(value); }
std::string number_as_text(std::uint64_t value) { return std::to_string(value); }

std::string number_as_text(double value) {
  if (std::isnan(value) || std::isinf(value)) return "null";
  // Shortest round-trip digits in scientific form: d[.ddd]e[+-]x.
  char buf[64];
  // Scientific form always holds an 'e', so the find below succeeds: 1234.5 gives "1.2345e+03",
  // split into digits "12345" and exp 3.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(p - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  const int exp = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  // Both zeros end here; the sign is already written, so -0.0 gives "-0.0".
  if (digits == "0") {
    out += "0.0";
    return out;
  }
  const double mag = std::fabs(value);
  if (mag >= 1e-5 && mag < 1e16) {
    if (exp >= 0) {
      const auto int_len = static_cast<std::size_t>(exp) + 1;
      // Too few digits to reach the decimal point: 1500.0 has digits "15" and int_len 4, so two
      // zeros are added for "1500.0".
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        // The point falls inside the digits: "12345" with int_len 4 becomes "1234.5".
        out += digits.substr(0, int_len);
        out += '.';
        out += digits.substr(int_len);
      }
    } else {
      out += "0.";
      // 0.0015 has digits "15" and exp -3, so two zeros follow the point.
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  out += std::to_string(exp);
  return out;
}

void Writer::i64(std::int64_t v) {
  comma();
  // The longest 64-bit values take 20 characters, sign included, so to_chars cannot run out of
  // room and ec is not checked.
  char buf[24];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, p);
}

void Writer::u64(std::uint64_t v) {
  comma();
  char buf[24];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, p);
}

void Writer::f64(double v) {
  comma();
  out_ += number_as_text(v);
}

// Alternates between copying a plain run and handling the one byte or sequence that stopped it.
// `s` must not view into `out`, whose storage may move as it grows.
void append_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t run = plain_prefix(s);
  if (run == s.size()) {
    // The common case: nothing to escape, written in one piece. (libstdc++ 12 hands the
    // operation the grown capacity rather than the size asked for: the size is kept here.)
    const std::size_t at = out.size(), size = at + s.size() + 2;
    out.resize_and_overwrite(size, [&](char* p, std::size_t) {
      p[at] = '"';
      std::memcpy(p + at + 1, s.data(), s.size());
      p[size - 1] = '"';
      return size;
    });
    return;
  }
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs of plain ASCII are copied at once.
    out.append(s.data() + i, run);
    i += run;
    if (i >= s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Ill-formed UTF-8 becomes U+FFFD by the one lossy rule, so every text written is
      // well-formed and reads back.
      if (const std::size_t n = text::utf8_sequence_length(s, i); n != 0) {
        out.append(s.data() + i, n);
        i += n;
      } else {
        // Called to move i past the ill-formed bytes; without it the loop would not advance.
        text::next_code_point(s, i);
        out += text::kReplacementUtf8;
      }
    } else {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
      ++i;
    }
    // May be 0 when two bytes to escape are adjacent; the next append then adds nothing.
    run = plain_prefix(s.substr(i));
  }
  out += '"';
}

void Writer::escape(std::string_view s) { append_string(out_, s); }

void Writer::json(const Json& v, KeyOrder order) {
  switch (v.type()) {
    // Discarded and binary values have no JSON form and are written as null, which keeps the
    // surrounding array or object well-formed.
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary:
      null();
      break;
    case Json::value_t::boolean:
      boolean(v.get<bool>());
      break;
    case Json::value_t::number_unsigned:
      u64(v.get<std::uint64_t>());
      break;
    case Json::value_t::number_integer:
      i64(v.get<std::int64_t>());
      break;
    case Json::value_t::number_float:
      f64(v.get<double>());
      break;
    case Json::value_t::string:
      string(v.get_ref<const std::string&>());
      break;
    case Json::value_t::array:
      begin_array();
      for (const auto& e : v) json(e, order);
      end_array();
      break;
    case Json::value_t::object:
      begin_object();
      if (order == KeyOrder::Declared) {
        for (auto it = v.begin(); it != v.end(); ++it) {
          key(it.key());
          json(it.value(), order);
        }
      } else {
        // Sorts views and pointers rather than copies of the members; they stay valid because `v`
        // is not changed during the walk.
        std::vector<std::pair<std::string_view, const Json*>> members;
        members.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(it.key(), &it.value());
        std::sort(members.begin(), members.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        // `order` is passed down, so nested objects are sorted too.
        for (const auto& [k, e] : members) {
          key(k);
          json(*e, order);
        }
      }
      end_object();
      break;
  }
}

std::string write_compact(const Json& value, KeyOrder order) {
  Writer w;
  w.json(value, order);
  return w.take();
}

}  // namespace qx::json
