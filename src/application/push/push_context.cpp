/*
 * Reads a run's lookups from Tally and works out the dates it covers. Two coroutines take ledgers
 * already read: one replaces their openings in place with those dated to the period, the other
 * joins them with inventory and voucher types into a MasterIndex. Ledger records read the opening
 * from the ledger itself, so the dated openings have to be set before those records are built.
 * Reference arguments are used across suspensions, so the caller keeps the gateway and the vectors
 * alive until the task ends.
 */
#include "application/push/push_context.hpp"

#include <chrono>
#include <utility>

#include "application/error_mappings.hpp"
#include "application/push/voucher_classes.hpp"
#include "telemetry/log.hpp"

namespace qx::app::push {
namespace {

// The tests look up the warning by this exact target.
constexpr const char* kTarget = "qx_application::push";

using std::chrono::day;
using std::chrono::months;
using std::chrono::sys_days;
using std::chrono::year_month_day;
using std::chrono::year_month_day_last;

// add_months: the same day `n` months on, cut to the target month's length.
std::optional<year_month_day> add_months(year_month_day start, int n) {
  // Adding months carries into the year, so November 2024 plus 3 is February 2025.
  const auto ym = std::chrono::year_month{start.year(), start.month()} + months{n};
  if (!ym.ok()) return std::nullopt;  // beyond the supported years
  // 31 January 2024 plus one month finds 29 as February's last day and gives 29 February.
  const auto last = year_month_day_last{ym.year(), std::chrono::month_day_last{ym.month()}}.day();
  const year_month_day next{ym.year(), ym.month(), start.day() > last ? last : start.day()};
  if (!next.ok()) return std::nullopt;
  return next;
}

}  // namespace

std::string opening_balance_text(std::int64_t tally_paise) {
  // The opening is the negation; unsigned arithmetic keeps the lowest value readable.
  const bool debit = tally_paise > 0;
  // INT64_MIN has no positive counterpart in 64 signed bits; here it becomes 9223372036854775808.
  const std::uint64_t magnitude = tally_paise < 0
                                      ? std::uint64_t{0} - static_cast<std::uint64_t>(tally_paise)
                                      : static_cast<std::uint64_t>(tally_paise);
  std::string paise = std::to_string(magnitude % 100);
  // Without the padding, 5 paise would read "0.5", ten times too much.
  if (paise.size() < 2) paise.insert(0, "0");
  return (debit ? "-" : "") + std::to_string(magnitude / 100) + "." + paise;
}

void set_ledger_openings(std::vector<ports::TallyLedger>& ledgers,
                         const std::vector<ports::LedgerBalance>& balances) {
  TextMap<std::int64_t> opening;
  for (const auto& b : balances) opening.insert_or_assign(b.name, b.opening_paise);
  for (auto& ledger : ledgers) {
    auto it = opening.find(ledger.name);
    if (it == opening.end()) {
      // The ledger may still hold the undated opening from its own read, so it is cleared, not
      // left alone.
      ledger.opening_balance.reset();
    } else {
      ledger.opening_balance = opening_balance_text(it->second);
    }
  }
}

Task<std::optional<std::vector<ports::LedgerBalance>>> apply_dated_ledger_openings(
    ports::TallyGateway& tally, std::string company, ports::Date from, ports::Date to,
    std::vector<ports::TallyLedger>& ledgers) {
  auto balances = co_await tally.pull_ledger_balances(std::move(company), from, to);
  if (!balances) {
    QX_WARN(kTarget, "dated ledger openings not read — ledgers go without an opening",
            {"error", balances.error().display()});
    // An opening of another date would be sent as if it were this period's: send none.
    for (auto& ledger : ledgers) ledger.opening_balance.reset();
    co_return std::nullopt;
  }
  set_ledger_openings(ledgers, *balances);
  // The balances are moved out only after the openings have been set from them.
  co_return std::move(*balances);
}

Task<Result<MasterIndex, AppError>> load_push_context(
    ports::TallyGateway& tally, std::string company, const std::vector<ports::TallyLedger>& ledgers,
    const std::vector<ports::TallyGroup>& groups) {
  // The company is copied here because the voucher type read needs it again.
  auto inventory = co_await tally.pull_inventory(company);
  if (!inventory) co_return fail(app_error_from_tally(std::move(inventory.error())));
  auto types = co_await tally.pull_voucher_types(company);
  VoucherTypeIndex index = types ? index_voucher_types(*types) : VoucherTypeIndex{};
  co_return build_push_context(ledgers, groups, *inventory, std::move(index));
}

std::vector<DateWindow> monthly_windows(ports::Date from, ports::Date to, int months_each) {
  std::vector<DateWindow> out;
  // Validity is tested before the dates are converted and compared. A step of 0 months would never
  // move the start, and the loop would not end.
  if (!from.ok() || !to.ok() || sys_days{to} < sys_days{from} || months_each < 1) return out;
  year_month_day start = from;
  for (;;) {
    // Each start steps from the previous one, so a cut day stays cut (31st, 28th, 28th ...).
    auto next = add_months(start, months_each);
    // A next start equal to `to` still opens a window: 1 April to 1 May gives 1 to 30 April, then
    // 1 May alone.
    if (!next || sys_days{*next} > sys_days{to}) {
      out.push_back({start, to});
      return out;
    }
    out.push_back({start, year_month_day{sys_days{*next} - std::chrono::days{1}}});
    start = *next;
  }
}

Task<DateWindow> voucher_read_range(ports::TallyGateway& tally, ports::Date today) {
  const ports::Date floor{std::chrono::year{1990}, std::chrono::January, day{1}};
  auto begins = co_await tally.books_from();
  ports::Date from = floor;
  // The tests run in this order because each relies on the one before: the read succeeded, a date
  // is present, the date is not after today. A later date would give a backward range, for which
  // monthly_windows returns nothing.
  if (begins && *begins && sys_days{**begins} <= sys_days{today}) from = **begins;
  co_return DateWindow{from, today};
}

}  // namespace qx::app::push
