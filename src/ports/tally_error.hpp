// TallyError: the failure of the Tally port.
//
//   qx::ports::TallyError::responded("ledger creation is not supported by this gateway")
//
// NotReachable always names 127.0.0.1:9000, whatever address the client was given: the web
// UI and the support notes recognise that exact text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx::ports {

class TallyError {
 public:
  enum class Kind : std::uint8_t {
    NotReachable,
    Responded,  // text
    XmlParse,   // text
    Network,    // text
    Busy,
  };

  static TallyError not_reachable() { return TallyError(Kind::NotReachable); }
  static TallyError responded(std::string text) { return TallyError(Kind::Responded, std::move(text)); }
  static TallyError xml_parse(std::string text) { return TallyError(Kind::XmlParse, std::move(text)); }
  static TallyError network(std::string text) { return TallyError(Kind::Network, std::move(text)); }
  static TallyError busy() { return TallyError(Kind::Busy); }

  Kind kind() const { return kind_; }
  // text: the payload of Responded, XmlParse and Network; else empty.
  const std::string& text() const { return text_; }

  std::string display() const;
  std::string debug() const;
  static std::string_view kind_name(Kind kind);

  bool operator==(const TallyError&) const = default;

 private:
  explicit TallyError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

}  // namespace qx::ports
