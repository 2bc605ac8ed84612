#include "ports/account_records_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::ports {
namespace {

TEST(AccountRecordsJson, OtpVerificationRequiresThreeKeysAndTakesNullAsAbsent) {
  struct Case {
    std::string text;
    std::string expected;  // "ok <refresh_token or -> <expires_in or ->", or the failure text
  };
  const std::vector<Case> cases = {
      {R"({"state":"profile_pending","email":"a@b.in","access_token":"t","refresh_token":null,"extra":1})",
       "ok - -"},
      {R"({"state":"s","email":"e","access_token":"t","refresh_token":"r","expires_in":3600})",
       "ok r 3600"},
      {R"({"state":"s","email":"e"})", "missing field `access_token`"},
      {R"({"state":"s","email":"e","access_token":7})", "invalid type"},
  };
  for (const auto& c : cases) {
    auto r = json::read_text<OtpVerification>(c.text);
    std::string got;
    if (r) {
      got = "ok " + r->refresh_token.value_or("-") + " " +
            (r->expires_in ? std::to_string(*r->expires_in) : "-");
    } else {
      got = r.error().message;
    }
    EXPECT_TRUE(got.starts_with(c.expected)) << c.text << " -> " << got;
  }
}

TEST(AccountRecordsJson, SessionReadsTheNameFromFullNameAndTheNestedLists) {
  auto s = json::read_text<AuthSession>(
      R"({"access_token":"t","full_name":"Asha Rao","companies":[{"id":5,"name":"Acme","is_default":true}],)"
      R"("ca_firms":[{"id":2,"role_details":{"key":"partner","system_role":true}}],"expires_in":7200})");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->user_name, "Asha Rao");
  ASSERT_EQ(s->companies.size(), 1u);
  EXPECT_TRUE(s->companies[0].is_default);
  EXPECT_EQ(s->companies[0].name, "Acme");
  ASSERT_EQ(s->ca_firms.size(), 1u);
  ASSERT_TRUE(s->ca_firms[0].role_details);
  EXPECT_EQ(s->ca_firms[0].role_details->text(), R"({"key":"partner","system_role":true})");
  EXPECT_EQ(s->expires_in, 7200);

  auto no_token = json::read_text<AuthSession>(R"({"user_email":"a@b.in"})");
  ASSERT_FALSE(no_token);
  EXPECT_TRUE(no_token.error().message.starts_with("missing field `access_token`"));
}

// The session's fields as the cloud sends them: aliases, defaults, and what must fail.
TEST(AccountRecordsJson, SessionCompanyAndFirmRules) {
  struct Case {
    std::string text;
    std::string expected;  // a summary of the session, or the start of the failure text
  };
  auto summary = [](const AuthSession& s) {
    std::string out =
        "c" + std::to_string(s.companies.size()) + " f" + std::to_string(s.ca_firms.size());
    if (s.expires_in) out += " e" + std::to_string(*s.expires_in);
    for (const auto& c : s.companies)
      out += " " + c.company_seo.value_or("-") + (c.is_default ? "*" : "");
    for (const auto& f : s.ca_firms)
      out += " " + (f.role_details ? f.role_details->text() : std::string("-"));
    if (s.refresh_token_expires_at) out += " " + *s.refresh_token_expires_at;
    return out;
  };
  const std::vector<Case> cases = {
      {R"({"access_token":"t"})", "c0 f0"},
      {R"({"access_token":"t","expires_in":-5})", "c0 f0 e-5"},
      {R"({"access_token":"t","expires_in":3600.0})", "invalid type"},
      {R"({"access_token":"t","expires_in":"3600"})", "invalid type"},
      {R"({"access_token":"t","companies":null})", "invalid type: null, expected a sequence"},
      {R"({"access_token":"t","ca_firms":null})", "invalid type: null, expected a sequence"},
      {R"({"access_token":null})", "invalid type: null, expected a string"},
      {R"({"access_token":"t","companies":[{"id":1,"seo":"acme"}]})", "c1 f0 acme"},
      {R"({"access_token":"t","companies":[{"id":1,"company_seo":"a","seo":"b"}]})",
       "duplicate field `company_seo`"},
      {R"({"access_token":"t","companies":[{"id":1,"is_default":true,"company_seo":null}]})",
       "c1 f0 -*"},
      {R"({"access_token":"t","companies":[{"id":1,"is_default":null}]})",
       "invalid type: null, expected a boolean"},
      {R"({"access_token":"t","companies":[{"id":"1"}]})", "invalid type"},
      {R"({"access_token":"t","user_name":null,"full_name":"x"})", "duplicate field `user_name`"},
      {R"({"access_token":"t","ca_firms":[{"id":2,"role_details":{"b":1, "a":[1.50]}}]})",
       R"(c0 f1 {"b":1, "a":[1.50]})"},
      {R"({"access_token":"t","ca_firms":[{"id":2,"role_details":"admin"},{"id":3,"role_details":null}]})",
       R"(c0 f2 "admin" -)"},
      {R"({"access_token":"t","refresh_token_expires_at":"2026-12-31 x"})", "c0 f0 2026-12-31 x"},
      {R"({"access_token":"t","refresh_token_expires_at":5})", "invalid type"},
  };
  for (const auto& c : cases) {
    auto r = json::read_text<AuthSession>(c.text);
    const std::string got = r ? summary(*r) : r.error().message;
    EXPECT_TRUE(got.starts_with(c.expected)) << c.text << " -> " << got;
  }
}

// Member names match exactly: a name that differs in case, by a trailing space or a missing
// underscore fills nothing and is read past, whatever it holds, on both reading paths.
TEST(AccountRecordsJson, KeysMatchOnlyExactly) {
  const std::string text =
      R"({"access_token":"t","User_Name":"a","user_name ":"b","username":"c","FULL_NAME":"d",)"
      R"("Companies":null,"companies":[{"id":1,"SEO":"x","companyseo":"y","Is_Default":null}],)"
      R"("ca_firms":[{"id":2,"Name":"F","role details":{"k":1},"members":[1,2],"Role_ID":"x"}],)"
      R"("AccessToken":7,"expires_in ":"soon"})";
  auto check = [](const AuthSession& s, const char* path) {
    EXPECT_EQ(s.user_name, std::nullopt) << path;
    ASSERT_EQ(s.companies.size(), 1u) << path;
    EXPECT_EQ(s.companies[0].company_seo, std::nullopt) << path;
    EXPECT_FALSE(s.companies[0].is_default) << path;
    ASSERT_EQ(s.ca_firms.size(), 1u) << path;
    EXPECT_EQ(s.ca_firms[0].id, 2) << path;
    EXPECT_EQ(s.ca_firms[0].name, std::nullopt) << path;
    EXPECT_FALSE(s.ca_firms[0].role_details) << path;
    EXPECT_EQ(s.ca_firms[0].role_id, std::nullopt) << path;
    EXPECT_EQ(s.expires_in, std::nullopt) << path;
  };
  auto from_text = json::read_text<AuthSession>(text);
  ASSERT_TRUE(from_text) << from_text.error().message;
  check(*from_text, "text");
  auto from_value = json::read_value<AuthSession>(Json::parse(text));
  ASSERT_TRUE(from_value) << from_value.error().message;
  check(*from_value, "value");

  // The one field that is required is not filled by a near name.
  auto near = json::read_text<AuthSession>(R"({"Access_Token":"t","access_token ":"t"})");
  ASSERT_FALSE(near);
  EXPECT_TRUE(near.error().message.starts_with("missing field `access_token`"));
}

// The firms, companies and filter lists as the UI and the vault are given them: every key, in
// order, what the cloud left out as null; a firm's role details written back as the cloud sent
// them, whatever their kind.
TEST(AccountRecordsJson, FirmsCompaniesAndFilterListsAreWrittenWithEveryKey) {
  auto firms = json::read_text<std::vector<AuthFirm>>(
      R"([{"id":-2},{"id":3,"name":"Rao & Co","role_id":4,"role_details":{"b":1, "a":[1.50]}},)"
      R"({"id":5,"role_details":7}])");
  ASSERT_TRUE(firms) << firms.error().message;
  EXPECT_EQ(json::write(*firms),
            R"([{"id":-2,"name":null,"slug":null,"logo_url":null,"role":null,"role_id":null,)"
            R"("role_name":null,"role_details":null},{"id":3,"name":"Rao & Co","slug":null,)"
            R"("logo_url":null,"role":null,"role_id":4,"role_name":null,)"
            R"("role_details":{"b":1, "a":[1.50]}},{"id":5,"name":null,"slug":null,)"
            R"("logo_url":null,"role":null,"role_id":null,"role_name":null,"role_details":7}])");
  EXPECT_EQ(json::write(std::vector<AuthFirm>{}), "[]");
  EXPECT_EQ(json::write(AuthCompany{.id = 9}),
            R"({"id":9,"name":null,"company_seo":null,"is_default":false,"gst":null,"role":null})");
  ActivityLogFilters filters;
  filters.modules = {{.value = "uploads", .label = "Uploads"}};
  EXPECT_EQ(json::write(filters),
            R"({"categories":[],"action_types":[],"results":[],"statuses":[],"actor_types":[],)"
            R"("modules":[{"value":"uploads","label":"Uploads"}],"clients":[]})");
}

}  // namespace
}  // namespace qx::ports
