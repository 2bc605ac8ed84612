// AuditorError: the failure of the auditor ports (lanes, conversations, messages, files and
// schedules). The application's mapping calls the `Service` kind "Api".
//
//   qx::ports::AuditorError::unsupported("conv_create").operation() == "conv_create"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qx::ports {

class AuditorError {
 public:
  enum class Kind : std::uint8_t {
    Unauthenticated,
    Service,    // service()
    Throttled,  // seconds
    NotConfigured,
    Network,      // text
    Decode,       // text
    Unsupported,  // operation()
  };

  // ServiceRefusal: the auditor service refused with an error code ("not_found",
  // "lane_not_open", "turn_id_in_use" ...); `message` is the user sentence for that code.
  struct ServiceRefusal {
    std::string code;
    std::string message;
    std::optional<std::string> detail;
    std::uint16_t status = 0;
    bool operator==(const ServiceRefusal&) const = default;
  };

  static AuditorError unauthenticated() { return AuditorError(Kind::Unauthenticated); }
  static AuditorError service(ServiceRefusal refusal) {
    AuditorError e(Kind::Service);
    e.service_ = std::move(refusal);
    return e;
  }
  static AuditorError throttled(std::uint64_t seconds) {
    AuditorError e(Kind::Throttled);
    e.seconds_ = seconds;
    return e;
  }
  static AuditorError not_configured() { return AuditorError(Kind::NotConfigured); }
  static AuditorError network(std::string text) { return {Kind::Network, std::move(text)}; }
  static AuditorError decode(std::string text) { return {Kind::Decode, std::move(text)}; }
  // unsupported: `operation` is the operation's own name, a static text.
  static AuditorError unsupported(std::string_view operation) {
    AuditorError e(Kind::Unsupported);
    e.operation_ = operation;
    return e;
  }

  Kind kind() const { return kind_; }
  // text: the payload of Network and Decode; else empty.
  const std::string& text() const { return text_; }
  const ServiceRefusal& service() const { return service_; }
  std::uint64_t seconds() const { return seconds_; }
  std::string_view operation() const { return operation_; }

  std::string display() const;
  std::string debug() const;
  static std::string_view kind_name(Kind kind);

  bool operator==(const AuditorError&) const = default;

 private:
  AuditorError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  ServiceRefusal service_;
  std::uint64_t seconds_ = 0;
  std::string_view operation_;
};

}  // namespace qx::ports
