// The sign-up endpoints of the fake cloud: e-mail and code, profile, the first company (with
// the GSTIN match and access requests) or CA firm, the GSTIN lookup, and mobile verification.
#include "ports/text_helpers.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/row_value.hpp"

namespace qx::testing {
namespace {

// Counted per e-mail. Five wrong codes are each answered 422; the sixth try is answered 429 even
// with the right code, because the limit is checked before the code.
constexpr int kMaxCodeAttempts = 5;

// Kept in the cloud's state through area<AccessRequests>(), so request ids run on as 1, 2, 3 from
// one call to the next.
struct AccessRequests {
  std::int64_t next = 1;
};

// Unset values are written as null and their keys kept; an empty full_name counts as unset.
Json state_json(const FakeUser& u) {
  Json j = {{"state", u.onboarding_state}, {"email", u.email}, {"id", u.id}};
  j["account_type"] = u.account_type ? Json(*u.account_type) : Json(nullptr);
  j["full_name"] = u.full_name.empty() ? Json(nullptr) : Json(u.full_name);
  j["phone_number"] = u.phone_number ? Json(*u.phone_number) : Json(nullptr);
  return j;
}

Json phone_json(const FakeUser& u) {
  Json j = {{"verified", u.phone_verified}};
  j["phone_number"] = u.phone_number ? Json(*u.phone_number) : Json(nullptr);
  return j;
}

ScriptedReply unauthenticated() { return message_reply(401, "Access token is invalid or expired"); }

// Holds a user back only while the phone gate is on. Both routes that finish a sign-up, company
// and CA firm, ask this before they read the rest of the request.
bool held_for_phone(const FakeCloudState& st, const FakeUser& u) {
  return st.phone_gate && !u.phone_verified;
}

ScriptedReply phone_unverified() {
  return json_reply(
      422, {{"code", "phone_unverified"}, {"message", "Verify your mobile number to continue"}});
}

Json tokens_json(FakeCloudState& st, const FakeUser& u) {
  auto [access, refresh] = st.issue_tokens(u.id);
  return {{"access_token", access},
          {"refresh_token", refresh},
          {"expires_in", st.access_ttl},
          {"refresh_token_expires_at", "in " + std::to_string(st.refresh_ttl) + " s"}};
}

// Text made only of spaces comes back empty, so callers treat a blank field like one left empty.
std::string optional_text(const FakeCall& c, const char* key) {
  return std::string(ports::trim(c.text(key)));
}

}  // namespace

// The routes move a user through onboarding_state: "otp_pending" until the code is verified,
// "profile_pending" until the profile is saved, "company_pending" until a company or CA firm is
// created, then "active". Verifying the code hands out the first tokens, which the profile,
// company, firm and phone routes need to find their user.
void install_onboarding_routes(FakeCloud& cloud) {
  cloud.route("POST", "/api/v1/onboarding/email", [](FakeCall& c) {
    const std::string email = ports::ascii_lower(std::string(ports::trim(c.text("email"))));
    if (email.find('@') == std::string::npos) return message_reply(422, "Email is invalid");
    FakeUser* u = c.state.user_by_email(email);
    // Only a finished account is refused; an unfinished one is reused below and keeps its id and
    // its state.
    if (u && u->onboarding_state == "active")
      return message_reply(422, "An account with this email already exists");
    if (!u) {
      FakeUser fresh;
      fresh.id = c.state.new_id();
      fresh.email = email;
      fresh.onboarding_state = "otp_pending";
      // Points at the copy held in the map, not at the local, which ends with this block; the
      // account type set below must reach the stored user.
      u = &(c.state.users[fresh.id] = fresh);
    }
    if (c.body.contains("account_type") && c.body["account_type"].is_string())
      u->account_type = c.body["account_type"].get<std::string>();
    // Any unfinished sign-up proves its e-mail again, so it can go on from another computer.
    c.state.sign_up_codes[email] = c.state.new_code();
    return json_reply(200, state_json(*u));
  });

  cloud.route("POST", "/api/v1/onboarding/otp/verify", [](FakeCall& c) {
    const std::string email = ports::ascii_lower(c.text("email"));
    FakeUser* u = c.state.user_by_email(email);
    auto code = c.state.sign_up_codes.find(email);
    // A reference into the map, created as 0 for an e-mail not seen before, so the increment and
    // the reset below are kept between requests.
    int& failures = c.state.failed_code_attempts[email];
    if (failures >= kMaxCodeAttempts)
      return message_reply(429, "Too many attempts. Try again in 10 minutes.");
    // An unknown e-mail, no waiting code and a wrong code get the same answer and all count as
    // failures. The end() test has to come before code->second is read.
    if (!u || code == c.state.sign_up_codes.end() || code->second != c.text("otp")) {
      ++failures;
      return message_reply(422, "The code is invalid or expired");
    }
    // A code works once; sending it again is answered as a wrong one.
    c.state.sign_up_codes.erase(code);
    failures = 0;
    // Someone who returns with a later state, such as "company_pending", keeps it, and the reply
    // tells the client where to go on.
    if (u->onboarding_state == "otp_pending") u->onboarding_state = "profile_pending";
    Json body = tokens_json(c.state, *u);
    body["state"] = u->onboarding_state;
    body["email"] = u->email;
    return json_reply(200, body);
  });

  cloud.route("POST", "/api/v1/onboarding/otp/resend", [](FakeCall& c) {
    const std::string email = ports::ascii_lower(c.text("email"));
    FakeUser* u = c.state.user_by_email(email);
    // Narrower than the e-mail route, which gives a new code in any unfinished state. The new code
    // replaces the old one, which then stops working.
    if (!u || u->onboarding_state != "otp_pending")
      return message_reply(422, "No sign-up waits for a code");
    c.state.sign_up_codes[email] = c.state.new_code();
    return message_reply(200, "A new code was sent to " + email);
  });

  // Like the real service: an e-mail it does not know reads as a sign-up still waiting for its
  // code, and the account's id, name and phone go only to a request with its own token.
  cloud.route("GET", "/api/v1/onboarding/state", [](FakeCall& c) {
    const std::string email = c.query_value("email");
    FakeUser* u = c.state.user_by_email(email);
    if (!u) return json_reply(200, {{"state", "otp_pending"}, {"email", email}});
    FakeUser* bearer = c.state.bearer_user(c.request);
    // A token of another account is refused outright, while a request with no recognised bearer
    // still gets the reduced answer below.
    if (bearer && bearer->id != u->id) return unauthenticated();
    Json body = state_json(*u);
    if (!bearer)
      for (const char* key : {"id", "full_name", "phone_number"}) body.erase(key);
    return json_reply(200, body);
  });

  cloud.route("PUT", "/api/v1/onboarding/profile", [](FakeCall& c) {
    FakeUser* u = c.state.bearer_user(c.request);
    if (!u) return unauthenticated();
    // All checks come before the first write, so a refused request leaves the stored profile as it
    // was.
    if (c.text("password").size() < 8)
      return message_reply(422, "Password is too short (minimum is 8 characters)");
    if (c.text("password") != c.text("password_confirmation"))
      return message_reply(422, "Password confirmation doesn't match Password");
    if (!row_value(c.body, "terms_accepted", false))
      return message_reply(422, "Terms must be accepted");
    u->full_name = c.text("full_name");
    u->password = c.text("password");
    if (c.body.contains("phone_number") && c.body["phone_number"].is_string())
      u->phone_number = c.body["phone_number"].get<std::string>();
    // Saving the profile again in a later state changes the details but does not send the user
    // back a step.
    if (u->onboarding_state == "profile_pending") u->onboarding_state = "company_pending";
    Json body = tokens_json(c.state, *u);
    body["state"] = u->onboarding_state;
    body["email"] = u->email;
    Json firms = Json::array();
    // A firm id with no firm behind it is left out of the list.
    for (auto id : u->firm_ids)
      if (auto it = c.state.firms.find(id); it != c.state.firms.end())
        firms.push_back(c.state.firm_json(it->second));
    body["ca_firms"] = std::move(firms);
    body["company_seo"] = nullptr;
    return json_reply(200, body);
  });

  cloud.route("GET", "/api/v1/onboarding/companies/lookup", [](FakeCall& c) {
    if (!c.state.bearer_user(c.request)) return unauthenticated();
    auto it = c.state.gstins.find(c.query_value("gstin"));
    if (it == c.state.gstins.end())
      return json_reply(
          422, {{"status", "not_found"}, {"message", "No registration found for this GSTIN"}});
    const FakeGstin& g = it->second;
    // The PAN is the ten characters after the two-digit state code: "29ABCDE1234F1Z5" gives
    // "ABCDE1234F". A GSTIN shorter than 12 characters gives an empty PAN, as it can't hold all
    // ten.
    Json data = {
        {"gstin", g.gstin},           {"legal_name", g.legal_name},
        {"state_code", g.state_code}, {"state_name", g.state_name},
        {"status", g.status},         {"pan", g.gstin.size() >= 12 ? g.gstin.substr(2, 10) : ""}};
    data["trade_name"] = g.trade_name ? Json(*g.trade_name) : Json(nullptr);
    return json_reply(200, {{"data", data}});
  });

  cloud.route("POST", "/api/v1/onboarding/companies", [](FakeCall& c) {
    FakeUser* u = c.state.bearer_user(c.request);
    if (!u) return unauthenticated();
    if (held_for_phone(c.state, *u)) return phone_unverified();
    const std::string gstin = optional_text(c, "gstin");
    const bool confirmed = row_value(c.body, "confirm_new_workspace", false);
    // The first company with the same GSTIN stops the creation and is offered by a match token:
    // company 42 gives "match-42", which the access request route takes back. With
    // confirm_new_workspace true, or with no GSTIN, a new company is made regardless.
    if (!gstin.empty() && !confirmed) {
      for (const auto& [id, co] : c.state.companies)
        if (co.gst == gstin)
          return json_reply(
              409, {{"code", "company_exists"},
                    {"message", "A workspace for this GSTIN already exists"},
                    {"meta",
                     {{"company",
                       {{"name", co.name}, {"match_token", "match-" + std::to_string(id)}}}}}});
    }
    FakeCompany co;
    co.id = c.state.new_id();
    co.name = c.text("name");
    co.company_seo = "company-" + std::to_string(co.id);
    // Blank optional fields stay unset rather than becoming empty strings, so the reply shows them
    // as null.
    if (!gstin.empty()) co.gst = gstin;
    if (auto v = optional_text(c, "legal_name"); !v.empty()) co.legal_name = v;
    if (auto v = optional_text(c, "trade_name"); !v.empty()) co.trade_name = v;
    if (auto v = optional_text(c, "pan"); !v.empty()) co.pan = v;
    if (auto v = optional_text(c, "registered_address"); !v.empty()) co.registered_address = v;
    // The map holds a copy; a change made to co after this point would show in the reply but not
    // in the state.
    c.state.companies[co.id] = co;
    u->company_ids.push_back(co.id);
    // The newest company becomes the default, even if the user already has others.
    u->default_company_id = co.id;
    u->onboarding_state = "active";
    Json company = {
        {"id", co.id}, {"name", co.name}, {"schema_name", "tenant_" + std::to_string(co.id)}};
    auto opt = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
    company["legal_name"] = opt(co.legal_name);
    company["trade_name"] = opt(co.trade_name);
    company["pan"] = opt(co.pan);
    company["registered_address"] = opt(co.registered_address);
    return json_reply(200, {{"state", u->onboarding_state}, {"company", company}});
  });

  cloud.route("POST", "/api/v1/onboarding/company_access_requests", [](FakeCall& c) {
    if (!c.state.bearer_user(c.request)) return unauthenticated();
    const std::string token = c.text("match_token");
    // This check also guards the + 6 below, which skips the six characters of "match-": "match-42"
    // is read as company 42.
    if (!token.starts_with("match-")) return message_reply(422, "The match token is not valid");
    auto co = c.state.companies.find(std::atoll(token.c_str() + 6));
    if (co == c.state.companies.end()) return message_reply(422, "The match token is not valid");
    auto& requests = c.state.area<AccessRequests>();
    return data_reply(
        {{"id", requests.next++}, {"status", "pending"}, {"company", {{"name", co->second.name}}}});
  });

  cloud.route("POST", "/api/v1/onboarding/ca_firms", [](FakeCall& c) {
    FakeUser* u = c.state.bearer_user(c.request);
    if (!u) return unauthenticated();
    if (held_for_phone(c.state, *u)) return phone_unverified();
    const std::string name = c.text("name");
    if (ports::is_blank(name)) return message_reply(422, "Name can't be blank");
    // Names are compared without regard to ASCII case, but the firm keeps its name as typed.
    for (const auto& [id, f] : c.state.firms)
      if (ports::ascii_lower(f.name) == ports::ascii_lower(name))
        return json_reply(422, {{"code", "firm_name_taken"},
                                {"message", "A firm with this name already exists"}});
    FakeFirm firm;
    firm.id = c.state.new_id();
    firm.name = name;
    firm.slug = "firm-" + std::to_string(firm.id);
    if (auto v = optional_text(c, "email"); !v.empty()) firm.email = v;
    if (auto v = optional_text(c, "phone_number"); !v.empty()) firm.phone_number = v;
    c.state.firms[firm.id] = firm;
    u->firm_ids.push_back(firm.id);
    // A firm also gets a company for its own books, so this way of finishing the sign-up leaves
    // the user with a default company too. A firm named "Alpha" gets "Alpha (own books)".
    FakeCompany books;
    books.id = c.state.new_id();
    books.name = name + " (own books)";
    books.company_seo = "company-" + std::to_string(books.id);
    c.state.companies[books.id] = books;
    u->company_ids.push_back(books.id);
    u->default_company_id = books.id;
    u->onboarding_state = "active";
    auto opt = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
    Json created = {{"id", firm.id},
                    {"name", firm.name},
                    {"slug", firm.slug},
                    {"email", opt(firm.email)},
                    {"phone_number", opt(firm.phone_number)}};
    return json_reply(
        200, {{"state", u->onboarding_state},
              {"ca_firm", created},
              {"default_company",
               {{"id", books.id}, {"name", books.name}, {"company_seo", books.company_seo}}}});
  });

  cloud.route("GET", "/api/v1/phone_verification", [](FakeCall& c) {
    FakeUser* u = c.state.bearer_user(c.request);
    if (!u) return unauthenticated();
    return json_reply(200, phone_json(*u));
  });

  cloud.route("POST", "/api/v1/phone_verification/send_code", [](FakeCall& c) {
    FakeUser* u = c.state.bearer_user(c.request);
    if (!u) return unauthenticated();
    const std::string number = c.text("phone_number");
    // Counts every character, signs and spaces included: "+91 98765" has 9 and is refused.
    if (number.size() < 10) return message_reply(422, "Phone number is invalid");
    // Must run before the number is stored, or the two would always be equal. An unset number
    // differs from any text, so a first number starts unverified; asking again for the same number
    // keeps its verified mark.
    if (u->phone_number != number) u->phone_verified = false;
    u->phone_number = number;
    // One code per user: a second request replaces the first code.
    c.state.phone_codes[u->id] = c.state.new_code();
    return json_reply(200, phone_json(*u));
  });

  cloud.route("POST", "/api/v1/phone_verification/verify", [](FakeCall& c) {
    FakeUser* u = c.state.bearer_user(c.request);
    if (!u) return unauthenticated();
    auto code = c.state.phone_codes.find(u->id);
    // A wrong code leaves the waiting one in place, so the user can try again; the right one is
    // used up below.
    if (code == c.state.phone_codes.end() || code->second != c.text("code"))
      return message_reply(422, "The code is invalid or expired");
    c.state.phone_codes.erase(code);
    // This lifts the hold that held_for_phone puts on creating a company or firm.
    u->phone_verified = true;
    return json_reply(200, phone_json(*u));
  });
}

}  // namespace qx::testing
