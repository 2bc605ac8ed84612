// The Busy commands of the active company: status, detection, the saved login, the link, and
// the sync's start, stop, live record and history. The password reaches `busy_connect` only;
// no reply carries it.
#include "application/busy_sync/busy_commands.hpp"
#include "application/busy_sync/busy_sync_run.hpp"
#include "desktop/ipc/app_state_call.hpp"
#include "desktop/ipc/dispatcher.hpp"

namespace qx::desktop::ipc {
namespace {

// sync_start: the company first, then the start, both inside the command's span (commands.def).
Task<Result<app::BusySyncSnapshot, app::AppError>> sync_start(app::AppStatePtr state, bool full) {
  // A failed company lookup returns its own error and nothing is started. `state` is a by-value
  // parameter, so the coroutine frame keeps its own copy of the pointer across both awaits.
  auto company = co_await app::busy_company(*state->vault);
  if (!company) co_return fail(std::move(company).error());
  co_return co_await app::start_busy_sync(state, *company, full);
}

}  // namespace

Task<void> cmd_busy_status(CommandCall& call) {
  // A missing or null `recheck` counts as false, but a value of another type is rejected by
  // QX_ARG, which answers the call and ends the wrapper.
  QX_ARG(auto recheck, call.args().optional<bool>("recheck"));
  auto state = app_state_of(call);
  if (!state) co_return;
  auto status = co_await app::busy_status_command(state, recheck.value_or(false));
  if (!status) co_return reject_app_error(call, std::move(status).error());
  call.resolve(app::serialize_busy_status(*status));
}

Task<void> cmd_busy_detect(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  auto found = co_await app::busy_detect_command(state);
  // `found` is passed on without an error check, so this wrapper sends no rejection of its own.
  call.resolve(app::serialize_busy_detection(found));
}

Task<void> cmd_busy_connect(CommandCall& call) {
  // The port must be written as an integer: 5.0 is rejected as a floating point value although it
  // is whole. Its range is not checked here.
  QX_ARG(std::int64_t port, call.i64("port"));
  QX_ARG(std::string user, call.string("user"));
  // A missing or null password reaches `busy_connect` as an empty optional, which stays distinct
  // from an empty string.
  QX_ARG(std::optional<std::string> password, call.optional_string("password"));
  auto state = app_state_of(call);
  if (!state) co_return;
  auto status = co_await app::busy_connect(state, port, std::move(user), std::move(password));
  if (!status) co_return reject_app_error(call, std::move(status).error());
  call.resolve(app::serialize_busy_status(*status));
}

Task<void> cmd_busy_forget(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  auto done = co_await app::busy_forget(state);
  if (!done) co_return reject_app_error(call, std::move(done).error());
  // Success carries no data, so the page gets null; a failure arrives as a rejection instead.
  call.resolve(nullptr);
}

Task<void> cmd_busy_link(CommandCall& call) {
  // Arguments are read before the state, and QX_ARG returns at the first failure: with both keys
  // missing, the page hears about `companyName` alone.
  QX_ARG(std::string name, call.string("companyName"));
  QX_ARG(std::string year, call.string("financialYearFrom"));
  auto state = app_state_of(call);
  if (!state) co_return;
  auto status = co_await app::busy_link(state, std::move(name), std::move(year));
  if (!status) co_return reject_app_error(call, std::move(status).error());
  call.resolve(app::serialize_busy_status(*status));
}

Task<void> cmd_busy_unlink(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  auto done = co_await app::busy_unlink(state);
  if (!done) co_return reject_app_error(call, std::move(done).error());
  call.resolve(nullptr);
}

Task<void> cmd_busy_sync_start(CommandCall& call) {
  // Unlike `recheck` above, `full` is required: leaving it out rejects the call instead of
  // choosing a kind of sync by default.
  QX_ARG(bool full, call.boolean("full"));
  auto state = app_state_of(call);
  if (!state) co_return;
  auto started = co_await sync_start(state, full);
  if (!started) co_return reject_app_error(call, std::move(started).error());
  call.resolve(app::serialize_busy_sync_snapshot(*started));
}

Task<void> cmd_busy_sync_cancel(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  auto done = co_await app::busy_sync_cancel(state);
  if (!done) co_return reject_app_error(call, std::move(done).error());
  call.resolve(nullptr);
}

Task<void> cmd_busy_sync_status(CommandCall& call) {
  auto state = app_state_of(call);
  if (!state) co_return;
  auto snapshot = co_await app::busy_sync_status(state);
  if (!snapshot) co_return reject_app_error(call, std::move(snapshot).error());
  // There are two layers here: the outer result holds an error or a value, and the value itself
  // may be empty. Empty is not a failure, so it resolves to null, and this test must precede the
  // double dereference below.
  if (!*snapshot) co_return call.resolve(nullptr);
  call.resolve(app::serialize_busy_sync_snapshot(**snapshot));
}

Task<void> cmd_busy_sync_history(CommandCall& call) {
  // `limit` and `before` go on as optionals; no default page size is chosen here.
  QX_ARG(auto limit, call.args().optional<std::uint32_t>("limit"));
  QX_ARG(auto before, call.optional_string("before"));
  auto state = app_state_of(call);
  if (!state) co_return;
  auto page = co_await app::busy_sync_history(state, limit, std::move(before));
  if (!page) co_return reject_app_error(call, std::move(page).error());
  // Starting from an explicit array makes an empty page reply `[]`; a default-built Json would
  // reply null.
  Json rows = Json::array();
  for (const auto& run : *page) rows.push_back(app::serialize_busy_sync_run(run));
  call.resolve(rows);
}

}  // namespace qx::desktop::ipc
