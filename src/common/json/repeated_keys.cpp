/*
 * A parser callback tracks nesting while the text is read, since the finished value has lost
 * repeated keys. Keys of the outermost object set the current argument; deeper keys are checked
 * against their own object's set.
 */
#include "common/json/repeated_keys.hpp"

#include <unordered_set>
#include <vector>

namespace qx::json {

std::optional<ParsedArguments> parse_arguments(std::string_view text) {
  ParsedArguments out;
  // One frame per open object or array (arrays hold no keys); the first frame is the payload.
  std::vector<std::optional<std::unordered_set<std::string>>> open;
  std::string argument;
  const auto note = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    using E = Json::parse_event_t;
    switch (event) {
      case E::object_start:
        open.emplace_back(std::unordered_set<std::string>{});
        break;
      case E::array_start:
        open.emplace_back(std::nullopt);
        break;
      case E::object_end:
      case E::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case E::key: {
        if (open.empty() || !open.back()) break;
        const auto& key = parsed.get_ref<const std::string&>();
        // In {"q": {"a": 1, "a": 2}}, "q" arrives with one frame open, each "a" with two.
        if (open.size() == 1) {
          argument = key;
        } else if (!open.back()->insert(key).second && !out.repeated.contains(argument)) {
          out.repeated.emplace(argument, key);
        }
        break;
      }
      case E::value:
        break;
    }
    // Returning false would drop the element from the parsed value.
    return true;
  };
  // With exceptions off, malformed text gives a discarded value.
  out.value = Json::parse(text, note, false);
  if (out.value.is_discarded()) return std::nullopt;
  // For [{"a": 1, "a": 2}] the repeat was noted under an empty argument name.
  if (!out.value.is_object()) out.repeated.clear();
  return out;
}

}  // namespace qx::json
