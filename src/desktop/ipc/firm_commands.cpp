// The firm, practice and dashboard commands: each reads its arguments by their camelCase keys
// (records by the kit's reader), runs its handler and answers the record in its snake_case
// form, or the handler's AppError as its IPC payload.
#include "application/firm/dashboard.hpp"
#include "application/firm/practice.hpp"
#include "application/firm/settings.hpp"
#include "common/json/record.hpp"
#include "desktop/ipc/app_state_call.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "ports/firm_records_json.hpp"
#include "ports/new_company_json.hpp"

namespace qx::app::session {
// One client the practice home shows, as firm_open_tally reads it.
inline auto json_record(const OpenTallyClient*) {
  using namespace qx::json;
  // The reader finds this function by argument-dependent lookup, so it must stay in the namespace
  // of OpenTallyClient; the pointer parameter only picks the overload. Both keys are needed: an
  // element such as {"id": 1} fails the whole command with "missing field `name`".
  return record<OpenTallyClient>("OpenTallyClient", field("id", &OpenTallyClient::id),
                                 field("name", &OpenTallyClient::name));
}
}  // namespace qx::app::session

namespace qx::desktop::ipc {
namespace {}  // namespace

// Practice.

Task<void> cmd_firm_active(CommandCall& call) {
  // A call without application state ends here, before any handler runs. The handler takes the
  // state by reference, so `state` stays a local of this coroutine until the awaited call is done.
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_active(*state));
}

// A firm in which the user holds no seat is refused and the stored firm and company stay as they
// were. On success the selected company is left too, even when firmId names the firm already
// active.
Task<void> cmd_firm_set_active(CommandCall& call) {
  QX_ARG(const std::int64_t firm_id, call.i64("firmId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_set_active(*state, firm_id));
}

// This works for a signed-out user as well: it clears the stored company selection without a
// request to the cloud and answers null.
Task<void> cmd_firm_leave_company(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_leave_company(*state));
}

// The list comes from the cloud, but each client's tally_link comes from entries on this computer,
// so two machines can answer differently for the same firm.
Task<void> cmd_firm_clients(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_clients(*state));
}

Task<void> cmd_firm_create_client(CommandCall& call) {
  QX_ARG(ports::NewCompany input, call.args().required<ports::NewCompany>("input"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_create_client(*state, std::move(input)));
}

// `fresh` is required rather than defaulted, so a call without it fails before the handler. True
// becomes the query fresh=1; false sends no query at all.
Task<void> cmd_firm_client_health(CommandCall& call) {
  QX_ARG(const bool fresh, call.boolean("fresh"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_client_health(*state, fresh));
}

Task<void> cmd_firm_pin_cadence(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(std::string stream, call.string("stream"));
  // Leaving cadence out is valid and still does something: the request then carries "cadence":
  // null, rather than dropping the key.
  QX_ARG(std::optional<std::string> cadence, call.optional_string("cadence"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_pin_cadence(*state, company_id, std::move(stream),
                                                    std::move(cadence)));
}

// The handler trims both texts before they are sent, so " book_sales " goes out as "book_sales"
// and "2026-12-31 " as "2026-12-31".
Task<void> cmd_firm_snooze_action(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(std::string action_key, call.string("actionKey"));
  QX_ARG(std::string until, call.string("until"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_snooze_action(*state, company_id, std::move(action_key),
                                                      std::move(until)));
}

// The months go to the service as given, spaces included, and an empty list is sent as [] rather
// than refused here.
Task<void> cmd_firm_confirm_empty_months(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(std::string stream, call.string("stream"));
  QX_ARG(std::vector<std::string> months, call.args().required<std::vector<std::string>>("months"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_confirm_empty_months(*state, company_id, std::move(stream),
                                                             std::move(months)));
}

Task<void> cmd_firm_withdraw_empty_month(CommandCall& call) {
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(std::string stream, call.string("stream"));
  QX_ARG(std::string month, call.string("month"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_withdraw_empty_month(*state, company_id, std::move(stream),
                                                             std::move(month)));
}

// The order of `clients` matters: when two of them are linked to the company open in Tally, the
// first one given is reported. The result goes out through reply_record, unlike the other commands
// here, which use answer.
Task<void> cmd_firm_open_tally(CommandCall& call) {
  QX_ARG(auto clients, call.args().required<std::vector<app::session::OpenTallyClient>>("clients"));
  auto state = app_state_of(call);
  if (!state) co_return;
  reply_record(call, co_await app::firm::firm_open_tally(*state, std::move(clients)));
}

Task<void> cmd_firm_setup_hidden(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_setup_hidden(*state));
}

// The flag belongs to the active firm, so the same call changes a different entry after a switch.
// Hiding stores "1" under the firm's id, and showing again deletes the entry.
Task<void> cmd_firm_set_setup_hidden(CommandCall& call) {
  QX_ARG(const bool hidden, call.boolean("hidden"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_set_setup_hidden(*state, hidden));
}

Task<void> cmd_firm_tour(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_tour(*state));
}

// A blank taskId is refused before the sign-in check; an id the service does not know is refused
// by the service, in its own words.
Task<void> cmd_firm_tour_mark_done(CommandCall& call) {
  QX_ARG(std::string task_id, call.string("taskId"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_tour_mark_done(*state, std::move(task_id)));
}

// Firm settings.

Task<void> cmd_firm_roles(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_roles(*state));
}

Task<void> cmd_firm_users(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_users(*state));
}

Task<void> cmd_firm_invite_users(CommandCall& call) {
  QX_ARG(ports::FirmInviteInput input, call.args().required<ports::FirmInviteInput>("input"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_invite_users(*state, std::move(input)));
}

// The id must be a whole number: 7.5 fails at the first read and nothing is sent. In the input,
// fields that are null or absent are left out of the request, so they stay unchanged.
Task<void> cmd_firm_update_user(CommandCall& call) {
  QX_ARG(const std::int64_t id, call.i64("id"));
  QX_ARG(ports::FirmUserUpdate input, call.args().required<ports::FirmUserUpdate>("input"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_update_user(*state, id, std::move(input)));
}

// Success is judged by the reply's status alone, and the command answers null. Removing the same
// seat twice fails the second time.
Task<void> cmd_firm_remove_user(CommandCall& call) {
  QX_ARG(const std::int64_t id, call.i64("id"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_remove_user(*state, id));
}

Task<void> cmd_firm_resend_invite(CommandCall& call) {
  QX_ARG(const std::int64_t id, call.i64("id"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_resend_invite(*state, id));
}

Task<void> cmd_firm_me(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_me(*state));
}

// Unlike firm_me, this command works for a user with no seat in any firm, because it changes only
// the user's own record.
Task<void> cmd_firm_update_me(CommandCall& call) {
  QX_ARG(ports::FirmMeUpdate input, call.args().required<ports::FirmMeUpdate>("input"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_update_me(*state, std::move(input)));
}

// Only the fields given are sent, so an input of {} is a valid call that changes nothing and
// answers the firm as the service has it.
Task<void> cmd_firm_update_profile(CommandCall& call) {
  QX_ARG(ports::FirmProfileUpdate input, call.args().required<ports::FirmProfileUpdate>("input"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_update_profile(*state, std::move(input)));
}

Task<void> cmd_firm_archives(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_archives(*state));
}

Task<void> cmd_firm_archive_restore(CommandCall& call) {
  QX_ARG(const std::int64_t id, call.i64("id"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_archive_restore(*state, id));
}

Task<void> cmd_firm_archive_destroy(CommandCall& call) {
  QX_ARG(const std::int64_t id, call.i64("id"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_archive_destroy(*state, id));
}

// The `query` key must be present, but each field inside it may be left out; {} asks for the log
// without a filter. Blank texts and nulls add nothing to the request.
Task<void> cmd_firm_activity_logs(CommandCall& call) {
  QX_ARG(ports::ActivityLogQuery query, call.args().required<ports::ActivityLogQuery>("query"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_activity_logs(*state, std::move(query)));
}

Task<void> cmd_firm_activity_log(CommandCall& call) {
  QX_ARG(const std::int64_t id, call.i64("id"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_activity_log(*state, id));
}

Task<void> cmd_firm_activity_log_filters(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::firm_activity_log_filters(*state));
}

// Dashboard.

Task<void> cmd_dashboard_section(CommandCall& call) {
  // The section name is matched exactly, case included: "taxation" is accepted and "Taxation" is
  // refused, before the token or the selected company is looked at.
  QX_ARG(std::string section, call.string("section"));
  auto state = app_state_of(call);
  if (!state) co_return;
  answer(call, co_await app::firm::dashboard_section(*state, std::move(section)));
}

}  // namespace qx::desktop::ipc
