// The uploads port's bulk and journal endpoints: bulk operations over ticked uploads or over
// every upload a list's filters match, the running bulk job, the journal preview of approvals,
// an upload's custom journal lines, a booked voucher, the settlement accounts and a voucher
// book's number prefix. Every reply is handed on whole.
#include "adapters/cloud/uploads_client.hpp"

namespace qx::adapters::cloud {
namespace {

// Gives an empty array, not null, for no ids, because the list starts as an array. Order and
// repeats are kept and the ids go out as numbers: 7, 9, 7 becomes [7,9,7].
Json id_array(const std::vector<std::int64_t>& ids) {
  Json list = Json::array();
  for (std::int64_t id : ids) list.push_back(id);
  return list;
}

// Shared by bulk_operation and bulk_operation_matching. The path alone does not say which was
// meant: the body does, by holding "ids" or "all_matching".
constexpr std::string_view kBulkPath = "/vasp_uploads/bulk_operations";

}  // namespace

// Acts on exactly the ids given. An empty list is still sent, as an empty "ids" array, so a caller
// with nothing ticked must decide for itself whether to call.
auto CloudUploadsGateway::bulk_operation(std::string token, std::int64_t company_id,
                                         std::string operation, std::vector<std::int64_t> ids)
    -> R<Json> {
  Json body = Json::object();
  body["operation"] = std::move(operation);
  body["ids"] = id_array(ids);
  co_return co_await send(std::move(token), company_id, "POST", std::string(kBulkPath),
                          std::move(body));
}

auto CloudUploadsGateway::active_bulk_operation(std::string token, std::int64_t company_id)
    -> R<Json> {
  co_return co_await send(std::move(token), company_id, "GET",
                          "/vasp_uploads/active_bulk_operation", std::nullopt);
}

auto CloudUploadsGateway::bulk_operation_matching(std::string token, std::int64_t company_id,
                                                  std::string operation, ports::QueryPairs filters,
                                                  std::vector<std::int64_t> except_ids) -> R<Json> {
  // One flat object: the filters as text members, then the operation's own members, which
  // win over a filter of the same name.
  Json body = Json::object();
  // The filters are this coroutine's own copy, so the values can be moved out while the names
  // serve as keys. Assignment by key keeps one value per name: the pairs ("status", "a") and
  // ("status", "b") leave "b".
  for (auto& [name, value] : filters) body[name] = std::move(value);
  body["operation"] = std::move(operation);
  // This flag takes the place of an id list: the uploads are picked by the filters already in the
  // body, less the exceptions below.
  body["all_matching"] = true;
  if (!except_ids.empty()) body["except_ids"] = id_array(except_ids);
  co_return co_await send(std::move(token), company_id, "POST", std::string(kBulkPath),
                          std::move(body));
}

auto CloudUploadsGateway::journal_preview(std::string token, std::int64_t company_id,
                                          std::vector<std::int64_t> upload_ids) -> R<Json> {
  Json body = Json::object();
  // The ids go under "vasp_upload_ids" here, where the bulk operations use "ids".
  body["vasp_upload_ids"] = id_array(upload_ids);
  co_return co_await send(std::move(token), company_id, "POST", "/vasp_uploads/journal_preview",
                          std::move(body));
}

auto CloudUploadsGateway::journal_lines(std::string token, std::int64_t company_id,
                                        std::string upload_id) -> R<Json> {
  // The pair tells the cloud that the id in the path is an upload's, not that of a record booked
  // from it. replace_journal_lines sends the same pair, so reading and writing address the same
  // lines.
  ports::QueryPairs ref{{"ref", "upload"}};
  co_return co_await send_query(std::move(token), company_id, "GET",
                                "/vasp_uploads/" + segment(upload_id) + "/journal_lines",
                                std::move(ref), std::nullopt);
}

auto CloudUploadsGateway::journal_voucher(std::string token, std::int64_t company_id,
                                          std::string voucher_id) -> R<Json> {
  // The id here is the voucher's own, under another collection, so no "ref" pair goes with it.
  co_return co_await send(std::move(token), company_id, "GET",
                          "/journal_vouchers/" + segment(voucher_id), std::nullopt);
}

auto CloudUploadsGateway::replace_journal_lines(std::string token, std::int64_t company_id,
                                                std::string upload_id, Json lines,
                                                std::optional<std::string> expected_version)
    -> R<Json> {
  Json body = Json::object();
  // The caller's lines go out as they stand, with no check of their shape or totals here.
  body["lines"] = std::move(lines);
  // An absent version and an empty one are treated alike: the member is left out and the body
  // holds "lines" alone.
  if (expected_version && !expected_version->empty())
    body["expected_version"] = std::move(*expected_version);
  // The pair travels in the query even though this PUT has a body; the body keeps to the lines and
  // the version.
  ports::QueryPairs ref{{"ref", "upload"}};
  co_return co_await send_query(std::move(token), company_id, "PUT",
                                "/vasp_uploads/" + segment(upload_id) + "/journal_lines",
                                std::move(ref), std::move(body));
}

auto CloudUploadsGateway::settlement_accounts(std::string token, std::int64_t company_id)
    -> R<Json> {
  co_return co_await send(std::move(token), company_id, "GET", "/accounts/settlement_accounts",
                          std::nullopt);
}

auto CloudUploadsGateway::set_book_prefix(std::string token, std::int64_t company_id,
                                          std::string book_id, std::string prefix) -> R<Json> {
  Json body = Json::object();
  // An empty prefix is sent as an empty string, not left out.
  body["number_prefix"] = std::move(prefix);
  co_return co_await send(std::move(token), company_id, "PUT", "/journals/" + segment(book_id),
                          std::move(body));
}

}  // namespace qx::adapters::cloud
