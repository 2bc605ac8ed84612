/*
 * Resolves what firm commands need before they call the gateway, and reads the selected company's
 * sync state. enter_firm_frame chains require_token and read_active_firm_id, so a missing token
 * ends the chain before any request for seats. active_company_running_sync builds a push scope
 * from vault entries and passes it through push_snapshot, which turns loosely typed JSON into a
 * struct.
 */
#include "application/firm/firm_frame.hpp"

#include "application/push/push_snapshot.hpp"
#include "application/session/session_vault.hpp"
#include "application/tally_link/settings.hpp"
#include "common/json/record.hpp"

namespace qx::app::firm {

namespace keys = session::keys;

Task<std::optional<std::int64_t>> read_stored_firm_id(ports::CredentialVault& vault) {
  return session::read_id(vault, keys::kActiveFirmId);
}

// The result points into seats, so the vector must outlive it. With seats A (cannot manage), B and
// C (both can), B is chosen.
const ports::FirmMembership* choose_firm(const std::vector<ports::FirmMembership>& seats) {
  for (const auto& s : seats)
    if (s.can_manage_firm) return &s;
  return seats.empty() ? nullptr : &seats.front();
}

Task<Result<std::int64_t, AppError>> read_active_firm_id(const AppState& state,
                                                         const std::string& token) {
  // A stored id answers without a network call; the seats are fetched only when there is none.
  if (auto stored = co_await read_stored_firm_id(*state.vault)) co_return *stored;
  auto seats = co_await state.firm->memberships(token);
  if (!seats) co_return fail(app_error_from_firm(std::move(seats).error()));
  const auto* chosen = choose_firm(*seats);
  if (!chosen) co_return fail(no_firm_seat_error());
  const std::int64_t id = chosen->ca_firm.id;
  // The outcome is dropped on purpose: the id is valid for this call, and if it was not stored the
  // next call works it out again.
  co_await session::write_text(*state.vault, keys::kActiveFirmId, std::to_string(id));
  co_return id;
}

Task<bool> set_practice_view(ports::CredentialVault& vault, bool on) {
  if (on) co_return co_await session::write_text(vault, keys::kPracticeView, "1");
  bool left = true;
  // The loop goes on after a failed removal, so a stuck flag doesn't keep the selected company
  // from being deleted.
  for (std::string_view key : {keys::kPracticeView, keys::kActiveCompanyId}) {
    if (co_await session::remove_entry(vault, key)) continue;
    // A vault that cannot write refuses the removal of an absent entry too: only an entry
    // that is still there counts.
    auto there = co_await vault.contains(std::string(key));
    // When even the presence of the entry cannot be read, it counts as still there.
    if (!there || *there) left = false;
  }
  co_return left;
}

Task<PushSnapshot> push_snapshot(const AppState& state, std::string company_id,
                                 std::string tally_company_guid, std::string api_origin) {
  ports::PushScope scope{std::move(company_id), std::move(api_origin),
                         std::move(tally_company_guid)};
  const Json full = co_await push::push_state(*state.push_store, std::move(scope));
  PushSnapshot snap;
  // A field of the wrong type is treated like an absent one, so odd stored data gives defaults and
  // not an exception.
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = full.find(key);
    if (it == full.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  snap.state = text("state").value_or("idle");
  snap.last_synced_at = text("last_synced_at");
  snap.finished_at = text("finished_at");
  // A summary that cannot be read leaves the default one in place and doesn't spoil the rest of
  // the snapshot.
  if (auto it = full.find("summary"); it != full.end())
    if (auto summary = json::read_text<push::RunSummary>(it->dump()))
      snap.summary = std::move(*summary);
  if (auto it = full.find("applied"); it != full.end() && it->is_number_unsigned())
    snap.applied = it->get<std::uint64_t>();
  co_return snap;
}

Task<std::optional<RunningSync>> active_company_running_sync(const AppState& state) {
  const std::string id_text = co_await active_company_id_text(*state.vault);
  if (id_text.empty()) co_return std::nullopt;
  auto guid = co_await read_company_setting(*state.vault, "company_guid");
  if (!guid) co_return std::nullopt;
  std::string origin = co_await read_api_origin(*state.vault);
  auto snap = co_await push_snapshot(state, id_text, *guid, std::move(origin));
  // The push scope takes the id as text, while RunningSync needs a number; an id that does not
  // parse gives none even if its session is running.
  const auto id = session::parse_id(id_text);
  if (snap.state != "running" || !id) co_return std::nullopt;
  co_return RunningSync{*id, std::move(snap)};
}

Task<Result<std::string, AppError>> require_token(const AppState& state) {
  auto token = co_await session::read_access_token(*state.vault);
  if (!token) co_return fail(AppError::unauthenticated("QX-AUTH-401"));
  co_return std::move(*token);
}

Task<Result<FirmFrame, AppError>> enter_firm_frame(const AppState& state) {
  auto token = co_await require_token(state);
  if (!token) co_return fail(std::move(token).error());
  auto firm_id = co_await read_active_firm_id(state, *token);
  if (!firm_id) co_return fail(std::move(firm_id).error());
  co_return FirmFrame{std::move(*token), *firm_id};
}

}  // namespace qx::app::firm
