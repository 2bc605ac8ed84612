// Nesting depth of JSON text, found without parsing it: for text that is about to be handed
// to a reader, copier or writer that recurses once per level (the nlohmann value does).
//
//   if (json::nesting_exceeds(body, json::kMaxDepth)) return refuse("nested too deeply");
#pragma once

#include <string_view>

namespace qx::json {

// nesting_exceeds: true when arrays and objects outside strings open more than `max_depth`
// levels at some point of the text. Malformed text is scanned as far as it goes.
bool nesting_exceeds(std::string_view text, int max_depth);

}  // namespace qx::json
