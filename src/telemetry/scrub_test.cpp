/*
 * Checks scrubbing through its public functions: a table of texts, one JSON value scrubbed in
 * place, and pattern sets broken one source at a time. The first two tests go through the built-in
 * patterns; the last builds its own ScrubPatterns, so a broken set stays apart from the one the
 * process shares.
 */
#include "telemetry/scrub.hpp"

#include <gtest/gtest.h>

namespace qx::telemetry {
namespace {

// The rows depend on the order of the replacements. "Authorization: Bearer abcdefgh12345678" first
// becomes "Authorization: Bearer [TOKEN]"; the key=value rule then takes "Bearer" as the value,
// which gives "Authorization: [REDACTED] [TOKEN]".
TEST(Scrub, ReplacementsInOrder) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"GET https://api.quorvane.com/v1/x?token=abc&y=1 failed",
       "GET https://api.quorvane.com/v1/x?[REDACTED] failed"},
      {"see https://api.quorvane.com/v1/x for more", "see https://api.quorvane.com/v1/x for more"},
      {"jwt eyWgsCbhLjYZOeQ1.eyJzdWIi.sig-part_1 end", "jwt [TOKEN] end"},
      {"jwt eyWgsCbhLjYZOeQ1.eyJz", "jwt [TOKEN]"},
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
      // A value the token rule replaced already stays "[TOKEN]" (not "[REDACTED]]").
      {"access_token: eyWgsCbhLjYZOeQ1.eyJzdWIi.sig", "access_token: [TOKEN]"},
      {"token=[REDACTED] password=[TOKEN]", "token=[REDACTED] password=[TOKEN]"},
      {"nothing secret here", "nothing secret here"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scrub_text(c.in), c.out) << c.in;
    // The markers must not match a pattern themselves: "password=[REDACTED] next" has to come back
    // as it is.
    EXPECT_EQ(scrub_text(c.out), c.out) << "scrubbing twice changes " << c.out;
  }
}

TEST(Scrub, JsonValuesAtAnyDepthKeysUntouched) {
  // Strings are scrubbed one at a time, without their key, so "x" under "password" stays, while
  // the same pair inside a single string would be redacted.
  Json v = Json::parse(
      R"({"password":"x","list":["Bearer abcdefgh12345678",{"u":"https://h/p?q=1"}],"n":5})");
  scrub_json_value(v);
  // Comparing the dumped text also checks that the keys keep their order.
  EXPECT_EQ(v.dump(),
            R"({"password":"x","list":["Bearer [TOKEN]",{"u":"https://h/p?[REDACTED]"}],"n":5})");
}

// A set of patterns one of which does not compile sends nothing it was given: every text, at any
// depth of a value, reads as withheld; the built-in set compiles.
TEST(Scrub, PatternsThatDoNotCompileWithholdEveryText) {
  EXPECT_TRUE(ScrubPatterns(ScrubPatterns::builtin()).ok());
  for (auto broken : {&ScrubPatterns::Sources::url_query, &ScrubPatterns::Sources::jwt,
                      &ScrubPatterns::Sources::bearer, &ScrubPatterns::Sources::secret_value,
                      &ScrubPatterns::Sources::first_look}) {
    // Each round starts from a fresh built-in set, so exactly one source is broken and each is
    // shown to be enough to withhold everything.
    auto sources = ScrubPatterns::builtin();
    sources.*broken += "(unclosed";
    const ScrubPatterns p(sources);
    EXPECT_FALSE(p.ok());
    // The empty text is withheld too: a broken set makes no exception for text with nothing in it.
    for (const char* text : {"nothing secret here", "password=hunter2", ""})
      EXPECT_EQ(p.scrub(text), kUnscrubbedWithheld) << text;
    Json v = Json::parse(R"({"message":"hi","data":["a",{"k":"b"},5,null,true]})");
    p.scrub_json(v);
    EXPECT_EQ(v, Json::parse(R"({"message":"[unscrubbed text withheld]","data":
        ["[unscrubbed text withheld]",{"k":"[unscrubbed text withheld]"},5,null,true]})"));
  }
}

}  // namespace
}  // namespace qx::telemetry
