/*
 * Builds the application's errors and turns them into their two outward forms. The named factories
 * are the way in, and each passes through one private constructor that stamps a new correlation
 * id. The kind then decides the rest: the tag, whether a detail is carried, the display sentence
 * and the keys of the IPC object. A new kind therefore has to be added to kind_tag,
 * kind_has_detail and display together.
 */
#include "application/app_error.hpp"

#include "common/uuid.hpp"

namespace qx::app {

std::string new_correlation_id() { return Uuid::new_v7().to_string(); }

// The id is made once per constructed error; moving or copying the error keeps it, so the screen
// and the log can show the same one.
AppError::AppError(Kind kind, QxCode code, std::string detail)
    : kind_(kind), code_(code), correlation_id_(new_correlation_id()), detail_(std::move(detail)) {}

AppError AppError::tally_unreachable(QxCode code) { return AppError(Kind::TallyUnreachable, code); }
AppError AppError::tally_protocol(QxCode code, std::string detail) {
  return AppError(Kind::TallyProtocol, code, std::move(detail));
}
AppError AppError::unauthenticated(QxCode code) { return AppError(Kind::Unauthenticated, code); }
AppError AppError::cloud_unavailable(QxCode code) { return AppError(Kind::CloudUnavailable, code); }
AppError AppError::cloud_failed(QxCode code, std::string detail) {
  return AppError(Kind::CloudFailed, code, std::move(detail));
}
AppError AppError::invalid_input(QxCode code, std::string_view message) {
  return AppError(Kind::InvalidInput, code, std::string(message));
}
AppError AppError::invalid_input_with(QxCode code, std::string message) {
  return AppError(Kind::InvalidInput, code, std::move(message));
}
// The holder's name and integration id are set after construction because this kind alone uses
// them; on other kinds they stay empty and 0.
AppError AppError::link_occupied(QxCode code, std::string detail,
                                 std::optional<std::string> tally_company_name,
                                 std::int64_t integration_id) {
  AppError e(Kind::LinkOccupied, code, std::move(detail));
  e.tally_company_name_ = std::move(tally_company_name);
  e.integration_id_ = integration_id;
  return e;
}
AppError AppError::internal(QxCode code) { return AppError(Kind::Internal, code); }

// The tag is not always the enumerator's name in lower case: CloudFailed gives "cloud_error". The
// switch has no default, so a compiler that checks enum switches can point out a missing kind; the
// last return serves values outside the enum.
std::string_view AppError::kind_tag(Kind kind) {
  switch (kind) {
    case Kind::TallyUnreachable:
      return "tally_unreachable";
    case Kind::TallyProtocol:
      return "tally_protocol";
    case Kind::Unauthenticated:
      return "unauthenticated";
    case Kind::CloudUnavailable:
      return "cloud_unavailable";
    case Kind::CloudFailed:
      return "cloud_error";
    case Kind::InvalidInput:
      return "invalid_input";
    case Kind::LinkOccupied:
      return "link_occupied";
    case Kind::Internal:
      return "internal";
  }
  return "internal";
}

// Decides by kind, not by whether the text is empty. A kind whose factory takes a detail must be
// listed here, or its detail is left out of the IPC object.
bool AppError::kind_has_detail(Kind kind) {
  return kind == Kind::TallyProtocol || kind == Kind::CloudFailed || kind == Kind::InvalidInput ||
         kind == Kind::LinkOccupied;
}

std::string AppError::display() const {
  switch (kind_) {
    case Kind::TallyUnreachable:
      return "Tally is not reachable. Open Tally and ensure 'Send from Tally' on port 9000 is "
             "enabled.";
    // The detail is technical text, such as a parser message, and is left out of this sentence; it
    // still travels in the IPC object.
    case Kind::TallyProtocol:
      return "Tally returned an unexpected response.";
    case Kind::Unauthenticated:
      return "Please sign in to Quorvane to continue.";
    case Kind::CloudUnavailable:
      return "Quorvane is temporarily unavailable. We'll retry automatically.";
    case Kind::CloudFailed:
      return "Quorvane services failed: " + detail_;
    case Kind::InvalidInput:
      return "Invalid input: " + detail_;
    // The detail is a full sentence for this kind and is shown without a prefix.
    case Kind::LinkOccupied:
      return detail_;
    case Kind::Internal:
      return "Something went wrong. Code: " + std::string(code_.view());
  }
  return {};
}

Json app_error_into_invoke_error(AppError error) {
  // Written in ascending key order; the web view receives the keys as they stand.
  Json j = Json::object();
  j["code"] = std::string(error.code());
  j["correlation_id"] = error.correlation_id();
  if (error.has_detail()) j["detail"] = error.detail();
  // These two keys are added here, between "detail" and "type", to keep the ascending order:
  // "integration_id" < "tally_company_name" < "type".
  if (error.kind() == AppError::Kind::LinkOccupied) {
    j["integration_id"] = error.integration_id();
    j["tally_company_name"] =
        error.tally_company_name() ? Json(*error.tally_company_name()) : Json(nullptr);
  }
  j["type"] = std::string(error.tag());
  return j;
}

}  // namespace qx::app
