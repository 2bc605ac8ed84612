// The uploads port's bulk-import endpoints: one relayed request per step of the import wizard
// (an import batch with one sheet per worksheet). Bodies and replies are the cloud's and the
// UI's; nothing here looks into them. The two model steps may take minutes on the cloud's side
// and wait up to 180 s; the failed-rows CSV is sent once, without the 429 retry.
#include <chrono>

#include "adapters/cloud/cloud_request.hpp"
#include "adapters/cloud/uploads_client.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::CloudError;

// Passed as a per-request timeout by the two model steps only; the other calls here set none of
// their own.
constexpr std::chrono::milliseconds kModelStepTimeout{180'000};

// Without an action the path names the batch itself, which serves both GET and DELETE. The id goes
// through segment, but the action is appended as it stands, so pass only fixed words: "undo" gives
// "/invoice_imports/", the segment, then "/undo".
std::string batch_path(std::string_view batch_id, std::string_view action = {}) {
  std::string path = "/invoice_imports/" + segment(batch_id);
  if (!action.empty()) {
    path += '/';
    path += action;
  }
  return path;
}

// The same scheme as batch_path under the sheets' own root; a sheet is addressed by its id alone,
// without its batch.
std::string sheet_path(std::string_view sheet_id, std::string_view action = {}) {
  std::string path = "/invoice_import_sheets/" + segment(sheet_id);
  if (!action.empty()) {
    path += '/';
    path += action;
  }
  return path;
}

}  // namespace

auto CloudUploadsGateway::get_import_batch(std::string token, std::int64_t company_id,
                                           std::string batch_id) -> R<Json> {
  co_return co_await send(std::move(token), company_id, "GET", batch_path(batch_id), std::nullopt);
}

// Builds its CompanyRequest by hand instead of calling send, because it has to set the longer
// timeout.
auto CloudUploadsGateway::ai_match_sheet(std::string token, std::int64_t company_id,
                                         std::string sheet_id, Json body) -> R<Json> {
  std::optional<Json> sent;
  if (!body.is_null()) sent = std::move(body);  // a null body goes as no body at all
  CompanyRequest r{.client = client_.get(),
                   .method = "POST",
                   .path = sheet_path(sheet_id, "ai_match"),
                   .token = std::move(token),
                   .company_id = company_id,
                   .body = std::move(sent),
                   .timeout = kModelStepTimeout};
  co_return co_await fetch_company_json(std::move(r));
}

// Sets the longer timeout in the same way as ai_match_sheet, but passes the body on without that
// method's null check.
auto CloudUploadsGateway::evaluate_sheet_model(std::string token, std::int64_t company_id,
                                               std::string sheet_id, Json body) -> R<Json> {
  CompanyRequest r{.client = client_.get(),
                   .method = "POST",
                   .path = sheet_path(sheet_id, "evaluate_model"),
                   .token = std::move(token),
                   .company_id = company_id,
                   .body = std::move(body),
                   .timeout = kModelStepTimeout};
  co_return co_await fetch_company_json(std::move(r));
}

// The sheet's bare path with PUT; the patch is forwarded as the caller built it.
auto CloudUploadsGateway::update_import_sheet(std::string token, std::int64_t company_id,
                                              std::string sheet_id, Json patch) -> R<Json> {
  co_return co_await send(std::move(token), company_id, "PUT", sheet_path(sheet_id),
                          std::move(patch));
}

auto CloudUploadsGateway::preview_import_batch(std::string token, std::int64_t company_id,
                                               std::string batch_id, Json body) -> R<Json> {
  co_return co_await send(std::move(token), company_id, "POST", batch_path(batch_id, "preview"),
                          std::move(body));
}

// Shares its path with get_import_batch; only the method tells the two requests apart.
auto CloudUploadsGateway::delete_import_batch(std::string token, std::int64_t company_id,
                                              std::string batch_id) -> R<Json> {
  co_return co_await send(std::move(token), company_id, "DELETE", batch_path(batch_id),
                          std::nullopt);
}

auto CloudUploadsGateway::process_import_batch(std::string token, std::int64_t company_id,
                                               std::string batch_id, Json body) -> R<Json> {
  co_return co_await send(std::move(token), company_id, "POST",
                          batch_path(batch_id, "process_batch"), std::move(body));
}

// Goes through send_query rather than send because the filters travel in the query string, not in
// a body. Page 2 with 50 per page, type "sales" and no search gives the pairs page=2, per_page=50
// and type=sales.
auto CloudUploadsGateway::list_created_invoices(std::string token, std::int64_t company_id,
                                                std::string batch_id, std::uint32_t page,
                                                std::uint32_t per_page,
                                                std::optional<std::string> invoice_type,
                                                std::optional<std::string> search) -> R<Json> {
  // The paging pairs are sent every time, with no range check here: a page of 0 goes out as 0.
  ports::QueryPairs query{{"page", std::to_string(page)}, {"per_page", std::to_string(per_page)}};
  // Only an absent type is left out; a present but empty one is still sent.
  if (invoice_type) query.emplace_back("type", std::move(*invoice_type));
  // Trimming only decides whether there is something to search for. The text itself goes out
  // untrimmed, so " abc " keeps its spaces, while "   " adds no q pair.
  if (search && !text::trim(*search).empty()) query.emplace_back("q", std::move(*search));
  co_return co_await send_query(std::move(token), company_id, "GET",
                                batch_path(batch_id, "created_invoices"), std::move(query),
                                std::nullopt);
}

// Starts from an empty object and adds only what differs from a plain undo of the whole batch. Ids
// {7, 8} with remove_tally_copies set give {"invoice_ids": [7, 8], "remove_tally_copies": true}.
auto CloudUploadsGateway::undo_import_batch(std::string token, std::int64_t company_id,
                                            std::string batch_id,
                                            std::optional<std::vector<std::int64_t>> invoice_ids,
                                            bool remove_tally_copies) -> R<Json> {
  Json body = Json::object();
  // A present but empty list is not the same as an absent one: it is sent as "invoice_ids": [],
  // which makes the body non-empty, so the request no longer has the form that stands for the
  // whole batch.
  if (invoice_ids) {
    Json ids = Json::array();
    for (std::int64_t id : *invoice_ids) ids.push_back(id);
    body["invoice_ids"] = std::move(ids);
  }
  // The flag is written only when true; false is expressed by leaving the key out.
  if (remove_tally_copies) body["remove_tally_copies"] = true;
  std::optional<Json> sent;
  if (!body.empty()) sent = std::move(body);  // the whole batch, Tally copies kept: no body
  co_return co_await send(std::move(token), company_id, "POST", batch_path(batch_id, "undo"),
                          std::move(sent));
}

// Reopen, pause, resume and cancel differ only in the action word; each is a POST with no body, so
// the batch id is all the cloud gets besides the token and company.
auto CloudUploadsGateway::reopen_import_batch(std::string token, std::int64_t company_id,
                                              std::string batch_id) -> R<Json> {
  co_return co_await send(std::move(token), company_id, "POST", batch_path(batch_id, "reopen"),
                          std::nullopt);
}

auto CloudUploadsGateway::pause_import_batch(std::string token, std::int64_t company_id,
                                             std::string batch_id) -> R<Json> {
  co_return co_await send(std::move(token), company_id, "POST", batch_path(batch_id, "pause"),
                          std::nullopt);
}

auto CloudUploadsGateway::resume_import_batch(std::string token, std::int64_t company_id,
                                              std::string batch_id) -> R<Json> {
  co_return co_await send(std::move(token), company_id, "POST", batch_path(batch_id, "resume"),
                          std::nullopt);
}

auto CloudUploadsGateway::cancel_import_batch(std::string token, std::int64_t company_id,
                                              std::string batch_id) -> R<Json> {
  co_return co_await send(std::move(token), company_id, "POST", batch_path(batch_id, "cancel"),
                          std::nullopt);
}

// Returns text rather than Json, so it cannot use fetch_company_json and does by hand what it
// needs: company header, transport failure, decoding and status check, in that order.
auto CloudUploadsGateway::failed_rows_csv(std::string token, std::int64_t company_id,
                                          std::string sheet_id) -> R<std::string> {
  CloudRequest req{.method = "GET",
                   .url = client_->api_url(sheet_path(sheet_id, "failed_rows.csv")),
                   .bearer = std::move(token)};
  // CloudRequest is given no company id above, so the company is named through this header.
  req.headers.push_back({"X-Company-Id", std::to_string(company_id)});
  auto reply = co_await send_cloud_request(*client_, std::move(req));
  // No reply arrived at all, so there is no status to read; this must come before reply is
  // dereferenced below.
  if (!reply) co_return fail(CloudError::network(std::move(reply.error().text)));
  // Decoded before the status check because both outcomes use the text: as the CSV on success, as
  // the source of the error otherwise.
  std::string text = text::utf8_lossy(reply->body);
  if (!is_success(reply->status)) co_return fail(cloud_error_from_reply(reply->status, text));
  co_return text;
}

}  // namespace qx::adapters::cloud
