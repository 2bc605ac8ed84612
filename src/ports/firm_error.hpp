// FirmError: the failure of the firm port (FirmGateway).
//
//   qx::ports::FirmError::not_offered().kind() == FirmError::Kind::NotOffered
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx::ports {

class FirmError {
 public:
  enum class Kind : std::uint8_t {
    Unauthenticated,
    Forbidden,   // the user's role in this firm does not allow the call
    NotOffered,  // this server or implementation does not offer the operation
    Rejected,    // text
    Network,     // text
    Decode,      // text
  };

  static FirmError unauthenticated() { return FirmError(Kind::Unauthenticated); }
  static FirmError forbidden() { return FirmError(Kind::Forbidden); }
  static FirmError not_offered() { return FirmError(Kind::NotOffered); }
  static FirmError rejected(std::string text) { return {Kind::Rejected, std::move(text)}; }
  static FirmError network(std::string text) { return {Kind::Network, std::move(text)}; }
  static FirmError decode(std::string text) { return {Kind::Decode, std::move(text)}; }

  Kind kind() const { return kind_; }
  // text: the payload of Rejected, Network and Decode; else empty.
  const std::string& text() const { return text_; }

  std::string display() const;
  std::string debug() const;
  static std::string_view kind_name(Kind kind);

  bool operator==(const FirmError&) const = default;

 private:
  FirmError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

}  // namespace qx::ports
