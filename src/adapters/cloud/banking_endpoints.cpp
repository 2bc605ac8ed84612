// The banking pass-through: one allowlisted banking operation becomes one company-scoped
// request, and the cloud's answer comes back as it came (status and JSON body), refusals
// included, because the banking screens read a refusal's own body. Only a dead session, a
// network failure before the route's time-out and a third 429 are errors. Request bodies are
// never logged (a statement's password travels in one).
#include <algorithm>

#include "adapters/cloud/agent_client.hpp"
#include "adapters/cloud/auditor_request.hpp"
#include "adapters/cloud/cloud_request.hpp"
#include "adapters/cloud/file_addresses.hpp"
#include "common/text/utf8.hpp"
#include "ports/text_helpers.hpp"

namespace qx::adapters::cloud {

using ports::BankingCall;
using ports::BankingFields;
using ports::BankingReply;
using ports::CloudError;

namespace {

constexpr std::string_view kRecordNotFound = "This record could not be found.";
constexpr std::string_view kUnknownExportFormat = "Unknown export format.";

// fill: the route's path with its one "{}" replaced.
std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  const std::size_t at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// reply_body: the body as JSON with its members in the order they came; null when empty or
// not JSON.
Json reply_body(const std::string& text) {
  if (ports::is_blank(text)) return nullptr;
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return nullptr;
  return parsed;
}

// note_file_places: the file addresses a banking reply names in its own members: a
// statement's download, the stored file of a listed upload, a record's attachments. The reply
// to a registration only repeats the places this program sent, and teaches nothing.
void note_file_places(const CloudClient& client, ports::BankingOp op, const Json& body) {
  using Op = ports::BankingOp;
  switch (op) {
    case Op::StatementDownload:
      note_statement_file(client, body);
      break;
    case Op::UploadsList:
    case Op::UploadShow:
      note_upload_files(client, body);
      break;
    case Op::RecordShow:
      note_attachment_files(client, body);
      break;
    default:
      break;
  }
}

std::string query_string(const ports::QueryPairs& pairs) {
  std::string out;
  char sep = '?';
  for (const auto& [name, value] : pairs) {
    out += sep;
    out += http::form_encode(name);
    out += '=';
    out += http::form_encode(value);
    sep = '&';
  }
  return out;
}

}  // namespace

std::optional<BankingRequestSpec> banking_request_spec(const BankingCall& call,
                                                       std::int64_t company_id) {
  const ports::BankingRoute& route = ports::banking_route(call.op);
  BankingRequestSpec spec;
  spec.timeout = route.timeout();
  spec.method = route.method;
  spec.allowed_query = route.query;
  spec.sends_body = route.sends_body();
  switch (route.fields) {
    case BankingFields::Id:
      if (call.id < 1) return std::nullopt;
      spec.path = fill(route.path, std::to_string(call.id));
      break;
    case BankingFields::Key: {
      auto key = safe_path_segment(call.key);
      if (!key) return std::nullopt;
      spec.path = fill(route.path, *key);
      break;
    }
    case BankingFields::KindKey: {
      auto key = safe_path_segment(call.key);
      if (!key) return std::nullopt;
      spec.path = "/" + std::string(ports::banking_record_kind_segment(call.kind)) + "/" + *key;
      break;
    }
    case BankingFields::None:
      if (route.path.find("{}") != std::string_view::npos) {
        // company_show: only ever the company the call is made for.
        if (company_id < 1) return std::nullopt;
        spec.path = fill(route.path, std::to_string(company_id));
      } else {
        spec.path = std::string(route.path);
      }
      break;
  }
  return spec;
}

auto CloudAgentGateway::banking_call(std::string token, std::int64_t company_id,
                                     const BankingCall& call, ports::QueryPairs query, Json body)
    -> R<BankingReply> {
  auto spec = banking_request_spec(call, company_id);
  if (!spec) co_return fail(CloudError::rejected(std::string(kRecordNotFound)));
  const std::chrono::milliseconds wait =
      ports::banking_route(call.op).long_wait ? waits_.long_routes : waits_.ordinary;

  CompanyRequest request;
  request.client = client_.get();
  request.method = std::string(spec->method);
  request.path = std::move(spec->path);
  request.token = std::move(token);
  request.company_id = company_id;
  request.query = allowed_query_pairs(query, spec->allowed_query);
  if (spec->sends_body && !body.is_null()) request.body = std::move(body);
  request.timeout = wait;

  const auto started = std::chrono::steady_clock::now();
  auto reply = co_await send_with_rate_limit_retry(std::move(request));
  if (!reply) {
    // No answer after the whole wait: the write may still have gone through on the server, so
    // this is an answer of its own (timed out), never a failure.
    if (reply.error().kind() == CloudError::Kind::Network &&
        std::chrono::steady_clock::now() - started >= wait)
      co_return BankingReply{.status = 0, .body = nullptr, .timed_out = true};
    co_return fail(std::move(reply.error()));
  }
  if (reply->status == 401) co_return fail(CloudError::unauthenticated());
  Json answer = reply_body(reply->body);
  if (is_success(reply->status)) note_file_places(*client_, call.op, answer);
  co_return BankingReply{.status = static_cast<std::uint16_t>(reply->status),
                         .body = std::move(answer),
                         .timed_out = false};
}

auto CloudAgentGateway::banking_export(std::string token, std::int64_t company_id,
                                       std::string format, ports::QueryPairs query)
    -> R<ports::Bytes> {
  if (format != "xlsx" && format != "csv")
    co_return fail(CloudError::rejected(std::string(kUnknownExportFormat)));
  // The export holds every matching line, not one page of them.
  ports::QueryPairs pairs;
  for (auto& pair : allowed_query_pairs(query, ports::banking_entry_list_keys()))
    if (pair.first != "page" && pair.first != "per_page") pairs.push_back(std::move(pair));
  pairs.emplace_back("export_format", format);

  // Sent once: a 429 here is not waited on (it maps to Throttled with 5 s).
  CloudRequest request;
  request.method = "GET";
  request.url = client_->api_url("/bank_reconciliations") + query_string(pairs);
  request.bearer = std::move(token);
  request.headers.push_back({"X-Company-Id", std::to_string(company_id)});
  request.timeout = waits_.export_file;
  auto reply = co_await send_cloud_request(*client_, std::move(request));
  if (!reply) co_return fail(CloudError::network(std::move(reply.error().text)));
  if (!is_success(reply->status))
    co_return fail(cloud_error_from_reply(reply->status, text::utf8_lossy(reply->body)));
  co_return ports::Bytes(reply->body.begin(), reply->body.end());
}

}  // namespace qx::adapters::cloud
