// OnboardingError: the failure of the sign-up port (OnboardingGateway).
//
//   auto e = qx::ports::OnboardingError::company_exists({"Acme", "tok", "Acme exists"});
//   e.company().match_token;  // lets the user ask for access to the existing company
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx::ports {

class OnboardingError {
 public:
  enum class Kind : std::uint8_t {
    AccountExists,
    InvalidCode,    // the e-mailed or texted code is wrong or has expired
    Locked,         // text; too many attempts, the server refuses for now
    CompanyExists,  // company()
    FirmNameTaken,  // text
    LookupFailed,   // lookup()
    Unauthenticated,
    PhoneUnverified,  // text
    Rejected,         // text; "Request was rejected." when the server gave none
    Network,          // text
    Decode,           // text
  };

  struct CompanyExistsInfo {
    std::string name;
    std::string match_token;
    std::string message;
    bool operator==(const CompanyExistsInfo&) const = default;
  };
  struct LookupFailedInfo {
    std::string status;
    std::string message;
    bool operator==(const LookupFailedInfo&) const = default;
  };

  static OnboardingError account_exists() { return OnboardingError(Kind::AccountExists); }
  static OnboardingError invalid_code() { return OnboardingError(Kind::InvalidCode); }
  static OnboardingError locked(std::string text) { return {Kind::Locked, std::move(text)}; }
  static OnboardingError company_exists(CompanyExistsInfo info) {
    OnboardingError e(Kind::CompanyExists);
    e.company_ = std::move(info);
    return e;
  }
  static OnboardingError firm_name_taken(std::string text) {
    return {Kind::FirmNameTaken, std::move(text)};
  }
  static OnboardingError lookup_failed(LookupFailedInfo info) {
    OnboardingError e(Kind::LookupFailed);
    e.lookup_ = std::move(info);
    return e;
  }
  static OnboardingError unauthenticated() { return OnboardingError(Kind::Unauthenticated); }
  static OnboardingError phone_unverified(std::string text) {
    return {Kind::PhoneUnverified, std::move(text)};
  }
  static OnboardingError rejected(std::string text) { return {Kind::Rejected, std::move(text)}; }
  static OnboardingError network(std::string text) { return {Kind::Network, std::move(text)}; }
  static OnboardingError decode(std::string text) { return {Kind::Decode, std::move(text)}; }

  Kind kind() const { return kind_; }
  // text: the server's words (Locked, FirmNameTaken, PhoneUnverified, Rejected) or the failure
  // (Network, Decode); else empty.
  const std::string& text() const { return text_; }
  const CompanyExistsInfo& company() const { return company_; }
  const LookupFailedInfo& lookup() const { return lookup_; }

  std::string display() const;
  std::string debug() const;
  static std::string_view kind_name(Kind kind);

  bool operator==(const OnboardingError&) const = default;

 private:
  OnboardingError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  CompanyExistsInfo company_;
  LookupFailedInfo lookup_;
};

}  // namespace qx::ports
