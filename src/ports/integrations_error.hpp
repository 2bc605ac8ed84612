// IntegrationsError: the failure of the integrations ports (IntegrationsGateway, BusyIngest).
//
//   qx::ports::IntegrationsError::server(502, "").display() == "server error HTTP 502: "
//
// These texts are stored with a failed push batch and classified later by the web UI from
// words inside them ("server error HTTP 5xx", "network error", "HTTP 429", "timed out"), so
// rewording any of them breaks that reading.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx::ports {

class IntegrationsError {
 public:
  enum class Kind : std::uint8_t {
    Unauthenticated,
    NotFound,
    Conflict,              // text
    Forbidden,             // text
    CompanyNotAccessible,  // text
    IntegrationUnlinked,   // text
    LinkChangeNotAllowed,  // text
    PayloadTooLarge,
    Validation,  // text
    Server,      // status, body
    Network,     // text
    Decode,      // text
  };

  static IntegrationsError unauthenticated() { return IntegrationsError(Kind::Unauthenticated); }
  static IntegrationsError not_found() { return IntegrationsError(Kind::NotFound); }
  static IntegrationsError conflict(std::string t) { return {Kind::Conflict, std::move(t)}; }
  static IntegrationsError forbidden(std::string t) { return {Kind::Forbidden, std::move(t)}; }
  static IntegrationsError company_not_accessible(std::string t) {
    return {Kind::CompanyNotAccessible, std::move(t)};
  }
  static IntegrationsError integration_unlinked(std::string t) {
    return {Kind::IntegrationUnlinked, std::move(t)};
  }
  static IntegrationsError link_change_not_allowed(std::string t) {
    return {Kind::LinkChangeNotAllowed, std::move(t)};
  }
  static IntegrationsError payload_too_large() { return IntegrationsError(Kind::PayloadTooLarge); }
  static IntegrationsError validation(std::string t) { return {Kind::Validation, std::move(t)}; }
  static IntegrationsError server(std::uint16_t status, std::string body) {
    IntegrationsError e(Kind::Server, std::move(body));
    e.status_ = status;
    return e;
  }
  static IntegrationsError network(std::string t) { return {Kind::Network, std::move(t)}; }
  static IntegrationsError decode(std::string t) { return {Kind::Decode, std::move(t)}; }

  Kind kind() const { return kind_; }
  // text: the text payload; for Server the response body; else empty.
  const std::string& text() const { return text_; }
  const std::string& body() const { return text_; }
  // status: the HTTP status of Server; else 0.
  std::uint16_t status() const { return status_; }

  std::string display() const;
  std::string debug() const;
  static std::string_view kind_name(Kind kind);

  bool operator==(const IntegrationsError&) const = default;

 private:
  IntegrationsError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::uint16_t status_ = 0;
};

}  // namespace qx::ports
