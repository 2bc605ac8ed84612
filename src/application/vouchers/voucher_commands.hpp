// The vouchers and chart-of-accounts commands: the company's books in the cloud read (the
// voucher register, one voucher, the voucher books, the cost centres, the chart of accounts,
// what erasing a voucher would take) and changed (a voucher erased, the record behind a voucher
// or one payment on it deleted). Each runs its own checks, then the agent company guard (the
// company asked for must be the selected one, and a token held), then one books request; the
// reply goes back unchanged.
//
//   auto page = co_await vouchers_list(*state, company_id, query);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "application/uploads/upload_commands.hpp"
#include "application/vouchers/book_queries.hpp"

namespace qx::app::commands {

Outcome<Json> vouchers_list(const AppState& state, std::int64_t company_id,
                            vouchers::VouchersQuery query);
Outcome<Json> vouchers_show(const AppState& state, std::int64_t company_id, std::int64_t id);
Outcome<Json> vouchers_books(const AppState& state, std::int64_t company_id);
Outcome<Json> vouchers_cost_centres(const AppState& state, std::int64_t company_id,
                                    std::optional<std::uint32_t> page);
Outcome<Json> chart_of_accounts_list(const AppState& state, std::int64_t company_id,
                                     vouchers::AccountsQuery query);
Outcome<Json> vouchers_erasure(const AppState& state, std::int64_t company_id, std::int64_t id);
Outcome<Json> vouchers_erase(const AppState& state, std::int64_t company_id, std::int64_t id,
                             std::optional<std::string> reason);
// vouchers_delete_record: a payment (or a payment voucher) needs a note.
Outcome<Json> vouchers_delete_record(const AppState& state, std::int64_t company_id,
                                     std::string record_type, std::int64_t id,
                                     std::optional<std::int64_t> payment_id,
                                     std::optional<std::string> note);

}  // namespace qx::app::commands
