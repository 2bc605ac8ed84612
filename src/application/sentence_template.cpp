/*
 * Builds the result in one scan, swapping a braced key for its value and copying other text byte
 * by byte.
 */
#include "application/sentence_template.hpp"

namespace qx::app {

std::string fill_sentence(std::string_view sentence, SentenceValues values) {
  std::string out;
  out.reserve(sentence.size() + 32);
  std::size_t i = 0;
  while (i < sentence.size()) {
    if (sentence[i] == '{') {
      const auto close = sentence.find('}', i);
      if (close != std::string_view::npos) {
        const auto key = sentence.substr(i + 1, close - i - 1);
        const std::pair<std::string_view, std::string_view>* hit = nullptr;
        // The loop has no break, so of two pairs with the same key the later one wins.
        for (const auto& kv : values)
          if (kv.first == key) hit = &kv;
        if (hit) {
          out += hit->second;
          i = close + 1;
          continue;
        }
      }
    }
    // After an unknown key only its brace is copied, so "{x{seconds}" still gets its inner
    // placeholder filled.
    out.push_back(sentence[i++]);
  }
  return out;
}

}  // namespace qx::app
