// The Tally link, active company and masters commands: each reads its arguments by their
// camelCase keys, runs its handler on the application state and answers its record, or the
// handler's AppError as its IPC payload.
#include "application/tally_link/active_company.hpp"
#include "application/tally_link/gate.hpp"
#include "application/tally_link/link_change.hpp"
#include "application/tally_link/link_status.hpp"
#include "application/tally_link/master_commands.hpp"
#include "application/tally_link/unlink.hpp"
#include "common/json/record.hpp"
#include "desktop/host_event_bus.hpp"
#include "desktop/ipc/app_state_call.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "desktop/ipc/tally_records_json.hpp"

namespace qx::desktop::ipc {
// A missing or mistyped argument ends the command before the state is looked up, so nothing
// changes: a companyId of 7.5 is answered as invalid args, expected i64.
Task<void> cmd_tally_set_active_company(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(const auto start_sync, call.args().optional<bool>("startSync"));
  auto state = app_state_of(call);
  if (!state) co_return;
  HostEventBus events(call.host());  // the sync it may start shows its progress
  // An absent startSync counts as false, so a call with only companyId switches the company
  // without asking for a sync.
  answer(call, co_await app::tally_set_active_company(*state, events, company_id,
                                                      start_sync.value_or(false)));
}

Task<void> cmd_tally_active_company(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  auto company = co_await app::tally_active_company(*state);
  // No active company is a normal answer, not an error: it resolves to JSON null, as it does while
  // the firm view hides the company.
  if (!company) co_return call.resolve(nullptr);
  reply_record(call, *company);
}

Task<void> cmd_tally_link_status(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  // The handler gives a plain record, so a failed gate arrives as the record's gate value in a
  // successful answer; tally_check_gate turns the same condition into an error.
  reply_record(call, co_await app::tally_link_status(*state));
}

Task<void> cmd_tally_link_change(CommandCall& call) {
  app::LinkChangeArgs args;
  QX_ARG(args.qx_company_id, call.i64("qxCompanyId"));
  // Names the file the caller believes is open. If Tally has another one open, the handler refuses
  // with QX-TALLY-OPEN-CHANGED rather than link the wrong books.
  QX_ARG(args.expected_tally_guid, call.string("expectedTallyGuid"));
  // Optional at this point, but the handler refuses a moveFile whose reason is blank, with
  // QX-LINK-REASON.
  QX_ARG(args.reason, call.optional_string("reason"));
  QX_ARG(const auto replace, call.args().optional<bool>("replaceTarget"));
  QX_ARG(const auto move, call.args().optional<bool>("moveFile"));
  // Both flags permit deleting an existing link on the server, so leaving one out must mean false:
  // the caller then gets QX-INT-OCCUPIED or QX-TALLY-FILE-LINKED and can ask the user first.
  args.replace_target = replace.value_or(false);
  args.move_file = move.value_or(false);
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::tally_link_change(*state, std::move(args)));
}

Task<void> cmd_tally_unlink(CommandCall& call) {
  // Required, with no default, because the two scopes differ in reach: this_computer forgets the
  // link here, everyone also deletes it on the server. "Everyone" or 1 is refused before anything
  // is unlinked.
  QX_ARG(const auto scope, call.args().required<app::UnlinkScope>("scope"));
  QX_ARG(auto reason, call.optional_string("reason"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::tally_unlink(*state, scope, std::move(reason)));
}

Task<void> cmd_tally_connection(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  reply_record(call, co_await app::tally_connection(*state));
}

Task<void> cmd_tally_diagnostics(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  // Asks the Tally client directly, with no application handler between. A closed Tally still
  // gives a record, with the failed steps marked ok false.
  reply_record(call, co_await state->tally->probe());
}

Task<void> cmd_tally_check_gate(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  // A passing gate resolves to null; a mismatch, for example, rejects with QX-GATE-MISMATCH.
  answer(call, co_await app::tally_check_gate(*state));
}

Task<void> cmd_tally_heartbeat(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  // More than a ping: when the server has dropped the link, the handler also forgets it here and
  // answers QX-INT-UNLINKED. With nothing bound it sends nothing and answers null.
  answer(call, co_await app::tally_heartbeat(*state));
}

Task<void> cmd_tally_open_company_profile(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  auto profile = co_await app::tally_open_company_profile(*state);
  // A closed Tally ends here too, as null with a successful status.
  if (!profile) co_return call.resolve(nullptr);
  reply_record(call, *profile);
}

Task<void> cmd_tally_books_from(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::tally_books_from(*state));
}

Task<void> cmd_tally_ledgers(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::tally_ledgers(*state));
}

Task<void> cmd_tally_ledger_groups(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::tally_ledger_groups(*state));
}

Task<void> cmd_tally_stock_places(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::tally_stock_places(*state));
}

Task<void> cmd_tally_create_ledger(CommandCall& call) {
  // Not const, unlike the plain values above, so that the strings can be moved into the handler.
  QX_ARG(auto name, call.string("name"));
  QX_ARG(auto group, call.string("group"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::tally_create_ledger(*state, std::move(name), std::move(group)));
}

Task<void> cmd_tally_create_cost_centre(CommandCall& call) {
  QX_ARG(auto name, call.string("name"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::tally_create_cost_centre(*state, std::move(name)));
}

}  // namespace qx::desktop::ipc
