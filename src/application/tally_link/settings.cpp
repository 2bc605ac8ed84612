#include "application/tally_link/settings.hpp"

#include <array>
#include <charconv>

#include "application/auditor/temp_dir.hpp"
#include "application/tally_link/link_runtime.hpp"
#include "common/text/utf8.hpp"
#include "common/uuid.hpp"
#include "ports/text_helpers.hpp"
#include "telemetry/log.hpp"

namespace qx::app {
namespace {

constexpr std::string_view kTelemetry = "qx_telemetry";
constexpr std::string_view kTarget = "qx_application::tally_link";

ports::SecretBytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The old layout's fields, in the order they are copied; `tally.qx_company_id` names the
// company and is not copied. The integration id goes last: its per-company entry is what marks
// the move as done, so a copy that fails before it leaves the next start to try again rather
// than delete old entries that were never copied.
constexpr std::array<std::string_view, 5> kGlobalFields = {
    "company_guid", "company_name", "first_sync_pending", "unlinked_notice", "integration_id"};
constexpr std::string_view kGlobalCompanyKey = "tally.qx_company_id";

}  // namespace

std::optional<TallyBinding> BindingFields::binding() const {
  if (!company_id || !integration_id) return std::nullopt;
  return TallyBinding{*company_id, *integration_id, company_guid, company_name};
}

std::optional<std::int64_t> parse_vault_id(std::string_view text) {
  std::string_view s = ports::trim(text);
  const bool plus = !s.empty() && s.front() == '+';
  if (plus) s.remove_prefix(1);
  const std::string_view digits = !plus && !s.empty() && s.front() == '-' ? s.substr(1) : s;
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::string tally_company_key(std::int64_t company_id, std::string_view name) {
  std::string key = "tally.";
  key += std::to_string(company_id);
  key += '.';
  key += name;
  return key;
}

Task<std::optional<std::string>> read_vault_text(ports::CredentialVault& vault, std::string key) {
  auto got = co_await vault.get(std::move(key));
  if (!got) co_return std::nullopt;
  std::string text(got->begin(), got->end());
  if (!text::is_valid_utf8(text)) co_return std::nullopt;
  co_return text;
}

Task<bool> write_vault_text(ports::CredentialVault& vault, std::string key, std::string value) {
  auto done = co_await vault.set(std::move(key), bytes_of(value));
  co_return done.has_value();
}

Task<bool> delete_vault_entry(ports::CredentialVault& vault, std::string key) {
  auto done = co_await vault.remove(std::move(key));
  co_return done.has_value();
}

Task<std::optional<std::int64_t>> read_active_company_id(ports::CredentialVault& vault) {
  auto text = co_await read_vault_text(vault, std::string(kActiveCompanyKey));
  if (!text) co_return std::nullopt;
  co_return parse_vault_id(*text);
}

Task<std::optional<std::string>> read_company_setting(ports::CredentialVault& vault,
                                                      std::string name) {
  auto company = co_await read_active_company_id(vault);
  if (!company) co_return std::nullopt;
  co_return co_await read_vault_text(vault, tally_company_key(*company, name));
}

Task<std::optional<TallyBinding>> load_tally_binding(ports::CredentialVault& vault,
                                                     std::int64_t company_id) {
  auto id_text = co_await read_vault_text(vault, tally_company_key(company_id, "integration_id"));
  if (!id_text) co_return std::nullopt;
  auto integration = parse_vault_id(*id_text);
  if (!integration) co_return std::nullopt;
  TallyBinding b{company_id, *integration, std::nullopt, std::nullopt};
  b.company_guid = co_await read_vault_text(vault, tally_company_key(company_id, "company_guid"));
  b.company_name = co_await read_vault_text(vault, tally_company_key(company_id, "company_name"));
  co_return b;
}

Task<std::optional<TallyBinding>> load_active_binding(ports::CredentialVault& vault) {
  auto company = co_await read_active_company_id(vault);
  if (!company) co_return std::nullopt;
  co_return co_await load_tally_binding(vault, *company);
}

Task<std::optional<std::int64_t>> bound_company_id(ports::CredentialVault& vault) {
  auto b = co_await load_active_binding(vault);
  if (!b) co_return std::nullopt;
  co_return b->company_id;
}

Task<std::optional<std::int64_t>> bound_integration_id(ports::CredentialVault& vault) {
  auto b = co_await load_active_binding(vault);
  if (!b) co_return std::nullopt;
  co_return b->integration_id;
}

Task<BindingFields> active_binding_fields(ports::CredentialVault& vault) {
  auto b = co_await load_active_binding(vault);
  if (!b) co_return BindingFields{};
  co_return BindingFields{b->company_id, b->integration_id, b->company_guid, b->company_name};
}

Task<std::optional<std::int64_t>> viewed_company_id(ports::CredentialVault& vault) {
  auto practice = co_await vault.get(std::string(kPracticeViewKey));
  if (practice) co_return std::nullopt;
  co_return co_await read_active_company_id(vault);
}

Task<std::string> active_company_id_text(ports::CredentialVault& vault) {
  auto company = co_await read_active_company_id(vault);
  co_return company ? std::to_string(*company) : std::string();
}

Task<std::string> read_api_origin(ports::CredentialVault& vault) {
  auto origin = co_await read_vault_text(vault, std::string(kApiOriginKey));
  co_return origin.value_or(std::string());
}

Task<bool> set_active_company(const AppState& state, std::int64_t company_id) {
  auto& vault = *state.vault;
  // A firm view flag left behind would hide the company just chosen, so the choice is not
  // recorded while the flag stays. A vault that cannot write at all refuses the removal even
  // of an absent entry: only a flag that is still there counts.
  if (!co_await delete_vault_entry(vault, std::string(kPracticeViewKey))) {
    auto left = co_await vault.contains(std::string(kPracticeViewKey));
    if (!left || *left) {
      QX_WARN(kTarget, "the firm view could not be left; the company choice is not recorded",
              {"qx_company_id", company_id});
      co_return false;
    }
  }
  auto current = co_await read_active_company_id(vault);
  // No attachment of one company may linger into another's session.
  if (!current || *current != company_id) clear_auditor_temp_dir();
  const bool written =
      co_await write_vault_text(vault, std::string(kActiveCompanyKey), std::to_string(company_id));
  // The push worker follows the active company: its next pass looks at this one's queue.
  if (written && state.link) state.link->worker_wake.ring();
  co_return written;
}

Task<bool> clear_tally_binding(ports::CredentialVault& vault, std::int64_t company_id) {
  bool cleared = true;
  for (std::string_view field : {"integration_id", "company_guid", "company_name"})
    if (!co_await delete_vault_entry(vault, tally_company_key(company_id, field))) cleared = false;
  co_return cleared;
}

Task<bool> is_first_sync_pending(ports::CredentialVault& vault) {
  auto company = co_await bound_company_id(vault);
  if (!company) co_return false;
  auto marker = co_await read_vault_text(vault, tally_company_key(*company, "first_sync_pending"));
  if (!marker) co_return false;
  co_return ports::trim(*marker) == std::to_string(*company);
}

Task<std::string> ensure_machine_id(const AppState& state) {
  auto& vault = *state.vault;
  auto stored = co_await read_vault_text(vault, std::string(kMachineIdKey));
  if (stored) co_return *stored;
  // One id for the whole run, made once even when callers ask at the same moment; it is
  // written again at every call until the vault keeps it.
  const std::string id = state.link->machine_id.with([](std::optional<std::string>& made) {
    if (!made) made = Uuid::new_v7().to_string();
    return *made;
  });
  if (!co_await write_vault_text(vault, std::string(kMachineIdKey), id))
    QX_WARN(kTarget,
            "this computer's machine id could not be saved; this run keeps sending it and saves "
            "it at its next use");
  co_return id;
}

Task<bool> delete_global_link_keys(ports::CredentialVault& vault) {
  bool deleted = true;
  for (std::string_view key :
       {"tally.integration_id", "tally.company_guid", "tally.company_name", "tally.qx_company_id",
        "tally.first_sync_pending", "tally.unlinked_notice"})
    if (!co_await delete_vault_entry(vault, std::string(key))) deleted = false;
  co_return deleted;
}

Task<void> migrate_link_keys(ports::CredentialVault& vault, std::string api_origin) {
  // Local push and Busy records are scoped by this origin; one that is not written leaves the
  // last start's in place until the next start writes it.
  if (!co_await write_vault_text(vault, std::string(kApiOriginKey), api_origin))
    QX_WARN(kTarget, "the API origin could not be saved; the next start writes it",
            {"api_origin", api_origin});
  auto company_text = co_await read_vault_text(vault, std::string(kGlobalCompanyKey));
  if (!company_text) co_return;
  auto company = parse_vault_id(*company_text);
  if (!company) co_return;

  auto existing = co_await vault.get(tally_company_key(*company, "integration_id"));
  const bool already_moved = existing.has_value();
  if (!already_moved) {
    for (std::string_view field : kGlobalFields) {
      auto value = co_await read_vault_text(vault, "tally." + std::string(field));
      if (!value) continue;
      const std::string key = tally_company_key(*company, field);
      co_await write_vault_text(vault, key, *value);
      auto back = co_await read_vault_text(vault, key);
      if (!back || *back != *value) {
        // The next start tries again from the untouched old entries.
        QX_ERROR(kTarget,
                 "could not copy the Tally link to its per-company key; keeping the old keys",
                 {"qx_company_id", *company}, {"field", std::string(field)});
        co_return;
      }
    }
    auto active = co_await read_active_company_id(vault);
    if (!active &&
        !co_await write_vault_text(vault, std::string(kActiveCompanyKey), std::to_string(*company)))
      QX_WARN(kTarget, "the moved Tally link's company could not be made the active one",
              {"qx_company_id", *company});
  }
  // While `tally.qx_company_id` stays the next start deletes them again; nothing else reads
  // the others.
  if (!co_await delete_global_link_keys(vault))
    QX_WARN(kTarget, "some old Tally link entries could not be deleted",
            {"qx_company_id", *company});
  if (!already_moved)
    QX_INFO(kTelemetry, "Tally link moved to per-company vault keys",
            {"event", "link_keys_migrated"}, {"qx_company_id", *company});
}

}  // namespace qx::app
