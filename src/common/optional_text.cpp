#include "common/optional_text.hpp"

#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

namespace qx {

char* OptionalText::make(std::string_view text) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("OptionalText: text longer than 4 GiB");
  const auto n = static_cast<std::uint32_t>(text.size());
  auto* block = static_cast<char*>(::operator new(sizeof n + n));
  std::memcpy(block, &n, sizeof n);
  if (n != 0) std::memcpy(block + sizeof n, text.data(), n);
  return block;
}

void OptionalText::release(char* block) noexcept { ::operator delete(block); }

std::string_view OptionalText::value() const {
  if (!has_value()) throw std::bad_optional_access();
  return **this;
}

std::ostream& operator<<(std::ostream& os, const OptionalText& text) {
  if (!text) return os << "nullopt";
  return os << '"' << *text << '"';
}

}  // namespace qx
