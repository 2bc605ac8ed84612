/*
 * Sends one dashboard request and turns the outcome into the section's JSON or a DashboardError. A
 * transport failure is settled first, then the status decides how the body is read: as the section
 * on success, or as the source of an error message otherwise.
 */
#include "adapters/cloud/dashboard_client.hpp"

#include "adapters/cloud/cloud_request.hpp"
#include "adapters/cloud/company_request.hpp"
#include "common/json/record.hpp"
#include "common/text/utf8.hpp"

namespace qx::adapters::cloud {

using ports::DashboardError;

Task<Result<Json, DashboardError>> CloudDashboardGateway::dashboard_data(
    std::string token, std::int64_t company_id, ports::DashboardSection section) {
  CloudRequest req{
      .method = "GET",
      .url = client_->api_url("/dashboards/" + std::string(ports::dashboard_section_name(section))),
      .bearer = std::move(token),
      .headers = {{"X-Company-Id", std::to_string(company_id)}}};
  auto reply = co_await send_cloud_request(*client_, std::move(req));
  if (!reply) co_return fail(DashboardError::network(std::move(reply.error().text)));
  // One cleaned copy of the body serves both the success parse and the search for an error
  // message.
  const std::string body = text::utf8_lossy(reply->body);
  if (is_success(reply->status)) {
    auto value = json::parse(body);
    if (!value) co_return fail(DashboardError::decode(value.error().message));
    // The section is the reply's `data`; a reply without it carries no figures to show.
    if (!value->is_object() || !value->contains("data"))
      co_return fail(DashboardError::decode("missing field `data`"));
    co_return std::move((*value)["data"]);
  }
  // Decided before the body is read, so a message sent with a 401 is dropped.
  if (reply->status == 401) co_return fail(DashboardError::unauthenticated());
  std::optional<std::string> message;
  // An unreadable error body is no failure of its own: an HTML page just leaves message empty, and
  // the fallback text is used.
  if (auto value = json::parse(body); value && value->is_object()) {
    auto m = value->find("message");
    if (m != value->end() && m->is_string()) message = m->get<std::string>();
  }
  // A 429 lands here too and becomes Rejected; statuses outside 4xx, such as 302 or 503, become
  // Network.
  if (reply->status >= 400 && reply->status <= 499)
    co_return fail(DashboardError::rejected(message_or_request_rejected(std::move(message))));
  co_return fail(
      DashboardError::network(message ? std::move(*message) : server_status_text(reply->status)));
}

}  // namespace qx::adapters::cloud
