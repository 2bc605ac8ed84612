// The Tally link's settings in the vault: the per-company binding (`tally.{company}.{field}`),
// the active company, the firm view flag, the machine id and the API origin that scopes the
// local push history. Every operation reads the vault afresh and none fails: a vault error,
// bytes that are not UTF-8 and an id that does not parse all read as absent; writes and
// deletes are fire-and-forget unless said otherwise.
//
//   auto binding = co_await load_active_binding(*state->vault);
//   if (binding) use(binding->integration_id);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "application/app_state.hpp"
#include "common/task.hpp"
#include "ports/credential_vault.hpp"

namespace qx::app {

// Vault entries outside the per-company link.
inline constexpr std::string_view kActiveCompanyKey = "app.active_company_id";
inline constexpr std::string_view kPracticeViewKey = "app.practice_view";
inline constexpr std::string_view kMachineIdKey = "app.machine_id";
inline constexpr std::string_view kApiOriginKey = "app.api_origin";

// TallyBinding: one cloud company's link to a Tally company file on this computer. It exists
// exactly when `tally.{company_id}.integration_id` holds a valid id.
struct TallyBinding {
  std::int64_t company_id = 0;
  std::int64_t integration_id = 0;
  std::optional<std::string> company_guid;
  std::optional<std::string> company_name;
};

// BindingFields: the active company's binding spread out; all empty when there is none.
struct BindingFields {
  std::optional<std::int64_t> company_id;
  std::optional<std::int64_t> integration_id;
  std::optional<std::string> company_guid;
  std::optional<std::string> company_name;

  std::optional<TallyBinding> binding() const;
};

// parse_vault_id: Unicode white space stripped, then an optional sign and ASCII digits within
// the signed 64-bit range; anything else is no id.
std::optional<std::int64_t> parse_vault_id(std::string_view text);

// tally_company_key: "tally.{company_id}.{name}".
std::string tally_company_key(std::int64_t company_id, std::string_view name);

Task<std::optional<std::string>> read_vault_text(ports::CredentialVault& vault, std::string key);
// write_vault_text / delete_vault_entry: whether the vault took the change.
Task<bool> write_vault_text(ports::CredentialVault& vault, std::string key, std::string value);
Task<bool> delete_vault_entry(ports::CredentialVault& vault, std::string key);

Task<std::optional<std::int64_t>> read_active_company_id(ports::CredentialVault& vault);
// read_company_setting: `tally.{active company}.{name}`; none without an active company.
Task<std::optional<std::string>> read_company_setting(ports::CredentialVault& vault,
                                                      std::string name);
Task<std::optional<TallyBinding>> load_tally_binding(ports::CredentialVault& vault,
                                                     std::int64_t company_id);
Task<std::optional<TallyBinding>> load_active_binding(ports::CredentialVault& vault);
Task<std::optional<std::int64_t>> bound_company_id(ports::CredentialVault& vault);
Task<std::optional<std::int64_t>> bound_integration_id(ports::CredentialVault& vault);
Task<BindingFields> active_binding_fields(ports::CredentialVault& vault);
// viewed_company_id: none while the firm view is on (any value of `app.practice_view`).
Task<std::optional<std::int64_t>> viewed_company_id(ports::CredentialVault& vault);
// active_company_id_text: the active id in decimal, empty text without one.
Task<std::string> active_company_id_text(ports::CredentialVault& vault);
// read_api_origin: `app.api_origin`, empty text when absent.
Task<std::string> read_api_origin(ports::CredentialVault& vault);

// set_active_company: leaves the firm view, clears the auditor's temporary folder when the
// company changes, writes the id; answers whether the choice was recorded: false when the id
// was not written, or when the firm view flag could not be removed (then nothing else is done).
Task<bool> set_active_company(const AppState& state, std::int64_t company_id);

// clear_tally_binding: deletes integration_id, company_guid and company_name (the first-sync
// marker and the unlinked notice stay).
Task<bool> clear_tally_binding(ports::CredentialVault& vault, std::int64_t company_id);

// is_first_sync_pending: the bound company's `first_sync_pending` holds exactly its own id.
Task<bool> is_first_sync_pending(ports::CredentialVault& vault);

// ensure_machine_id: the stored id, or else this run's id (a version-7 UUID made at the first
// call and kept in `state.link`), written to the vault at every call until it is kept there;
// a write the vault refuses is logged. Every caller of one run gets one id.
Task<std::string> ensure_machine_id(const AppState& state);

// delete_global_link_keys: the six entries of the one-link-per-computer layout; whether every
// deletion was taken.
Task<bool> delete_global_link_keys(ports::CredentialVault& vault);

// migrate_link_keys: the start-up step. Writes `app.api_origin`, then moves the global link
// entries to the linked company's per-company entries, checking each copy by reading it
// back; a copy that does not read back keeps every old entry for the next start.
Task<void> migrate_link_keys(ports::CredentialVault& vault, std::string api_origin);

}  // namespace qx::app
