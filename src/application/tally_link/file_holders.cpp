/*
 * Merges two sources into one list of companies that hold a Tally GUID: the bindings in this
 * computer's vault, read on every call, and the integrations service's answer, which may come from
 * a one-entry cache in `state.link`. Local entries go in first and win when both sources name the
 * same integration. Only the service's half is cached, so a link made or forgotten on this
 * computer shows at once.
 */
#include "application/tally_link/file_holders.hpp"

#include <algorithm>
#include <chrono>

#include "application/tally_link/settings.hpp"

namespace qx::app {
namespace {

constexpr auto kFreshFor = std::chrono::seconds(45);

}  // namespace

Task<Result<std::vector<FileHolder>, ports::IntegrationsError>> find_file_holders(
    const AppState& state, const std::vector<ports::AuthCompany>& companies, std::int64_t left_out,
    std::string guid, bool fresh) {
  std::vector<FileHolder> holders;
  for (const auto& company : companies) {
    if (company.id == left_out) continue;
    auto binding = co_await load_tally_binding(*state.vault, company.id);
    if (binding && binding->company_guid == guid)
      holders.push_back({company.id, binding->integration_id, binding->company_name});
  }

  std::optional<std::vector<FileHolder>> served;
  if (!fresh) {
    const auto now = std::chrono::steady_clock::now();
    served = state.link->file_holders.with([&](const std::optional<KeptFileHolders>& kept) {
      std::optional<std::vector<FileHolder>> hit;
      // A clock that went backwards counts as fresh.
      if (kept && kept->guid == guid && kept->left_out_company == left_out &&
          (now < kept->fetched_at || now - kept->fetched_at < kFreshFor))
        hit = kept->holders;
      return hit;
    });
  }
  if (!served) {
    auto asked = co_await state.integrations->file_holders(left_out, guid);
    // A failed call leaves the kept answer as it was, and the local holders found above are not
    // returned either.
    if (!asked) co_return fail(std::move(asked).error());
    state.link->file_holders.with([&](std::optional<KeptFileHolders>& kept) {
      kept = KeptFileHolders{guid, left_out, *asked, std::chrono::steady_clock::now()};
    });
    served = std::move(*asked);
  }

  // `holders` grows as the loop runs, so an integration the service names twice is added once. A
  // holder without a company id differs from `left_out` and is kept.
  for (auto& h : *served) {
    const bool listed = std::any_of(holders.begin(), holders.end(), [&](const FileHolder& x) {
      return x.integration_id == h.integration_id;
    });
    if (listed || h.company_id == left_out) continue;
    holders.push_back(std::move(h));
  }
  co_return holders;
}

void clear_file_holders_cache(const AppState& state) {
  state.link->file_holders.with([](std::optional<KeptFileHolders>& kept) { kept.reset(); });
}

}  // namespace qx::app
