/*
 * Turns a BusyError into its texts: the enumerator's name, the code for logs, the sentence for
 * display and a debug form built on the name. The switches have no default branch, so a compiler
 * that checks enum coverage can point out a kind that was added but not handled; the return after
 * each one catches values outside the enum.
 */
#include "ports/busy_error.hpp"

#include "ports/error_text.hpp"

namespace qx::ports {

std::string_view BusyError::kind_name(Kind kind) {
  switch (kind) {
    case Kind::NotReachable:
      return "NotReachable";
    case Kind::NotBusy:
      return "NotBusy";
    case Kind::NotFound:
      return "NotFound";
    case Kind::NoCompany:
      return "NoCompany";
    case Kind::BadLogin:
      return "BadLogin";
    case Kind::Refused:
      return "Refused";
    case Kind::Timeout:
      return "Timeout";
    case Kind::Unreadable:
      return "Unreadable";
    case Kind::Network:
      return "Network";
    case Kind::WriteBlocked:
      return "WriteBlocked";
  }
  return "Unknown";
}

std::string_view BusyError::kind_code(Kind kind) {
  switch (kind) {
    case Kind::NotReachable:
      return "not_reachable";
    case Kind::NotBusy:
      return "not_busy";
    case Kind::NotFound:
      return "not_found";
    case Kind::NoCompany:
      return "no_company";
    case Kind::BadLogin:
      return "bad_login";
    case Kind::Refused:
      return "refused";
    case Kind::Timeout:
      return "timeout";
    case Kind::Unreadable:
      return "unreadable";
    case Kind::Network:
      return "network";
    case Kind::WriteBlocked:
      return "write_blocked";
  }
  return "unknown";
}

std::string BusyError::display() const {
  switch (kind_) {
    case Kind::NotReachable:
      return "Busy is not reachable";
    case Kind::NotBusy:
      return "the program answering on this port is not Busy";
    case Kind::NotFound:
      return "Busy is open but is not answering requests";
    case Kind::NoCompany:
      return "no company is open in Busy";
    case Kind::BadLogin:
      return "Busy did not accept the user name or password";
    case Kind::Refused:
      // The same kind reads differently by origin: `refused_here("x")` shows "not sent to Busy:
      // x", while `refused("x")` shows "Busy refused the request: x".
      if (here_) return "not sent to Busy: " + text_;
      return "Busy refused the request: " + text_;
    case Kind::Timeout:
      return "Busy took too long to answer";
    case Kind::Unreadable:
      return "could not read Busy's reply: " + text_;
    case Kind::Network:
      return "network error: " + text_;
    case Kind::WriteBlocked:
      return "only read requests are sent to Busy";
  }
  return {};
}

std::string BusyError::debug() const {
  std::string name(kind_name(kind_));
  // These are the kinds whose factories take a text; a new one with a text must be added here or
  // its debug form loses it. The origin of a refusal is not shown, so both examples above print
  // alike, as Refused with the quoted text.
  if (kind_ == Kind::Refused || kind_ == Kind::Unreadable || kind_ == Kind::Network)
    return name + "(" + debug_quoted(text_) + ")";
  return name;
}

}  // namespace qx::ports
