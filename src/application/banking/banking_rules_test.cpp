// The pure rules of the banking saves and import: which save paths are accepted, which
// download links are fetched, and the import body.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "application/banking/banking_commands.hpp"
#include "application/files/save_path.hpp"
#include "common/fs/durable_file.hpp"
#include "ports/text_helpers.hpp"

namespace qx::app {
namespace {

// Gives each test a fresh folder holding only "sub". The process id in its name keeps test
// programs running at the same time out of each other's files, and TearDown removes it with all
// its content.
class SavePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("qx_save_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "sub");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string at(const std::string& rest) const { return (dir_ / rest).string(); }
  std::filesystem::path dir_;
};

// Each refused path is matched to the exact sentence the user gets, so changing a text or the
// order of the checks in validate_save_path can fail here.
TEST_F(SavePaths, RefusalsInOrderAndTheTrimmedPath) {
  struct Case {
    std::string path;
    std::string detail;  // "" when accepted
  };
  // Some pairs mark where a rule ends. "con.txt" and "CON.tar.gz" are refused but "console.txt"
  // passes, so the reserved name is compared whole, up to the first dot and in either case.
  // "sub/../x.csv" is refused although its folder exists, while "./lines.csv" passes.
  const Case cases[] = {
      {"   ", "Choose where to save the file."},
      {"lines.csv", "Choose where to save the file."},
      {at("a") + std::string(1, '\0') + "b.csv", "That is not a place a file can be saved."},
      {at("sub/../x.csv"), "That is not a place a file can be saved."},
      {"/", "Choose a file name."},
      {at("run.SH"), "That kind of file can't be saved here. Use a name like report.pdf."},
      {at("con.txt"), "Choose another file name."},
      {at("CON.tar.gz"), "Choose another file name."},
      {at("missing/x.csv"), "That folder doesn't exist. Choose another place."},
      {at("sub"), "Choose a file name, not a folder."},
      {at("console.txt"), ""},
      {at("./lines.csv"), ""},
      {"  " + at("lines.xlsx") + " ", ""},
  };
  for (const auto& c : cases) {
    auto r = validate_save_path(c.path);
    if (c.detail.empty()) {
      ASSERT_TRUE(r) << c.path << ": " << r.error().detail();
      // The accepted path comes back trimmed but otherwise as typed: the "./" stays in it.
      EXPECT_EQ(*r, std::string(ports::trim(c.path)));
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().code(), "QX-AUDITOR-PATH");
      EXPECT_EQ(r.error().detail(), c.detail) << c.path;
    }
  }
}

TEST_F(SavePaths, OnlyDialogPathsAndAWholeReplacement) {
  const std::string target = at("lines.csv");
  // A policy without an `issued` function refuses every path; it does not mean "no restriction".
  SavePolicy none;
  EXPECT_FALSE(dialog_issued(none, target));
  SavePolicy policy{.issued = [&](const std::filesystem::path& p) { return p == target; }};
  EXPECT_TRUE(dialog_issued(policy, target));
  EXPECT_FALSE(dialog_issued(policy, at("other.csv")));

  { std::ofstream(target) << "older and longer content"; }
  // The old content is longer than the new, so a write that did not replace the whole file would
  // leave a tail after "new".
  ASSERT_TRUE(durable::write_file(target, "new"));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
  EXPECT_FALSE(durable::write_file(at("missing/x.csv"), "x"));
  // Two entries also prove that the writes left no temporary file behind and that the failed one
  // did not create "missing".
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);  // sub, lines.csv
}

TEST(BankingRules, DownloadLinksAndImportBody) {
  for (const char* ok : {"https://s3.example.com/a.pdf?X-Amz=1", "http://127.0.0.1:9000/f",
                         "http://localhost/f", "http://[::1]:80/f", "http://127.1.2.3/f"})
    EXPECT_TRUE(banking::download_link_allowed(ok)) << ok;
  for (const char* refused :
       {"http://files.example.com/a.pdf", "ftp://127.0.0.1/a", "file:///etc/passwd", "https://",
        "http://127.0.0.1.evil.com/a", "http://user@127.0.0.1/a", "javascript:alert(1)"})
    EXPECT_FALSE(banking::download_link_allowed(refused)) << refused;

  // The first item carries another intent and an id of 0, to show that the intent is overwritten
  // and the id dropped. The second has no page count, so that key must be missing.
  std::vector<ports::VaspUploadItem> items{
      {.name = "a.pdf",
       .file_path = "https://s/a",
       .s3_key = "a",
       .document_intent = "workbook",
       .expected_bank_detail_id = 0,
       .page_count = 4},
      {.name = "b.pdf", .file_path = "https://s/b", .s3_key = "b", .expected_bank_detail_id = 12}};
  // The comparison is on the dumped text, so the order of the keys counts as well as their values.
  EXPECT_EQ(banking::import_body(items).dump(),
            R"({"vasp_uploads":[{"name":"a.pdf","file_path":"https://s/a","s3_key":"a",)"
            R"("document_intent":"bank_statement","page_count":4,"source":"vasp_uploads"},)"
            R"({"name":"b.pdf","file_path":"https://s/b","s3_key":"b",)"
            R"("document_intent":"bank_statement","expected_bank_detail_id":12,)"
            R"("source":"vasp_uploads"}]})");
}

}  // namespace
}  // namespace qx::app
