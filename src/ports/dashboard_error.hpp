// DashboardError: the failure of the dashboard port (DashboardGateway).
//
//   qx::ports::DashboardError::network("server returned status 503").display()
//       == "network error: server returned status 503"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx::ports {

class DashboardError {
 public:
  enum class Kind : std::uint8_t {
    Unauthenticated,
    Rejected,  // text
    Network,   // text
    Decode,    // text
  };

  static DashboardError unauthenticated() { return DashboardError(Kind::Unauthenticated); }
  static DashboardError rejected(std::string text) { return {Kind::Rejected, std::move(text)}; }
  static DashboardError network(std::string text) { return {Kind::Network, std::move(text)}; }
  static DashboardError decode(std::string text) { return {Kind::Decode, std::move(text)}; }

  Kind kind() const { return kind_; }
  // text: the payload of Rejected, Network and Decode; else empty.
  const std::string& text() const { return text_; }

  std::string display() const;
  std::string debug() const;
  static std::string_view kind_name(Kind kind);

  bool operator==(const DashboardError&) const = default;

 private:
  DashboardError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

}  // namespace qx::ports
