// The account endpoints of the fake cloud: sign-in by password or e-mailed code, the session
// check, renewal with rotating refresh tokens, sign-out, and the user's companies.
#include "ports/text_helpers.hpp"
#include "testing/fake_cloud.hpp"

namespace qx::testing {
namespace {

// The refusal of a sign-in whose account has not finished signing up. The tokens come along
// once the e-mail is proved, so the sign-up can go on.
ScriptedReply onboarding_incomplete(FakeCloudState& st, const FakeUser& u) {
  Json body = {{"code", "onboarding_incomplete"},
               {"message", "Finish signing up to continue"},
               {"onboarding_state", u.onboarding_state}};
  // Optional details are left out of the body altogether when unset, not sent as null.
  if (u.account_type) body["account_type"] = *u.account_type;
  if (u.pending_invite_type)
    body["pending_invite"] = {{"type", *u.pending_invite_type},
                              {"name", u.pending_invite_name.value_or("")}};
  if (u.onboarding_state != "otp_pending") {
    auto [access, refresh] = st.issue_tokens(u.id);
    body["access_token"] = access;
    body["refresh_token"] = refresh;
    body["expires_in"] = st.access_ttl;
    // This expiry is text built from the lifetime: a refresh_ttl of 3600 gives "in 3600 s", while
    // expires_in stays a bare number.
    body["refresh_token_expires_at"] = "in " + std::to_string(st.refresh_ttl) + " s";
  }
  return json_reply(403, body);
}

// Shared last step of password sign-in, code sign-in and renewal. Callers must already have proved
// who the user is; this only checks the account's state. Each success issues a new token pair.
ScriptedReply signed_in(FakeCloudState& st, const FakeUser& u, const std::string& message) {
  if (u.onboarding_state != "active") return onboarding_incomplete(st, u);
  auto [access, refresh] = st.issue_tokens(u.id);
  return data_reply(st.session_json(u, access, refresh), message);
}

// Lower-cases the name and turns each run of other characters into one hyphen, with none at either
// end: "A & B Traders" with id 42 gives "a-b-traders-42", and "!!!" gives "company-42". The id
// keeps companies of the same name apart.
std::string slug_of(const std::string& name, std::int64_t id) {
  std::string out;
  for (char c : ports::ascii_lower(name)) {
    // The cast is needed because std::isalnum is undefined for negative char values, which bytes
    // of non-ASCII names can be.
    if (std::isalnum(static_cast<unsigned char>(c)))
      out += c;
    else if (!out.empty() && out.back() != '-')
      out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return (out.empty() ? "company" : out) + "-" + std::to_string(id);
}

}  // namespace

void install_auth_routes(FakeCloud& cloud) {
  cloud.route("POST", "/api/v1/sign_in_with_password", [](FakeCall& c) {
    FakeUser* u = c.state.user_by_email(c.text("email"));
    // An account with an empty stored password is refused whatever is sent. Unknown e-mail and
    // wrong password get the same reply.
    if (!u || u->password.empty() || u->password != c.text("password"))
      return message_reply(401, "Invalid email or password");
    return signed_in(c.state, *u, "Signed in successfully");
  });

  cloud.route("POST", "/api/v1/sign_in_otp_code", [](FakeCall& c) {
    const std::string email = c.text("email");
    if (email.empty()) return message_reply(422, "Email can't be blank");
    if (!c.state.user_by_email(email)) return message_reply(404, "No account uses this email");
    // Keyed by the lower-cased e-mail, as sign_in looks it up. Asking again replaces the earlier
    // code.
    c.state.sign_in_codes[ports::ascii_lower(email)] = c.state.new_code();
    return message_reply(200, "A sign-in code was sent to " + email);
  });

  cloud.route("POST", "/api/v1/sign_in", [](FakeCall& c) {
    const std::string email = ports::ascii_lower(c.text("email"));
    auto code = c.state.sign_in_codes.find(email);
    FakeUser* u = c.state.user_by_email(email);
    if (!u || code == c.state.sign_in_codes.end() || code->second != c.text("otp_code"))
      return message_reply(401, "The code is invalid or expired");
    // Spent before signed_in runs, so the code is used up even if the reply is the onboarding
    // refusal. A wrong code leaves the stored one in place.
    c.state.sign_in_codes.erase(code);
    return signed_in(c.state, *u, "Signed in successfully");
  });

  cloud.route("GET", "/api/v1/authenticate_access_token", [](FakeCall& c) {
    FakeUser* u = c.state.bearer_user(c.request);
    if (!u) return message_reply(401, "Access token is invalid or expired");
    // Skips the seven characters of "Bearer "; the rest is the key into access_tokens below.
    const std::string token = c.request.header("authorization").substr(7);
    // A check issues no tokens: it echoes the caller's access token and drops the refresh fields.
    Json session = c.state.session_json(*u, token, "");
    session.erase("refresh_token");
    session.erase("refresh_token_expires_at");
    // Time left, not the full lifetime: expires_at 1000 at now 400 gives 600.
    session["expires_in"] = c.state.access_tokens[token].expires_at - c.state.now;
    return data_reply(session);
  });

  cloud.route("POST", "/api/v1/refresh_token", [](FakeCall& c) {
    auto it = c.state.refresh_tokens.find(c.text("refresh_token"));
    // A token expiring at 500 still works at 499 and is refused at 500.
    if (it == c.state.refresh_tokens.end() || it->second.expires_at <= c.state.now)
      return message_reply(401, "Refresh token is invalid or expired");
    // Copied first, because erasing the entry invalidates the iterator.
    const std::int64_t user_id = it->second.user_id;
    c.state.refresh_tokens.erase(it);  // a refresh token is good for one renewal
    auto u = c.state.users.find(user_id);
    if (u == c.state.users.end()) return message_reply(401, "Refresh token is invalid or expired");
    return signed_in(c.state, u->second, "Session renewed");
  });

  cloud.route("POST", "/api/v1/sign_out", [](FakeCall& c) {
    FakeUser* u = c.state.bearer_user(c.request);
    if (!u) return message_reply(401, "Access token is invalid or expired");
    const std::int64_t id = u->id;
    // Ends all of the user's sessions, not just the calling one.
    std::erase_if(c.state.access_tokens, [id](const auto& t) { return t.second.user_id == id; });
    std::erase_if(c.state.refresh_tokens, [id](const auto& t) { return t.second.user_id == id; });
    return message_reply(200, "Signed out");
  });

  cloud.route("GET", "/api/v1/users/user_companies", [](FakeCall& c) {
    FakeUser* u = c.state.bearer_user(c.request);
    if (!u) return message_reply(401, "Access token is invalid or expired");
    Json list = Json::array();
    // Keeps the order of company_ids and skips ids that have no company record.
    for (auto id : u->company_ids)
      if (auto it = c.state.companies.find(id); it != c.state.companies.end())
        list.push_back(c.state.company_json(it->second, u->default_company_id == id));
    return data_reply(list);
  });

  cloud.route("POST", "/api/v1/companies", [](FakeCall& c) {
    FakeUser* u = c.state.bearer_user(c.request);
    if (!u) return message_reply(401, "Access token is invalid or expired");
    const std::string name = c.text("name");
    // Checked before new_id, so a refused name creates nothing.
    if (ports::is_blank(name)) return message_reply(422, "Name can't be blank");
    FakeCompany company;
    company.id = c.state.new_id();
    company.name = name;
    // Needs the id set above.
    company.company_seo = slug_of(name, company.id);
    if (auto gst = c.text("gst"); !gst.empty()) company.gst = gst;
    if (auto legal = c.text("legal_name"); !legal.empty()) company.legal_name = legal;
    c.state.companies[company.id] = company;
    u->company_ids.push_back(company.id);
    // The new company is reported as not the default, and default_company_id is left as it was.
    return data_reply(c.state.company_json(company, false), "Company created");
  });
}

}  // namespace qx::testing
