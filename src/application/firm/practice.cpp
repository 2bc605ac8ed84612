/*
 * Carries out the practice home's commands. Most follow one path: check the input that needs no
 * network, take the token and active firm from enter_firm_frame, make one gateway call and map its
 * error. firm_active and firm_set_active differ in that they check the firm against the user's
 * current seats and store it, which is the id later frames pick up. Switching firm or leaving a
 * company also looks for a running sync first, since that decides whether the selected company is
 * kept. firm_open_tally uses no token and compares the company open in Tally with the bindings
 * kept in the vault.
 */
#include "application/firm/practice.hpp"

#include <algorithm>

#include "application/firm/firm_frame.hpp"
#include "application/session/companies.hpp"
#include "application/session/session_vault.hpp"
#include "application/tally_link/link_status.hpp"
#include "application/tally_link/settings.hpp"
#include "common/race.hpp"
#include "ports/text_helpers.hpp"
#include "telemetry/log.hpp"

namespace qx::app::firm {

namespace keys = session::keys;

namespace {

std::string trimmed(const std::string& s) { return std::string(ports::trim(std::string_view(s))); }

// One entry per firm, so hiding the setup in one firm leaves it showing in another: firm 42 uses
// app.practice_setup_hidden.42.
std::string setup_hidden_key(std::int64_t firm_id) {
  return "app.practice_setup_hidden." + std::to_string(firm_id);
}

}  // namespace

// The values are matched by position, so their order here must follow the order of the fields in
// ArchiveRow.
ArchiveRow archive_row(const ports::FirmArchiveItem& item) {
  return {item.id,      item.resource_type,   item.resource_id, item.name,
          item.summary, item.deleted_by_name, item.deleted_at,  item.purges_at};
}

// Unlike read_active_firm_id, this fetches the seats even when an id is stored, so a firm the user
// no longer has a seat in is replaced here by the one choose_firm picks.
Outcome<FirmHome> firm_active(const AppState& state) {
  auto token = co_await require_token(state);
  if (!token) co_return fail(std::move(token).error());
  auto seats = co_await state.firm->memberships(*token);
  if (!seats) co_return fail(app_error_from_firm(std::move(seats).error()));
  // Points into seats, which therefore must stay alive and unchanged until home has been built
  // from it.
  const ports::FirmMembership* chosen = nullptr;
  if (auto stored = co_await read_stored_firm_id(*state.vault)) {
    for (const auto& s : *seats)
      if (s.ca_firm.id == *stored) {
        chosen = &s;
        break;
      }
  }
  if (!chosen) chosen = choose_firm(*seats);
  if (!chosen) co_return fail(no_firm_seat_error());
  const std::int64_t firm_id = chosen->ca_firm.id;
  // A failed write is ignored: the home can still be shown, and the firm is chosen again on the
  // next call.
  co_await session::write_text(*state.vault, keys::kActiveFirmId, std::to_string(firm_id));

  // Both requests are in flight before either answer is read.
  auto access_read = state.firm->get_access(*token, firm_id);
  auto overview_read = state.firm->get_overview(*token, firm_id);
  auto reads = both(std::move(access_read), std::move(overview_read));
  auto [access, overview] = co_await std::move(reads);
  if (!access) co_return fail(app_error_from_firm(std::move(access).error()));
  // Copies the firm and the seat, because chosen refers to a local vector that ends with this
  // coroutine.
  FirmHome home{chosen->ca_firm, *chosen, std::move(*access), std::nullopt};
  // A Forbidden overview is an expected answer for some seats: the home is returned with overview
  // unset. Any other overview error fails the command, as does any error from the access read.
  if (overview) {
    home.overview = std::move(*overview);
  } else if (overview.error().kind() != ports::FirmError::Kind::Forbidden) {
    co_return fail(app_error_from_firm(std::move(overview).error()));
  }
  co_return home;
}

Outcome<Done> firm_set_active(const AppState& state, std::int64_t firm_id) {
  auto token = co_await require_token(state);
  if (!token) co_return fail(std::move(token).error());
  // Must be read before set_practice_view, which may delete the selected company this lookup
  // starts from.
  const bool syncing = (co_await active_company_running_sync(state)).has_value();
  auto seats = co_await state.firm->memberships(*token);
  if (!seats) co_return fail(app_error_from_firm(std::move(seats).error()));
  // Checked before the write because read_active_firm_id later trusts the stored id without
  // looking at the seats.
  const bool has_seat = std::ranges::any_of(
      *seats, [&](const ports::FirmMembership& m) { return m.ca_firm.id == firm_id; });
  if (!has_seat)
    co_return fail(
        AppError::invalid_input("QX-FIRM-FORBIDDEN", "You do not have a seat in that firm."));
  // Here a failed write is an error, unlike in firm_active, since storing the choice is the whole
  // purpose of the command.
  if (!co_await session::write_text(*state.vault, keys::kActiveFirmId, std::to_string(firm_id)))
    co_return fail(AppError::internal("QX-ACTIVE-PERSIST"));
  // While a sync runs, the flag is set and the company stays selected, so the sync can still be
  // found through it. With no sync, both the flag and the selection are removed. If this step
  // fails, the new firm id is already stored.
  if (!co_await set_practice_view(*state.vault, syncing))
    co_return fail(AppError::internal("QX-ACTIVE-PERSIST"));
  co_return Done{};
}

// Needs neither token nor network call for the firm, since it changes vault entries alone. The
// running sync is read first for the same reason as in firm_set_active.
Outcome<Done> firm_leave_company(const AppState& state) {
  const bool syncing = (co_await active_company_running_sync(state)).has_value();
  if (!co_await set_practice_view(*state.vault, syncing))
    co_return fail(AppError::internal("QX-ACTIVE-PERSIST"));
  co_return Done{};
}

Outcome<std::vector<FirmClientRow>> firm_clients(const AppState& state) {
  auto frame = co_await enter_firm_frame(state);
  if (!frame) co_return fail(std::move(frame).error());
  auto clients = co_await state.firm->clients(frame->token, frame->firm_id);
  if (!clients) co_return fail(app_error_from_firm(std::move(clients).error()));
  // Read once for the whole list, since the origin is the same part of the push scope for each
  // client.
  const std::string origin = co_await read_api_origin(*state.vault);
  std::vector<FirmClientRow> rows;
  rows.reserve(clients->size());
  for (auto& c : *clients) {
    // The strings are moved out of c, so code below uses row and not c.
    FirmClientRow row{c.id,
                      std::move(c.name),
                      std::move(c.schema_name),
                      std::move(c.gst),
                      std::move(c.role),
                      std::move(c.owner_manager),
                      std::move(c.created_at),
                      std::nullopt};
    // A client without a binding keeps tally_link unset, which sets it apart from a linked client
    // that has not synced: that one has a link whose last_result is idle.
    if (auto binding = co_await load_tally_binding(*state.vault, row.id)) {
      auto snap = co_await push_snapshot(state, std::to_string(row.id),
                                         binding->company_guid.value_or(""), origin);
      FirmClientTallyLink link;
      link.tally_company_name = binding->company_name.value_or("");
      link.last_sync_at = snap.last_synced_at;
      link.last_result = snap.state;
      link.last_failed = snap.summary.failed;
      link.last_held = snap.summary.held;
      // A total of zero means there are no counts worth showing, so last_summary stays unset,
      // while last_failed and last_held are still filled in.
      if (snap.summary.total != 0) link.last_summary = snap.summary;
      link.last_finished_at = snap.finished_at;
      row.tally_link = std::move(link);
    }
    rows.push_back(std::move(row));
  }
  co_return rows;
}

Outcome<ports::FirmClient> firm_create_client(const AppState& state, ports::NewCompany input) {
  // Tested before the frame, so a blank name costs no vault read or request. Trimming serves this
  // test alone; the input is passed on as given.
  if (ports::trim(std::string_view(input.name)).empty())
    co_return fail(
        AppError::invalid_input("QX-COMPANY-NAME-REQUIRED", "Company name is required."));
  auto frame = co_await enter_firm_frame(state);
  if (!frame) co_return fail(std::move(frame).error());
  co_return from_port(
      co_await state.firm->create_client(frame->token, frame->firm_id, std::move(input)));
}

Outcome<ports::FirmHealth> firm_client_health(const AppState& state, bool fresh) {
  auto frame = co_await enter_firm_frame(state);
  if (!frame) co_return fail(std::move(frame).error());
  co_return from_port(co_await state.firm->client_health(frame->token, frame->firm_id, fresh));
}

Outcome<ports::ClientHealth> firm_pin_cadence(const AppState& state, std::int64_t company_id,
                                              std::string stream,
                                              std::optional<std::string> cadence) {
  auto frame = co_await enter_firm_frame(state);
  if (!frame) co_return fail(std::move(frame).error());
  // The stream is trimmed, but cadence is handed over untouched, including when it is unset.
  co_return from_port(co_await state.firm->pin_cadence(frame->token, frame->firm_id, company_id,
                                                       trimmed(stream), std::move(cadence)));
}

Outcome<ports::ClientHealth> firm_snooze_action(const AppState& state, std::int64_t company_id,
                                                std::string action_key, std::string until) {
  auto frame = co_await enter_firm_frame(state);
  if (!frame) co_return fail(std::move(frame).error());
  // The until text is trimmed but not parsed here, so a bad value shows up as the gateway's error.
  co_return from_port(co_await state.firm->snooze_action(frame->token, frame->firm_id, company_id,
                                                         trimmed(action_key), trimmed(until)));
}

Outcome<ports::ClientHealth> firm_confirm_empty_months(const AppState& state,
                                                       std::int64_t company_id, std::string stream,
                                                       std::vector<std::string> months) {
  auto frame = co_await enter_firm_frame(state);
  if (!frame) co_return fail(std::move(frame).error());
  // Trims the stream and moves the list of months on as it came.
  co_return from_port(co_await state.firm->confirm_empty_months(
      frame->token, frame->firm_id, company_id, trimmed(stream), std::move(months)));
}

Outcome<ports::ClientHealth> firm_withdraw_empty_month(const AppState& state,
                                                       std::int64_t company_id, std::string stream,
                                                       std::string month) {
  auto frame = co_await enter_firm_frame(state);
  if (!frame) co_return fail(std::move(frame).error());
  co_return from_port(co_await state.firm->withdraw_empty_month(
      frame->token, frame->firm_id, company_id, trimmed(stream), trimmed(month)));
}

// Returns a plain Task because it has no error of its own to report: a Tally that does not answer
// is described by the two flags in the result.
Task<OpenTally> firm_open_tally(const AppState& state,
                                std::vector<session::OpenTallyClient> clients) {
  OpenTally out;
  const OpenTallyCompany open = co_await read_open_tally_company(*state.tally);
  out.tally_reachable = open.answered;
  out.tally_running = open.running;
  // Without an answer there is no open company to compare, so the remaining fields, the sync ones
  // included, keep their defaults.
  if (!open.answered) co_return out;
  std::optional<std::string> open_name;
  std::optional<std::string> open_guid;
  if (open.company) {
    open_name = open.company->name;
    open_guid = open.company->guid;
  }
  out.open_company = open_name;
  // The GUID is reported only together with a name, yet the matching below still uses a GUID that
  // came without one.
  if (open_name && open_guid) out.open_company_guid = open_guid;

  std::vector<session::TallyLinkHere> links;
  // Clients without a binding are left out of links but stay in clients, which is passed along so
  // that they can still be matched by name.
  for (const auto& c : clients) {
    auto b = co_await load_tally_binding(*state.vault, c.id);
    if (b) links.push_back(session::TallyLinkHere{c.id, b->company_guid});
  }
  if (open_name || open_guid) {
    auto match = session::match_open_tally_company(open_guid, open_name, links, clients);
    if (auto* linked = std::get_if<session::OpenTallyLinked>(&match))
      out.linked_client_id = linked->client_id;
    else
      out.name_match_client_ids = std::get<session::OpenTallyNameMatches>(match).client_ids;
  }
  // A GUID that no listed client is linked to may belong to a company outside this list. Say
  // clients holds 1 and 2, and stored company 7 is bound to the open GUID: linked_elsewhere
  // becomes true, though the result does not say that it was 7.
  if (open_guid && !out.linked_client_id) {
    const auto stored = co_await session::read_stored_companies(*state.vault);
    for (const auto& company : stored) {
      // Listed clients were already compared through links, so their bindings are not loaded
      // again.
      if (std::ranges::any_of(clients, [&](const auto& c) { return c.id == company.id; })) continue;
      auto b = co_await load_tally_binding(*state.vault, company.id);
      // A binding without a GUID compares unequal to any string, so it cannot count as a match.
      if (b && b->company_guid == *open_guid) {
        out.linked_elsewhere = true;
        break;
      }
    }
  }
  // Concerns the selected company, which need not be the one open in Tally. Progress is applied
  // out of total, for example 30 of 120.
  if (auto running = co_await active_company_running_sync(state)) {
    out.sync_running_for = running->company_id;
    out.sync_progress = SyncProgress{running->snapshot.applied, running->snapshot.summary.total,
                                     running->snapshot.state};
  }
  co_return out;
}

Outcome<bool> firm_setup_hidden(const AppState& state) {
  auto frame = co_await enter_firm_frame(state);
  if (!frame) co_return fail(std::move(frame).error());
  // Only the presence of the entry counts, not its text, which is why showing the setup again
  // deletes the entry instead of writing another value.
  co_return (co_await read_vault_text(*state.vault, setup_hidden_key(frame->firm_id))).has_value();
}

Outcome<Done> firm_set_setup_hidden(const AppState& state, bool hidden) {
  auto frame = co_await enter_firm_frame(state);
  if (!frame) co_return fail(std::move(frame).error());
  const std::string key = setup_hidden_key(frame->firm_id);
  bool ok = false;
  if (hidden)
    ok = co_await write_vault_text(*state.vault, key, "1");
  else
    ok = co_await delete_vault_entry(*state.vault, key);
  if (!ok) co_return fail(AppError::internal("QX-ACTIVE-PERSIST"));
  co_return Done{};
}

Outcome<ports::GuidedTour> firm_tour(const AppState& state) {
  auto frame = co_await enter_firm_frame(state);
  if (!frame) co_return fail(std::move(frame).error());
  co_return from_port(co_await state.firm->get_guided_tour(frame->token, frame->firm_id));
}

Outcome<ports::GuidedTour> firm_tour_mark_done(const AppState& state, std::string task_id) {
  std::string id = trimmed(task_id);
  // Tested after trimming and before the frame, so a task id of spaces is refused without a vault
  // read. The trimmed id is the one sent.
  if (id.empty())
    co_return fail(AppError::invalid_input("QX-FIRM-TASK-REQUIRED", "Choose a task to mark done."));
  auto frame = co_await enter_firm_frame(state);
  if (!frame) co_return fail(std::move(frame).error());
  co_return from_port(
      co_await state.firm->update_tour_task(frame->token, frame->firm_id, std::move(id), "done"));
}

}  // namespace qx::app::firm
