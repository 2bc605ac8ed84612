// BusyError: the failure of the Busy client port. Each kind has a stable snake_case code that
// the Busy client writes as a field of its log records.
//
//   auto e = qx::ports::BusyError::refused("company locked");
//   e.code();     // "refused"
//   e.display();  // "Busy refused the request: company locked"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx::ports {

class BusyError {
 public:
  enum class Kind : std::uint8_t {
    NotReachable,
    NotBusy,
    NotFound,
    NoCompany,
    BadLogin,
    Refused,  // text
    Timeout,
    Unreadable,  // text
    Network,     // text
    WriteBlocked,
  };

  static BusyError not_reachable() { return BusyError(Kind::NotReachable); }
  static BusyError not_busy() { return BusyError(Kind::NotBusy); }
  static BusyError not_found() { return BusyError(Kind::NotFound); }
  static BusyError no_company() { return BusyError(Kind::NoCompany); }
  static BusyError bad_login() { return BusyError(Kind::BadLogin); }
  static BusyError refused(std::string text) { return BusyError(Kind::Refused, std::move(text)); }
  // refused_here: refused by this program before anything was sent; the text says why in the
  // user's words (a login value Busy cannot take, a request that may not go).
  static BusyError refused_here(std::string text) {
    BusyError e(Kind::Refused, std::move(text));
    e.here_ = true;
    return e;
  }
  static BusyError timeout() { return BusyError(Kind::Timeout); }
  static BusyError unreadable(std::string text) {
    return BusyError(Kind::Unreadable, std::move(text));
  }
  static BusyError network(std::string text) { return BusyError(Kind::Network, std::move(text)); }
  // write_blocked: raised by the read-only query guard before anything is sent.
  static BusyError write_blocked() { return BusyError(Kind::WriteBlocked); }

  Kind kind() const { return kind_; }
  // text: the payload of Refused, Unreadable and Network; else empty.
  const std::string& text() const { return text_; }
  // here: a refusal of this program's own, not Busy's (see refused_here).
  bool here() const { return here_; }
  // code: the kind's stable snake_case code, e.g. "not_reachable".
  std::string_view code() const { return kind_code(kind_); }
  static std::string_view kind_code(Kind kind);

  std::string display() const;
  std::string debug() const;
  static std::string_view kind_name(Kind kind);

  bool operator==(const BusyError&) const = default;

 private:
  explicit BusyError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  bool here_ = false;
};

}  // namespace qx::ports
