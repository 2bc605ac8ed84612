// The agent rails: an upload's agent lane, the drafts the agent prepares (list, read, save,
// approve, discard, undo), journal entries, the reference lists of the draft forms, the card
// ledger and the TDS estimate. One request per call, nothing cached.
//
// Saving and approving read the raw reply themselves: a version conflict, a refusal with the
// server's reason and a group that failed in part are answers the screens show, not errors.
#include <algorithm>
#include <charconv>

#include "adapters/cloud/agent_client.hpp"
#include "adapters/cloud/agent_readers.hpp"
#include "ports/text_helpers.hpp"

namespace qx::adapters::cloud {

using ports::CloudError;
using ports::RefKind;

namespace {

constexpr std::string_view kDraftChangeNotObject = "A draft change must be an object of fields.";
constexpr std::string_view kLinesTwice = "Send line_items or line_ops, not both.";
constexpr std::string_view kDraftNotSaved = "The draft could not be saved.";

std::string id_text(std::int64_t id) { return std::to_string(id); }

Json parsed_or_null(const std::string& body) {
  if (ports::is_blank(body)) return nullptr;
  Json v = Json::parse(body, nullptr, false);
  return v.is_discarded() ? Json(nullptr) : v;
}

Json ids_body(const std::vector<std::int64_t>& ids) {
  Json list = Json::array();
  for (auto id : ids) list.push_back(id);
  return Json{{"ids", std::move(list)}};
}

// the_draft: the reply's "staged_resource"; a reply without one holds no draft (null), even
// when it carries an id of its own.
const Json& the_draft(const Json& reply) {
  static const Json kNone = nullptr;
  if (reply.is_object()) {
    auto it = reply.find("staged_resource");
    if (it != reply.end()) return *it;
  }
  return kNone;
}

Result<ports::DraftRow, CloudError> row_of(const Json& reply) {
  auto row = draft_row_from_json(the_draft(reply));
  if (!row) return qx::fail(CloudError::decode("staged_resource"));
  return std::move(*row);
}

std::uint32_t u32_member(const Json& reply, std::string_view key, std::uint32_t fallback) {
  if (!reply.is_object()) return fallback;
  auto it = reply.find(key);
  if (it == reply.end()) return fallback;
  auto v = json_integer(*it);
  if (!v || *v < 0 || *v > static_cast<std::int64_t>(UINT32_MAX)) return fallback;
  return static_cast<std::uint32_t>(*v);
}

// draft_refusal_from_reply: the refused outcome of a save: the server's sentence of a
// rejection or a conflict.
ports::DraftRefused draft_refusal_from_reply(long status, std::string_view body) {
  CloudError e = cloud_error_from_reply(status, body);
  if (e.kind() == CloudError::Kind::Rejected || e.kind() == CloudError::Kind::Conflict)
    return {e.text()};
  return {std::string(kDraftNotSaved)};
}

// voucher_id_number: a signed decimal integer, trimmed; anything else (or out of range) is 0.
std::int64_t voucher_id_number(std::string_view arg) {
  std::string_view t = ports::trim(arg);
  if (t.empty()) return 0;
  std::string_view digits = t;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || (digits.front() == '-' && digits.size() == 1)) return 0;
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  if (t.front() == '+' && out < 0) return 0;  // "+-5"
  return out;
}

}  // namespace

ports::QueryPairs staged_list_query(const ports::StagedFilter& f) {
  ports::QueryPairs q;
  if (f.vasp_upload_id) q.emplace_back("vasp_upload_id", id_text(*f.vasp_upload_id));
  auto text = [&](const char* name, const std::optional<std::string>& v) {
    if (v && !v->empty()) q.emplace_back(name, *v);
  };
  text("conversation_id", f.conversation_id);
  text("status", f.status);
  text("resource_kind", f.resource_kind);
  text("group_key", f.group_key);
  if (f.page) q.emplace_back("page", std::to_string(*f.page));
  if (f.per_page)
    q.emplace_back("per_page", std::to_string(std::min<std::uint32_t>(*f.per_page, 100)));
  return q;
}

Result<Json, CloudError> staged_update_body(const Json& patch,
                                            const std::optional<ports::LineOps>& line_ops,
                                            std::optional<std::int64_t> version) {
  if (!patch.is_object() && !patch.is_null())
    return qx::fail(CloudError::rejected(std::string(kDraftChangeNotObject)));
  Json body = patch.is_object() ? patch : Json::object();
  body.erase("version");
  body.erase("line_ops");
  const bool ops_count =
      line_ops && (line_ops->add || line_ops->update || line_ops->remove || line_ops->order);
  if (ops_count) {
    if (body.contains("line_items"))
      return qx::fail(CloudError::rejected(std::string(kLinesTwice)));
    Json ops = Json::object();
    if (line_ops->add) ops["add"] = *line_ops->add;
    if (line_ops->update) ops["update"] = *line_ops->update;
    if (line_ops->remove) ops["remove"] = *line_ops->remove;
    if (line_ops->order) ops["order"] = *line_ops->order;
    body["line_ops"] = std::move(ops);
  }
  if (version) body["version"] = *version;
  return body;
}

RefRequest ref_request(RefKind kind, std::string_view arg) {
  const std::string term(ports::trim(arg));
  auto search = [&](std::string path) {
    RefRequest r{std::move(path), {{"per_page", "20"}}};
    if (!term.empty()) r.query.emplace_back("term", term);
    return r;
  };
  auto party = [&](const char* name) {
    RefRequest r{"/payment_vouchers/open_documents", {}};
    if (!term.empty()) r.query.emplace_back(name, term);
    return r;
  };
  switch (kind) {
    case RefKind::Clients:
      return search("/clients");
    case RefKind::Vendors:
      return search("/vendors");
    case RefKind::Categories:
      return search("/categories");
    case RefKind::TdsSections:
      return {"/tds_sections", {{"status", "active"}}};
    case RefKind::TdsProfiles:
      return {"/company_tds_profiles", {}};
    case RefKind::SalesLineAccounts:
      return {"/accounts/sales_line_accounts", {}};
    case RefKind::BillLineAccounts:
      return {"/accounts/bill_line_accounts", {}};
    case RefKind::SalesDiscountAccounts:
      return {"/accounts/sales_discount_accounts", {}};
    case RefKind::Luts:
      return {"/luts", {}};
    case RefKind::SettlementAccounts:
      return {"/accounts/settlement_accounts", {}};
    case RefKind::AdvanceReceivedAccounts:
      return {"/accounts/payment_application_accounts", {{"direction", "payment_received"}}};
    case RefKind::AdvanceMadeAccounts:
      return {"/accounts/payment_application_accounts", {{"direction", "payment_made"}}};
    case RefKind::ClientOpenDocuments:
      return party("client_id");
    case RefKind::VendorOpenDocuments:
      return party("vendor_id");
    case RefKind::PaymentVoucherById:
      return {"/payment_vouchers/" + id_text(voucher_id_number(arg)), {}};
  }
  return {"/clients", {}};
}

auto CloudAgentGateway::lane_steps(std::string token, std::int64_t company_id,
                                   std::int64_t upload_id) -> R<ports::AgentLane> {
  QX_CO_TRY(Json reply, co_await send_company_request(
                            *client_, "GET", "/vasp_uploads/" + id_text(upload_id) + "/agent_lane",
                            std::move(token), company_id, {}, std::nullopt));
  co_return lane_from_json(unwrap_data(std::move(reply)));
}

auto CloudAgentGateway::staged_list(std::string token, std::int64_t company_id,
                                    ports::StagedFilter filter) -> R<ports::AgentDraftPage> {
  QX_CO_TRY(Json reply,
            co_await send_company_request(*client_, "GET", "/staged_resources", std::move(token),
                                          company_id, staged_list_query(filter), std::nullopt));
  ports::AgentDraftPage page;
  page.rows = json_draft_rows(reply, "staged_resources");
  if (filter.vasp_upload_id) {
    std::erase_if(page.rows, [&](const ports::DraftRow& r) {
      return r.vasp_upload_id != filter.vasp_upload_id;
    });
  }
  page.page = u32_member(reply, "page", 1);
  page.per_page = u32_member(reply, "per_page", 10);
  page.total_count = u32_member(reply, "total_count", 0);
  co_return page;
}

auto CloudAgentGateway::staged_row(std::string token, std::int64_t company_id,
                                   std::int64_t draft_id) -> R<ports::DraftRow> {
  QX_CO_TRY(Json reply,
            co_await send_company_request(*client_, "GET", "/staged_resources/" + id_text(draft_id),
                                          std::move(token), company_id, {}, std::nullopt));
  co_return row_of(reply);
}

auto CloudAgentGateway::staged_detail(std::string token, std::int64_t company_id,
                                      std::int64_t draft_id) -> R<ports::DraftDetail> {
  QX_CO_TRY(Json reply,
            co_await send_company_request(*client_, "GET", "/staged_resources/" + id_text(draft_id),
                                          std::move(token), company_id, {}, std::nullopt));
  auto detail = draft_detail_from_json(the_draft(reply));
  if (!detail) co_return qx::fail(CloudError::decode("staged_resource"));
  co_return std::move(*detail);
}

auto CloudAgentGateway::staged_undo(std::string token, std::int64_t company_id,
                                    std::int64_t draft_id, bool leave_in_tally)
    -> R<ports::DraftRow> {
  Json body{{"leave_in_tally", leave_in_tally}};
  QX_CO_TRY(Json reply, co_await send_company_request(
                            *client_, "POST", "/staged_resources/" + id_text(draft_id) + "/undo",
                            std::move(token), company_id, {}, std::move(body)));
  co_return row_of(reply);
}

auto CloudAgentGateway::staged_discard_group(std::string token, std::int64_t company_id,
                                             std::vector<std::int64_t> ids)
    -> R<std::vector<ports::DraftRow>> {
  QX_CO_TRY(Json reply,
            co_await send_company_request(*client_, "POST", "/staged_resources/discard_group",
                                          std::move(token), company_id, {}, ids_body(ids)));
  co_return json_draft_rows(reply, "discarded");
}

auto CloudAgentGateway::staged_approve_group(std::string token, std::int64_t company_id,
                                             std::vector<std::int64_t> ids)
    -> R<ports::ApproveResult> {
  CompanyRequest request{.client = client_.get(),
                         .method = "POST",
                         .path = "/staged_resources/approve_group",
                         .token = std::move(token),
                         .company_id = company_id,
                         .body = ids_body(ids)};
  QX_CO_TRY(RawReply raw, co_await send_with_rate_limit_retry(std::move(request)));
  const Json reply = parsed_or_null(raw.body);
  if (raw.status == 202) co_return approve_result_from_json(reply, true);
  if (raw.status == 200) co_return approve_result_from_json(reply, false);
  if (raw.status == 422 && reply.is_object() && reply.contains("failed") &&
      reply["failed"].is_array())
    co_return approve_result_from_json(reply, false);
  co_return qx::fail(cloud_error_from_reply(raw.status, raw.body));
}

auto CloudAgentGateway::staged_update(std::string token, std::int64_t company_id,
                                      std::int64_t draft_id, Json patch,
                                      std::optional<ports::LineOps> line_ops,
                                      std::optional<std::int64_t> version)
    -> R<ports::DraftUpdateOutcome> {
  QX_CO_TRY(Json body, staged_update_body(patch, line_ops, version));
  CompanyRequest request{.client = client_.get(),
                         .method = "PATCH",
                         .path = "/staged_resources/" + id_text(draft_id),
                         .token = std::move(token),
                         .company_id = company_id,
                         .body = std::move(body)};
  QX_CO_TRY(RawReply raw, co_await send_with_rate_limit_retry(std::move(request)));
  const Json reply = parsed_or_null(raw.body);
  auto detail_of = [&]() -> std::optional<ports::DraftDetail> {
    if (!reply.is_object() || !reply.contains("staged_resource")) return std::nullopt;
    return draft_detail_from_json(reply["staged_resource"]);
  };
  if (raw.status >= 200 && raw.status <= 299) {  // a save answered 201 or 204 is saved too
    auto detail = detail_of();
    if (!detail) co_return qx::fail(CloudError::decode("staged_resource"));
    const bool changed =
        reply.contains("changed") && reply["changed"].is_boolean() && reply["changed"].get<bool>();
    co_return ports::DraftSaved{std::move(*detail), changed, reply_warnings(reply)};
  }
  if (raw.status == 409 && reply.is_object() && reply.contains("code") &&
      reply["code"].is_string() && reply["code"].get<std::string>() == "version_conflict") {
    if (auto detail = detail_of()) {
      co_return ports::DraftConflict{
          std::move(*detail),
          json_field_text(reply, "message").value_or(std::string(kDraftConflictMessage))};
    }
  }
  if (raw.status == 409 || raw.status == 422)
    co_return draft_refusal_from_reply(raw.status, raw.body);
  co_return qx::fail(cloud_error_from_reply(raw.status, raw.body));
}

auto CloudAgentGateway::journal_entry_read(std::string token, std::int64_t company_id,
                                           std::int64_t journal_entry_id) -> R<Json> {
  QX_CO_TRY(Json reply, co_await send_company_request(
                            *client_, "GET", "/journal_entries/" + id_text(journal_entry_id),
                            std::move(token), company_id, {}, std::nullopt));
  co_return unwrap_data(std::move(reply));
}

auto CloudAgentGateway::journal_entry_post(std::string token, std::int64_t company_id,
                                           std::int64_t journal_entry_id) -> R<std::string> {
  Json body{{"ids", Json::array({journal_entry_id})}, {"status", "posted"}};
  QX_CO_TRY(Json reply,
            co_await send_company_request(*client_, "POST", "/journal_entries/bulk_update_status",
                                          std::move(token), company_id, {}, std::move(body)));
  // Only the top of the reply counts: the cloud lists there the entries it left as drafts
  // because they do not balance.
  if (reply.is_object() && reply.contains("unbalanced_ids") && reply["unbalanced_ids"].is_array()) {
    for (const auto& e : reply["unbalanced_ids"])
      if (json_integer(e) == journal_entry_id) co_return std::string("draft");
  }
  co_return std::string("posted");
}

auto CloudAgentGateway::card_ledger(std::string token, std::int64_t company_id,
                                    std::optional<std::int64_t> account_id,
                                    std::optional<std::string> name, std::string card_name)
    -> R<Json> {
  Json body{{"account_id", account_id ? Json(*account_id) : Json(nullptr)},
            {"name", name ? Json(*name) : Json(nullptr)},
            {"card_name", std::move(card_name)}};
  QX_CO_TRY(Json reply,
            co_await send_company_request(*client_, "POST", "/accounts/card_ledger",
                                          std::move(token), company_id, {}, std::move(body)));
  co_return unwrap_data(std::move(reply));
}

auto CloudAgentGateway::tds_estimate(std::string token, std::int64_t company_id,
                                     std::int64_t section_id, ports::QueryPairs query) -> R<Json> {
  co_return co_await send_company_request(
      *client_, "GET", "/tds_sections/" + id_text(section_id) + "/estimate", std::move(token),
      company_id, std::move(query), std::nullopt);
}

auto CloudAgentGateway::ref_data(std::string token, std::int64_t company_id, RefKind kind,
                                 std::string arg) -> R<Json> {
  RefRequest request = ref_request(kind, arg);
  QX_CO_TRY(Json reply, co_await send_company_request(*client_, "GET", std::move(request.path),
                                                      std::move(token), company_id,
                                                      std::move(request.query), std::nullopt));
  if (reply.is_null()) co_return Json{{"data", Json::array()}};
  if (reply.is_array()) co_return Json{{"data", std::move(reply)}};
  co_return reply;
}

}  // namespace qx::adapters::cloud
