// Command arguments parsed from JSON text, with the keys given twice inside each argument's
// value noted: a record read from an argument refuses a key given twice ("duplicate field
// `<key>`"), which the parsed value alone, keeping the last member, cannot show.
//
//   auto parsed = qx::json::parse_arguments(R"({"query": {"page": 1, "page": 2}})");
//   parsed->value["query"]["page"];   // 2
//   parsed->repeated.at("query");     // "page"
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace qx::json {

// RepeatedKeys: per argument key, the first key found twice in one object of its value.
using RepeatedKeys = std::map<std::string, std::string, std::less<>>;

struct ParsedArguments {
  Json value;
  RepeatedKeys repeated;
};

// parse_arguments: the text as one JSON value (a key given twice among the top-level keys
// keeps its last value, as in any parsed value); none when it is not JSON.
std::optional<ParsedArguments> parse_arguments(std::string_view text);

}  // namespace qx::json
