// The raw upload's headers and the upload's chat id, read before anything is sent.
#include "application/auditor/file_commands.hpp"

#include <gtest/gtest.h>

#include <map>

namespace qx::app {
namespace {

// Each row is served to read_upload_headers through a lookup lambda. Accepted rows compare all
// three parsed fields; refused rows compare only the error code, so they leave the remaining
// fields at their defaults.
TEST(AuditorUploadHeaders, EachHeaderByItsRule) {
  struct Case {
    std::map<std::string, std::string> headers;
    const char* code;  // null: accepted
    std::int64_t company = 0;
    std::optional<std::string> conversation;
    std::string name;
  };
  // One id at the limit of 128 characters and one just past it, to pin down that the limit is
  // inclusive.
  const std::string id128(128, 'c'), id129(129, 'c');
  // The two large refused numbers fail at different points in the parser. 9223372036854775808 is
  // 2^63, which passes the digit loop and is refused for having no minus; the row of twenty nines
  // is stopped inside the loop at its nineteenth digit.
  const std::vector<Case> cases = {
      {{{"x-company-id", "12"}, {"x-file-name", "a.pdf"}}, nullptr, 12, std::nullopt, "a.pdf"},
      {{{"x-company-id", "+12"}, {"x-file-name", "a%20b.pdf"}, {"x-conversation-id", "  c-1 "}},
       nullptr,
       12,
       "c-1",
       "a b.pdf"},
      {{{"x-company-id", "12"}, {"x-file-name", "a.pdf"}, {"x-conversation-id", "   "}},
       nullptr,
       12,
       std::nullopt,
       "a.pdf"},
      {{{"x-company-id", "12"}, {"x-file-name", "a.pdf"}, {"x-conversation-id", id128}},
       nullptr,
       12,
       id128,
       "a.pdf"},
      {{{"x-company-id", "12"}, {"x-file-name", "a.pdf"}, {"x-conversation-id", id129}},
       "QX-AUDITOR-NOT-FOUND"},
      {{{"x-company-id", "12"}, {"x-file-name", "a.pdf"}, {"x-conversation-id", "c/1"}},
       "QX-AUDITOR-NOT-FOUND"},
      // Digits only, within 64 bits, however many leading zeros they carry.
      {{{"x-company-id", "+0000000000000000000012"}, {"x-file-name", "a.pdf"}},
       nullptr,
       12,
       std::nullopt,
       "a.pdf"},
      {{{"x-company-id", "9223372036854775807"}, {"x-file-name", "a.pdf"}},
       nullptr,
       INT64_MAX,
       std::nullopt,
       "a.pdf"},
      {{{"x-company-id", "-9223372036854775808"}, {"x-file-name", "a.pdf"}},
       nullptr,
       INT64_MIN,
       std::nullopt,
       "a.pdf"},
      {{{"x-company-id", "9223372036854775808"}, {"x-file-name", "a.pdf"}}, "QX-AGENT-COMPANY"},
      {{{"x-company-id", "99999999999999999999"}, {"x-file-name", "a.pdf"}}, "QX-AGENT-COMPANY"},
      {{{"x-company-id", "5x"}, {"x-file-name", "a.pdf"}}, "QX-AGENT-COMPANY"},
      {{{"x-company-id", "+"}, {"x-file-name", "a.pdf"}}, "QX-AGENT-COMPANY"},
      {{{"x-company-id", "-"}, {"x-file-name", "a.pdf"}}, "QX-AGENT-COMPANY"},
      // An accented letter sent as its two UTF-8 bytes, each percent-escaped.
      {{{"x-company-id", "12"}, {"x-file-name", "%C3%A9t%C3%A9.pdf"}},
       nullptr,
       12,
       std::nullopt,
       "\xc3\xa9t\xc3\xa9.pdf"},
      {{{"x-company-id", "12"}, {"x-file-name", "%20"}}, "QX-UPLOAD-FILE-TYPE"},
      {{{"x-company-id", " 12"}, {"x-file-name", "a.pdf"}}, "QX-AGENT-COMPANY"},
      {{{"x-company-id", "1.5"}, {"x-file-name", "a.pdf"}}, "QX-AGENT-COMPANY"},
      {{{"x-company-id", ""}, {"x-file-name", "a.pdf"}}, "QX-AGENT-COMPANY"},
      {{{"x-file-name", "a.pdf"}}, "QX-AGENT-COMPANY"},
      {{{"x-company-id", "12"}}, "QX-UPLOAD-FILE-TYPE"},
      {{{"x-company-id", "12"}, {"x-file-name", "%00%0A"}}, "QX-UPLOAD-FILE-TYPE"},
  };
  for (const auto& c : cases) {
    // A missing header gives nullopt, while one present with an empty value gives an empty string.
    // The table has a row for each with x-company-id, and both must be refused.
    auto r = read_upload_headers([&](std::string_view name) -> std::optional<std::string> {
      auto it = c.headers.find(std::string(name));
      if (it == c.headers.end()) return std::nullopt;
      return it->second;
    });
    if (c.code) {
      // The failure message shows the first header in map order, which is x-company-id whenever
      // the row has one. Reading begin() needs at least one header, so a new row must not have an
      // empty map.
      ASSERT_FALSE(r) << c.code << " " << c.headers.begin()->second;
      EXPECT_EQ(r.error().code(), c.code);
      // A refused result holds no value, so the field checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(r) << r.error().display() << " " << c.headers.begin()->second;
    EXPECT_EQ(r->company_id, c.company);
    EXPECT_EQ(r->conversation_id, c.conversation);
    EXPECT_EQ(r->file_name, c.name);
  }
  // The space is inside the id, so trimming leaves it and the character check refuses it. This
  // also checks the message text, which the table does not.
  auto bad = check_conversation_id(std::string("a b"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().detail(), "This chat no longer exists.");
}

}  // namespace
}  // namespace qx::app
