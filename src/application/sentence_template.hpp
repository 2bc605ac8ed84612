// fill_sentence: puts values into a sentence's {name} placeholders, as they are, with nothing
// added around them. One left-to-right pass: a value that itself holds "{x}" is not expanded.
// Unknown placeholders stay as written.
//
//   fill_sentence("Try again in {seconds}s.", {{"seconds", "30"}}) == "Try again in 30s."
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace qx::app {

using SentenceValues = std::initializer_list<std::pair<std::string_view, std::string_view>>;

std::string fill_sentence(std::string_view sentence, SentenceValues values);

}  // namespace qx::app
