// TallyError: the failure of the Tally port.
//
//   qx::ports::TallyError::responded("ledger creation is not supported by this gateway")
//
// NotReachable names the address the client was configured with (the stub, which has none,
// names the default 127.0.0.1:9000): nothing answered there. Slow names it too: the gateway
// took the request and did not answer in time, so Tally is open but busy or slow, which the
// user handles apart from a closed Tally. The web UI goes by the error's code, never its words.
#pragma once

#include <chrono>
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
    Slow,  // the address, and the time-out it ran into
  };

  static constexpr std::string_view kDefaultEndpoint = "127.0.0.1:9000";

  // not_reachable: nothing answered at `endpoint` (refused, or a reply that is not Tally's).
  static TallyError not_reachable(std::string endpoint = std::string(kDefaultEndpoint)) {
    return TallyError(Kind::NotReachable, std::move(endpoint));
  }
  // timed_out: the gateway at `endpoint` took the request but gave no answer within `limit`.
  static TallyError timed_out(std::string endpoint, std::chrono::milliseconds limit) {
    TallyError e(Kind::Slow, std::move(endpoint));
    e.limit_ms_ = limit.count() > 0 ? limit.count() : 1;
    return e;
  }
  static TallyError responded(std::string text) {
    return TallyError(Kind::Responded, std::move(text));
  }
  // unconfirmed: Tally answered, but its reply does not say whether the request took effect (cut
  // off, or without the count or id that would say so): a Responded error whose import may
  // still have been saved.
  static TallyError unconfirmed(std::string text) {
    TallyError e(Kind::Responded, std::move(text));
    e.unconfirmed_ = true;
    return e;
  }
  static TallyError xml_parse(std::string text) {
    return TallyError(Kind::XmlParse, std::move(text));
  }
  static TallyError network(std::string text) { return TallyError(Kind::Network, std::move(text)); }
  static TallyError busy() { return TallyError(Kind::Busy); }

  Kind kind() const { return kind_; }
  // text: the payload of Responded, XmlParse and Network; the address of NotReachable and Slow.
  const std::string& text() const { return text_; }
  // is_time_out: a Slow error, whose gateway took the request and did not answer in time.
  bool is_time_out() const { return kind_ == Kind::Slow; }
  // is_unconfirmed: an answer that does not say whether the request took effect.
  bool is_unconfirmed() const { return unconfirmed_; }

  std::string display() const;
  std::string debug() const;
  static std::string_view kind_name(Kind kind);

  bool operator==(const TallyError&) const = default;

 private:
  explicit TallyError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::int64_t limit_ms_ = 0;  // the time-out a Slow error ran into
  bool unconfirmed_ = false;
};

}  // namespace qx::ports
