/*
 * Turns each voucher or account command into one call on the agent gateway. The reads differ only
 * in the BooksRead kind, id and query pairs they prepare, and all go through run_books_read. The
 * two deleting commands call books_delete themselves, because they carry a record and an optional
 * reason instead of a query. Argument checks come before the company guard, so a bad id is refused
 * without any request.
 */
#include "application/vouchers/voucher_commands.hpp"

#include "application/agent/company_guard.hpp"
#include "application/error_mappings.hpp"
#include "application/named_errors.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::commands {
namespace {

using ports::BooksRead;

// Shared tail of the reads. AppState is held by reference across both awaits, so it must outlive
// the returned task.
Outcome<Json> run_books_read(const AppState& state, std::int64_t company_id, BooksRead what,
                             ports::QueryPairs query) {
  auto guard = co_await require_agent_company(state, company_id);
  if (!guard) co_return fail(std::move(guard).error());
  // Token and company id both come from the guard's result, so the request uses the pair that the
  // guard approved, not the raw argument.
  auto got =
      co_await state.agent->books_read(guard->token, guard->company_id, what, std::move(query));
  if (!got) co_return fail(app_error_from_uploads(std::move(got).error()));
  co_return std::move(*got);
}

// Folds missing and blank text into none, so callers need only test for presence: "  wrong entry "
// becomes "wrong entry", and "   " becomes none.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text || text::is_blank(*text)) return std::nullopt;
  return std::string(text::trim(*text));
}

AppError no_such_voucher() { return upload_rejected_error("That voucher does not exist."); }

}  // namespace

Outcome<Json> vouchers_list(const AppState& state, std::int64_t company_id,
                            vouchers::VouchersQuery query) {
  auto pairs = vouchers::vouchers_query_pairs(query);
  BooksRead what{.kind = BooksRead::Kind::JournalVouchers};
  co_return co_await run_books_read(state, company_id, what, std::move(pairs));
}

Outcome<Json> vouchers_show(const AppState& state, std::int64_t company_id, std::int64_t id) {
  if (id < 1) co_return fail(no_such_voucher());
  BooksRead what{.kind = BooksRead::Kind::JournalVoucher, .id = id};
  ports::QueryPairs none;
  co_return co_await run_books_read(state, company_id, what, std::move(none));
}

Outcome<Json> vouchers_books(const AppState& state, std::int64_t company_id) {
  // No page is sent and the caller gets no paging argument, so this asks for a single list of at
  // most 100 per page.
  ports::QueryPairs pairs = {{"per_page", "100"}, {"direction", "desc"}};
  BooksRead what{.kind = BooksRead::Kind::Journals};
  co_return co_await run_books_read(state, company_id, what, std::move(pairs));
}

Outcome<Json> vouchers_cost_centres(const AppState& state, std::int64_t company_id,
                                    std::optional<std::uint32_t> page) {
  // A missing page and page 0 both become 1; 7 stays 7.
  const std::uint32_t n = page && *page >= 1 ? *page : 1;
  ports::QueryPairs pairs = {{"per_page", "100"}, {"page", std::to_string(n)}};
  BooksRead what{.kind = BooksRead::Kind::CostCentres};
  co_return co_await run_books_read(state, company_id, what, std::move(pairs));
}

Outcome<Json> chart_of_accounts_list(const AppState& state, std::int64_t company_id,
                                     vouchers::AccountsQuery query) {
  auto pairs = vouchers::accounts_query_pairs(query);
  BooksRead what{.kind = BooksRead::Kind::Accounts};
  co_return co_await run_books_read(state, company_id, what, std::move(pairs));
}

// Only a read, despite its closeness to vouchers_erase: it goes through books_read and asks for no
// deletion.
Outcome<Json> vouchers_erasure(const AppState& state, std::int64_t company_id, std::int64_t id) {
  if (id < 1) co_return fail(no_such_voucher());
  BooksRead what{.kind = BooksRead::Kind::JournalVoucherErasure, .id = id};
  ports::QueryPairs none;
  co_return co_await run_books_read(state, company_id, what, std::move(none));
}

Outcome<Json> vouchers_erase(const AppState& state, std::int64_t company_id, std::int64_t id,
                             std::optional<std::string> reason) {
  if (id < 1) co_return fail(no_such_voucher());
  // The reason is optional here: a blank one is passed on as none and the erasure still goes
  // ahead, unlike a payment deletion below.
  auto given = trimmed(reason);
  auto guard = co_await require_agent_company(state, company_id);
  if (!guard) co_return fail(std::move(guard).error());
  ports::BooksRecord record{.kind = ports::BooksRecord::Kind::Erase, .id = id};
  auto got =
      co_await state.agent->books_delete(guard->token, guard->company_id, record, std::move(given));
  if (!got) co_return fail(app_error_from_uploads(std::move(got).error()));
  co_return std::move(*got);
}

Outcome<Json> vouchers_delete_record(const AppState& state, std::int64_t company_id,
                                     std::string record_type, std::int64_t id,
                                     std::optional<std::int64_t> payment_id,
                                     std::optional<std::string> note) {
  // Runs first, so an unsupported type or bad id is reported ahead of a missing note.
  auto record = vouchers::check_deletable_kind(record_type, id, payment_id);
  if (!record) co_return fail(std::move(record).error());
  auto given = trimmed(note);
  // The test uses the trimmed note, so spaces do not count as a reason. DebitNote 7 with payment 3
  // and note "  " stops here, while SalesWriteOff 2 with no payment id and no note goes on.
  if ((payment_id || record_type == "PaymentVoucher") && !given)
    co_return fail(upload_rejected_error("A reason is required to delete a payment."));
  auto guard = co_await require_agent_company(state, company_id);
  if (!guard) co_return fail(std::move(guard).error());
  auto got = co_await state.agent->books_delete(guard->token, guard->company_id, *record,
                                                std::move(given));
  if (!got) co_return fail(app_error_from_uploads(std::move(got).error()));
  co_return std::move(*got);
}

}  // namespace qx::app::commands
