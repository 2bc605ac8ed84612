#include "adapters/integrations/integrations_client.hpp"

#include <algorithm>
#include <charconv>

#include "adapters/integrations/error_reply.hpp"
#include "adapters/integrations/records_json.hpp"
#include "common/json/helpers.hpp"
#include "common/json/writer.hpp"
#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"
#include "common/text/white_space.hpp"
#include "common/version.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::integrations {

using ports::IntegrationsError;
template <class T>
using IResult = Result<T, IntegrationsError>;
using Mapper = IntegrationsError (*)(long, std::string_view);

namespace {

constexpr std::string_view kTarget = "qx_adapter_integrations";
constexpr std::string_view kTokenEntry = "auth.access_token";

bool has_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

// The path of an absolute URL, without its query.
std::string url_path(std::string_view url) {
  const std::size_t scheme = url.find("://");
  std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t slash = url.find('/', start);
  if (slash == std::string_view::npos) return "/";
  std::string_view rest = url.substr(slash);
  return std::string(rest.substr(0, rest.find_first_of("?#")));
}

bool is_success(long status) { return status >= 200 && status <= 299; }

std::string body_text(const http::Response& r) { return text::utf8_lossy(r.body); }

// The record reply rule: a failure status is mapped, a success body read as T.
template <class T>
IResult<T> read_record(const http::Response& r, Mapper map) {
  const std::string text = body_text(r);
  if (!is_success(r.status)) return fail(map(r.status, text));
  auto rec = json::read_text<T>(text);
  if (!rec) return fail(IntegrationsError::decode(rec.error().message));
  return std::move(*rec);
}

IResult<void> expect_success(const http::Response& r, Mapper map, bool not_found_ok = false) {
  if (is_success(r.status) || (not_found_ok && r.status == 404)) return {};
  return fail(map(r.status, body_text(r)));
}

IResult<ports::Dispatch> read_busy_dispatch(const http::Response& r) {
  const std::string text = body_text(r);
  if (!is_success(r.status)) return fail(map_busy_error_reply(r.status, text));
  auto doc = json::parse(text);
  if (!doc) return fail(IntegrationsError::decode(doc.error().message));
  fill_external_ids(*doc);
  auto rec = json::read_value<ports::Dispatch>(*doc);
  if (!rec) return fail(IntegrationsError::decode(rec.error().message));
  return std::move(*rec);
}

// A decimal company id text: optional sign, then digits only, after trimming.
std::optional<std::int64_t> parse_company_id(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view s = text::trim(*text);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::string digits = (neg ? "-" : "") + std::string(s);
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string form_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '*') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

Result<std::shared_ptr<IntegrationsClient>, IntegrationsError> IntegrationsClient::create(
    const IntegrationsConfig& config, ports::CredentialVaultPtr vault, http::HttpClientPtr http) {
  if (!http) {
    try {
      http = http::HttpClient::create();
    } catch (const std::exception& e) {
      return fail(IntegrationsError::network(e.what()));
    }
  }
  if (!http) return fail(IntegrationsError::network("the HTTP client could not be built"));
  std::string base = config.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return std::shared_ptr<IntegrationsClient>(
      new IntegrationsClient(std::move(base), config.timeout, std::move(vault), std::move(http)));
}

Task<IResult<http::Response>> IntegrationsClient::send(http::Request req,
                                                       std::int64_t company_id) const {
  const std::string company = std::to_string(company_id);
  req.headers.push_back({"X-Company-Id", company});

  auto stored = co_await vault_->get(std::string(kTokenEntry));
  if (!stored) co_return fail(IntegrationsError::unauthenticated());
  std::string token(stored->begin(), stored->end());
  if (!text::is_valid_utf8(token) || text::is_blank(token))
    co_return fail(IntegrationsError::unauthenticated());

  // The token goes only where the bearer rule allows it.
  if (auto allowed = http::check_bearer_url(req.url); !allowed)
    co_return fail(IntegrationsError::network(allowed.error().display()));
  if (!http::url_host(req.url))
    co_return fail(IntegrationsError::network("builder error: invalid URL " + req.url));
  if (has_control(token))
    co_return fail(IntegrationsError::network("builder error: invalid header value"));
  req.headers.push_back({"Authorization", "Bearer " + token});
  req.headers.push_back({"User-Agent", "Quorvane-Desktop/" + std::string(kAppVersion)});
  for (const auto& h : req.headers)
    if (has_control(h.value))
      co_return fail(IntegrationsError::network("builder error: invalid header value"));

  const std::string method = req.method;
  const std::string path = url_path(req.url);
  const auto start = std::chrono::steady_clock::now();
  auto sent = co_await http_->send(std::move(req));
  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
  if (!sent) {
    const std::string error = sent.error().display();
    QX_WARN(kTarget, "integrations API request failed", {"method", method}, {"path", path},
            {"x_company_id", company}, {"elapsed_ms", elapsed_ms}, {"error", error});
    co_return fail(IntegrationsError::network(error));
  }
  QX_INFO(kTarget, "integrations API request", {"method", method}, {"path", path},
          {"x_company_id", company}, {"status", sent->status}, {"elapsed_ms", elapsed_ms});
  co_return std::move(*sent);
}

namespace {

// What the two sides share: building requests and paging the integrations list.
class Side {
 public:
  Side(IntegrationsClientPtr client, bool busy) : client_(std::move(client)), busy_(busy) {}

 protected:
  http::Request request(std::string method, std::string path) const {
    http::Request r;
    r.method = std::move(method);
    r.url = client_->base_url() + path;
    r.timeout = client_->timeout();
    return r;
  }
  // with_body: a request carrying a record as its JSON body, written into `room` bytes made
  // at once when the caller knows about how long it is.
  template <class Body>
  http::Request with_body(std::string method, std::string path, const Body& body,
                          std::size_t room = 0) const {
    http::Request r = request(std::move(method), std::move(path));
    r.headers.push_back({"Content-Type", "application/json"});
    if (room == 0) {
      r.body = json::write(body);
      return r;
    }
    std::string out;
    out.reserve(room);
    json::Writer w(std::move(out));
    json::Codec<Body>::write(w, body);
    r.body = w.take();
    return r;
  }
  std::string side_path(std::int64_t integration_id) const {
    return std::string(busy_ ? "/api/busy/" : "/api/tally/") + std::to_string(integration_id);
  }
  std::string dispatch_path(std::int64_t integration_id, const std::string& dispatch_id) const {
    return side_path(integration_id) + "/records/" + http::percent_encode_segment(dispatch_id);
  }
  Mapper mapper() const { return busy_ ? &map_busy_error_reply : &map_error_reply; }

  Task<IResult<http::Response>> send(http::Request r, std::int64_t company_id) const {
    return client_->send(std::move(r), company_id);
  }

  Task<IResult<std::int64_t>> create(std::string name, std::int64_t company_id) const {
    ports::CreateIntegrationBody body;
    body.company_id = company_id;
    body.name = std::move(name);
    body.type = busy_ ? "busy" : "tally";
    http::Request r;
    if (busy_) {
      const ports::BusyCreateIntegrationBody busy_body{body.name, body.type, body.company_id};
      r = with_body("POST", "/api/integrations", busy_body);
    } else {
      r = with_body("POST", "/api/integrations", body);
    }
    QX_CO_TRY(auto reply, co_await send(std::move(r), company_id));
    QX_CO_TRY(auto ref, read_record<ports::IntegrationRef>(reply, mapper()));
    co_return ref.id;
  }

  // The company's integrations of this side's type, page after page until a short page (at
  // most kListMaxPages pages).
  Task<IResult<std::vector<ports::IntegrationListItem>>> list(std::int64_t company_id) const {
    std::vector<ports::IntegrationListItem> kept;
    for (int page = 0; page < kListMaxPages; ++page) {
      auto r = request("GET", "/api/integrations?skip=" + std::to_string(page * kListPageSize) +
                                  "&limit=" + std::to_string(kListPageSize));
      QX_CO_TRY(auto reply, co_await send(std::move(r), company_id));
      QX_CO_TRY(auto items, read_record<std::vector<ports::IntegrationListItem>>(reply, mapper()));
      for (auto& item : items)
        if (text::equals_ignore_ascii_case(item.type, busy_ ? "busy" : "tally"))
          kept.push_back(std::move(item));
      if (items.size() < static_cast<std::size_t>(kListPageSize)) break;
    }
    co_return kept;
  }

  Task<IResult<void>> remove(std::int64_t integration_id, std::int64_t company_id,
                             std::string reason) const {
    auto r = request("DELETE", "/api/integrations/" + std::to_string(integration_id) +
                                   "?reason=" + form_encode(reason));
    QX_CO_TRY(auto reply, co_await send(std::move(r), company_id));
    co_return expect_success(reply, mapper(), true);
  }

  template <class Config>
  Task<IResult<Config>> config_call(http::Request r, std::int64_t company_id) const {
    QX_CO_TRY(auto reply, co_await send(std::move(r), company_id));
    co_return read_record<Config>(reply, mapper());
  }

  template <class Config, class Bind>
  Task<IResult<Config>> bind_call(std::int64_t integration_id, std::int64_t company_id,
                                  const Bind& b) const {
    return config_call<Config>(with_body("POST", side_path(integration_id) + "/bind", b),
                               company_id);
  }

  template <class Config>
  Task<IResult<Config>> heartbeat_call(std::int64_t integration_id, std::int64_t company_id,
                                       std::string version, std::string machine) const {
    ports::HeartbeatBody body{std::move(version), std::move(machine)};
    return config_call<Config>(with_body("POST", side_path(integration_id) + "/heartbeat", body),
                               company_id);
  }

  template <class Batch>
  http::Request records_request(std::int64_t integration_id, const Batch& b) const {
    // Records sent as their stored text are most of the body: its room is made once for them
    // and the few keys around them, not grown by doubling while half a megabyte is copied in.
    std::size_t room = 0;
    if constexpr (std::is_same_v<Batch, ports::RecordBatch>)
      if (const auto& text = b.records.text())
        room = text->size() + b.tally_company_guid.size() + b.batch_key.size() + 256;
    return with_body("POST", side_path(integration_id) + "/records", b, room);
  }

  Task<IResult<ports::Dispatch>> dispatch_call(http::Request r, std::int64_t company_id) const {
    QX_CO_TRY(auto reply, co_await send(std::move(r), company_id));
    if (busy_) co_return read_busy_dispatch(reply);
    co_return read_record<ports::Dispatch>(reply, mapper());
  }

  Task<IResult<void>> session_call(http::Request r, std::int64_t company_id) const {
    QX_CO_TRY(auto reply, co_await send(std::move(r), company_id));
    co_return expect_success(reply, mapper());
  }

  template <class Start>
  Task<IResult<void>> start_session_call(std::int64_t integration_id, std::int64_t company_id,
                                         const Start& s) const {
    return session_call(with_body("POST", side_path(integration_id) + "/sessions", s), company_id);
  }

  template <class Finish>
  Task<IResult<void>> finish_session_call(std::int64_t integration_id, std::int64_t company_id,
                                          const std::string& session_id, const Finish& f) const {
    return session_call(with_body("POST",
                                  side_path(integration_id) + "/sessions/" +
                                      http::percent_encode_segment(session_id) + "/finish",
                                  f),
                        company_id);
  }

  IntegrationsClientPtr client_;
  bool busy_;
};

class TallyIntegrations final : public ports::IntegrationsGateway, Side {
 public:
  explicit TallyIntegrations(IntegrationsClientPtr c) : Side(std::move(c), false) {}

  // IntegrationsGateway
  Task<IResult<std::int64_t>> create_integration(std::string name,
                                                 std::int64_t company_id) override {
    return create(std::move(name), company_id);
  }
  Task<IResult<std::vector<ports::IntegrationListItem>>> list_integrations(
      std::int64_t company_id) override {
    return list(company_id);
  }
  Task<IResult<void>> delete_integration(std::int64_t integration_id, std::int64_t company_id,
                                         std::string reason) override {
    return remove(integration_id, company_id, std::move(reason));
  }
  Task<IResult<std::vector<ports::FileHolder>>> file_holders(std::int64_t company_id,
                                                             std::string guid) override {
    auto r = request("GET", "/api/tally/file-holders?guid=" + form_encode(guid));
    QX_CO_TRY(auto reply, co_await send(std::move(r), company_id));
    if (reply.status == 404 || reply.status == 405 || reply.status == 422)
      co_return std::vector<ports::FileHolder>{};
    QX_CO_TRY(auto body, read_record<ports::FileHoldersBody>(reply, mapper()));
    std::vector<ports::FileHolder> out;
    for (auto& h : body.holders)
      out.push_back(
          {parse_company_id(h.company_id), h.integration_id, std::move(h.tally_company_name)});
    co_return out;
  }
  Task<IResult<ports::TallyConfig>> bind(std::int64_t integration_id, std::int64_t company_id,
                                         ports::BindRequest b) override {
    return bind_call<ports::TallyConfig>(integration_id, company_id, b);
  }
  Task<IResult<ports::TallyConfig>> config(std::int64_t integration_id,
                                           std::int64_t company_id) override {
    return config_call<ports::TallyConfig>(request("GET", side_path(integration_id) + "/config"),
                                           company_id);
  }
  Task<IResult<ports::TallyConfig>> heartbeat(std::int64_t integration_id, std::int64_t company_id,
                                              std::string version, std::string machine) override {
    return heartbeat_call<ports::TallyConfig>(integration_id, company_id, std::move(version),
                                              std::move(machine));
  }
  Task<IResult<ports::Dispatch>> send_records(std::int64_t integration_id, std::int64_t company_id,
                                              ports::RecordBatch b) override {
    return dispatch_call(records_request(integration_id, b), company_id);
  }
  Task<IResult<ports::Dispatch>> dispatch(std::int64_t integration_id, std::int64_t company_id,
                                          std::string dispatch_id) override {
    return dispatch_call(request("GET", dispatch_path(integration_id, dispatch_id)), company_id);
  }
  Task<IResult<void>> delete_dispatch(std::int64_t integration_id, std::int64_t company_id,
                                      std::string dispatch_id) override {
    auto r = request("DELETE", dispatch_path(integration_id, dispatch_id));
    QX_CO_TRY(auto reply, co_await send(std::move(r), company_id));
    co_return expect_success(reply, mapper(), true);
  }
  Task<IResult<ports::Dispatch>> cancel_dispatch(std::int64_t integration_id,
                                                 std::int64_t company_id,
                                                 std::string dispatch_id) override {
    return dispatch_call(request("POST", dispatch_path(integration_id, dispatch_id) + "/cancel"),
                         company_id);
  }
  std::string base_url() const override { return client_->base_url(); }
  Task<IResult<void>> start_session(std::int64_t integration_id, std::int64_t company_id,
                                    ports::SessionStart s) override {
    return start_session_call(integration_id, company_id, s);
  }
  Task<IResult<void>> finish_session(std::int64_t integration_id, std::int64_t company_id,
                                     std::string session_id, ports::SessionFinish f) override {
    return finish_session_call(integration_id, company_id, session_id, f);
  }
  Task<IResult<ports::TallyConfig>> update_watermark(std::int64_t integration_id,
                                                     std::int64_t company_id, std::string guid,
                                                     std::optional<std::int64_t> master,
                                                     std::optional<std::int64_t> voucher) override {
    ports::WatermarkBody body{std::move(guid), master, voucher};
    return config_call<ports::TallyConfig>(
        with_body("PATCH", side_path(integration_id) + "/watermark", body), company_id);
  }
};

class BusyIntegrations final : public ports::BusyIngest, Side {
 public:
  explicit BusyIntegrations(IntegrationsClientPtr c) : Side(std::move(c), true) {}

  // BusyIngest
  Task<IResult<std::int64_t>> create_integration(std::string name,
                                                 std::int64_t company_id) override {
    return create(std::move(name), company_id);
  }
  Task<IResult<std::vector<std::int64_t>>> list_integrations(std::int64_t company_id) override {
    QX_CO_TRY(auto items, co_await list(company_id));
    std::vector<std::int64_t> ids;
    for (const auto& i : items) ids.push_back(i.id);
    co_return ids;
  }
  Task<IResult<void>> delete_integration(std::int64_t integration_id, std::int64_t company_id,
                                         std::string reason) override {
    return remove(integration_id, company_id, std::move(reason));
  }
  Task<IResult<ports::BusyConfig>> bind(std::int64_t integration_id, std::int64_t company_id,
                                        ports::BusyBindRequest b) override {
    return bind_call<ports::BusyConfig>(integration_id, company_id, b);
  }
  Task<IResult<ports::BusyConfig>> config(std::int64_t integration_id,
                                          std::int64_t company_id) override {
    return config_call<ports::BusyConfig>(request("GET", side_path(integration_id) + "/config"),
                                          company_id);
  }
  Task<IResult<ports::BusyConfig>> heartbeat(std::int64_t integration_id, std::int64_t company_id,
                                             std::string version, std::string machine) override {
    return heartbeat_call<ports::BusyConfig>(integration_id, company_id, std::move(version),
                                             std::move(machine));
  }
  Task<IResult<ports::Dispatch>> send_records(std::int64_t integration_id, std::int64_t company_id,
                                              ports::BusyRecordBatch b) override {
    auto r = records_request(integration_id, b);
    r.timeout = kBusyRecordsTimeout;
    return dispatch_call(std::move(r), company_id);
  }
  Task<IResult<ports::Dispatch>> dispatch(std::int64_t integration_id, std::int64_t company_id,
                                          std::string dispatch_id) override {
    return dispatch_call(request("GET", dispatch_path(integration_id, dispatch_id)), company_id);
  }
  Task<IResult<ports::Dispatch>> cancel_dispatch(std::int64_t integration_id,
                                                 std::int64_t company_id,
                                                 std::string dispatch_id) override {
    return dispatch_call(request("POST", dispatch_path(integration_id, dispatch_id) + "/cancel"),
                         company_id);
  }
  Task<IResult<void>> start_session(std::int64_t integration_id, std::int64_t company_id,
                                    ports::BusySessionStart s) override {
    return start_session_call(integration_id, company_id, s);
  }
  Task<IResult<void>> finish_session(std::int64_t integration_id, std::int64_t company_id,
                                     std::string session_id, ports::BusySessionFinish f) override {
    return finish_session_call(integration_id, company_id, session_id, f);
  }
};

}  // namespace

ports::IntegrationsGatewayPtr IntegrationsClient::tally() {
  return std::make_shared<TallyIntegrations>(shared_from_this());
}

ports::BusyIngestPtr IntegrationsClient::busy() {
  return std::make_shared<BusyIntegrations>(shared_from_this());
}

// Record ids of Busy replies --------------------------------------------------------------

void fill_item_external_id(Json& item) {
  if (!item.is_object()) return;
  std::optional<std::string> kind;
  if (auto k = item.find("busy_kind"); k != item.end() && k->is_string()) {
    const auto& s = k->get_ref<const std::string&>();
    if (s == "voucher" || s == "master") kind = s;
  }
  std::optional<std::int64_t> code;
  if (auto c = item.find("busy_code"); c != item.end()) {
    if (c->is_number_unsigned()) {
      if (c->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        code = static_cast<std::int64_t>(c->get<std::uint64_t>());
    } else if (c->is_number_integer()) {
      code = c->get<std::int64_t>();
    }
  }
  if (kind && code) {
    item["external_id"] = *kind + ":" + std::to_string(*code);
    return;
  }
  if (auto i = item.find("ingest_external_id"); i != item.end() && i->is_string()) {
    const std::string value = i->get<std::string>();
    if (!text::is_blank(value)) item["external_id"] = value;
  }
}

void fill_external_ids(Json& reply) {
  if (!reply.is_object()) return;
  auto each = [](Json& list) {
    if (!list.is_array()) return;
    for (auto& item : list) fill_item_external_id(item);
  };
  if (auto e = reply.find("errors"); e != reply.end()) each(*e);
  if (auto w = reply.find("warnings"); w != reply.end()) each(*w);
  if (auto a = reply.find("attempts"); a != reply.end() && a->is_array()) {
    for (auto& attempt : *a) {
      if (!attempt.is_object()) continue;
      if (auto e = attempt.find("errors"); e != attempt.end()) each(*e);
    }
  }
}

}  // namespace qx::adapters::integrations
