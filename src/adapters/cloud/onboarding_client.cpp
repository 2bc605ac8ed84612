/*
 * Turns the sign-up steps into cloud calls, and their replies into typed records or an
 * OnboardingError. A gateway method builds its JSON body, wraps it with onboarding_request and
 * awaits send_onboarding_request, which parses the reply and gives refusals to onboarding_refusal.
 * Most methods then read the value strictly through read_record; resend_otp and
 * request_company_access pick members by hand and tolerate gaps. The methods share only the
 * client, and none checks that an earlier step was done.
 */
#include "adapters/cloud/onboarding_client.hpp"

#include <limits>

#include "common/json/record.hpp"
#include "common/json/writer.hpp"
#include "ports/onboarding_records_json.hpp"
#include "ports/text_helpers.hpp"

namespace qx::adapters::cloud {

using ports::OnboardingError;
template <class T>
using OResult = Result<T, OnboardingError>;

namespace {

// GstinProfile: the registration facts of one GSTIN, read to check the reply's shape and
// handed on as a JSON object with every key.
struct GstinProfile {
  std::string gstin;
  std::optional<std::string> legal_name, trade_name, pan, constitution, taxpayer_type,
      registered_address, state_code, state_name, registration_date, status;
};

// gstin is the one member that is no optional, hence its defaulted mark: a reply without it still
// reads.
inline auto json_record(const GstinProfile*) {
  using namespace qx::json;
  return record<GstinProfile>("GstinProfile", field("gstin", &GstinProfile::gstin).defaulted(),
                              field("legal_name", &GstinProfile::legal_name),
                              field("trade_name", &GstinProfile::trade_name),
                              field("pan", &GstinProfile::pan),
                              field("constitution", &GstinProfile::constitution),
                              field("taxpayer_type", &GstinProfile::taxpayer_type),
                              field("registered_address", &GstinProfile::registered_address),
                              field("state_code", &GstinProfile::state_code),
                              field("state_name", &GstinProfile::state_name),
                              field("registration_date", &GstinProfile::registration_date),
                              field("status", &GstinProfile::status));
}

// Gives a message only when it is JSON text, so a number or a non-object leads callers to their
// default wording. An empty string counts as a message.
std::optional<std::string> message_of(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  auto m = v.find("message");
  if (m == v.end() || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

// Accepts a null pointer so that onboarding_refusal can ask for a company that was not in the
// reply; every miss gives empty text.
std::string text_member(const Json* v, const char* key) {
  if (!v || !v->is_object()) return {};
  auto it = v->find(key);
  return it != v->end() && it->is_string() ? it->get<std::string>() : std::string();
}

// One member of the wrong shape fails the whole record, and the reader's own message becomes the
// text of the decode error.
template <class T>
OResult<T> read_record(const Json& value) {
  auto rec = json::read_value<T>(value);
  if (!rec) return fail(OnboardingError::decode(rec.error().message));
  return std::move(*rec);
}

// A rejected refusal reworded by the phrases a sign-up step's server messages hold.
bool lower_contains(const std::string& text, std::string_view phrase) {
  // Only the text is lowered, so the phrase must be passed in lower case or it can never match.
  return ports::unicode_lower(text).find(phrase) != std::string::npos;
}

std::string trimmed(std::string_view text) { return std::string(ports::trim(text)); }

std::string body_text(const Json& body) {
  return json::write_compact(body, json::KeyOrder::Declared);
}

}  // namespace

// A client that cannot be created is reported as a network error, which lets callers handle setup
// and calls through one error type.
Result<CloudClientPtr, OnboardingError> new_onboarding_client(const CloudConfig& config,
                                                              http::HttpClientPtr http) {
  auto client = CloudClient::create(config, std::move(http));
  if (!client) return fail(OnboardingError::network(client.error()));
  return std::move(*client);
}

// Absent and blank text both leave the key out of the object: "  " adds nothing, and " AB " adds
// "AB".
void put_trimmed_text(Json& object, const char* key, const std::optional<std::string>& text) {
  if (!text) return;
  std::string_view t = ports::trim(*text);
  if (t.empty()) return;
  object[key] = std::string(t);
}

// The order of the tests decides the kind: status 401, then 5xx, then a known "code", then a text
// "status" in the body, and last a plain rejection. v may be JSON null when the body did not
// parse; only the HTTP status then counts.
OnboardingError onboarding_refusal(long status, const Json& v) {
  auto message = message_of(v);
  if (status == 401) return OnboardingError::unauthenticated();
  // This comes before the codes, so a 503 whose body says "company_exists" is still a network
  // error.
  if (status >= 500 && status <= 599)
    return OnboardingError::network(message ? *message : server_status_text(status));
  if (v.is_object()) {
    auto code = v.find("code");
    // A code that matches none of the three below is no error in itself; control falls through to
    // the "status" member.
    if (code != v.end() && code->is_string() && !code->get_ref<const std::string&>().empty()) {
      const auto& c = code->get_ref<const std::string&>();
      if (c == "company_exists") {
        // Points into v, so nothing is copied until text_member reads it. Without a "meta" object
        // or its "company" the pointer stays null, and the refusal is still company_exists, with
        // an empty name and match token.
        const Json* company = nullptr;
        if (auto meta = v.find("meta"); meta != v.end() && meta->is_object())
          if (auto co = meta->find("company"); co != meta->end()) company = &*co;
        return OnboardingError::company_exists({text_member(company, "name"),
                                                text_member(company, "match_token"),
                                                message_or_request_rejected(message)});
      }
      // The codes are matched whatever call was made, so any method of the gateway can return
      // these kinds.
      if (c == "firm_name_taken")
        return OnboardingError::firm_name_taken(message_or_request_rejected(message));
      if (c == "phone_unverified")
        return OnboardingError::phone_unverified(message_or_request_rejected(message));
    }
    // This is the body's own "status" member, not the HTTP status. Only text counts:
    // {"status":"inactive"} gives lookup_failed with that word, while {"status":422} goes on to
    // the plain rejection.
    if (auto s = v.find("status"); s != v.end() && s->is_string())
      return OnboardingError::lookup_failed(
          {s->get<std::string>(), message_or_request_rejected(message)});
  }
  return OnboardingError::rejected(message_or_request_rejected(std::move(message)));
}

// Gives the parsed body of a 2xx reply. The caller still has to check its shape, since any JSON
// value passes, including null or an array.
Task<OResult<Json>> send_onboarding_request(const CloudClient& client, CloudRequest request) {
  auto reply = co_await send_cloud_request(client, std::move(request));
  if (!reply) co_return fail(OnboardingError::network(std::move(reply.error().text)));
  auto parsed = json::parse(reply->body);
  // The status is judged before the parse result, so a 502 with an HTML page is reported by its
  // status and not as a decoding failure.
  if (!is_success(reply->status))
    co_return fail(onboarding_refusal(reply->status, parsed ? *parsed : Json(nullptr)));
  // A 2xx whose body does not parse fails here, even for resend_otp, which needs no more than an
  // optional message.
  if (!parsed)
    co_return fail(
        OnboardingError::decode("error decoding response body: " + parsed.error().message));
  co_return std::move(*parsed);
}

// The path must already hold its query in encoded form. A null body means the request has none, as
// the GET calls use it.
CloudRequest CloudOnboardingGateway::onboarding_request(std::string method, std::string_view path,
                                                        std::optional<std::string> token,
                                                        const Json* body) const {
  CloudRequest req{
      .method = std::move(method), .url = client_->api_url(path), .bearer = std::move(token)};
  // The body is turned into text here, so the caller's Json need not outlive this call.
  if (body) req.json_body = body_text(*body);
  return req;
}

// Nothing is trimmed here: the email goes out as the caller gave it.
auto CloudOnboardingGateway::submit_email(std::string email,
                                          std::optional<std::string> account_type)
    -> R<ports::OnboardingState> {
  Json body = {{"email", std::move(email)},
               {"account_type", account_type ? Json(*account_type) : Json(nullptr)}};
  auto value = co_await send_onboarding_request(
      *client_, onboarding_request("POST", "/onboarding/email", {}, &body));
  if (!value) {
    // Only the Rejected kind is reworded, so a network error that happens to hold the phrase
    // passes unchanged. A 422 with "Email Already Exists" becomes account_exists, and its wording
    // is dropped.
    if (value.error().kind() == OnboardingError::Kind::Rejected &&
        lower_contains(value.error().text(), "already exists"))
      co_return fail(OnboardingError::account_exists());
    co_return fail(std::move(value.error()));
  }
  co_return read_record<ports::OnboardingState>(*value);
}

auto CloudOnboardingGateway::verify_otp(std::string email, std::string otp)
    -> R<ports::OtpVerification> {
  Json body = {{"email", std::move(email)}, {"otp", std::move(otp)}};
  auto value = co_await send_onboarding_request(
      *client_, onboarding_request("POST", "/onboarding/otp/verify", {}, &body));
  if (!value) {
    if (value.error().kind() == OnboardingError::Kind::Rejected) {
      // Tested first, so a message that holds both phrases counts as locked. The locked error
      // keeps the server's text, while invalid_code below carries none.
      if (lower_contains(value.error().text(), "too many"))
        co_return fail(OnboardingError::locked(value.error().text()));
      if (lower_contains(value.error().text(), "invalid or expired"))
        co_return fail(OnboardingError::invalid_code());
    }
    co_return fail(std::move(value.error()));
  }
  co_return read_record<ports::OtpVerification>(*value);
}

auto CloudOnboardingGateway::resend_otp(std::string email) -> R<std::optional<std::string>> {
  Json body = {{"email", std::move(email)}};
  QX_CO_TRY(Json value,
            co_await send_onboarding_request(
                *client_, onboarding_request("POST", "/onboarding/otp/resend", {}, &body)));
  // A reply without a text message is still a success, returned as an empty optional.
  co_return message_of(value);
}

auto CloudOnboardingGateway::sign_up_state(std::string email,
                                           std::optional<std::string> access_token)
    -> R<ports::OnboardingState> {
  QX_CO_TRY(
      Json value,
      co_await send_onboarding_request(
          *client_, onboarding_request("GET", "/onboarding/state?email=" + http::form_encode(email),
                                       std::move(access_token), nullptr)));
  co_return read_record<ports::OnboardingState>(value);
}

auto CloudOnboardingGateway::submit_profile(std::string access_token, ports::ProfileInput in)
    -> R<ports::ProfileResult> {
  // The two passwords go as typed; the server compares and judges them.
  Json body = {{"email", trimmed(in.email)}, {"full_name", trimmed(in.full_name)}};
  // The view refers to the string inside in.phone_number, so that string must stay untouched until
  // the next line copies it.
  std::string_view phone = in.phone_number ? ports::trim(*in.phone_number) : std::string_view();
  // Absent and blank numbers both go out as null, so the key is present in every request.
  body["phone_number"] = phone.empty() ? Json(nullptr) : Json(std::string(phone));
  body["password"] = std::move(in.password);
  body["password_confirmation"] = std::move(in.password_confirmation);
  body["terms_accepted"] = in.terms_accepted;
  QX_CO_TRY(Json value, co_await send_onboarding_request(
                            *client_, onboarding_request("PUT", "/onboarding/profile",
                                                         std::move(access_token), &body)));
  co_return read_record<ports::ProfileResult>(value);
}

auto CloudOnboardingGateway::lookup_gstin(std::string access_token, std::string gstin) -> R<Json> {
  // The number is trimmed before it is encoded, otherwise a pasted trailing blank would be sent as
  // part of it.
  QX_CO_TRY(Json value, co_await send_onboarding_request(
                            *client_, onboarding_request("GET",
                                                         "/onboarding/companies/lookup?gstin=" +
                                                             http::form_encode(trimmed(gstin)),
                                                         std::move(access_token), nullptr)));
  // Checked first because read_record needs the member itself; a missing "data" gets its own
  // message rather than a complaint about some field.
  if (!value.is_object() || !value.contains("data"))
    co_return fail(OnboardingError::decode("lookup response missing `data`"));
  QX_CO_TRY(GstinProfile p, read_record<GstinProfile>(value["data"]));
  auto opt = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
  // Rebuilt from the record instead of passing "data" through, so the caller finds all eleven
  // keys, null where the server sent nothing, and no member that GstinProfile does not name.
  Json out = {{"gstin", p.gstin},
              {"legal_name", opt(p.legal_name)},
              {"trade_name", opt(p.trade_name)},
              {"pan", opt(p.pan)},
              {"constitution", opt(p.constitution)},
              {"taxpayer_type", opt(p.taxpayer_type)},
              {"registered_address", opt(p.registered_address)},
              {"state_code", opt(p.state_code)},
              {"state_name", opt(p.state_name)},
              {"registration_date", opt(p.registration_date)},
              {"status", opt(p.status)}};
  co_return out;
}

auto CloudOnboardingGateway::create_company(std::string access_token, ports::CompanyInput in)
    -> R<ports::CompanyResult> {
  // The name is sent even when it trims to nothing, which leaves that refusal to the server; the
  // optional members below vanish when blank.
  Json body = {{"name", trimmed(in.name)}};
  put_trimmed_text(body, "gstin", in.gstin);
  put_trimmed_text(body, "legal_name", in.legal_name);
  put_trimmed_text(body, "trade_name", in.trade_name);
  put_trimmed_text(body, "pan", in.pan);
  put_trimmed_text(body, "constitution", in.constitution);
  put_trimmed_text(body, "taxpayer_type", in.taxpayer_type);
  put_trimmed_text(body, "registered_address", in.registered_address);
  put_trimmed_text(body, "state_name", in.state_name);
  put_trimmed_text(body, "registration_date", in.registration_date);
  // Sent only when true, so the server sees an unconfirmed request as one without the key, never
  // as false.
  if (in.confirm_new_workspace) body["confirm_new_workspace"] = true;
  QX_CO_TRY(Json value, co_await send_onboarding_request(
                            *client_, onboarding_request("POST", "/onboarding/companies",
                                                         std::move(access_token), &body)));
  co_return read_record<ports::CompanyResult>(value);
}

// Once a 2xx reply has parsed, nothing in its shape makes this fail: each member is read by itself
// and keeps its default when it is missing or of another type.
auto CloudOnboardingGateway::request_company_access(std::string access_token,
                                                    std::string match_token)
    -> R<ports::CompanyAccessRequest> {
  Json body = {{"match_token", std::move(match_token)}};
  QX_CO_TRY(Json value,
            co_await send_onboarding_request(
                *client_, onboarding_request("POST", "/onboarding/company_access_requests",
                                             std::move(access_token), &body)));
  ports::CompanyAccessRequest out;
  if (!value.is_object() || !value.contains("data")) co_return out;
  // Refers into value, which lives until the coroutine ends; the texts below are copied out of it.
  const Json& data = value["data"];
  if (!data.is_object()) co_return out;
  if (auto id = data.find("id"); id != data.end() && id->is_number_integer()) {
    // An unsigned value needs a range check before it becomes signed. 9223372036854775807 still
    // fits and is stored; 9223372036854775808 would not, so the id keeps its default instead of
    // turning negative.
    if (!id->is_number_unsigned())
      out.id = id->get<std::int64_t>();
    else if (id->get<std::uint64_t>() <=
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      out.id = static_cast<std::int64_t>(id->get<std::uint64_t>());
  }
  if (auto s = data.find("status"); s != data.end() && s->is_string())
    out.status = s->get<std::string>();
  // Both levels are tested, so a company that is null or has no text name leaves company_name as
  // it was.
  if (auto c = data.find("company"); c != data.end() && c->is_object())
    if (auto n = c->find("name"); n != c->end() && n->is_string())
      out.company_name = n->get<std::string>();
  co_return out;
}

auto CloudOnboardingGateway::create_ca_firm(std::string access_token, ports::FirmInput in)
    -> R<ports::FirmResult> {
  // Works as in create_company: the name is always present, and the four optional members go out
  // only when they hold more than blanks.
  Json body = {{"name", trimmed(in.name)}};
  put_trimmed_text(body, "email", in.email);
  put_trimmed_text(body, "phone_number", in.phone_number);
  put_trimmed_text(body, "billing_email", in.billing_email);
  put_trimmed_text(body, "icai_membership_number", in.icai_membership_number);
  QX_CO_TRY(Json value, co_await send_onboarding_request(
                            *client_, onboarding_request("POST", "/onboarding/ca_firms",
                                                         std::move(access_token), &body)));
  co_return read_record<ports::FirmResult>(value);
}

auto CloudOnboardingGateway::phone_verification(std::string access_token)
    -> R<ports::PhoneVerification> {
  // Asks for the current state only: a GET with the token and no body, read into the same record
  // that the two calls below return.
  QX_CO_TRY(Json value, co_await send_onboarding_request(
                            *client_, onboarding_request("GET", "/phone_verification",
                                                         std::move(access_token), nullptr)));
  co_return read_record<ports::PhoneVerification>(value);
}

auto CloudOnboardingGateway::send_phone_code(std::string access_token, std::string phone_number)
    -> R<ports::PhoneVerification> {
  // The number goes out exactly as given, while submit_profile trims its phone number first.
  Json body = {{"phone_number", std::move(phone_number)}};
  QX_CO_TRY(Json value, co_await send_onboarding_request(
                            *client_, onboarding_request("POST", "/phone_verification/send_code",
                                                         std::move(access_token), &body)));
  co_return read_record<ports::PhoneVerification>(value);
}

auto CloudOnboardingGateway::verify_phone_code(std::string access_token, std::string code)
    -> R<ports::PhoneVerification> {
  // Unlike verify_otp, this does not look for phrases in a refusal: a code the server turns down
  // arrives as whatever onboarding_refusal made of the reply, such as Rejected with the server's
  // message.
  Json body = {{"code", std::move(code)}};
  QX_CO_TRY(Json value, co_await send_onboarding_request(
                            *client_, onboarding_request("POST", "/phone_verification/verify",
                                                         std::move(access_token), &body)));
  co_return read_record<ports::PhoneVerification>(value);
}

}  // namespace qx::adapters::cloud
