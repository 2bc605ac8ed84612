#include "application/tally_link/account_view.hpp"

#include "application/tally_link/settings.hpp"
#include "common/json/record.hpp"
#include "ports/account_records_json.hpp"
#include "ports/text_helpers.hpp"
#include "telemetry/log.hpp"

namespace qx::app {
namespace {

constexpr std::string_view kTarget = "qx_application::tally_link";

Task<void> store_companies(ports::CredentialVault& vault,
                           const std::vector<ports::AuthCompany>& companies) {
  co_await write_vault_text(vault, std::string(kStoredCompaniesKey), json::write(companies));
}

}  // namespace

Task<std::optional<std::string>> read_access_token(ports::CredentialVault& vault) {
  co_return co_await read_vault_text(vault, std::string(kAccessTokenKey));
}

Task<std::optional<std::int64_t>> read_user_id(ports::CredentialVault& vault) {
  auto text = co_await read_vault_text(vault, std::string(kUserIdKey));
  if (!text) co_return std::nullopt;
  co_return parse_vault_id(*text);
}

Task<std::vector<ports::AuthCompany>> read_stored_companies(ports::CredentialVault& vault) {
  auto text = co_await read_vault_text(vault, std::string(kStoredCompaniesKey));
  if (!text) co_return std::vector<ports::AuthCompany>{};
  auto list = json::read_text<std::vector<ports::AuthCompany>>(ports::trim(*text));
  if (!list) co_return std::vector<ports::AuthCompany>{};
  co_return std::move(*list);
}

Task<std::vector<ports::AuthCompany>> refresh_companies(const AppState& state) {
  auto token = co_await read_access_token(*state.vault);
  if (!token) co_return std::vector<ports::AuthCompany>{};
  auto fetched = co_await state.auth->user_companies(*token);
  if (!fetched) {
    auto stored = co_await read_stored_companies(*state.vault);
    QX_WARN(kTarget, "could not refresh the company list; using the last known one",
            {"error", fetched.error().display()}, {"cached", stored.size()});
    co_return stored;
  }
  co_await store_companies(*state.vault, *fetched);
  co_return std::move(*fetched);
}

Task<std::vector<ports::AuthCompany>> auth_companies(const AppState& state) {
  auto stored = co_await read_stored_companies(*state.vault);
  if (!stored.empty()) co_return stored;
  co_return co_await refresh_companies(state);
}

Task<Result<std::vector<ports::AuthCompany>, AppError>> confirm_company_role(const AppState& state) {
  auto token = co_await read_access_token(*state.vault);
  if (!token) co_return fail(AppError::unauthenticated("QX-AUTH-EXPIRED"));
  auto fetched = co_await state.auth->user_companies(*token);
  if (!fetched) {
    if (fetched.error().kind() == ports::AuthError::Kind::Unauthenticated)
      co_return fail(AppError::unauthenticated("QX-AUTH-EXPIRED"));
    QX_WARN(kTarget, "could not read the company list; refusing the role check",
            {"error", fetched.error().display()});
    co_return fail(AppError::invalid_input(
        "QX-LINK-UNCONFIRMED",
        "Quorvane could not be reached to confirm your role. Check your connection and try again."));
  }
  co_await store_companies(*state.vault, *fetched);
  co_return std::move(*fetched);
}

const ports::AuthCompany* find_company(const std::vector<ports::AuthCompany>& companies,
                                       std::int64_t id) {
  for (const auto& c : companies)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace qx::app
