/*
 * Turns an OnboardingError into text in two forms: display() gives a sentence, debug() the kind's
 * name with the data held for it. Each switch on the kind decides which of text_, company_ and
 * lookup_ is read, so a new kind needs a look at all three functions.
 */
#include "ports/onboarding_error.hpp"

#include "ports/error_text.hpp"

namespace qx::ports {

std::string_view OnboardingError::kind_name(Kind kind) {
  switch (kind) {
    case Kind::AccountExists:
      return "AccountExists";
    case Kind::InvalidCode:
      return "InvalidCode";
    case Kind::Locked:
      return "Locked";
    case Kind::CompanyExists:
      return "CompanyExists";
    case Kind::FirmNameTaken:
      return "FirmNameTaken";
    case Kind::LookupFailed:
      return "LookupFailed";
    case Kind::Unauthenticated:
      return "Unauthenticated";
    case Kind::PhoneUnverified:
      return "PhoneUnverified";
    case Kind::Rejected:
      return "Rejected";
    case Kind::Network:
      return "Network";
    case Kind::Decode:
      return "Decode";
  }
  // Reached only by a value outside the enumeration, since each listed kind returns above.
  return "Unknown";
}

std::string OnboardingError::display() const {
  switch (kind_) {
    case Kind::AccountExists:
      return "an account with this e-mail already exists";
    case Kind::InvalidCode:
      return "the code is wrong or has expired";
    case Kind::Locked:
      // A fixed sentence, as for FirmNameTaken and PhoneUnverified; the text held for these kinds
      // shows up in debug() and text() instead.
      return "too many attempts; try again later";
    case Kind::CompanyExists:
      return company_.message;
    case Kind::FirmNameTaken:
      return "a CA firm with this name already exists";
    case Kind::LookupFailed:
      return lookup_.message;
    case Kind::Unauthenticated:
      return "not authenticated";
    case Kind::PhoneUnverified:
      return "a verified mobile number is required";
    case Kind::Rejected:
      return text_;
    case Kind::Network:
      return "network error: " + text_;
    case Kind::Decode:
      return "decode error: " + text_;
  }
  return {};
}

std::string OnboardingError::debug() const {
  // Copied into a string because the pieces below are joined with +.
  std::string name(kind_name(kind_));
  switch (kind_) {
    case Kind::CompanyExists:
      return name + " { name: " + debug_quoted(company_.name) +
             ", match_token: " + debug_quoted(company_.match_token) +
             ", message: " + debug_quoted(company_.message) + " }";
    case Kind::LookupFailed:
      return name + " { status: " + debug_quoted(lookup_.status) +
             ", message: " + debug_quoted(lookup_.message) + " }";
    case Kind::Locked:
    case Kind::FirmNameTaken:
    case Kind::PhoneUnverified:
    case Kind::Rejected:
    case Kind::Network:
    case Kind::Decode:
      return name + "(" + debug_quoted(text_) + ")";
    // AccountExists, InvalidCode and Unauthenticated carry no data, so the bare name is enough. A
    // kind added without its own case also lands here, and its text would not be printed.
    default:
      return name;
  }
}

}  // namespace qx::ports
