#include "application/tally_link/link_status.hpp"

#include <algorithm>
#include <chrono>

#include "application/tally_link/account_view.hpp"
#include "application/tally_link/file_holders.hpp"
#include "application/tally_link/gate.hpp"
#include "application/tally_link/push_state_view.hpp"
#include "application/tally_link/settings.hpp"
#include "application/uploads/posting_state.hpp"
#include "ports/naming_rules.hpp"
#include "ports/text_helpers.hpp"

namespace qx::app {
namespace {

constexpr auto kKeptFor = std::chrono::seconds(15);

bool manages(const std::vector<ports::AuthCompany>& companies, std::optional<std::int64_t> id) {
  if (!id) return false;
  const auto* c = find_company(companies, *id);
  return c && ports::is_company_owner_or_admin(*c);
}

}  // namespace

Task<OpenTallyCompany> read_open_tally_company(ports::TallyGateway& tally) {
  OpenTallyCompany open;
  auto current = co_await tally.current_company();
  if (current) {
    open.answered = true;
    open.running = true;
    open.company = std::move(*current);
    co_return open;
  }
  if (current.error().is_time_out()) {
    // The port took the request: something runs there, and it is not answering.
    open.silent = true;
    open.running = true;
    co_return open;
  }
  open.running = co_await tally.is_tally_running();
  co_return open;
}

Task<LinkStatus> probe_link_status(const AppState& state) {
  auto& vault = *state.vault;
  LinkStatus s;
  s.bound_company_guid = co_await read_company_setting(vault, "company_guid");
  s.bound_company_name = co_await read_company_setting(vault, "company_name");
  s.integration_id = co_await bound_integration_id(vault);
  s.bound_qx_company_id = co_await bound_company_id(vault);
  s.bound = s.bound_company_guid.has_value() && s.integration_id.has_value();
  auto open = co_await read_open_tally_company(*state.tally);
  s.tally_reachable = open.answered;
  s.tally_running = open.running;
  if (open.company) {
    s.open_company = open.company->name;
    s.open_company_guid = open.company->guid;
  }
  auto gate = gate_status(s.bound, s.bound_company_guid, open.answered, open.company, open.silent);
  s.gate = gate.state;
  s.message = std::move(gate.message);
  co_return s;
}

Task<LinkStatus> build_link_status(const AppState& state,
                                   const std::vector<ports::AuthCompany>& companies) {
  auto& vault = *state.vault;
  LinkStatus s = co_await probe_link_status(state);
  const auto active = co_await read_active_company_id(vault);
  if (active) {
    if (const auto* c = find_company(companies, *active))
      s.role_can_change_link = ports::is_company_owner_or_admin(*c);
    s.unlinked_notice = co_await save_unsaved_forget(state, *active);
    if (!s.unlinked_notice)
      s.unlinked_notice =
          co_await read_vault_text(vault, tally_company_key(*active, "unlinked_notice"));
  }

  if (s.bound_qx_company_id && s.bound_company_guid) {
    const Json snap =
        co_await company_push_state(state, *s.bound_qx_company_id, s.bound_company_guid);
    LinkedCompanySync sync = linked_company_sync(snap);
    sync.first_sync_pending = co_await is_first_sync_pending(vault);
    s.linked_company_sync = std::move(sync);
  }

  if (active && s.open_company_guid) {
    auto holders =
        co_await find_file_holders(state, companies, *active, *s.open_company_guid, false);
    if (holders && !holders->empty()) {
      const auto& first = holders->front();
      OpenFileHolder h;
      if (first.company_id) {
        if (const auto* c = find_company(companies, *first.company_id)) {
          h.qx_company_id = c->id;
          h.qx_company_name = c->name;
        }
      }
      h.tally_company_name = first.tally_company_name;
      h.can_move = manages(companies, active) &&
                   std::all_of(holders->begin(), holders->end(), [&](const FileHolder& x) {
                     return manages(companies, x.company_id);
                   });
      h.shared_with_selected =
          s.bound && s.bound_qx_company_id == active && s.bound_company_guid == s.open_company_guid;
      s.open_file_holder = std::move(h);
    }
  }
  co_return s;
}

Task<LinkStatus> tally_link_status(const AppState& state) {
  if (tally_busy_with_uploads(state))
    if (auto kept = cached_link_status(state)) co_return std::move(*kept);
  auto companies = co_await read_stored_companies(*state.vault);
  LinkStatus s = co_await build_link_status(state, companies);
  cache_link_status(state, s);
  co_return s;
}

void cache_link_status(const AppState& state, const LinkStatus& status) {
  const auto now = state.clock->now();
  state.link->link_status.with([&](std::optional<Kept<LinkStatus>>& kept) {
    kept = Kept<LinkStatus>{status, now};
  });
}

std::optional<LinkStatus> cached_link_status(const AppState& state) {
  const auto now = state.clock->now();
  return state.link->link_status.with([&](const std::optional<Kept<LinkStatus>>& kept) {
    std::optional<LinkStatus> hit;
    if (kept && now >= kept->kept_at && now - kept->kept_at < kKeptFor) hit = kept->value;
    return hit;
  });
}

bool tally_busy_with_uploads(const AppState& state) {
  return link_sweep_pending(*state.posting) || posted_recently(*state.posting, state.clock->now());
}

void renew_tally_answers(const AppState& state) {
  const auto now = state.clock->now();
  state.link->link_status.with([&](std::optional<Kept<LinkStatus>>& kept) {
    if (kept) kept->kept_at = now;
  });
  state.link->connection.with([&](std::optional<Kept<ConnectionStatus>>& kept) {
    if (kept) kept->kept_at = now;
  });
}

}  // namespace qx::app
