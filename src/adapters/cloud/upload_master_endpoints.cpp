// The uploads port's party and master endpoints: a document's vendor or client, the vendor
// picker's search, the company's stock-from-bills setting, party aliases, accounts, cost
// centres and the item register. The master operations hand the reply on whole (the UI reads
// its "data"); the two party reads give the record under "data".
#include "adapters/cloud/uploads_client.hpp"

namespace qx::adapters::cloud {
namespace {

ports::QueryPairs page_pairs(std::uint32_t page, std::uint32_t per_page) {
  return {{"page", std::to_string(page)}, {"per_page", std::to_string(per_page)}};
}

}  // namespace

// Parties and the uploads setting

auto CloudUploadsGateway::get_vendor(std::string token, std::int64_t company_id, std::string id)
    -> R<Json> {
  QX_CO_TRY(Json reply, co_await send(std::move(token), company_id, "GET",
                                      "/vendors/" + segment(id), std::nullopt));
  co_return unwrap_data(std::move(reply));
}

auto CloudUploadsGateway::get_client(std::string token, std::int64_t company_id, std::string id)
    -> R<Json> {
  QX_CO_TRY(Json reply, co_await send(std::move(token), company_id, "GET",
                                      "/clients/" + segment(id), std::nullopt));
  co_return unwrap_data(std::move(reply));
}

auto CloudUploadsGateway::search_vendors(std::string token, std::int64_t company_id,
                                         std::string term) -> R<Json> {
  // One page of 20 at most: the picker asks again with a narrower term.
  ports::QueryPairs query{{"term", std::move(term)}, {"per_page", "20"}};
  co_return co_await send_query(std::move(token), company_id, "GET", "/vendors", std::move(query),
                                std::nullopt);
}

auto CloudUploadsGateway::set_stock_from_bills(std::string token, std::int64_t company_id,
                                               std::string mode) -> R<Json> {
  Json body = Json::object();
  body["stock_from_bills"] = std::move(mode);
  co_return co_await send(std::move(token), company_id, "PUT", "/vasp_upload_settings",
                          std::move(body));
}

// Masters

auto CloudUploadsGateway::list_party_aliases(std::string token, std::int64_t company_id)
    -> R<Json> {
  co_return co_await send(std::move(token), company_id, "GET", "/party_aliases", std::nullopt);
}

auto CloudUploadsGateway::upsert_party_aliases(std::string token, std::int64_t company_id,
                                               Json body) -> R<Json> {
  co_return co_await send(std::move(token), company_id, "POST", "/party_aliases/bulk",
                          std::move(body));
}

auto CloudUploadsGateway::list_accounts(std::string token, std::int64_t company_id,
                                        std::uint32_t page, std::uint32_t per_page) -> R<Json> {
  co_return co_await send_query(std::move(token), company_id, "GET", "/accounts",
                                page_pairs(page, per_page), std::nullopt);
}

auto CloudUploadsGateway::create_account(std::string token, std::int64_t company_id, Json body)
    -> R<Json> {
  co_return co_await send(std::move(token), company_id, "POST", "/accounts", std::move(body));
}

auto CloudUploadsGateway::add_cost_centre(std::string token, std::int64_t company_id, Json body)
    -> R<Json> {
  co_return co_await send(std::move(token), company_id, "POST", "/cost_centres", std::move(body));
}

auto CloudUploadsGateway::list_inventories(std::string token, std::int64_t company_id,
                                           std::uint32_t page, std::uint32_t per_page) -> R<Json> {
  co_return co_await send_query(std::move(token), company_id, "GET", "/inventories",
                                page_pairs(page, per_page), std::nullopt);
}

}  // namespace qx::adapters::cloud
