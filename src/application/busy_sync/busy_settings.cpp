/*
 * Keeps each company's Busy login and link in the credential vault as separate text entries and
 * turns them back into typed records. The loaders answer none when a needed entry is missing or
 * does not parse, so a half-written link reads as no link. Entries are written one by one with
 * nothing that spans them, so saving a login remembers the earlier values and puts them back after
 * a failure. Forgetting goes on past a failed removal and reports at the end whether all went.
 * Ending a link also clears the login, the sync store's memory and the runtime's.
 */
#include "application/busy_sync/busy_settings.hpp"

#include <charconv>
#include <vector>

#include "application/busy_sync/busy_logins.hpp"
#include "application/tally_link/settings.hpp"
#include "common/text/white_space.hpp"
#include "telemetry/log.hpp"

namespace qx::app {

// Loading, saving and forgetting all build their keys here, so they meet on the same entry: 7 and
// "port" give "busy.7.port".
std::string busy_setting_key(std::int64_t company_id, std::string_view field) {
  return "busy." + std::to_string(company_id) + "." + std::string(field);
}

Task<std::optional<std::string>> read_busy_company_setting(ports::CredentialVault& vault,
                                                           std::int64_t company_id,
                                                           std::string_view field) {
  co_return co_await read_vault_text(vault, busy_setting_key(company_id, field));
}

Task<bool> write_busy_company_setting(ports::CredentialVault& vault, std::int64_t company_id,
                                      std::string_view field, std::string value) {
  auto key = busy_setting_key(company_id, field);
  auto done = co_await vault.set(std::move(key), ports::SecretBytes(value.begin(), value.end()));
  // The log names the field and the company but not the value, which may be the password.
  if (!done)
    QX_ERROR("qx_application::busy::settings", "could not save a Busy setting",
             {"error", done.error().display()}, {"field", std::string(field)},
             {"company_id", company_id});
  co_return done.has_value();
}

// A missing port or user gives no login at all, while a missing password still gives one with
// `password` empty; usable_busy_login then turns that one down.
Task<std::optional<SavedBusyLogin>> load_busy_login(ports::CredentialVault& vault,
                                                    std::int64_t company_id) {
  auto port_text = co_await read_busy_company_setting(vault, company_id, "port");
  if (!port_text) co_return std::nullopt;
  std::string_view p = text::trim(*port_text);
  // from_chars takes no plus sign, so one is dropped: "+981" reads as 981, and a lone "+" becomes
  // empty and is refused below.
  if (!p.empty() && p.front() == '+') p.remove_prefix(1);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
  // The number is read into a wider type first, so 65536 is seen and refused here instead of
  // wrapping to 0 in the cast below. The check on `end` refuses "98a", where reading stops at the
  // "a".
  if (p.empty() || ec != std::errc{} || end != p.data() + p.size() || value == 0 || value > 65535)
    co_return std::nullopt;
  auto user = co_await read_busy_company_setting(vault, company_id, "user");
  if (!user) co_return std::nullopt;
  SavedBusyLogin login{static_cast<std::uint16_t>(value), *user, std::nullopt};
  login.password = co_await read_busy_company_setting(vault, company_id, "password");
  co_return login;
}

std::optional<ports::BusyLogin> usable_busy_login(const std::optional<SavedBusyLogin>& saved,
                                                  std::string host) {
  if (!saved || !saved->password || text::is_blank(saved->user)) return std::nullopt;
  return ports::BusyLogin{saved->port, saved->user, *saved->password, std::move(host)};
}

Task<std::optional<BusyLinkRecord>> load_busy_link(ports::CredentialVault& vault,
                                                   std::int64_t company_id) {
  BusyLinkRecord link;
  auto id = co_await read_busy_company_setting(vault, company_id, "integration_id");
  if (!id) co_return std::nullopt;
  std::string_view t = text::trim(*id);
  // from_chars takes a minus sign but not a plus sign.
  if (t.starts_with('+') && !t.substr(1).starts_with('-')) t.remove_prefix(1);
  // "+-12" still has its plus here and fails, rather than being read as -12. "12a" leaves text
  // over, and 9223372036854775808 is one past the largest 64-bit value; both give no link.
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), link.integration_id);
  if (t.empty() || ec != std::errc{} || end != t.data() + t.size()) co_return std::nullopt;
  auto key = co_await read_busy_company_setting(vault, company_id, "company_key");
  if (!key) co_return std::nullopt;
  auto name = co_await read_busy_company_setting(vault, company_id, "company_name");
  if (!name) co_return std::nullopt;
  auto year = co_await read_busy_company_setting(vault, company_id, "year_from");
  if (!year) co_return std::nullopt;
  link.company_key = *key;
  link.company_name = *name;
  link.year_from = *year;
  // These two may be absent without making the link unreadable, unlike the four entries before
  // them.
  link.books_from = co_await read_busy_company_setting(vault, company_id, "books_from");
  link.last_sync_at = co_await read_busy_company_setting(vault, company_id, "last_sync_at");
  co_return link;
}

// The answer covers the removal as well as the write; save_busy_login needs it to know whether its
// undo worked.
Task<bool> set_or_clear_busy_setting(ports::CredentialVault& vault, std::int64_t company_id,
                                     std::string_view field, std::optional<std::string> value) {
  if (value) co_return co_await write_busy_company_setting(vault, company_id, field, *value);
  co_return (co_await vault.remove(busy_setting_key(company_id, field))).has_value();
}

Task<bool> save_busy_login(ports::CredentialVault& vault, std::int64_t company_id,
                           std::uint16_t port, std::string user, std::string password) {
  // What stood before each write, to put back when a later one fails.
  struct Before {
    std::string_view field;
    std::optional<std::string> value;
  };
  std::vector<Before> written;
  auto listed = co_await read_busy_companies(vault);
  // Decides the undo: a company that was listed before this call stays listed even when the save
  // fails.
  const bool was_listed = listed.contains(company_id);
  bool saved = true;
  if (!was_listed) {
    listed.insert(company_id);
    saved = co_await write_busy_companies(vault, listed);
  }
  const std::pair<std::string_view, std::string> fields[] = {
      {"port", std::to_string(port)}, {"user", std::move(user)}, {"password", std::move(password)}};
  // If the write of "user" fails, `written` holds port and user, "password" is not touched, and
  // the undo restores user, then port. If the list itself could not be written, the loop ends
  // before the first field.
  for (const auto& [field, value] : fields) {
    if (!saved) break;
    // The failed write is put back too: a vault may keep in memory what it could not store.
    written.push_back({field, co_await read_busy_company_setting(vault, company_id, field)});
    saved = co_await write_busy_company_setting(vault, company_id, field, value);
  }
  if (saved) co_return true;
  bool restored = true;
  for (auto it = written.rbegin(); it != written.rend(); ++it)
    if (!co_await set_or_clear_busy_setting(vault, company_id, it->field, it->value))
      restored = false;
  if (!was_listed) {
    // The list is read afresh rather than taken from `listed`, so a change made to it during the
    // awaits above is kept.
    auto now = co_await read_busy_companies(vault);
    if (now.erase(company_id) > 0 && !co_await write_busy_companies(vault, now)) restored = false;
  }
  if (!restored)
    QX_WARN("qx_application::busy::link",
            "a Busy login that was not saved could not be put back as it was either",
            {"company_id", company_id});
  co_return false;
}

Task<bool> forget_busy_login(ports::CredentialVault& vault, std::int64_t company_id) {
  bool gone = true;
  // With the password removed first, usable_busy_login refuses what is left even if a later
  // removal fails.
  for (const char* f : {"password", "user", "port"})
    if (!co_await vault.remove(busy_setting_key(company_id, f))) gone = false;
  auto listed = co_await read_busy_companies(vault);
  // For a company that is not listed, erase gives 0, so nothing is written and `gone` stays as it
  // was.
  if (listed.erase(company_id) > 0 && !co_await write_busy_companies(vault, listed)) gone = false;
  if (!gone)
    QX_WARN("qx_application::busy::link", "a Busy login could not be forgotten",
            {"company_id", company_id});
  co_return gone;
}

Task<void> forget_busy_link_memory(ports::CredentialVault& vault, ports::BusySyncStore& store,
                                   std::int64_t company_id, std::int64_t integration_id) {
  // The store looks up a link's memory by company, API origin and integration id, so the origin is
  // read from the vault first.
  const std::string origin = co_await read_api_origin(vault);
  auto forgot = co_await store.forget_link(company_id, origin, integration_id);
  if (!forgot)
    QX_WARN("qx_application::busy::link", "could not forget a Busy link's sync memory",
            {"error", forgot.error().display()}, {"company_id", company_id},
            {"integration_id", integration_id});
}

// The integration id is passed in because its vault entry is the first to go, while the sync
// memory found by it is dropped later. Once that entry is gone, load_busy_link answers none,
// whatever happens to the others.
Task<bool> forget_busy_link(ports::CredentialVault& vault, ports::BusySyncStore& store,
                            Guarded<BusyRuntime>& runtime, std::int64_t company_id,
                            std::int64_t integration_id) {
  bool gone = true;
  for (const char* f :
       {"integration_id", "company_key", "company_name", "year_from", "books_from", "last_sync_at"})
    if (!co_await vault.remove(busy_setting_key(company_id, f))) gone = false;
  if (!gone)
    QX_WARN("qx_application::busy::link", "a Busy link could not be forgotten on this computer",
            {"company_id", company_id}, {"integration_id", integration_id});
  if (!co_await forget_busy_login(vault, company_id)) gone = false;
  co_await forget_busy_link_memory(vault, store, company_id, integration_id);
  // Runs even when a vault removal failed, so the runtime drops the company although the answer is
  // false.
  forget_busy_company(runtime, company_id);
  co_return gone;
}

}  // namespace qx::app
