/*
 * Builds the query pairs for listing accounts and vouchers, and decides which record a delete
 * request may name. Optional text filters go through push_query_pair, which leaves out absent and
 * blank ones. The delete check tests the ids first and then looks the type up in a table,
 * answering a failure of either with a sentence.
 */
#include "application/vouchers/book_queries.hpp"

#include <algorithm>
#include <array>

#include "application/named_errors.hpp"
#include "common/text/white_space.hpp"

namespace qx::app::vouchers {
namespace {

// page: 0 asks for the first page. per_page: 1 to 100.
std::optional<std::string> page_text(std::optional<std::uint32_t> page) {
  if (!page) return std::nullopt;
  return std::to_string(std::max<std::uint32_t>(*page, 1));
}
std::optional<std::string> per_page_text(std::optional<std::uint32_t> per_page) {
  if (!per_page) return std::nullopt;
  return std::to_string(std::clamp<std::uint32_t>(*per_page, 1, 100));
}

AppError rejected(std::string_view text) { return upload_rejected_error(text); }

}  // namespace

void push_query_pair(ports::QueryPairs& pairs, std::string_view name,
                     std::optional<std::string> value) {
  if (!value) return;
  // trimmed points into value, so its text is copied before the function ends. A value of nothing
  // but spaces counts as no filter at all.
  const std::string_view trimmed = text::trim(*value);
  if (trimmed.empty()) return;
  pairs.emplace_back(std::string(name), std::string(trimmed));
}

ports::QueryPairs accounts_query_pairs(const AccountsQuery& q) {
  ports::QueryPairs out{{"format", "json"}};
  push_query_pair(out, "page", page_text(q.page));
  push_query_pair(out, "per_page", per_page_text(q.per_page));
  push_query_pair(out, "term", q.term);
  push_query_pair(out, "account_group", q.account_group);
  push_query_pair(out, "sort_by", q.sort_by);
  // Compared as given, without trimming: ASC or a padded asc is left out, not corrected.
  if (q.direction && (*q.direction == "asc" || *q.direction == "desc"))
    out.emplace_back("direction", *q.direction);
  push_query_pair(out, "account_type", q.account_type);
  push_query_pair(out, "balance_type", q.balance_type);
  push_query_pair(out, "is_active", q.is_active);
  push_query_pair(out, "source", q.source);
  return out;
}

ports::QueryPairs vouchers_query_pairs(const VouchersQuery& q) {
  ports::QueryPairs out;
  push_query_pair(out, "page", page_text(q.page));
  push_query_pair(out, "per_page", per_page_text(q.per_page));
  push_query_pair(out, "sort", q.sort);
  push_query_pair(out, "start_date", q.start_date);
  push_query_pair(out, "end_date", q.end_date);
  push_query_pair(out, "kind", q.kind);
  push_query_pair(out, "status", q.status);
  push_query_pair(out, "journal_id", q.journal_id);
  push_query_pair(out, "cost_centre_id", q.cost_centre_id);
  push_query_pair(out, "term", q.term);
  // The two belong together: without a source_type, or with an id of 0 or below, neither is sent.
  if (q.source_type && q.source_id && *q.source_id > 0) {
    push_query_pair(out, "source_type", q.source_type);
    out.emplace_back("source_id", std::to_string(*q.source_id));
  }
  if (q.payment_voucher_id && *q.payment_voucher_id > 0)
    out.emplace_back("payment_voucher_id", std::to_string(*q.payment_voucher_id));
  return out;
}

Result<ports::BooksRecord, AppError> check_deletable_kind(std::string_view record_type,
                                                          std::int64_t id,
                                                          std::optional<std::int64_t> payment_id) {
  using K = ports::BooksRecord::Kind;
  // An absent payment_id is allowed and means the whole record; one that is given has to be
  // positive.
  if (id <= 0 || (payment_id && *payment_id <= 0))
    return fail(rejected("That record does not exist."));
  // whole is the kind when no payment is named, payment the kind when one is. An empty payment
  // means that payments of that type cannot be deleted here.
  struct Row {
    std::string_view type;
    std::optional<K> whole;
    std::optional<K> payment;
  };
  static constexpr std::array<Row, 7> kRows = {{
      {"JournalEntry", K::JournalEntry, std::nullopt},
      {"SalesInvoice", K::SalesInvoice, K::SalesInvoicePayment},
      {"PurchaseInvoice", K::PurchaseInvoice, K::PurchaseInvoicePayment},
      {"SalesWriteOff", K::SalesWriteOff, std::nullopt},
      {"PaymentVoucher", K::PaymentVoucher, std::nullopt},
      {"CreditNote", K::CreditNote, K::CreditNotePayment},
      {"DebitNote", K::DebitNote, K::DebitNotePayment},
  }};
  for (const auto& row : kRows) {
    if (row.type != record_type) continue;
    const std::optional<K> kind = payment_id ? row.payment : row.whole;
    // Each type has one row, so no later one can match. A JournalEntry with a payment_id ends here
    // and gets the same refusal as an unknown type, while a SalesInvoice with one becomes
    // SalesInvoicePayment.
    if (!kind) break;
    return ports::BooksRecord{.kind = *kind, .id = id, .payment_id = payment_id};
  }
  return fail(rejected("This kind of record cannot be deleted here."));
}

}  // namespace qx::app::vouchers
