// The chart-of-accounts and voucher-register list arguments and the query pairs the books read
// sends for them, plus which record behind a voucher may be deleted from the desktop. Only the
// listed fields go out, under fixed names; paging and direction are normalised, texts trimmed.
//
//   auto query = qx::json::read_value<VouchersQuery>(args["query"]);
//   co_await agent.books_read(token, company, {}, vouchers_query_pairs(*query));
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "application/app_error.hpp"
#include "common/json/record.hpp"
#include "common/result.hpp"
#include "ports/agent_gateway.hpp"
#include "ports/cloud_common.hpp"

namespace qx::app::vouchers {

struct AccountsQuery {
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  std::optional<std::string> term;
  std::optional<std::string> account_group;
  std::optional<std::string> sort_by;
  std::optional<std::string> direction;  // "asc" or "desc" exactly; anything else is dropped
  std::optional<std::string> account_type;
  std::optional<std::string> balance_type;
  std::optional<std::string> is_active;  // a text, not a boolean
  std::optional<std::string> source;
};

struct VouchersQuery {
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  std::optional<std::string> sort;  // "-" in front for descending
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  std::optional<std::string> kind;
  std::optional<std::string> status;
  std::optional<std::string> journal_id;
  std::optional<std::string> cost_centre_id;
  std::optional<std::string> term;
  std::optional<std::string> source_type;  // sent only with a positive source_id
  std::optional<std::int64_t> source_id;
  std::optional<std::int64_t> payment_voucher_id;
};

inline auto json_record(const AccountsQuery*) {
  using namespace qx::json;
  using Q = AccountsQuery;
  return record<Q>("AccountsQuery", field("page", &Q::page), field("per_page", &Q::per_page),
                   field("term", &Q::term), field("account_group", &Q::account_group),
                   field("sort_by", &Q::sort_by), field("direction", &Q::direction),
                   field("account_type", &Q::account_type), field("balance_type", &Q::balance_type),
                   field("is_active", &Q::is_active), field("source", &Q::source));
}

inline auto json_record(const VouchersQuery*) {
  using namespace qx::json;
  using Q = VouchersQuery;
  return record<Q>("VouchersQuery", field("page", &Q::page), field("per_page", &Q::per_page),
                   field("sort", &Q::sort), field("start_date", &Q::start_date),
                   field("end_date", &Q::end_date), field("kind", &Q::kind),
                   field("status", &Q::status), field("journal_id", &Q::journal_id),
                   field("cost_centre_id", &Q::cost_centre_id), field("term", &Q::term),
                   field("source_type", &Q::source_type), field("source_id", &Q::source_id),
                   field("payment_voucher_id", &Q::payment_voucher_id));
}

// push_query_pair: appends (name, the trimmed value) unless the value is none or blank.
void push_query_pair(ports::QueryPairs& pairs, std::string_view name,
                     std::optional<std::string> value);
// accounts_query_pairs: ("format", "json") first, always.
ports::QueryPairs accounts_query_pairs(const AccountsQuery& query);
ports::QueryPairs vouchers_query_pairs(const VouchersQuery& query);

// check_deletable_kind: the record to delete for a record type, or "QX-UPLOAD-REJECTED" with
// "That record does not exist." (an id below 1) or "This kind of record cannot be deleted
// here.".
Result<ports::BooksRecord, AppError> check_deletable_kind(std::string_view record_type,
                                                          std::int64_t id,
                                                          std::optional<std::int64_t> payment_id);

}  // namespace qx::app::vouchers
