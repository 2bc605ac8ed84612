#include "ports/tally_error.hpp"

#include "ports/error_text.hpp"

namespace qx::ports {

std::string_view TallyError::kind_name(Kind kind) {
  switch (kind) {
    case Kind::NotReachable: return "NotReachable";
    case Kind::Responded: return "Responded";
    case Kind::XmlParse: return "XmlParse";
    case Kind::Network: return "Network";
    case Kind::Busy: return "Busy";
  }
  return "Unknown";
}

std::string TallyError::display() const {
  switch (kind_) {
    case Kind::NotReachable: return "Tally not reachable on 127.0.0.1:9000";
    case Kind::Responded: return "Tally responded with an error: " + text_;
    case Kind::XmlParse: return "XML parse error: " + text_;
    case Kind::Network: return "Network error: " + text_;
    case Kind::Busy: return "Tally is busy \u2014 try again shortly";
  }
  return {};
}

std::string TallyError::debug() const {
  std::string name(kind_name(kind_));
  if (kind_ == Kind::NotReachable || kind_ == Kind::Busy) return name;
  return name + "(" + debug_quoted(text_) + ")";
}

}  // namespace qx::ports
