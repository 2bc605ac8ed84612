// The uploads screens' list and bulk arguments, and what the commands make of them: the query
// pairs of the uploads list and review queue, the filter pairs and checks of a bulk operation,
// and the small id filters of the Tally presence checks.
//
//   auto query = qx::json::read_value<UploadsQuery>(args["query"]);   // argument errors
//   co_await uploads.list_uploads(token, company, uploads_query_pairs(*query));
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "application/app_error.hpp"
#include "common/json/record.hpp"
#include "common/result.hpp"
#include "common/task.hpp"
#include "ports/cloud_common.hpp"
#include "ports/credential_vault.hpp"

namespace qx::app::uploads {

// UploadsQuery: the filter and paging of an uploads list; every field optional, texts passed on
// exactly as sent (the amounts are texts: a JSON number is refused).
struct UploadsQuery {
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  std::optional<std::string> term;
  std::optional<std::string> review_status;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  std::optional<std::string> date_filter;
  std::optional<std::string> direction;
  std::optional<std::string> sort_by;
  std::optional<std::string> upload_type;
  std::optional<std::string> status;
  std::optional<std::string> vendor;
  std::optional<std::string> uploader;
  std::optional<std::string> view;
  std::optional<std::string> min_amount;
  std::optional<std::string> max_amount;
  std::optional<std::string> doc_from;
  std::optional<std::string> doc_to;
  std::optional<std::string> classification_state;
};

// BulkOperationRequest: {operation, ids} over ticked uploads, or {operation, all_matching,
// filters, except_ids} over every upload the list's filters match.
struct BulkOperationRequest {
  std::string operation;
  std::vector<std::int64_t> ids;
  bool all_matching = false;
  std::optional<UploadsQuery> filters;
  std::vector<std::int64_t> except_ids;
};

inline auto json_record(const UploadsQuery*) {
  using namespace qx::json;
  using Q = UploadsQuery;
  return record<Q>("UploadsQuery", field("page", &Q::page), field("per_page", &Q::per_page),
                   field("term", &Q::term), field("review_status", &Q::review_status),
                   field("start_date", &Q::start_date), field("end_date", &Q::end_date),
                   field("date_filter", &Q::date_filter), field("direction", &Q::direction),
                   field("sort_by", &Q::sort_by), field("upload_type", &Q::upload_type),
                   field("status", &Q::status), field("vendor", &Q::vendor),
                   field("uploader", &Q::uploader), field("view", &Q::view),
                   field("min_amount", &Q::min_amount), field("max_amount", &Q::max_amount),
                   field("doc_from", &Q::doc_from), field("doc_to", &Q::doc_to),
                   field("classification_state", &Q::classification_state));
}

inline auto json_record(const BulkOperationRequest*) {
  using namespace qx::json;
  using B = BulkOperationRequest;
  return record<B>(
      "BulkOperationRequest", field("operation", &B::operation), field("ids", &B::ids).defaulted(),
      field("all_matching", &B::all_matching).defaulted(),
      field("filters", &B::filters).defaulted(), field("except_ids", &B::except_ids).defaulted());
}

// uploads_query_pairs: the set fields in declaration order; an empty text gives no pair.
ports::QueryPairs uploads_query_pairs(const UploadsQuery& query);
// review_queue_pairs: the same without the paging (the review walks the whole list).
ports::QueryPairs review_queue_pairs(const UploadsQuery& query);
// bulk_operation_filters: the filters' pairs without page, per_page, sort_by and direction;
// none without filters.
ports::QueryPairs bulk_operation_filters(const BulkOperationRequest& request);
// check_bulk_operation: "QX-UPLOAD-BULK-OPERATION" for an unknown operation, then
// "QX-UPLOAD-BULK-EMPTY" for a request over ticked uploads with none ticked.
Result<void, AppError> check_bulk_operation(const BulkOperationRequest& request);

// in_id_filter: no set passes everything; a set passes the ids it holds (as text).
bool in_id_filter(std::int64_t record_id, const std::optional<std::set<std::string>>& ids);
// present_master_ids: the ids whose sales ("QX-SI-") or purchase ("QX-PI-") marker Tally holds.
std::vector<std::int64_t> present_master_ids(const std::vector<std::int64_t>& ids,
                                             const std::set<std::string>& markers);
// present_remote_ids: the remote ids whose trimmed, upper-cased form Tally holds, unchanged.
std::vector<std::string> present_remote_ids(const std::vector<std::string>& remote_ids,
                                            const std::set<std::string>& upper_in_tally);
// selected_company_id: the active company, else an "auth.company_id" that holds an i64 (an
// optional sign, then digits, trimmed); none when neither gives one.
Task<std::optional<std::int64_t>> selected_company_id(ports::CredentialVault& vault);
// has_selected_company: whether `selected_company_id` gives one.
Task<bool> has_selected_company(ports::CredentialVault& vault);

}  // namespace qx::app::uploads
