#include "application/uploads/stored_list.hpp"

#include "common/uuid.hpp"
#include "telemetry/log.hpp"

namespace qx::app::uploads {
namespace {
constexpr std::string_view kTarget = "qx_push";
}

Task<StoredText> read_stored_text(ports::CredentialVault& vault, std::string key) {
  auto got = co_await vault.get(key);
  if (!got) {
    if (got.error().kind() == ports::VaultError::Kind::NotFound) co_return StoredText{};
    QX_WARN(kTarget, "a stored list could not be read from the vault \u2014 left unchanged",
            {"key", key}, {"error", got.error().display()});
    co_return StoredText{.text = std::nullopt, .failed = true};
  }
  co_return StoredText{.text = std::string(got->begin(), got->end()), .failed = false};
}

Task<bool> set_aside_unreadable(ports::CredentialVault& vault, std::string key, std::string text,
                                std::string why) {
  const std::string aside = key + ".unreadable." + Uuid::new_v7().to_string();
  const std::size_t size = text.size();
  auto kept = co_await vault.set(aside, ports::SecretBytes(text.begin(), text.end()));
  if (!kept) {
    QX_ERROR(kTarget,
             "a stored list could not be read and could not be kept aside \u2014 left unchanged",
             {"key", key}, {"error", kept.error().display()});
    co_return false;
  }
  if (why.empty()) {
    QX_ERROR(kTarget,
             "a stored list could not be read \u2014 its text is kept aside, the list starts empty",
             {"key", key}, {"kept_as", aside}, {"bytes", size});
  } else {
    QX_ERROR(kTarget,
             "a stored list could not be read \u2014 its text is kept aside, the list starts empty",
             {"key", key}, {"kept_as", aside}, {"bytes", size}, {"error", why});
  }
  co_return true;
}

}  // namespace qx::app::uploads
