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
  EXPECT_EQ(s->ca_firms[0].role_details->key, "partner");
  EXPECT_EQ(s->expires_in, 7200u);

  auto no_token = json::read_text<AuthSession>(R"({"user_email":"a@b.in"})");
  ASSERT_FALSE(no_token);
  EXPECT_TRUE(no_token.error().message.starts_with("missing field `access_token`"));
}

}  // namespace
}  // namespace qx::ports
