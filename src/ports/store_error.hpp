// StoreError: the failure of the local-store ports (PushStore, BusySyncStore).
//
//   qx::ports::StoreError::database("disk I/O error").display()
//       == "database error: disk I/O error"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx::ports {

// The constructor is private, so new values come from the factories, which keep kind and text in
// step: a NotFound has an empty text.
class StoreError {
 public:
  enum class Kind : std::uint8_t {
    NotFound,
    Conflict,       // text
    Database,       // text
    Serialization,  // text
  };

  static StoreError not_found() { return StoreError(Kind::NotFound); }
  static StoreError conflict(std::string text) {
    return StoreError(Kind::Conflict, std::move(text));
  }
  static StoreError database(std::string text) {
    return StoreError(Kind::Database, std::move(text));
  }
  static StoreError serialization(std::string text) {
    return StoreError(Kind::Serialization, std::move(text));
  }

  Kind kind() const { return kind_; }
  // The reference points into this object: copy the string if it must outlive the error.
  const std::string& text() const { return text_; }

  std::string display() const;
  std::string debug() const;
  static std::string_view kind_name(Kind kind);

  // Compares kind and text, so two Database errors with different messages are unequal; compare
  // kind() to test the category alone.
  bool operator==(const StoreError&) const = default;

 private:
  explicit StoreError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

}  // namespace qx::ports
