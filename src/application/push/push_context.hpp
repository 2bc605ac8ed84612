// The run's lookups read from Tally, and the ledgers' openings dated to a period.
//
//   auto masters = co_await push::load_push_context(tally, company, ledgers, groups);
//   co_await push::apply_dated_ledger_openings(tally, company, from, to, ledgers);
//   push::monthly_windows(from, to, 1);   // the voucher read, one calendar month a window
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "application/app_error.hpp"
#include "application/push/voucher_records.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/port_types.hpp"
#include "ports/tally_gateway.hpp"
#include "ports/tally_records.hpp"

namespace qx::app::push {

// opening_balance_text: Tally's amount negated, in rupees with two decimals: 123456 paise reads
// "-1234.56", -5 reads "0.05", 0 reads "0.00".
std::string opening_balance_text(std::int64_t tally_paise);

// set_ledger_openings: each ledger's opening from the balance of the same exact name (the later
// of two), none for a ledger the balances do not name.
void set_ledger_openings(std::vector<ports::TallyLedger>& ledgers,
                         const std::vector<ports::LedgerBalance>& balances);

// apply_dated_ledger_openings: the openings at `from`. When Tally cannot give the balances every
// ledger goes without an opening (never an undated one), with a warning; it never fails.
// Answers the balances read (the very report of `from` to `to`, for a caller that needs it
// again), or none when they could not be read.
Task<std::optional<std::vector<ports::LedgerBalance>>> apply_dated_ledger_openings(
    ports::TallyGateway& tally, std::string company, ports::Date from, ports::Date to,
    std::vector<ports::TallyLedger>& ledgers);

// load_push_context: the lookups of a rebuild around ledgers and groups already read.
// Unreadable inventory fails it (and voucher types are then not read); unreadable voucher types
// leave their index empty.
Task<Result<MasterIndex, AppError>> load_push_context(
    ports::TallyGateway& tally, std::string company, const std::vector<ports::TallyLedger>& ledgers,
    const std::vector<ports::TallyGroup>& groups);

struct DateWindow {
  ports::Date from;
  ports::Date to;
  bool operator==(const DateWindow&) const = default;
};

// monthly_windows: consecutive windows covering from..to; each starts `months` calendar months
// after the one before (the day cut to the month's length), ends the day before the next one,
// and the last ends at `to`. Empty when `to` is before `from`.
std::vector<DateWindow> monthly_windows(ports::Date from, ports::Date to, int months);

// voucher_read_range: from the books-begin date (when Tally gives one not after today, else
// 1990-01-01) to today. Never fails.
Task<DateWindow> voucher_read_range(ports::TallyGateway& tally, ports::Date today);

}  // namespace qx::app::push
