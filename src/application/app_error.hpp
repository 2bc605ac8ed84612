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

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace qx::app {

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

  // Codes are constant texts ("QX-" area and reason), never assembled at run time; the view
  // must point at storage that lives for the whole program (a literal or a table entry).
  static AppError tally_unreachable(std::string_view code);
  static AppError tally_protocol(std::string_view code, std::string detail);
  static AppError unauthenticated(std::string_view code);
  static AppError cloud_unavailable(std::string_view code);
  static AppError cloud_failed(std::string_view code, std::string detail);
  // invalid_input copies a borrowed message; invalid_input_with takes an owned one.
  static AppError invalid_input(std::string_view code, std::string_view message);
  static AppError invalid_input_with(std::string_view code, std::string message);
  static AppError link_occupied(std::string_view code, std::string detail,
                                std::optional<std::string> tally_company_name,
                                std::int64_t integration_id);
  static AppError internal(std::string_view code);

  Kind kind() const { return kind_; }
  // tag: the "type" of the IPC form, e.g. "cloud_error" for CloudFailed.
  std::string_view tag() const { return kind_tag(kind_); }
  static std::string_view kind_tag(Kind kind);
  static bool kind_has_detail(Kind kind);

  std::string_view code() const { return code_; }
  const std::string& correlation_id() const { return correlation_id_; }
  // detail: the user sentence of the four kinds that carry one; empty for the others.
  const std::string& detail() const { return detail_; }
  bool has_detail() const { return kind_has_detail(kind_); }
  const std::optional<std::string>& tally_company_name() const { return tally_company_name_; }
  std::int64_t integration_id() const { return integration_id_; }

  std::string display() const;

 private:
  AppError(Kind kind, std::string_view code, std::string detail = {});

  Kind kind_;
  std::string_view code_;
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
