#include "application/session/companies.hpp"

#include "application/session/session_vault.hpp"
#include "common/json/record.hpp"
#include "ports/account_records_json.hpp"

namespace qx::app::session {

const ports::AuthCompany* session_company(const std::vector<ports::AuthCompany>& companies,
                                          std::optional<std::int64_t> company_id) {
  if (company_id) {
    for (const auto& c : companies)
      if (c.id == *company_id) return &c;
  }
  for (const auto& c : companies)
    if (c.is_default) return &c;
  if (companies.size() == 1) return &companies.front();
  return nullptr;
}

Task<void> store_companies(ports::CredentialVault& vault, const std::vector<ports::AuthCompany>& list) {
  co_await write_text(vault, keys::kCompanies, json::write(list));
}

Task<std::vector<ports::AuthCompany>> read_stored_companies(ports::CredentialVault& vault) {
  auto text = co_await read_text(vault, keys::kCompanies);
  if (!text) co_return std::vector<ports::AuthCompany>{};
  auto list = json::read_text<std::vector<ports::AuthCompany>>(*text);
  if (!list) co_return std::vector<ports::AuthCompany>{};
  co_return std::move(*list);
}

}  // namespace qx::app::session
