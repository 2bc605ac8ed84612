// The Busy settings of a company on this computer: the vault entries "busy.{company_id}.{field}"
// of its saved login (port, user, password) and of its link (integration id, company key and
// name, financial year, books-from date, last sync time), and their forgetting.
//
//   auto login = co_await load_busy_login(*vault, 7);   // none unless port, user and password
//   auto link = co_await load_busy_link(*vault, 7);      // none unless integration_id and co.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "application/busy_sync/busy_runtime.hpp"
#include "common/task.hpp"
#include "ports/busy_client.hpp"
#include "ports/busy_sync_store.hpp"
#include "ports/credential_vault.hpp"

namespace qx::app {

std::string busy_setting_key(std::int64_t company_id, std::string_view field);
Task<std::optional<std::string>> read_busy_company_setting(ports::CredentialVault& vault,
                                                           std::int64_t company_id,
                                                           std::string_view field);
// write_busy_company_setting: whether the vault took it (a failure is logged).
Task<bool> write_busy_company_setting(ports::CredentialVault& vault, std::int64_t company_id,
                                      std::string_view field, std::string value);

// set_or_clear_busy_setting: writes a value, or deletes the entry (outcome ignored) for none.
Task<bool> set_or_clear_busy_setting(ports::CredentialVault& vault, std::int64_t company_id,
                                     std::string_view field, std::optional<std::string> value);

// SavedBusyLogin: the saved login; `password` is none when its entry is missing or unreadable.
struct SavedBusyLogin {
  std::uint16_t port = 0;
  std::string user;
  std::optional<std::string> password;
};
Task<std::optional<SavedBusyLogin>> load_busy_login(ports::CredentialVault& vault,
                                                    std::int64_t company_id);
// usable_busy_login: the login a read may send to Busy: a port, a user and a password. A
// login saved only in part (its password entry missing) is never sent.
std::optional<ports::BusyLogin> usable_busy_login(const std::optional<SavedBusyLogin>& saved,
                                                  std::string host);

struct BusyLinkRecord {
  std::int64_t integration_id = 0;
  std::string company_key;
  std::string company_name;
  std::string year_from;
  std::optional<std::string> books_from;
  std::optional<std::string> last_sync_at;
};
Task<std::optional<BusyLinkRecord>> load_busy_link(ports::CredentialVault& vault,
                                                   std::int64_t company_id);

// save_busy_login: the company joins "busy.companies" and its port, user and password are
// written, in that order. The login is saved whole or not at all: when a write fails, the
// entries written before it are put back as they were (the old login stays) and the answer is
// false.
Task<bool> save_busy_login(ports::CredentialVault& vault, std::int64_t company_id,
                           std::uint16_t port, std::string user, std::string password);

// forget_busy_login: the password, user and port entries, and the company leaves
// "busy.companies" (written back only when it was listed); whether the vault took every change
// (each is tried, also after one failed).
Task<bool> forget_busy_login(ports::CredentialVault& vault, std::int64_t company_id);

// forget_busy_link_memory: drops what the sync store remembers of one link of the company; a
// failure is only logged (the next link starts the memory afresh).
Task<void> forget_busy_link_memory(ports::CredentialVault& vault, ports::BusySyncStore& store,
                                   std::int64_t company_id, std::int64_t integration_id);

// forget_busy_link: the six link entries, the saved login, the sync memory of the link and
// what the runtime remembers of the company; whether the vault took every change (the sync
// memory's failure is only logged: the next link starts it afresh).
Task<bool> forget_busy_link(ports::CredentialVault& vault, ports::BusySyncStore& store,
                            Guarded<BusyRuntime>& runtime, std::int64_t company_id,
                            std::int64_t integration_id);

}  // namespace qx::app
