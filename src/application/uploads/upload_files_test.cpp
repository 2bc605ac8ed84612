/*
 * Pins the kind and size limits, the refusal texts, the MIME and safe-name rules and the in_tally
 * reader, mostly through tables of input and expected result. The functions under test are pure,
 * so no fixture is needed.
 */
#include "application/uploads/upload_files.hpp"

#include <gtest/gtest.h>

namespace qx::app::uploads {
namespace {

TEST(UploadFiles, KindsAndSizes) {
  struct Case {
    std::string name;
    std::uint64_t size;
    std::string code;  // empty: passes
  };
  // The limits are tested on both sides of the edge, at the limit and one byte over. 1 << 40 is 1
  // TiB and passes, as PDF has no limit here.
  const std::vector<Case> cases = {
      {"Bill.PDF", 1ull << 40, ""},
      {"notes.md", kMaxTextFileBytes, ""},
      {"notes.md", kMaxTextFileBytes + 1, "QX-UPLOAD-FILE-SIZE"},
      {"data.json", kMaxJsonFileBytes + 1, "QX-UPLOAD-FILE-SIZE"},
      {"sheet.xlsx", 200ull << 20, ""},
      {"archive.zip", 1, "QX-UPLOAD-FILE-TYPE"},
      {"README", 1, "QX-UPLOAD-FILE-TYPE"},
      {".json", 1, "QX-UPLOAD-FILE-TYPE"},
      {"report.", 1, "QX-UPLOAD-FILE-TYPE"},
      {"..", 1, "QX-UPLOAD-FILE-TYPE"},
      {"", 1, "QX-UPLOAD-FILE-TYPE"},
  };
  for (const auto& c : cases) {
    auto r = check_attachment_file(c.name, c.size);
    if (c.code.empty()) {
      EXPECT_TRUE(r) << c.name;
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code(), c.code) << c.name;
    // The message opens with the file name as given; for the empty name that leaves just the
    // space.
    EXPECT_TRUE(r.error().detail().starts_with(c.name + " ")) << r.error().detail();
  }
  EXPECT_EQ(
      check_attachment_file("archive.zip", 1).error().detail(),
      "archive.zip can't be read. Quorvane reads PDF, images, Excel, CSV, Word (.docx), text, "
      "Markdown and JSON.");
  EXPECT_TRUE(check_attachment_file("data.json", kMaxJsonFileBytes));
  EXPECT_EQ(check_attachment_file("archive.zip", 1).error().kind(), AppError::Kind::InvalidInput);
  EXPECT_TRUE(check_attachment_file("x.TXT", kMaxTextFileBytes));
  EXPECT_EQ(check_attachment_file("notes.md", kMaxTextFileBytes + 1).error().detail(),
            "notes.md is too large. Word, text and Markdown files can be up to 25 MB, and JSON "
            "files up to 10 MB.");
}

TEST(UploadFiles, MimeTypesAndSafeNames) {
  // ".json" and "pdf" get a type here although neither name would pass check_attachment_file.
  const std::vector<std::pair<std::string, std::string>> mimes = {
      {"Bill.PDF", "application/pdf"},
      {"archive.zip", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"report.", "application/octet-stream"},
      {".json", "application/json"},
      {"pdf", "application/pdf"},
      {"a.jpeg", "image/jpeg"},
  };
  for (const auto& [name, mime] : mimes) EXPECT_EQ(mime_type_for(name), mime) << name;

  // The accented name is written as two adjacent literals because a hex escape takes in every hex
  // digit that follows, and the "c" of "code" is one. Each accented letter is two bytes but gives
  // one dash.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"Tax Invoice #12 (final).PDF", "tax-invoice-12-final.pdf"},
      {"__\xc3\x9cn\xc3\xaf"
       "code__.Jpeg",
       "__-n-code__.jpeg"},
      {"***.pdf", ".pdf"},
      {"a--b.txt", "a--b.txt"},
      {"report.p d f", "report.pdf"},
      {".env", ".env"},
      {"a- b.txt", "a--b.txt"},
      {"- x -.csv", "x.csv"},
      {"Q1/Ledger.XLSX", "q1/ledger.xlsx"},
  };
  for (const auto& [name, safe] : names) EXPECT_EQ(sanitize_upload_file_name(name), safe) << name;
}

// Only a JSON true counts: the text "true", a null "upload" and an array all give false.
TEST(UploadFiles, InTally) {
  EXPECT_TRUE(upload_in_tally(Json::parse(R"({"upload":{"in_tally":true}})")));
  EXPECT_TRUE(upload_in_tally(Json::parse(R"({"in_tally":true})")));
  EXPECT_FALSE(upload_in_tally(Json::parse(R"({"upload":null,"in_tally":true})")));
  EXPECT_FALSE(upload_in_tally(Json::parse(R"({"in_tally":"true"})")));
  EXPECT_FALSE(upload_in_tally(Json::parse("[]")));
}

}  // namespace
}  // namespace qx::app::uploads
