// AppError: the one error of every named command and of every flow that can fail towards the
// user. It carries a stable QX code ("QX-UPLOAD-REJECTED") and a fresh correlation id that
// ties the report on screen to the log lines of the same failure.
//
//   auto e = qx::app::AppError::invalid_input("QX-UPLOAD-FILE-TYPE", "The file has no name.");
//   e.display();                               // "Invalid input: The file has no name."
//   qx::Json ipc = app_error_into_invoke_error(std::move(e));
//   // {"code":"QX-UPLOAD-FILE-TYPE","correlation_id":"…","detail":"The file has no name.",
//   //  "type":"invalid_input"}
//
// The display text is for logs, failure reports and stream error frames; it never travels in
// the IPC object, which the UI words from "detail", else "code", else "type".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace qx::app {

// QxCode: a fixed QX code ("QX-" area and reason). It is made only from a string literal,
// so a code is never assembled at run time and never points at a temporary:
//   AppError::internal("QX-INT-DECODE");          // fine
//   AppError::internal(some_std_string);          // does not compile
class QxCode {
 public:
  template <std::size_t N>
  consteval QxCode(const char (&text)[N]) : text_(text, N - 1) {
    // A text without the "QX-" prefix stops the build here.
    if (N < 5 || text[0] != 'Q' || text[1] != 'X' || text[2] != '-') throw "not a QX code";
  }
  constexpr std::string_view view() const { return text_; }
  friend constexpr bool operator==(QxCode a, QxCode b) { return a.text_ == b.text_; }

 private:
  std::string_view text_;
};

// new_correlation_id: a new UUID version 7 as lower-case hyphenated text (36 characters).
// Ids made one after another sort in the order they were made, within one millisecond too.
std::string new_correlation_id();

class AppError {
 public:
  enum class Kind : std::uint8_t {
    TallyUnreachable,
    TallyProtocol,  // detail
    Unauthenticated,
    CloudUnavailable,
    CloudFailed,   // detail
    InvalidInput,  // detail
    LinkOccupied,  // detail, tally_company_name, integration_id
    Internal,
  };

  static AppError tally_unreachable(QxCode code);
  static AppError tally_protocol(QxCode code, std::string detail);
  static AppError unauthenticated(QxCode code);
  static AppError cloud_unavailable(QxCode code);
  static AppError cloud_failed(QxCode code, std::string detail);
  // invalid_input copies a borrowed message; invalid_input_with takes an owned one.
  static AppError invalid_input(QxCode code, std::string_view message);
  static AppError invalid_input_with(QxCode code, std::string message);
  static AppError link_occupied(QxCode code, std::string detail,
                                std::optional<std::string> tally_company_name,
                                std::int64_t integration_id);
  static AppError internal(QxCode code);

  Kind kind() const { return kind_; }
  // tag: the "type" of the IPC form, e.g. "cloud_error" for CloudFailed.
  std::string_view tag() const { return kind_tag(kind_); }
  static std::string_view kind_tag(Kind kind);
  static bool kind_has_detail(Kind kind);

  std::string_view code() const { return code_.view(); }
  const std::string& correlation_id() const { return correlation_id_; }
  // detail: the user sentence of the four kinds that carry one; empty for the others.
  const std::string& detail() const { return detail_; }
  bool has_detail() const { return kind_has_detail(kind_); }
  const std::optional<std::string>& tally_company_name() const { return tally_company_name_; }
  std::int64_t integration_id() const { return integration_id_; }

  std::string display() const;

 private:
  AppError(Kind kind, QxCode code, std::string detail = {});

  Kind kind_;
  QxCode code_;
  std::string correlation_id_;
  std::string detail_;
  std::optional<std::string> tally_company_name_;
  std::int64_t integration_id_ = 0;
};

// app_error_into_invoke_error: the IPC rejection value of a command. An object whose keys are
// in ascending byte order; "detail" present exactly on the kinds that carry one (also when
// empty); "tally_company_name" null, never omitted, when the holder's name is unknown.
Json app_error_into_invoke_error(AppError error);

}  // namespace qx::app
