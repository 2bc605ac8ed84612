/*
 * Sends the firm's settings requests to the cloud gateway held in the app state and turns its
 * answers into application results. Most functions are one macro expansion: it awaits the frame,
 * returns the frame's error unchanged if that fails, and otherwise awaits the gateway and maps the
 * outcome through from_port. Checks on the input stand before the macro, so a refusal costs no
 * call. The archive list and the own-profile update spell out their steps because they differ from
 * that pattern.
 */
#include "application/firm/settings.hpp"

#include "application/firm/firm_frame.hpp"
#include "ports/text_helpers.hpp"

namespace qx::app::firm {

// One frame and one port call: FIRM_CALL(op, args...) after the token and firm id.
#define QX_FIRM_CALL(op, ...)                           \
  auto frame = co_await enter_firm_frame(state);        \
  if (!frame) co_return fail(std::move(frame).error()); \
  co_return from_port(                                  \
      co_await state.firm->op(frame->token, frame->firm_id __VA_OPT__(, ) __VA_ARGS__))

// The macro is the whole body: it needs a parameter called `state`, declares `frame` and ends in
// co_return, so it must come last. With no extra arguments __VA_OPT__ drops the comma, giving
// roles(token, firm_id).
Outcome<std::vector<ports::FirmRole>> firm_roles(const AppState& state) { QX_FIRM_CALL(roles); }

Outcome<std::vector<ports::FirmUser>> firm_users(const AppState& state) { QX_FIRM_CALL(users); }

Outcome<ports::FirmInviteResult> firm_invite_users(const AppState& state,
                                                   ports::FirmInviteInput input) {
  // `kept` owns its strings, so the trimmed texts are copied before the list they came from is
  // replaced below. Three entries of which one is only spaces leave two.
  std::vector<std::string> kept;
  for (const auto& e : input.emails) {
    auto t = ports::trim(std::string_view(e));
    if (!t.empty()) kept.emplace_back(t);
  }
  if (kept.empty())
    co_return fail(AppError::invalid_input("QX-FIRM-INVITE-EMAIL", "Enter at least one email."));
  input.emails = std::move(kept);
  QX_FIRM_CALL(invite_users, std::move(input));
}

Outcome<std::optional<ports::FirmUser>> firm_update_user(const AppState& state,
                                                         std::int64_t seat_id,
                                                         ports::FirmUserUpdate input) {
  // The extra arguments follow the two from the frame: update_user(token, firm_id, seat_id,
  // input). `input` is moved only once the frame has succeeded.
  QX_FIRM_CALL(update_user, seat_id, std::move(input));
}

Outcome<Done> firm_remove_user(const AppState& state, std::int64_t seat_id) {
  QX_FIRM_CALL(remove_user, seat_id);
}

Outcome<Done> firm_resend_invite(const AppState& state, std::int64_t seat_id) {
  QX_FIRM_CALL(resend_invite, seat_id);
}

Outcome<ports::MeProfile> firm_me(const AppState& state) { QX_FIRM_CALL(me); }

Outcome<ports::MeProfile> firm_update_me(const AppState& state, ports::FirmMeUpdate input) {
  auto token = co_await require_token(state);
  if (!token) co_return fail(std::move(token).error());
  co_return from_port(co_await state.firm->update_me(std::move(*token), std::move(input)));
}

Outcome<ports::FirmInfo> firm_update_profile(const AppState& state,
                                             ports::FirmProfileUpdate input) {
  if (input.billing_email) {
    const auto t = ports::trim(std::string_view(*input.billing_email));
    const auto at = t.find('@');
    // "accounts" has no "@" and "@firm" has it at 0, so both are refused; "a@" passes. The trimmed
    // text serves this check only: the profile goes on as given.
    if (!t.empty() && (at == std::string_view::npos || at == 0))
      co_return fail(
          AppError::invalid_input("QX-FIRM-BILLING-EMAIL", "Enter a valid billing email."));
  }
  QX_FIRM_CALL(update_profile, std::move(input));
}

Outcome<std::vector<ArchiveRow>> firm_archives(const AppState& state) {
  auto frame = co_await enter_firm_frame(state);
  if (!frame) co_return fail(std::move(frame).error());
  auto items = co_await state.firm->archives(frame->token, frame->firm_id);
  if (!items) co_return fail(app_error_from_firm(std::move(items).error()));
  // The gateway's items are reshaped one by one in their order; an empty archive gives an empty
  // list, not an error.
  std::vector<ArchiveRow> rows;
  rows.reserve(items->size());
  for (const auto& i : *items) rows.push_back(archive_row(i));
  co_return rows;
}

Outcome<Done> firm_archive_restore(const AppState& state, std::int64_t item_id) {
  QX_FIRM_CALL(restore_archive, item_id);
}

Outcome<Done> firm_archive_destroy(const AppState& state, std::int64_t item_id) {
  QX_FIRM_CALL(destroy_archive, item_id);
}

Outcome<ports::ActivityLogPage> firm_activity_logs(const AppState& state,
                                                   ports::ActivityLogQuery query) {
  QX_FIRM_CALL(activity_logs, std::move(query));
}

Outcome<Json> firm_activity_log(const AppState& state, std::int64_t entry_id) {
  QX_FIRM_CALL(get_activity_log, entry_id);
}

Outcome<ports::ActivityLogFilters> firm_activity_log_filters(const AppState& state) {
  QX_FIRM_CALL(get_activity_log_filters);
}

#undef QX_FIRM_CALL

}  // namespace qx::app::firm
