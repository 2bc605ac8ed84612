// The auditor's message actions and file reads against the fake auditor: what each checks
// before sending (nothing is sent on a refusal), what it sends, and how leniently it reads.
#include <gtest/gtest.h>

#include "adapters/cloud/auditor_client.hpp"
#include "testing/block_on.hpp"
#include "testing/fake_auditor.hpp"

namespace qx::adapters::cloud {
namespace {

using ports::AuditorError;
using qx::testing::block_on;
using qx::testing::FakeAuditor;

struct Frame {
  FakeAuditor auditor;
  AuditorClient client{new_auditor_http(auditor_config_from_env_value(auditor.base_url().c_str()))};
};

std::string code_of(const AuditorError& e) {
  return e.kind() == AuditorError::Kind::Service ? e.service().code
                                                 : std::string(AuditorError::kind_name(e.kind()));
}

TEST(AuditorMessages, RefusedBeforeAnythingIsSent) {
  Frame f;
  const std::string long_id(129, 'a');
  const std::string note_1001(1001, 'n');
  struct Case {
    const char* name;
    std::function<Result<std::monostate, AuditorError>()> call;
    const char* code;
  };
  auto nothing = [](auto r) -> Result<std::monostate, AuditorError> {
    if (!r) return fail(r.error());
    return std::monostate{};
  };
  const std::vector<Case> cases = {
      {"long id", [&] { return nothing(block_on(f.client.feedback_list("t", 7, long_id))); },
       "not_found"},
      {"dotted id", [&] { return nothing(block_on(f.client.message_copy_log("t", 7, "m.1"))); },
       "not_found"},
      {"rating 0",
       [&] { return nothing(block_on(f.client.feedback_submit("t", 7, "m1", {.rating = 0}))); },
       "refused"},
      {"category case",
       [&] {
         return nothing(
             block_on(f.client.feedback_submit("t", 7, "m1", {.rating = 1, .category = "Other"})));
       },
       "refused"},
      {"note over 1000",
       [&] { return nothing(block_on(f.client.bookmark_add("t", 7, "m1", note_1001, {}))); },
       "refused"},
      {"label case",
       [&] {
         return nothing(
             block_on(f.client.bookmark_add("t", 7, "m1", {}, std::string("Important"))));
       },
       "refused"},
      {"days 3651",
       [&] {
         return nothing(block_on(f.client.prefs_update("t", 7, {.default_date_range_days = 3651})));
       },
       "refused"},
      {"export docx",
       [&] { return nothing(block_on(f.client.artifact_export("t", 7, "a1", "PDF"))); },
       "unsupported_format"},
  };
  for (const auto& c : cases) {
    auto r = c.call();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(code_of(r.error()), c.code) << c.name;
  }
  EXPECT_TRUE(f.auditor.requests().empty());
}

TEST(AuditorMessages, WhatIsSentAndHowRepliesAreRead) {
  Frame f;
  // A note of spaces and an empty label send the empty object.
  auto b = block_on(f.client.bookmark_add("t", 7, "m1", std::string("   "), std::string()));
  ASSERT_TRUE(b) << b.error().debug();
  EXPECT_EQ(f.auditor.requests().back().body, "{}");
  (void)block_on(f.client.bookmark_list("t", 7, std::string("anything"), 0u));
  EXPECT_EQ(f.auditor.requests().back().target, "/api/v1/bookmarks/?label=anything&limit=0");
  (void)block_on(f.client.message_copy_log("t", 7, "m1"));
  EXPECT_EQ(f.auditor.requests().back().body, "");

  // Lenient lists: an id as a number becomes text, a rating as text is read, an element
  // without a rating is skipped; a bare feedback object is no "feedback" reply.
  f.auditor.script("GET", "/api/v1/feedback/messages/m2",
                   {{.body = R"({"feedback":[{"id":7,"rating":"1"},{"id":"x"}]})"}});
  auto list = block_on(f.client.feedback_list("t", 7, "m2"));
  ASSERT_TRUE(list && list->size() == 1u);
  EXPECT_EQ((*list)[0].id, "7");
  EXPECT_EQ((*list)[0].message_id, "m2");
  f.auditor.script("POST", "/api/v1/feedback/messages/m2", {{.body = R"({"id":"f","rating":1})"}});
  auto bare = block_on(f.client.feedback_submit("t", 7, "m2", {.rating = 1}));
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().display().find("feedback") != std::string::npos, true);

  // Preferences: only set fields go out; a reply of the wrong kind is a decode error.
  auto prefs = block_on(f.client.prefs_update("t", 7, {.currency = "INR"}));
  ASSERT_TRUE(prefs);
  EXPECT_EQ(f.auditor.requests().back().body, R"({"currency":"INR"})");
  EXPECT_EQ(auditor_prefs_json(*prefs), (Json{{"currency", "INR"}}));
  EXPECT_EQ(auditor_prefs_json({}), Json::object());
  EXPECT_FALSE(auditor_prefs_from_json(Json(nullptr)));
  EXPECT_FALSE(auditor_prefs_from_json(Json{{"currency", 5}}));
  auto positional = auditor_prefs_from_json(Json::array({"openai", nullptr, "INR"}));
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->currency, "INR");
}

TEST(AuditorFileReads, LinksAreCheckedAndNamesMadeSafe) {
  struct Name {
    std::optional<std::string> disposition;
    std::string url;
    std::optional<std::string> want;
  };
  const std::vector<Name> names = {
      {"attachment; filename=\"Q3 report.pdf\"", "https://s/x", "Q3 report.pdf"},
      {"inline; FILENAME=a%20b.csv; size=3", "https://s/x", "a b.csv"},
      {std::nullopt, "https://s/files/GST%20March.xlsx?sig=1", "GST March.xlsx"},
      {"attachment; filename=\"\"", "https://s/", std::nullopt},
  };
  for (const auto& n : names)
    EXPECT_EQ(file_name_from_reply(n.disposition, n.url), n.want) << n.url;

  // Plain http only while the service itself is on plain http; other schemes never.
  auto https = new_auditor_http(auditor_config_from_env_value("https://auditor.example"));
  auto refused = block_on(fetch_stored_file(https, "http://storage.example/f"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().service().code, "storage_unavailable");
  EXPECT_FALSE(block_on(fetch_stored_file(https, "file:///etc/passwd")));
  EXPECT_FALSE(block_on(fetch_stored_file(https, "not a url")));
}

}  // namespace
}  // namespace qx::adapters::cloud
