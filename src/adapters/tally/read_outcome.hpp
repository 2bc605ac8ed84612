// complete_or_error: a list read from a reply that broke off part-way is an error, never a
// short list: the caller would otherwise take part of the book for all of it.
#pragma once

#include <string>

#include "adapters/tally/master_readers.hpp"
#include "common/result.hpp"
#include "ports/tally_error.hpp"

namespace qx::adapters::tally {

template <class T>
Result<std::vector<T>, ports::TallyError> complete_or_error(ReadList<T> list, std::string_view what) {
  if (list.fault) {
    return fail(ports::TallyError::xml_parse("the " + std::string(what) + " reply broke off after " +
                                             std::to_string(list.items.size()) +
                                             " complete records: " + *list.fault));
  }
  return std::move(list.items);
}

}  // namespace qx::adapters::tally
