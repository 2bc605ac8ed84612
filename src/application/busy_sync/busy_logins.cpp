/*
 * Keeps the list of companies with a saved Busy login as a JSON array in the credential vault,
 * recognises the entry names of those logins, and clears the Busy runtime at sign-out. Reading
 * turns every failure into an empty set, while writing logs a failure and returns false.
 */
#include "application/busy_sync/busy_logins.hpp"

#include <vector>

#include "application/busy_sync/busy_caches.hpp"
#include "common/json/record.hpp"
#include "telemetry/log.hpp"

namespace qx::app {

Task<std::set<std::int64_t>> read_busy_companies(ports::CredentialVault& vault) {
  auto got = co_await vault.get(std::string(kBusyCompaniesKey));
  if (!got) co_return std::set<std::int64_t>{};
  const std::string text(got->begin(), got->end());
  auto ids = json::read_text<std::vector<std::int64_t>>(text);
  if (!ids) co_return std::set<std::int64_t>{};
  co_return std::set<std::int64_t>(ids->begin(), ids->end());
}

Task<bool> write_busy_companies(ports::CredentialVault& vault, const std::set<std::int64_t>& ids) {
  std::string list = "[";
  // The list holds just the bracket before the first id, so a length above one means a comma is
  // due.
  for (auto id : ids) list += (list.size() > 1 ? "," : "") + std::to_string(id);
  list += "]";
  auto written = co_await vault.set(std::string(kBusyCompaniesKey),
                                    ports::SecretBytes(list.begin(), list.end()));
  if (!written)
    QX_ERROR("qx_application::busy::settings",
             "could not save the list of companies with a Busy login",
             {"error", written.error().display()});
  co_return written.has_value();
}

bool is_busy_login_entry(std::string_view name) {
  constexpr std::string_view kPrefix = "busy.";
  if (!name.starts_with(kPrefix)) return false;
  name.remove_prefix(kPrefix.size());
  // For "busy.7.user" the id is "7" and the field "user". The key "busy.companies" has no second
  // dot and is therefore not taken for a login.
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view id = name.substr(0, dot);
  const std::string_view field = name.substr(dot + 1);
  if (field != "user" && field != "password") return false;
  // Ids are signed, so one leading minus is accepted, but a minus with no digits after it is not.
  if (id.starts_with('-')) id.remove_prefix(1);
  if (id.empty()) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

void reset_busy_runtime(Guarded<BusyRuntime>& runtime) {
  // The running sync is told to stop before anything else of the sign-out happens.
  BusyCancelPtr cancel = runtime.with([](BusyRuntime& r) -> BusyCancelPtr {
    // The cancel handle is copied out before `running` is reset, and fired after the block has
    // ended.
    ++r.generation;
    BusyCancelPtr c = r.running ? r.running->cancel : nullptr;
    r.running.reset();
    r.finished.clear();
    r.heartbeat_times.clear();
    r.tally_linked.clear();
    r.refused_logins.clear();
    return c;
  });
  forget_busy_caches(runtime);
  if (cancel) cancel->fire();
}

}  // namespace qx::app
