// CloudError: the failure of the ports served by the cloud client (uploads, books, agent
// rails with banking, mentions).
//
//   auto e = qx::ports::CloudError::throttled(30);
//   e.kind();     // CloudError::Kind::Throttled
//   e.display();  // "Quorvane is rate-limiting this app (too many requests) — try again in 30s"
//
// The display texts are read back by the web UI and by log readers, so they never change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx::ports {

class CloudError {
 public:
  enum class Kind : std::uint8_t {
    Unauthenticated,
    NotFound,
    Rejected,   // text
    Conflict,   // code, message
    Throttled,  // seconds
    Network,    // text
    Decode,     // text
  };

  static CloudError unauthenticated() { return CloudError(Kind::Unauthenticated); }
  static CloudError not_found() { return CloudError(Kind::NotFound); }
  static CloudError rejected(std::string text) {
    return CloudError(Kind::Rejected, std::move(text));
  }
  static CloudError conflict(std::string code, std::string message) {
    CloudError e(Kind::Conflict, std::move(message));
    e.code_ = std::move(code);
    return e;
  }
  static CloudError throttled(std::uint64_t seconds) {
    CloudError e(Kind::Throttled);
    e.seconds_ = seconds;
    return e;
  }
  static CloudError network(std::string text) { return CloudError(Kind::Network, std::move(text)); }
  static CloudError decode(std::string text) { return CloudError(Kind::Decode, std::move(text)); }

  Kind kind() const { return kind_; }
  // text: the payload of Rejected, Network and Decode; the message of Conflict; else empty.
  const std::string& text() const { return text_; }
  const std::string& message() const { return text_; }
  // code: the server's conflict code (Conflict only; never displayed).
  const std::string& code() const { return code_; }
  // seconds: the wait the server asked for (Throttled only).
  std::uint64_t seconds() const { return seconds_; }

  std::string display() const;
  // debug: kind name with its payload, e.g. Conflict { code: "x", message: "y" }.
  std::string debug() const;
  static std::string_view kind_name(Kind kind);

  bool operator==(const CloudError&) const = default;

 private:
  explicit CloudError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::string code_;
  std::uint64_t seconds_ = 0;
};

}  // namespace qx::ports
