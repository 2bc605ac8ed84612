// VaultError: the failure of the secret vault port (CredentialVault).
//
//   qx::ports::VaultError::backend("no Secret Service").display()
//       == "vault backend error: no Secret Service"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx::ports {

class VaultError {
 public:
  enum class Kind : std::uint8_t {
    NotFound,
    AccessDenied,
    Backend,  // text
  };

  static VaultError not_found() { return VaultError(Kind::NotFound); }
  static VaultError access_denied() { return VaultError(Kind::AccessDenied); }
  static VaultError backend(std::string text) { return VaultError(Kind::Backend, std::move(text)); }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

  std::string display() const;
  std::string debug() const;
  static std::string_view kind_name(Kind kind);

  bool operator==(const VaultError&) const = default;

 private:
  explicit VaultError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

}  // namespace qx::ports
