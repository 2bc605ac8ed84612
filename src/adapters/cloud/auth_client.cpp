/*
 * Sends the account calls to the cloud API and turns the replies into values or an AuthError. An
 * operation builds a request, awaits send_cloud_request, reports a transport failure as Network
 * and then sorts by status; where the result needs the body, it is read through an envelope whose
 * `data` is the payload. The calls that trade credentials or a refresh token for a session share
 * send_auth_request, and the others send their own request. Refusals meet in read_auth_refusal,
 * except a 401 that the token check, the restore and the sign-out answer themselves.
 */
#include "adapters/cloud/auth_client.hpp"

#include "adapters/cloud/cloud_request.hpp"
#include "adapters/cloud/company_payload.hpp"
#include "common/json/record.hpp"
#include "ports/account_records_json.hpp"
#include "ports/onboarding_records_json.hpp"

namespace qx::adapters::cloud {

using ports::AuthCompany;
using ports::AuthError;
using ports::AuthSession;

namespace {

// The reply wrappers of the sign-in calls and of the company calls.
struct SessionEnvelope {
  std::optional<std::string> message;
  // Optional, so a reply without `data` still reads as an envelope. send_auth_request then turns
  // the gap into its own Decode error, while send_sign_in_code accepts it.
  std::optional<AuthSession> data;
};
struct CompanyEnvelope {
  std::optional<AuthCompany> data;
};
struct CompaniesEnvelope {
  std::optional<std::vector<AuthCompany>> data;
};

// The unnamed pointer only selects the overload by type; no envelope has to exist to describe its
// fields.
inline auto json_record(const SessionEnvelope*) {
  using namespace qx::json;
  return record<SessionEnvelope>("ApiEnvelope", field("message", &SessionEnvelope::message),
                                 field("data", &SessionEnvelope::data));
}
inline auto json_record(const CompanyEnvelope*) {
  using namespace qx::json;
  return record<CompanyEnvelope>("CompanyEnvelope", field("data", &CompanyEnvelope::data));
}
inline auto json_record(const CompaniesEnvelope*) {
  using namespace qx::json;
  return record<CompaniesEnvelope>("CompaniesEnvelope", field("data", &CompaniesEnvelope::data));
}

constexpr std::string_view kDecodeText = "error decoding response body";

// Puts the fixed text ahead of the reader's detail, as in "error decoding response body: missing
// field `access_token`".
AuthError decode_error(const json::ReadError& e) {
  return AuthError::decode(std::string(kDecodeText) + ": " + e.message);
}

// Reads the whole body as a T and reports a failure as Decode. Whether a missing `data` is
// acceptable is left to the caller, because the envelopes hold it as an optional.
template <class T>
Result<T, AuthError> read_body(const http::Response& r) {
  auto rec = json::read_text<T>(r.body);
  if (!rec) return fail(decode_error(rec.error()));
  return std::move(*rec);
}

// Treats an absent key, a value of another type and an empty string alike, so callers need only
// one test for "nothing usable was sent".
std::optional<std::string> non_empty_string(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return std::nullopt;
  return it->get<std::string>();
}

// The e-mail of an unfinished sign-up is the one the request sent.
AuthError with_email(AuthError e, const std::string& email) {
  // Errors of other kinds have no e-mail to fill in and pass through unchanged.
  if (e.kind() != AuthError::Kind::OnboardingIncomplete) return e;
  auto info = e.onboarding();
  info.email = email;
  return AuthError::onboarding_incomplete(std::move(info));
}

CloudRequest post(const CloudClient& c, std::string_view path, const Json& body) {
  return CloudRequest{.method = "POST",
                      .url = c.api_url(path),
                      .json_body = json::write_compact(body, json::KeyOrder::Declared)};
}

CloudRequest with_bearer(const CloudClient& c, std::string method, std::string_view path,
                         std::string token) {
  return CloudRequest{
      .method = std::move(method), .url = c.api_url(path), .bearer = std::move(token)};
}

}  // namespace

// A client that cannot be created is reported as a Network error, so callers handle one error type
// from setup through to the calls.
Result<CloudClientPtr, AuthError> new_auth_client(const CloudConfig& config,
                                                  http::HttpClientPtr http) {
  auto client = CloudClient::create(config, std::move(http));
  if (!client) return fail(AuthError::network(client.error()));
  return std::move(*client);
}

std::optional<AuthError::OnboardingIncomplete> onboarding_incomplete_from_json(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  auto code = body.find("code");
  // The comparison is exact and case-sensitive: "Onboarding_incomplete" is not taken as this
  // refusal.
  if (code == body.end() || !code->is_string() ||
      code->get_ref<const std::string&>() != "onboarding_incomplete")
    return std::nullopt;
  AuthError::OnboardingIncomplete info;
  // From here on a part that is missing or of the wrong type is left at its default; the code
  // alone has already decided that this is an onboarding refusal.
  if (auto s = body.find("onboarding_state"); s != body.end() && s->is_string())
    info.state = s->get<std::string>();
  if (auto invite = body.find("pending_invite"); invite != body.end()) {
    // An invite that does not read, such as one without a `type`, is dropped without affecting the
    // other parts.
    if (auto read = json::read_value<ports::PendingInvite>(*invite))
      info.pending_invite = std::move(*read);
  }
  info.account_type = non_empty_string(body, "account_type");
  // The access token is the gate for the whole token group: without a non-empty one, a refresh
  // token or expiry in the body is ignored.
  if (auto access = non_empty_string(body, "access_token")) {
    ports::OnboardingTokens tokens;
    tokens.access_token = std::move(*access);
    tokens.refresh_token = non_empty_string(body, "refresh_token");
    tokens.refresh_token_expires_at = non_empty_string(body, "refresh_token_expires_at");
    // Only JSON integers count. 3600.0 and "3600" leave the expiry unset, while -1 is kept as it
    // is.
    if (auto e = body.find("expires_in"); e != body.end() && e->is_number_integer()) {
      if (e->is_number_unsigned()) {
        const auto u = e->get<std::uint64_t>();
        // An unsigned value above the int64 maximum would turn negative in the cast, so it is left
        // unset instead.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          tokens.expires_in = static_cast<std::int64_t>(u);
      } else {
        tokens.expires_in = e->get<std::int64_t>();
      }
    }
    info.tokens = std::move(tokens);
  }
  return info;
}

// Picks the error in a fixed order: onboarding body, 401, the body's message, then a stock text.
// The status decides the kind for the last two, so {"message":"Nope"} with 422 becomes Rejected
// and with 500 becomes Network.
AuthError read_auth_refusal(long status, std::string_view body) {
  const bool client_error = status >= 400 && status <= 499;
  auto parsed = json::parse(body);
  if (parsed) {
    // Must come before the 401 check, or an unfinished sign-up answered with 401 would lose its
    // state and tokens.
    if (auto info = onboarding_incomplete_from_json(*parsed))
      return AuthError::onboarding_incomplete(std::move(*info));
  }
  if (status == 401) return AuthError::unauthenticated();
  if (parsed && parsed->is_object()) {
    auto m = parsed->find("message");
    // An empty message is still used as sent; only an absent or non-string one falls through to
    // the stock text.
    if (m != parsed->end() && m->is_string()) {
      std::string text = m->get<std::string>();
      return client_error ? AuthError::rejected(std::move(text))
                          : AuthError::network(std::move(text));
    }
  }
  return client_error ? AuthError::rejected(request_rejected_text())
                      : AuthError::network(server_status_text(status));
}

// The shared path of both sign-ins and the refresh: posts the body and returns the session in
// `data`.
auto CloudAuthGateway::send_auth_request(std::string path, Json body) -> R<AuthSession> {
  std::optional<std::string> email;
  // Taken from the request so that an onboarding refusal can name the user. A refresh body holds
  // no e-mail, so its refusal keeps the field empty.
  if (auto e = body.find("email"); e != body.end() && e->is_string()) email = e->get<std::string>();
  auto reply = co_await send_cloud_request(*client_, post(*client_, path, body));
  if (!reply) co_return fail(AuthError::network(std::move(reply.error().text)));
  if (!is_success(reply->status)) {
    AuthError e = read_auth_refusal(reply->status, reply->body);
    co_return fail(email ? with_email(std::move(e), *email) : std::move(e));
  }
  QX_CO_TRY(SessionEnvelope envelope, read_body<SessionEnvelope>(*reply));
  if (!envelope.data) co_return fail(AuthError::decode("response missing `data`"));
  AuthSession session = std::move(*envelope.data);
  // The session's own message wins; the envelope's only fills a gap.
  if (!session.message) session.message = std::move(envelope.message);
  co_return session;
}

auto CloudAuthGateway::sign_in_with_password(std::string email, std::string password)
    -> R<AuthSession> {
  Json body = {{"email", std::move(email)}, {"password", std::move(password)}};
  co_return co_await send_auth_request("/sign_in_with_password", std::move(body));
}

auto CloudAuthGateway::sign_in_with_code(std::string email, std::string otp_code)
    -> R<AuthSession> {
  Json body = {{"email", std::move(email)}, {"otp_code", std::move(otp_code)}};
  co_return co_await send_auth_request("/sign_in", std::move(body));
}

auto CloudAuthGateway::refresh_session(std::string refresh_token) -> R<AuthSession> {
  Json body = {{"refresh_token", std::move(refresh_token)}};
  co_return co_await send_auth_request("/refresh_token", std::move(body));
}

auto CloudAuthGateway::send_sign_in_code(std::string email) -> R<std::optional<std::string>> {
  // The e-mail is copied rather than moved, since the refusal branch below needs it again.
  Json body = {{"email", email}};
  auto reply = co_await send_cloud_request(*client_, post(*client_, "/sign_in_otp_code", body));
  if (!reply) co_return fail(AuthError::network(std::move(reply.error().text)));
  if (!is_success(reply->status))
    co_return fail(with_email(read_auth_refusal(reply->status, reply->body), email));
  // A `data` that is present must still be a session, though it is not used.
  QX_CO_TRY(SessionEnvelope envelope, read_body<SessionEnvelope>(*reply));
  co_return std::move(envelope.message);
}

// Gives three answers: true for 2xx, false for 401, and an error when the token's standing could
// not be learned.
auto CloudAuthGateway::authenticate_access_token(std::string access_token) -> R<bool> {
  auto reply = co_await send_cloud_request(
      *client_,
      with_bearer(*client_, "GET", "/authenticate_access_token", std::move(access_token)));
  if (!reply) co_return fail(AuthError::network(std::move(reply.error().text)));
  if (is_success(reply->status)) co_return true;
  // Tested before the body is looked at, so here a 401 is false even when its body carries an
  // onboarding code.
  if (reply->status == 401) co_return false;
  co_return fail(read_auth_refusal(reply->status, reply->body));
}

auto CloudAuthGateway::restore_session(std::string access_token) -> R<std::optional<AuthSession>> {
  // The token is copied into the request, because it is used again after the reply as the
  // session's token.
  auto reply = co_await send_cloud_request(
      *client_, with_bearer(*client_, "GET", "/authenticate_access_token", access_token));
  if (!reply) co_return fail(AuthError::network(std::move(reply.error().text)));
  // A refused token is a successful call with no session, which callers can tell apart from a
  // failed call.
  if (reply->status == 401) co_return std::optional<AuthSession>();
  if (!is_success(reply->status)) co_return fail(read_auth_refusal(reply->status, reply->body));

  // The cloud accepted the token; what it says about the session is taken where it reads. A body
  // that is not JSON, has no `data`, or whose `data` does not read even with the sent token put in
  // gives the session that holds only that token: the caller takes the rest from what it stored.
  AuthSession session;
  if (auto parsed = json::parse(reply->body); parsed && parsed->is_object()) {
    if (auto data = parsed->find("data"); data != parsed->end()) {
      if (auto first = json::read_value<AuthSession>(*data)) {
        session = std::move(*first);
      } else if (data->is_object()) {
        // The check's reply may leave the token out: it is the one that was sent.
        (*data)["access_token"] = access_token;
        if (auto second = json::read_value<AuthSession>(*data)) session = std::move(*second);
      }
    }
  }
  // Overrides any token the body named, so the restored session holds the token that was checked.
  session.access_token = std::move(access_token);
  co_return std::optional<AuthSession>(std::move(session));
}

auto CloudAuthGateway::sign_out(std::string access_token) -> R<Nothing> {
  auto reply = co_await send_cloud_request(
      *client_, with_bearer(*client_, "POST", "/sign_out", std::move(access_token)));
  if (!reply) co_return fail(AuthError::network(std::move(reply.error().text)));
  // 401: the session is over either way.
  if (is_success(reply->status) || reply->status == 401) co_return Nothing{};
  co_return fail(read_auth_refusal(reply->status, reply->body));
}

// Posts the trimmed company and returns the one the cloud created. A success without `data` is a
// Decode error, so the optional is filled whenever the call succeeds.
auto CloudAuthGateway::create_company(std::string access_token,
                                      std::optional<std::int64_t> company_id,
                                      ports::NewCompany input) -> R<std::optional<AuthCompany>> {
  CloudRequest req = with_bearer(*client_, "POST", "/companies", std::move(access_token));
  req.json_body = json::write_compact(company_input_to_json(input), json::KeyOrder::Byte);
  // The header is left out entirely when no company is given; a given number is written as it is,
  // negative ones included.
  if (company_id) req.headers.push_back({"X-Company-Id", std::to_string(*company_id)});
  auto reply = co_await send_cloud_request(*client_, std::move(req));
  if (!reply) co_return fail(AuthError::network(std::move(reply.error().text)));
  if (!is_success(reply->status)) co_return fail(read_auth_refusal(reply->status, reply->body));
  QX_CO_TRY(CompanyEnvelope envelope, read_body<CompanyEnvelope>(*reply));
  if (!envelope.data) co_return fail(AuthError::decode("create company response missing `data`"));
  co_return std::move(envelope.data);
}

auto CloudAuthGateway::user_companies(std::string access_token) -> R<std::vector<AuthCompany>> {
  auto reply = co_await send_cloud_request(
      *client_, with_bearer(*client_, "GET", "/users/user_companies", std::move(access_token)));
  if (!reply) co_return fail(AuthError::network(std::move(reply.error().text)));
  if (!is_success(reply->status)) co_return fail(read_auth_refusal(reply->status, reply->body));
  QX_CO_TRY(CompaniesEnvelope envelope, read_body<CompaniesEnvelope>(*reply));
  // Unlike in create_company, a missing or null `data` is no error here: it reads as a user
  // without companies.
  co_return envelope.data ? std::move(*envelope.data) : std::vector<AuthCompany>{};
}

}  // namespace qx::adapters::cloud
