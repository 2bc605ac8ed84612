// simdjson's on-demand reader filling the JSON bench's records. simdjson picks its kernel for
// the on-demand reader when it is compiled, so this file alone is built for AVX2 processors
// (bench/CMakeLists.txt); the bench calls it only where the processor has them.
#include <simdjson.h>

#include "json_lines.hpp"

namespace qx::bench {

bool simdjson_lines_can_run() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("lzcnt");
}

// The kit's rules for these fields: unknown keys passed over, "note" null or absent gives
// none, "active" and "tags" absent give their defaults, the others are required. The padded
// copy of the text is part of the read, as the kit copies the text too.
bool simdjson_lines(const std::string& text, std::vector<Line>& out) {
  using namespace simdjson;
  static ondemand::parser parser;
  padded_string padded(text);
  ondemand::document doc;
  if (parser.iterate(padded).get(doc)) return false;
  ondemand::array list;
  if (doc.get_array().get(list)) return false;
  for (auto element : list) {
    ondemand::object o;
    if (element.get_object().get(o)) return false;
    Line& line = out.emplace_back();
    bool id = false, name = false, amount = false;
    for (auto member : o) {
      std::string_view key;
      if (member.unescaped_key().get(key)) return false;
      ondemand::value value;
      if (member.value().get(value)) return false;
      if (key == "id") {
        if (value.get_int64().get(line.id)) return false;
        id = true;
      } else if (key == "name") {
        std::string_view s;
        if (value.get_string().get(s)) return false;
        line.name.assign(s);
        name = true;
      } else if (key == "note") {
        bool null = false;
        if (value.is_null().get(null)) return false;
        if (!null) {
          std::string_view s;
          if (value.get_string().get(s)) return false;
          line.note.emplace(s);
        }
      } else if (key == "amount") {
        if (value.get_double().get(line.amount)) return false;
        amount = true;
      } else if (key == "active") {
        if (value.get_bool().get(line.active)) return false;
      } else if (key == "tags") {
        ondemand::array tags;
        if (value.get_array().get(tags)) return false;
        for (auto tag : tags) {
          std::string_view s;
          if (tag.get_string().get(s)) return false;
          line.tags.emplace_back(s);
        }
      }
    }
    if (!id || !name || !amount) return false;
  }
  return true;
}

}  // namespace qx::bench
