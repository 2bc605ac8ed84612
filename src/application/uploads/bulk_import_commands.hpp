// The bulk-import wizard's commands and the masters lookups beside it: each runs the upload
// guards (token, then company), one uploads-port operation and the uploads error mapping, and
// hands the cloud's reply on unread (the envelope whole).
//
//   auto batch = co_await bulk_import_get(*state, "b-17");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/uploads/upload_commands.hpp"

namespace qx::app::commands {

Outcome<Json> bulk_import_get(const AppState& state, std::string batch_id);
Outcome<Json> bulk_import_preview(const AppState& state, std::string batch_id, Json body);
Outcome<Json> bulk_import_process(const AppState& state, std::string batch_id, Json body);
Outcome<Json> bulk_import_pause(const AppState& state, std::string batch_id);
Outcome<Json> bulk_import_resume(const AppState& state, std::string batch_id);
Outcome<Json> bulk_import_cancel(const AppState& state, std::string batch_id);
// bulk_import_undo: `invoice_ids` (an empty list included) undoes only those; without it the
// whole batch.
Outcome<Json> bulk_import_undo(const AppState& state, std::string batch_id,
                               std::optional<std::vector<std::int64_t>> invoice_ids,
                               bool remove_tally_copies);
Outcome<Json> bulk_import_reopen(const AppState& state, std::string batch_id);
// bulk_import_delete: null whatever the cloud answered.
Outcome<Json> bulk_import_delete(const AppState& state, std::string batch_id);
Outcome<Json> bulk_import_created_invoices(const AppState& state, std::string batch_id,
                                           std::uint32_t page, std::uint32_t per_page,
                                           std::optional<std::string> invoice_type,
                                           std::optional<std::string> search);
// bulk_import_ai_match: a null body sends none.
Outcome<Json> bulk_import_ai_match(const AppState& state, std::string sheet_id, Json body);
Outcome<Json> bulk_import_evaluate_model(const AppState& state, std::string sheet_id, Json body);
Outcome<Json> bulk_import_update_sheet(const AppState& state, std::string sheet_id, Json patch);
// bulk_import_failed_rows: the CSV text as one JSON string.
Outcome<Json> bulk_import_failed_rows(const AppState& state, std::string sheet_id);

Outcome<Json> party_aliases_list(const AppState& state);
Outcome<Json> party_aliases_upsert(const AppState& state, Json body);
Outcome<Json> accounts_list(const AppState& state, std::uint32_t page, std::uint32_t per_page);
Outcome<Json> accounts_create(const AppState& state, Json body);
Outcome<Json> cost_centres_create(const AppState& state, Json body);
Outcome<Json> inventories_list(const AppState& state, std::uint32_t page, std::uint32_t per_page);

}  // namespace qx::app::commands
