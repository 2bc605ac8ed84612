#include "telemetry/scrub.hpp"

#include <gtest/gtest.h>

namespace qx::telemetry {
namespace {

TEST(Scrub, ReplacementsInOrder) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"GET https://api.quorvane.com/v1/x?token=abc&y=1 failed",
       "GET https://api.quorvane.com/v1/x?[REDACTED] failed"},
      {"see https://api.quorvane.com/v1/x for more", "see https://api.quorvane.com/v1/x for more"},
      {"jwt eyJhbGciOiJIUzI1.eyJzdWIi.sig-part_1 end", "jwt [TOKEN] end"},
      {"jwt eyJhbGciOiJIUzI1.eyJz", "jwt [TOKEN]"},
      {"eyJshort.abcd", "eyJshort.abcd"},
      {"Authorization: Bearer abcdefgh12345678", "Authorization: [REDACTED] [TOKEN]"},
      {"sent bearer   abcdefgh12345678 ok", "sent bearer [TOKEN] ok"},
      {"BEARER abcdefgh1", "BEARER [TOKEN]"},
      {"bearer short", "bearer short"},
      {"password=hunter2 next", "password=[REDACTED] next"},
      {"api_key: k-123;rest", "api_key: [REDACTED];rest"},
      {"refresh_token=Some(\"r1.2.3\")", "refresh_token=Some(\"[REDACTED]\")"},
      {R"({"email":"a@b.in","password":"hunter2","otp":"123456"})",
       R"({"email":"a@b.in","password":"[REDACTED]","otp":"[REDACTED]"})"},
      {"nothing secret here", "nothing secret here"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scrub_text(c.in), c.out) << c.in;
    EXPECT_EQ(scrub_text(c.out), c.out) << "scrubbing twice changes " << c.out;
  }
}

TEST(Scrub, JsonValuesAtAnyDepthKeysUntouched) {
  Json v = Json::parse(
      R"({"password":"x","list":["Bearer abcdefgh12345678",{"u":"https://h/p?q=1"}],"n":5})");
  scrub_json_value(v);
  EXPECT_EQ(v.dump(),
            R"({"password":"x","list":["Bearer [TOKEN]",{"u":"https://h/p?[REDACTED]"}],"n":5})");
}

}  // namespace
}  // namespace qx::telemetry
