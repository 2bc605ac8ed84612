// The handlers of the commands that read and extend the masters of the company open in Tally
// (ledger and group pickers, godowns and units, books-begin date, the company profile, ledger
// and cost-centre creation), the connection check and the gate check.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "application/app_error.hpp"
#include "application/app_state.hpp"
#include "application/tally_link/gate.hpp"
#include "application/tally_link/link_records.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/tally_records.hpp"

namespace qx::app {

// is_recommended_group: a group a purchase debit sensibly goes to (exact, after lower-casing).
bool is_recommended_group(std::string_view group);

// ledger_options: the picker's list from Tally's ledgers: deleted ones left out, recommended
// first, then by lower-cased name; neighbours equal but for ASCII case kept once.
std::vector<LedgerOption> ledger_options(const std::vector<ports::TallyLedger>& ledgers);
std::vector<std::string> ledger_group_names(const std::vector<ports::TallyGroup>& groups);

Task<Result<Done, AppError>> tally_check_gate(const AppState& state);
Task<Result<std::vector<LedgerOption>, AppError>> tally_ledgers(const AppState& state);
Task<Result<std::vector<std::string>, AppError>> tally_ledger_groups(const AppState& state);
// tally_books_from: "%Y-%m-%d", or none when Tally has no date.
Task<Result<std::optional<std::string>, AppError>> tally_books_from(const AppState& state);
Task<Result<ports::StockPlaces, AppError>> tally_stock_places(const AppState& state);
// tally_open_company_profile: none when Tally cannot be read (logged).
Task<std::optional<ports::CompanyProfile>> tally_open_company_profile(const AppState& state);
Task<ConnectionStatus> tally_connection(const AppState& state);
Task<Result<Done, AppError>> tally_create_ledger(const AppState& state, std::string name,
                                                 std::string group);
Task<Result<Done, AppError>> tally_create_cost_centre(const AppState& state, std::string name);

}  // namespace qx::app
