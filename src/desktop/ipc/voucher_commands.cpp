// The vouchers and chart-of-accounts commands: each reads its arguments by their camelCase keys
// (a failed read is the host's "invalid args" text), awaits its handler and answers the
// cloud's JSON unchanged, or the handler's AppError as its IPC payload.
#include "application/vouchers/voucher_commands.hpp"

#include "desktop/ipc/app_state_call.hpp"
#include "desktop/ipc/dispatcher.hpp"

namespace qx::desktop::ipc {

// The coroutine keeps `call` by reference, not as a copy, so the caller must keep the CommandCall
// alive until the task finishes, including while the handler is suspended.
Task<void> cmd_vouchers_list(CommandCall& call) {
  auto state = app_state_of(call);
  // Without app state the command ends here: no argument is read and no handler runs, so the
  // dereference of `state` below is reached only when it is set.
  if (!state) co_return;
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  // Arguments are read in order, so when both companyId and query are bad, the companyId failure
  // is the one reported.
  QX_ARG(auto query, call.args().required<app::vouchers::VouchersQuery>("query"));
  answer(call, co_await app::commands::vouchers_list(*state, company_id, std::move(query)));
}

Task<void> cmd_vouchers_show(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(const std::int64_t id, call.i64("id"));
  // Both ids are std::int64_t, so swapping them would still compile; the company goes first.
  answer(call, co_await app::commands::vouchers_show(*state, company_id, id));
}

Task<void> cmd_vouchers_books(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  answer(call, co_await app::commands::vouchers_books(*state, company_id));
}

Task<void> cmd_vouchers_cost_centres(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  // A call without a page still goes ahead: the empty optional is passed on, and no default is
  // chosen here.
  QX_ARG(auto page, call.args().optional<std::uint32_t>("page"));
  answer(call, co_await app::commands::vouchers_cost_centres(*state, company_id, page));
}

Task<void> cmd_chart_of_accounts_list(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(auto query, call.args().required<app::vouchers::AccountsQuery>("query"));
  answer(call,
         co_await app::commands::chart_of_accounts_list(*state, company_id, std::move(query)));
}

Task<void> cmd_vouchers_erasure(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(const std::int64_t id, call.i64("id"));
  answer(call, co_await app::commands::vouchers_erasure(*state, company_id, id));
}

Task<void> cmd_vouchers_erase(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  QX_ARG(const std::int64_t id, call.i64("id"));
  // The reason may be left out, and its absence reaches the handler as an empty optional instead
  // of ending the command.
  QX_ARG(auto reason, call.optional_string("reason"));
  answer(call, co_await app::commands::vouchers_erase(*state, company_id, id, std::move(reason)));
}

Task<void> cmd_vouchers_delete_record(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  QX_ARG(const std::int64_t company_id, call.i64("companyId"));
  // Any string is accepted as the record type here; it is not compared with a list of known types
  // before the handler gets it.
  QX_ARG(std::string record_type, call.string("recordType"));
  QX_ARG(const std::int64_t id, call.i64("id"));
  QX_ARG(auto payment_id, call.optional_i64("paymentId"));
  QX_ARG(auto note, call.optional_string("note"));
  // The handler takes the type before the id, and `id` and `payment_id` are both integers, so keep
  // this order when adding an argument.
  answer(call, co_await app::commands::vouchers_delete_record(
                   *state, company_id, std::move(record_type), id, payment_id, std::move(note)));
}

}  // namespace qx::desktop::ipc
