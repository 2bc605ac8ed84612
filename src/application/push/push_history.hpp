// What the sync screens read besides the live snapshot: pages of the run history, what the
// latest run left out (skips) and which voucher types renumber.
//
//   auto page = co_await push::tally_push_history(*state, 15, std::nullopt);   // newest first
//   auto next = co_await push::tally_push_history(*state, 15, last_started_at);
//
// Only reads. A store failure gives an empty page; only a cursor that is no date-time fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/push_store.hpp"

namespace qx::app::push {

// history_page_size: `limit` when given, else 15; 0 counts as 1 and more than 100 as 100.
std::size_t history_page_size(std::optional<std::uint32_t> limit);

// history_item: one row of the history, from a run's batches and stored facts, and the reason
// the cloud refused its reconciliation manifest (if it did).
Json history_item(const ports::PushHistoryRun& run,
                  const std::optional<std::string>& recon_refusal);

// tally_push_history: runs of the active scope that started before `before` (RFC 3339; blank
// reads as none), newest first. QX-HISTORY-CURSOR for a cursor that does not read.
Task<Result<Json, AppError>> tally_push_history(const AppState& state,
                                                std::optional<std::uint32_t> limit,
                                                std::optional<std::string> before);

// tally_push_skips: the latest run's skip summary of the bound company, or null.
Task<Json> tally_push_skips(const AppState& state);

// tally_numbering_notes: {"renumbering_types": [...]} of the bound company, or null. The stored
// text may be the object or the bare array.
Task<Json> tally_numbering_notes(const AppState& state);

}  // namespace qx::app::push
