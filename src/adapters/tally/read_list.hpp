// ReadList: what every reader of a Tally list reply answers: the records in reply order and,
// when the reader stopped at malformed markup or at a reply cut off part-way, where it broke.
// The records closed before the fault are kept and the one in progress is dropped; a caller
// must not take such a list for the whole book.
//
// broke_off / complete_or_error: the one error of a reply that broke off. A list read from
// such a reply is an error, never a short list: the caller would otherwise take part of the
// book for all of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "ports/tally_error.hpp"

namespace qx::adapters::tally {

template <class T>
struct ReadList {
  std::vector<T> items;
  std::optional<std::string> fault;  // the reader's description of where the reply broke
  // unreadable: a record of the reply the reader could not take whole (a value it does not
  // read), in the reader's words; the list then lacks it, so it is not the whole answer either.
  std::optional<std::string> unreadable;
  bool complete() const { return !fault; }
};

// broke_off: "the <what> reply broke off[ after N complete records]: <fault>".
inline ports::TallyError broke_off(std::string_view what, std::string_view fault,
                                   std::optional<std::size_t> complete_records = std::nullopt) {
  std::string text = "the " + std::string(what) + " reply broke off";
  if (complete_records) text += " after " + std::to_string(*complete_records) + " complete records";
  text += ": ";
  text += fault;
  return ports::TallyError::xml_parse(std::move(text));
}

template <class T>
Result<std::vector<T>, ports::TallyError> complete_or_error(ReadList<T> list,
                                                            std::string_view what) {
  if (list.fault) return fail(broke_off(what, *list.fault, list.items.size()));
  if (list.unreadable)
    return fail(ports::TallyError::xml_parse(
        "the " + std::string(what) +
        " reply holds a record that does not read: " + *list.unreadable));
  return std::move(list.items);
}

}  // namespace qx::adapters::tally
