/*
 * Renders a TallyError as a sentence or as a name-and-payload form, choosing by kind whether the
 * text and the time-out appear; the unconfirmed flag shows in neither.
 */
#include "ports/tally_error.hpp"

#include "ports/error_text.hpp"

namespace qx::ports {

std::string_view TallyError::kind_name(Kind kind) {
  switch (kind) {
    case Kind::NotReachable:
      return "NotReachable";
    case Kind::Responded:
      return "Responded";
    case Kind::XmlParse:
      return "XmlParse";
    case Kind::Network:
      return "Network";
    case Kind::Busy:
      return "Busy";
    case Kind::Slow:
      return "Slow";
  }
  return "Unknown";
}

std::string TallyError::display() const {
  switch (kind_) {
    case Kind::NotReachable:
      return "Tally not reachable on " + text_;
    case Kind::Slow: {
      // Whole seconds print as seconds and the rest as milliseconds: 30000 gives "30 s", 1500
      // gives "1500 ms". timed_out raises a limit of zero or less to 1, so "0 s" does not appear.
      const std::string limit = limit_ms_ % 1000 == 0 ? std::to_string(limit_ms_ / 1000) + " s"
                                                      : std::to_string(limit_ms_) + " ms";
      return "Tally did not answer within " + limit + " on " + text_;
    }
    case Kind::Responded:
      return "Tally responded with an error: " + text_;
    case Kind::XmlParse:
      return "XML parse error: " + text_;
    case Kind::Network:
      return "Network error: " + text_;
    case Kind::Busy:
      return "Tally is busy \u2014 try again shortly";
  }
  return {};
}

std::string TallyError::debug() const {
  std::string name(kind_name(kind_));
  // Busy has no text, so it prints without parentheses.
  if (kind_ == Kind::Busy) return name;
  if (kind_ == Kind::Slow)
    return name + "(" + debug_quoted(text_) + ", timed out after " + std::to_string(limit_ms_) +
           " ms)";
  return name + "(" + debug_quoted(text_) + ")";
}

}  // namespace qx::ports
