/*
 * Forwards the bulk-import and masters commands to the uploads port and turns its answers into
 * what a command returns. The guards macro comes first in each coroutine because it supplies `g`,
 * whose token and company id the port call needs. Control then suspends on that one call, and most
 * results pass through `reply`, which keeps the port's error type from leaking out; delete and the
 * failed-rows download shape their success value themselves. No state is held between commands, so
 * the order of the wizard's steps is not enforced here.
 */
#include "application/uploads/bulk_import_commands.hpp"

#include "application/error_mappings.hpp"

namespace qx::app::commands {
namespace {

// Takes the result by value so that both branches can move out of it: an error goes through the
// uploads mapping to become an AppError, and a success gives up its JSON without a deep copy. The
// error test must come first, since `*got` may be read only when there is a value.
Result<Json, AppError> reply(Result<Json, ports::CloudError> got) {
  if (!got) return fail(app_error_from_uploads(std::move(got).error()));
  return std::move(*got);
}

}  // namespace

// `state` is a reference and a coroutine does not copy what a reference points to, so the caller
// must keep the AppState alive until the command has finished. The same holds for the other
// commands below. The id is taken by value and so lives in the coroutine across the suspension.
Outcome<Json> bulk_import_get(const AppState& state, std::string batch_id) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->get_import_batch(g.token, g.company_id, std::move(batch_id));
  co_return reply(std::move(got));
}

Outcome<Json> bulk_import_preview(const AppState& state, std::string batch_id, Json body) {
  QX_UPLOAD_GUARDS(g);
  // Id and body can be moved because each is used once; a retry added here would need copies.
  auto got = co_await state.uploads->preview_import_batch(g.token, g.company_id,
                                                          std::move(batch_id), std::move(body));
  co_return reply(std::move(got));
}

// Nothing here checks that the batch was previewed first; the batch id and body go to the port as
// given.
Outcome<Json> bulk_import_process(const AppState& state, std::string batch_id, Json body) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->process_import_batch(g.token, g.company_id,
                                                          std::move(batch_id), std::move(body));
  co_return reply(std::move(got));
}

Outcome<Json> bulk_import_pause(const AppState& state, std::string batch_id) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->pause_import_batch(g.token, g.company_id, std::move(batch_id));
  co_return reply(std::move(got));
}

Outcome<Json> bulk_import_resume(const AppState& state, std::string batch_id) {
  QX_UPLOAD_GUARDS(g);
  auto got =
      co_await state.uploads->resume_import_batch(g.token, g.company_id, std::move(batch_id));
  co_return reply(std::move(got));
}

Outcome<Json> bulk_import_cancel(const AppState& state, std::string batch_id) {
  QX_UPLOAD_GUARDS(g);
  auto got =
      co_await state.uploads->cancel_import_batch(g.token, g.company_id, std::move(batch_id));
  co_return reply(std::move(got));
}

// The optional is moved on as it is, never flattened to a plain list, because "no list" and "an
// empty list" mean different things: nullopt covers the whole batch, while {} names no invoice at
// all.
Outcome<Json> bulk_import_undo(const AppState& state, std::string batch_id,
                               std::optional<std::vector<std::int64_t>> invoice_ids,
                               bool remove_tally_copies) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->undo_import_batch(g.token, g.company_id, std::move(batch_id),
                                                       std::move(invoice_ids), remove_tally_copies);
  co_return reply(std::move(got));
}

Outcome<Json> bulk_import_reopen(const AppState& state, std::string batch_id) {
  QX_UPLOAD_GUARDS(g);
  auto got =
      co_await state.uploads->reopen_import_batch(g.token, g.company_id, std::move(batch_id));
  co_return reply(std::move(got));
}

Outcome<Json> bulk_import_delete(const AppState& state, std::string batch_id) {
  QX_UPLOAD_GUARDS(g);
  auto got =
      co_await state.uploads->delete_import_batch(g.token, g.company_id, std::move(batch_id));
  // Only the error half of the result is used, so this does not go through `reply`. A failed
  // delete still comes back as an error; the null stands for success alone.
  if (!got) co_return fail(app_error_from_uploads(std::move(got).error()));
  co_return Json(nullptr);
}

Outcome<Json> bulk_import_created_invoices(const AppState& state, std::string batch_id,
                                           std::uint32_t page, std::uint32_t per_page,
                                           std::optional<std::string> invoice_type,
                                           std::optional<std::string> search) {
  QX_UPLOAD_GUARDS(g);
  // Page numbers and filters pass through unaltered: no range is checked or default filled in, and
  // an absent filter stays nullopt instead of turning into an empty text.
  auto got = co_await state.uploads->list_created_invoices(
      g.token, g.company_id, std::move(batch_id), page, per_page, std::move(invoice_type),
      std::move(search));
  co_return reply(std::move(got));
}

Outcome<Json> bulk_import_ai_match(const AppState& state, std::string sheet_id, Json body) {
  QX_UPLOAD_GUARDS(g);
  // The body is handed over even when it is JSON null; telling null from a real body is left to
  // the port.
  auto got = co_await state.uploads->ai_match_sheet(g.token, g.company_id, std::move(sheet_id),
                                                    std::move(body));
  co_return reply(std::move(got));
}

Outcome<Json> bulk_import_evaluate_model(const AppState& state, std::string sheet_id, Json body) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->evaluate_sheet_model(g.token, g.company_id,
                                                          std::move(sheet_id), std::move(body));
  co_return reply(std::move(got));
}

Outcome<Json> bulk_import_update_sheet(const AppState& state, std::string sheet_id, Json patch) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->update_import_sheet(g.token, g.company_id, std::move(sheet_id),
                                                         std::move(patch));
  co_return reply(std::move(got));
}

Outcome<Json> bulk_import_failed_rows(const AppState& state, std::string sheet_id) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->failed_rows_csv(g.token, g.company_id, std::move(sheet_id));
  // The success value is wrapped into JSON here, so the error is mapped by hand instead of through
  // `reply`, which expects JSON already.
  if (!got) co_return fail(app_error_from_uploads(std::move(got).error()));
  co_return Json(std::move(*got));
}

Outcome<Json> party_aliases_list(const AppState& state) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->list_party_aliases(g.token, g.company_id);
  co_return reply(std::move(got));
}

Outcome<Json> party_aliases_upsert(const AppState& state, Json body) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->upsert_party_aliases(g.token, g.company_id, std::move(body));
  co_return reply(std::move(got));
}

Outcome<Json> accounts_list(const AppState& state, std::uint32_t page, std::uint32_t per_page) {
  QX_UPLOAD_GUARDS(g);
  // One page per call: a caller that wants the full list must ask for the further pages itself.
  auto got = co_await state.uploads->list_accounts(g.token, g.company_id, page, per_page);
  co_return reply(std::move(got));
}

Outcome<Json> accounts_create(const AppState& state, Json body) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->create_account(g.token, g.company_id, std::move(body));
  co_return reply(std::move(got));
}

Outcome<Json> cost_centres_create(const AppState& state, Json body) {
  QX_UPLOAD_GUARDS(g);
  // The body's fields are not looked at before sending, so a caller learns of a bad one only from
  // the port's error.
  auto got = co_await state.uploads->add_cost_centre(g.token, g.company_id, std::move(body));
  co_return reply(std::move(got));
}

Outcome<Json> inventories_list(const AppState& state, std::uint32_t page, std::uint32_t per_page) {
  QX_UPLOAD_GUARDS(g);
  auto got = co_await state.uploads->list_inventories(g.token, g.company_id, page, per_page);
  co_return reply(std::move(got));
}

}  // namespace qx::app::commands
