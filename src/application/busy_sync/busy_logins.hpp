// The saved Busy logins of this computer: the list `busy.companies` of the companies that have
// one, and the `busy.{company_id}.user` / `.password` entries it points to.
//
//   std::set<std::int64_t> ids = co_await read_busy_companies(*state->vault);
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "application/busy_sync/busy_runtime.hpp"
#include "common/guarded.hpp"
#include "common/task.hpp"
#include "ports/credential_vault.hpp"

namespace qx::app {

inline constexpr std::string_view kBusyCompaniesKey = "busy.companies";

// read_busy_companies: the ids in "busy.companies"; empty when the entry is absent, unreadable
// or anything but a JSON array of signed 64-bit integers (white space allowed around it).
Task<std::set<std::int64_t>> read_busy_companies(ports::CredentialVault& vault);

// write_busy_companies: the ids ascending as a compact JSON array ("[7,19]", "[]"); whether
// the vault took it (a failure is logged).
Task<bool> write_busy_companies(ports::CredentialVault& vault, const std::set<std::int64_t>& ids);

// is_busy_login_entry: "busy.{company_id}.user" or "busy.{company_id}.password" for a decimal
// company id: the entries that hold a saved Busy login.
bool is_busy_login_entry(std::string_view name);

// reset_busy_runtime: a new generation, so results made across the reset are not kept.
void reset_busy_runtime(Guarded<BusyRuntime>& runtime);

}  // namespace qx::app
