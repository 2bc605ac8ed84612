#include "common/json/helpers.hpp"

#include "common/json/record.hpp"
#include "common/json/writer.hpp"

namespace qx::json {
namespace {

// Decodes the UTF-8 sequence at s[i] (or gives 0xFFFFFFFF for a stray byte) and its length.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) {
    return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
  };
  auto bits = [&](std::size_t k) { return static_cast<char32_t>(s[k] & 0x3F); };
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0 && cont(i + 1)) {
    len = 2;
    return (static_cast<char32_t>(b0 & 0x1F) << 6) | bits(i + 1);
  }
  if ((b0 & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
    len = 3;
    return (static_cast<char32_t>(b0 & 0x0F) << 12) | (bits(i + 1) << 6) | bits(i + 2);
  }
  if ((b0 & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    len = 4;
    return (static_cast<char32_t>(b0 & 0x07) << 18) | (bits(i + 1) << 12) | (bits(i + 2) << 6) |
           bits(i + 3);
  }
  len = 1;
  return 0xFFFFFFFF;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Start of the UTF-8 sequence that ends just before `end`.
std::size_t sequence_start(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  for (int k = 0; k < 3 && i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; ++k) --i;
  return i;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = 0;
    if (!is_white_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = sequence_start(text, end);
    std::size_t len = 0;
    const char32_t c = decode_at(text, start, len);
    if (start + len != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::string> number_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_unsigned: return number_as_text(value.get<std::uint64_t>());
    case Json::value_t::number_integer: return number_as_text(value.get<std::int64_t>());
    case Json::value_t::number_float: return number_as_text(value.get<double>());
    default: return std::nullopt;
  }
}

std::optional<std::string> json_field_trimmed_text(const Json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end()) return std::nullopt;
  if (it->is_string()) {
    std::string_view t = trim_white_space(it->get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  return number_text(*it);
}

std::vector<std::string> json_texts(const std::vector<Json>& values) {
  std::vector<std::string> out;
  for (const Json& v : values) {
    if (v.is_string()) {
      if (!v.get_ref<const std::string&>().empty()) out.push_back(v.get<std::string>());
    } else if (auto n = number_text(v)) {
      out.push_back(std::move(*n));
    }
  }
  return out;
}

std::string sanitize_path_segment(std::string_view text) {
  std::string out;
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_')
      out += c;
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  // The writer's string escaping already replaces invalid sequences; reuse its rule here.
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out += bytes[i++];
      continue;
    }
    const std::size_t n = utf8_sequence_length(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

Json reserialize_json_value(const Json& value) {
  auto r = parse(write_compact(value));
  return r ? std::move(*r) : value;
}

void json_map_put_str(Json& object, std::string_view key, std::string_view text) {
  object[std::string(key)] = std::string(text);
}

void json_map_put_opt_string(Json& object, std::string_view key,
                             const std::optional<std::string>& text) {
  object[std::string(key)] = text ? Json(*text) : Json(nullptr);
}

void json_map_put_i64(Json& object, std::string_view key, std::int64_t value) {
  object[std::string(key)] = value;
}

void json_map_put_opt_string_list(Json& object, std::string_view key,
                                  const std::optional<std::vector<std::string>>& texts) {
  object[std::string(key)] = texts ? Json(*texts) : Json(nullptr);
}

void json_map_put_opt_value_list(Json& object, std::string_view key,
                                 const std::optional<std::vector<Json>>& values) {
  object[std::string(key)] = values ? Json(*values) : Json(nullptr);
}

}  // namespace qx::json
