// The records of the JSON bench, read by the kit and, in json_lines_simdjson.cpp, by simdjson's
// on-demand reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json/record.hpp"

namespace qx::bench {

struct Line {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> note;
  double amount = 0;
  bool active = false;
  std::vector<std::string> tags;
};
inline auto json_record(const Line*) {
  using namespace qx::json;
  return record<Line>("Line", field("id", &Line::id), field("name", &Line::name),
                      field("note", &Line::note), field("amount", &Line::amount),
                      field("active", &Line::active).defaulted(),
                      field("tags", &Line::tags).defaulted());
}

// simdjson_lines: a JSON array of Line records into `out` through simdjson's on-demand reader,
// by the kit's rules for these fields; false when the text is not such an array.
bool simdjson_lines(const std::string& text, std::vector<Line>& out);
// simdjson_lines_can_run: this processor runs the AVX2 build of that reader.
bool simdjson_lines_can_run();

}  // namespace qx::bench
